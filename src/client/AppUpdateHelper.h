#pragma once
// Application update download and staging: before each registration the client asks the server for
// a newer updater (unpacked straight into the program folder) and a newer client (unpacked into the
// staging folder "$APPUPDATE$", after which the updater service is started to apply it).
#include "contract/TarvikServerClientUpdateLib_Intf.h"
#include "contract/TarvikServerFileTransferLib_Intf.h"
#include "foundation/InterfacedObjectNoRef.h"
#include "foundation/io/TarvikCompression.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

class ITarvikAppUpdateHelperCallback {
public:
    virtual ~ITarvikAppUpdateHelperCallback() = default;
    virtual void UpdateAvailable() = 0;
    virtual void UpdateStatus(int Progress, const std::string& StatusMsg) = 0;
};

class ITarvikServerToClientFileTransferQueueSvcHelperCallback {
public:
    virtual ~ITarvikServerToClientFileTransferQueueSvcHelperCallback() = default;
    virtual void ServerToClientFileTransferStatus(int Progress, bool& Cancel) = 0;
};

// Downloads one queued file chunk by chunk.
class TTarvikServerToClientFileTransferQueueSvcHelper {
public:
    TTarvikServerToClientFileTransferQueueSvcHelper(
        std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> Svc,
        ITarvikServerToClientFileTransferQueueSvcHelperCallback* Callback);
    virtual ~TTarvikServerToClientFileTransferQueueSvcHelper() = default;

    // The chunks go to a temporary file beside LocalFile, which replaces LocalFile only when the
    // download is complete; on a cancel, a size mismatch or an error the temporary file is removed
    // (and the transfer cancelled on the server). A total above MaxFileSize is refused.
    virtual bool GetFile(const std::string& FileID, const std::string& LocalFile);
    // Into a new temporary file, which is deleted again when the download fails.
    bool GetFileToTempFile(const std::string& FileID, std::string& LocalFile);

    int64_t MaxFileSize = int64_t(4) << 30;

private:
    ITarvikServerToClientFileTransferQueueSvcHelperCallback* FCallback;
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FSvc;
};

class TTarvikAppUpdateHelper : public TTarvikInterfacedObjectNoRef,
                               public ITarvikCompressionCallbackIntf,
                               public ITarvikServerToClientFileTransferQueueSvcHelperCallback {
public:
    TTarvikAppUpdateHelper(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                           std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                           TTarvikCompression* Compression, ITarvikAppUpdateHelperCallback* Callback);

    // True when an application update was downloaded and unpacked. Empty work folders: the
    // program folder (updater) and its "$APPUPDATE$" (application).
    bool UpdateToProduct(const std::string& AppID, const std::string& AppManifestXMLFile,
                         const std::string& UpdWorkDir, const std::string& AppWorkDir);

    void ServerToClientFileTransferStatus(int Progress, bool& Cancel) override;
    void CompressUpdateStatus(int Progress, const std::string& StatusMsg, bool& Cancel) override;
    void CompressStart() override {}
    void CompressFinish() override {}

    // The program folder (trailing "/"); default: EDIClientSettingsFolder().
    std::string ProgramFolder;

private:
    void Status(const std::string& text);
    void DownloadAndExtract(const std::string& fileID, const std::string& folder, bool& ok);

    std::shared_ptr<ITarvikClientUpdateSvc> FUpdSvc;
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FFileSvc;
    TTarvikCompression* FCompression;
    ITarvikAppUpdateHelperCallback* FCallback;
    std::string FLastStatusMsg;
    std::unique_ptr<TTarvikServerToClientFileTransferQueueSvcHelper> FDownload;
    std::shared_ptr<ITarvikCompressionDecompressIntf> FDecompress;
    bool FReportedAvailable = false;
};

// The update check of one main-loop tick: true when an application update was staged and the
// updater service started. Every failure is logged and answers false (registration follows);
// so does an updater service that does not start.
bool CheckForAppUpdate(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                       std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                       const std::string& ManifestFileName);

} // namespace hv
