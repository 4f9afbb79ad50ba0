/*
 * Declares the framework's file-transfer interfaces and their proxies. A download runs on a queue
 * interface: TransferFileStart reports the size, TransferFileChunk is called with rising sequence
 * numbers, and TransferFileFinished or TransferFileCancel follows for that FileID. The update
 * queue reuses that protocol under its own IID and service name. The temporary store runs in the
 * opposite direction: a start call returns the new file's ID, and chunks without numbers follow.
 */
#pragma once
// Binding unit "TarvikServerFileTransferLib": the framework's server-to-client download queues, hands files
// over in numbered chunks, and the client-to-server temporary file store (bound, never used by the client).
#include "rpc/RO.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

inline constexpr const char* TarvikServerFileTransferLibName = "TarvikServerFileTransferLib";

// File identifiers (single-byte text), the parameter of DeleteFiles.
class TTarvikTmpFileStorageFiles
    : public TROValueArray<TTarvikTmpFileStorageFiles, std::string, TROValueKind::AnsiString> {
public:
    HV_RO_ARRAY(TTarvikTmpFileStorageFiles)
};

class ITarvikServerToClientFileTransferQueueSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x11A803B7, 0x30F2, 0x4AAA, {0x93, 0x67, 0x64, 0x76, 0x02, 0x1E, 0xB7, 0xF1}};
    // TotalSize is 64-bit, so sizes above 2,147,483,647 bytes fit without overflow, for example a
    // 3,000,000,000-byte file.
    virtual void TransferFileStart(const std::string& FileID, int64_t& TotalSize) = 0;
    // The next chunk, Sequence counting from 1; an empty block ends the file. Owned by the caller.
    virtual std::unique_ptr<TROBinaryMemoryStream> TransferFileChunk(const std::string& FileID,
                                                                     int32_t Sequence) = 0;
    virtual void TransferFileFinished(const std::string& FileID) = 0;
    virtual void TransferFileCancel(const std::string& FileID) = 0;
};

// Same four methods as its base, which it inherits virtually so that a proxy deriving from both
// holds one base subobject. Only the IID tells the two queues apart.
class ITarvikUpdServerToClientFileTransferQueueSvc
    : public virtual ITarvikServerToClientFileTransferQueueSvc {
public:
    static constexpr TGUID IID{0xFF259561, 0x5255, 0x4575, {0xAF, 0xF5, 0xD5, 0xEA, 0xDC, 0xEB, 0xBE, 0xB0}};
};

// Upload direction: TransferFileStart takes the original file name and returns the FileID that
// every later call uses, including DeleteFile and DeleteFiles.
class ITarvikTmpFileStorageSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x6E26130A, 0x298E, 0x4BF8, {0xAD, 0x48, 0x9E, 0x88, 0x90, 0x40, 0xEA, 0xF4}};
    virtual std::string TransferFileStart(const std::string& OrigFilename) = 0;
    // Chunks carry no sequence number, unlike the download queue, so the server receives them in
    // call order.
    virtual void TransferFileChunk(const std::string& FileID, const TROBinaryMemoryStream* FileData) = 0;
    virtual void TransferFileFinished(const std::string& FileID) = 0;
    virtual void TransferFileCancel(const std::string& FileID) = 0;
    virtual void DeleteFile(const std::string& FileID) = 0;
    virtual void DeleteFiles(const TTarvikTmpFileStorageFiles* Files) = 0;
};

// Client side of the download queue; its four overrides are the bodies that the update-queue
// proxies inherit.
class TTarvikServerToClientFileTransferQueueSvc_Proxy
    : public TROProxy,
      public virtual ITarvikServerToClientFileTransferQueueSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override {
        return "TarvikServerToClientFileTransferQueueSvc";
    }
    void TransferFileStart(const std::string& FileID, int64_t& TotalSize) override;
    std::unique_ptr<TROBinaryMemoryStream> TransferFileChunk(const std::string& FileID,
                                                             int32_t Sequence) override;
    void TransferFileFinished(const std::string& FileID) override;
    void TransferFileCancel(const std::string& FileID) override;
};

// Inherits the four transfer methods and changes only the target service name.
class TTarvikUpdServerToClientFileTransferQueueSvc_Proxy
    : public TTarvikServerToClientFileTransferQueueSvc_Proxy,
      public virtual ITarvikUpdServerToClientFileTransferQueueSvc {
public:
    using TTarvikServerToClientFileTransferQueueSvc_Proxy::TTarvikServerToClientFileTransferQueueSvc_Proxy;
    std::string GetDefaultInterfaceName() const override {
        return "TarvikUpdServerToClientFileTransferQueueSvc";
    }
};

// Client side of the temporary store, sending each method as a remote call to
// TarvikTmpFileStorageSvc.
class TTarvikTmpFileStorageSvc_Proxy : public TROProxy, public virtual ITarvikTmpFileStorageSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "TarvikTmpFileStorageSvc"; }
    std::string TransferFileStart(const std::string& OrigFilename) override;
    void TransferFileChunk(const std::string& FileID, const TROBinaryMemoryStream* FileData) override;
    void TransferFileFinished(const std::string& FileID) override;
    void TransferFileCancel(const std::string& FileID) override;
    void DeleteFile(const std::string& FileID) override;
    void DeleteFiles(const TTarvikTmpFileStorageFiles* Files) override;
};

// Counted: each call must be matched by one UnregisterTarvikServerFileTransferLibIntf before the
// unit is unbound.
void RegisterTarvikServerFileTransferLibIntf();
void UnregisterTarvikServerFileTransferLibIntf();

} // namespace hv
