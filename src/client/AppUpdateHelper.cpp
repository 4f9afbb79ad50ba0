#include "client/AppUpdateHelper.h"

#include "client/AppUpdateConsts.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ServicesLib.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {
// A manifest is a small XML file; anything larger is not one.
constexpr off_t kMaxManifestSize = 1024 * 1024;

void WriteAll(int fd, const std::string& bytes, const std::string& name) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            TarvikLib::RaiseLastOSError("Could not write " + name, errno);
        done += size_t(w);
    }
}
} // namespace

TTarvikServerToClientFileTransferQueueSvcHelper::TTarvikServerToClientFileTransferQueueSvcHelper(
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> Svc,
    ITarvikServerToClientFileTransferQueueSvcHelperCallback* Callback)
    : FCallback(Callback), FSvc(std::move(Svc)) {}

bool TTarvikServerToClientFileTransferQueueSvcHelper::GetFile(const std::string& FileID,
                                                              const std::string& LocalFile) {
    const size_t slash = LocalFile.find_last_of('/');
    std::string tmp =
        (slash == std::string::npos ? std::string() : LocalFile.substr(0, slash + 1)) + ".hvdl-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not create a file beside " + LocalFile, errno);
    struct TCleanup {
        int Fd;
        std::string Path;
        bool Keep = false;
        ~TCleanup() {
            if (Fd >= 0)
                ::close(Fd);
            if (!Keep)
                ::unlink(Path.c_str());
        }
    } cleanup{fd, tmp};
    int64_t TotalSize = 0;
    FSvc->TransferFileStart(FileID, TotalSize);
    bool cancel = false;
    int64_t received = 0;
    if (TotalSize < 0 || TotalSize > MaxFileSize) {
        CodeSite().SendError("Refused download of " + FileID + ": announced size " +
                             std::to_string(TotalSize));
        cancel = true;
    }
    int32_t sequence = 1;
    bool more = !cancel;
    while (more) {
        std::unique_ptr<TROBinaryMemoryStream> chunk = FSvc->TransferFileChunk(FileID, sequence);
        const bool empty = !chunk || chunk->Size() == 0;
        if (!empty) {
            received += int64_t(chunk->Size());
            // More than was announced is no longer this file: stop before writing it.
            if (received > TotalSize)
                break;
            WriteAll(fd, chunk->Bytes(), tmp);
        }
        more = !empty && received < TotalSize;
        if (FCallback) {
            const int progress =
                TotalSize > 0 ? int(std::trunc(double(received) / double(TotalSize) * 100.0)) : 100;
            FCallback->ServerToClientFileTransferStatus(progress, cancel);
        }
        ++sequence;
        if (cancel)
            break;
    }
    if (cancel || received != TotalSize) {
        FSvc->TransferFileCancel(FileID);
        return false;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        cleanup.Fd = -1;
        TarvikLib::RaiseLastOSError("Could not write " + tmp, errno);
    }
    cleanup.Fd = -1;
    if (::rename(tmp.c_str(), LocalFile.c_str()) != 0)
        TarvikLib::RaiseLastOSError("Could not write " + LocalFile, errno);
    cleanup.Keep = true;
    CodeSite().Send("RecvSize", std::to_string(received));
    FSvc->TransferFileFinished(FileID);
    return true;
}

bool TTarvikServerToClientFileTransferQueueSvcHelper::GetFileToTempFile(const std::string& FileID,
                                                                        std::string& LocalFile) {
    LocalFile = TempFileLibInstance().MakeTempFile();
    bool ok = false;
    try {
        ok = GetFile(FileID, LocalFile);
    } catch (...) {
        ::unlink(LocalFile.c_str());
        throw;
    }
    if (!ok)
        ::unlink(LocalFile.c_str());
    return ok;
}

TTarvikAppUpdateHelper::TTarvikAppUpdateHelper(
    std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc, TTarvikCompression* Compression,
    ITarvikAppUpdateHelperCallback* Callback)
    : ProgramFolder(EDIClientSettingsFolder()), FUpdSvc(std::move(UpdSvc)), FFileSvc(std::move(FileSvc)),
      FCompression(Compression), FCallback(Callback) {}

void TTarvikAppUpdateHelper::Status(const std::string& text) {
    FLastStatusMsg = text;
    CodeSite().Send(text);
    if (FCallback)
        FCallback->UpdateStatus(0, text);
}

void TTarvikAppUpdateHelper::ServerToClientFileTransferStatus(int Progress, bool&) {
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

void TTarvikAppUpdateHelper::CompressUpdateStatus(int Progress, const std::string&, bool&) {
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

// Downloads the file to a temporary file and unpacks it into folder; ok is false when the download
// failed (nothing is unpacked then).
void TTarvikAppUpdateHelper::DownloadAndExtract(const std::string& fileID, const std::string& folder,
                                                bool& ok) {
    std::string tempFile;
    ok = FDownload->GetFileToTempFile(fileID, tempFile);
    if (!ok)
        return;
    struct TRemove {
        std::string Path;
        ~TRemove() { ::unlink(Path.c_str()); }
    } remove{tempFile};
    if (!FDecompress) {
        FDecompress = FCompression->GetDecompressIntf(1, this);
        if (!FDecompress)
            throw Exception("Could not file compression inteface.");
    }
    CodeSite().Send("Decompressing file", tempFile);
    Status("Extracting update...");
    FDecompress->ExtractAll(tempFile, folder); // creates the folder and the stored sub-folders
}

bool TTarvikAppUpdateHelper::UpdateToProduct(const std::string& AppID, const std::string& AppManifestXMLFile,
                                             const std::string& UpdWorkDir, const std::string& AppWorkDir) {
    HV_TRACE_METHOD("UpdateToProduct");
    struct stat st {};
    if (::stat(AppManifestXMLFile.c_str(), &st) != 0)
        throw Exception("Update manifest not found: " + AppManifestXMLFile);
    if (st.st_size > kMaxManifestSize)
        throw Exception("Update manifest too large: " + AppManifestXMLFile + " (" +
                        std::to_string(st.st_size) + " bytes)");
    const std::string manifest = TarvikLib::LoadFromFileToString(AppManifestXMLFile);
    FReportedAvailable = false;
    struct TFreeDownload {
        std::unique_ptr<TTarvikServerToClientFileTransferQueueSvcHelper>& D;
        ~TFreeDownload() { D.reset(); }
    } freeDownload{FDownload};
    auto available = [&] {
        if (FCallback && !FReportedAvailable)
            FCallback->UpdateAvailable();
        FReportedAvailable = true;
        if (!FDownload)
            FDownload = std::make_unique<TTarvikServerToClientFileTransferQueueSvcHelper>(FFileSvc, this);
    };
    try {
        std::string fileID;
        Status("Checking for update to updater...");
        if (FUpdSvc->UpdateToServiceUpdater(AppID, manifest, fileID)) {
            available();
            Status("Update to updater available...");
            Status("Downloading update to updater...");
            const std::string folder = UpdWorkDir.empty() ? ProgramFolder : UpdWorkDir;
            bool ok = false;
            CodeSite().Send("UpdUpdDir", folder);
            DownloadAndExtract(fileID, folder, ok);
        } else {
            Status("No update to updater found.");
        }
        Status("Checking for application update...");
        if (!FUpdSvc->UpdateToProduct(AppID, manifest, fileID)) {
            Status("No application update available.");
            return false;
        }
        available();
        Status("Application update available...");
        Status("Downloading application update...");
        std::string folder = AppWorkDir;
        if (folder.empty()) {
            folder = ProgramFolder + AppUpdateConsts().Client.TempUpdDirName;
            // Every staged update starts from an empty folder.
            struct stat sst {};
            if (::lstat(folder.c_str(), &sst) == 0)
                TarvikLib::DeleteDir(folder);
        }
        CodeSite().Send("AppUpdDir", folder);
        bool ok = false;
        DownloadAndExtract(fileID, folder, ok);
        return ok;
    } catch (const ETarvikClientUpdateUnavailable& e) {
        CodeSite().SendException(e);
        return false;
    }
}

namespace {

// The service data module's side of the helper's callback: progress goes to the main log.
class TUpdateStatusLogger : public ITarvikAppUpdateHelperCallback {
public:
    void UpdateAvailable() override { HV_TRACE_METHOD("UpdateAvailable"); }
    void UpdateStatus(int Progress, const std::string& StatusMsg) override {
        CodeSite().Send("UpdateStatus Progress", std::to_string(Progress));
        CodeSite().Send("UpdateStatus StatusMsg", StatusMsg);
    }
};

} // namespace

bool CheckForAppUpdate(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                       std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                       const std::string& ManifestFileName) {
    HV_TRACE_METHOD("CheckForAppUpdate");
    try {
        TTarvikCompression compression;
        TUpdateStatusLogger logger;
        TTarvikAppUpdateHelper helper(std::move(UpdSvc), std::move(FileSvc), &compression, &logger);
        const std::string manifest = ManifestFileName.empty()
                                         ? helper.ProgramFolder + AppUpdateConsts().Manifest.FileName
                                         : ManifestFileName;
        if (!helper.UpdateToProduct(EDIClientConsts().Client.AppID, manifest, "", ""))
            return false;
        CodeSite().Send("Starting updater service");
        const std::string service = AppendInstanceID(EDIClientConsts().Updater.ServiceName);
        if (!TarvikServicesLib::StartLocalService(service)) {
            // The staged update waits for the next check; this client goes on working meanwhile.
            CodeSite().SendError("The updater service could not be started: " + service);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        return false;
    }
}

} // namespace hv
