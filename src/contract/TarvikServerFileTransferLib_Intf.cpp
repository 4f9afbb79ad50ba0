/*
 * Proxy bodies and start-up for the file-transfer unit. Every method opens a TROCall named after
 * itself, writes its parameters under their wire names and dispatches. The four calls that send
 * only FileID share CallWithFileID. Registration binds the file-list type and three proxies once
 * per unit count, and unregistration removes the same set.
 */
#include "contract/TarvikServerFileTransferLib_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>

namespace hv {

// Supplies TTarvikTmpFileStorageFiles::Info, the type description registered and unregistered
// below.
HV_RO_ARRAY_INFO(TTarvikTmpFileStorageFiles)

namespace {

// Used by calls that return nothing; the response from Dispatch is not read.
void CallWithFileID(TROProxy& proxy, const char* method, const std::string& FileID) {
    TROCall call(proxy, method);
    call.Request().WriteAnsiString("FileID", FileID);
    call.Dispatch();
}
std::atomic<int> GTarvikServerFileTransferLibUnitCount{0};
} // namespace

void TTarvikServerToClientFileTransferQueueSvc_Proxy::TransferFileStart(const std::string& FileID,
                                                                        int64_t& TotalSize) {
    TROCall call(*this, "TransferFileStart");
    call.Request().WriteAnsiString("FileID", FileID);
    // TotalSize is assigned only after Dispatch returns; if Dispatch throws, the caller's variable
    // is left as it was.
    TotalSize = call.Dispatch().ReadInt64("TotalSize");
}

std::unique_ptr<TROBinaryMemoryStream>
TTarvikServerToClientFileTransferQueueSvc_Proxy::TransferFileChunk(const std::string& FileID,
                                                                   int32_t Sequence) {
    TROCall call(*this, "TransferFileChunk");
    call.Request().WriteAnsiString("FileID", FileID);
    call.Request().WriteInteger("Sequence", Sequence);
    // The chunk is read from the response field Result and handed to the caller as an owned
    // stream.
    return call.Dispatch().ReadBinary("Result");
}

void TTarvikServerToClientFileTransferQueueSvc_Proxy::TransferFileFinished(const std::string& FileID) {
    CallWithFileID(*this, "TransferFileFinished", FileID);
}

void TTarvikServerToClientFileTransferQueueSvc_Proxy::TransferFileCancel(const std::string& FileID) {
    CallWithFileID(*this, "TransferFileCancel", FileID);
}

// Upload direction: the returned Result is the file ID that the chunk, finish, cancel and delete
// calls then take.
std::string TTarvikTmpFileStorageSvc_Proxy::TransferFileStart(const std::string& OrigFilename) {
    TROCall call(*this, "TransferFileStart");
    call.Request().WriteAnsiString("OrigFilename", OrigFilename);
    return call.Dispatch().ReadAnsiString("Result");
}

void TTarvikTmpFileStorageSvc_Proxy::TransferFileChunk(const std::string& FileID,
                                                       const TROBinaryMemoryStream* FileData) {
    TROCall call(*this, "TransferFileChunk");
    call.Request().WriteAnsiString("FileID", FileID);
    // No sequence number is sent, so chunks are ordered only by the order of these calls.
    call.Request().WriteBinary("FileData", FileData);
    call.Dispatch();
}

void TTarvikTmpFileStorageSvc_Proxy::TransferFileFinished(const std::string& FileID) {
    CallWithFileID(*this, "TransferFileFinished", FileID);
}

void TTarvikTmpFileStorageSvc_Proxy::TransferFileCancel(const std::string& FileID) {
    CallWithFileID(*this, "TransferFileCancel", FileID);
}

void TTarvikTmpFileStorageSvc_Proxy::DeleteFile(const std::string& FileID) {
    CallWithFileID(*this, "DeleteFile", FileID);
}

void TTarvikTmpFileStorageSvc_Proxy::DeleteFiles(const TTarvikTmpFileStorageFiles* Files) {
    TROCall call(*this, "DeleteFiles");
    // The whole ID list goes in one call instead of one DeleteFile per ID.
    call.Request().WriteArray("Files", Files);
    call.Dispatch();
}

void RegisterTarvikServerFileTransferLibIntf() {
    // Only the first call, with the counter at 0, binds anything; later calls only count.
    if (GTarvikServerFileTransferLibUnitCount++ != 0)
        return;
    TRORegistry& r = RORegistry();
    r.RegisterType(TTarvikTmpFileStorageFiles::Info());
    r.RegisterProxy(ITarvikServerToClientFileTransferQueueSvc::IID,
                    RoProxyFactory<TTarvikServerToClientFileTransferQueueSvc_Proxy>());
    // The update queue gets its own proxy factory under its own IID, even though its proxy derives
    // from the one above.
    r.RegisterProxy(ITarvikUpdServerToClientFileTransferQueueSvc::IID,
                    RoProxyFactory<TTarvikUpdServerToClientFileTransferQueueSvc_Proxy>());
    r.RegisterProxy(ITarvikTmpFileStorageSvc::IID, RoProxyFactory<TTarvikTmpFileStorageSvc_Proxy>());
}

void UnregisterTarvikServerFileTransferLibIntf() {
    if (GTarvikServerFileTransferLibUnitCount.load() <= 0 || --GTarvikServerFileTransferLibUnitCount != 0)
        return;
    TRORegistry& r = RORegistry();
    r.UnregisterType(TTarvikTmpFileStorageFiles::Info());
    r.UnregisterProxy(ITarvikServerToClientFileTransferQueueSvc::IID);
    r.UnregisterProxy(ITarvikUpdServerToClientFileTransferQueueSvc::IID);
    r.UnregisterProxy(ITarvikTmpFileStorageSvc::IID);
}

} // namespace hv
