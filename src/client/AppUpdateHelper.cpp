#include "client/AppUpdateHelper.h"

#include "client/AppUpdateConsts.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/TestKillPoint.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    if (FDownloadingApplication && Progress < 100)
        TestKillPoint(ClientTestKillVariable, "mid-download");
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

void TTarvikAppUpdateHelper::CompressUpdateStatus(int Progress, const std::string&, bool&) {
    if (FDownloadingApplication && Progress > 0 && Progress < 100)
        TestKillPoint(ClientTestKillVariable, "mid-staging");
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

void TTarvikAppUpdateHelper::DownloadAndExtract(const std::string& fileID, const std::string& folder,
                                                const std::function<void()>& prepare, bool& ok) {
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
    prepare();
    CodeSite().Send("Decompressing file", tempFile);
    Status("Extracting update...");
    FDecompress->ExtractAll(tempFile, folder); // creates the folder and the stored sub-folders
}

bool TTarvikAppUpdateHelper::UpdateToProduct(const std::string& AppID, const std::string& AppManifestXMLFile,
                                             const std::string& UpdWorkDir, const std::string& AppWorkDir) {
    HV_TRACE_METHOD("UpdateToProduct");
    FApplicationOffer = TOffer::Unknown;
    FApplicationFileID.clear();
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
        bool& Application;
        ~TFreeDownload() {
            D.reset();
            Application = false;
        }
    } freeDownload{FDownload, FDownloadingApplication};
    auto available = [&] {
        if (FCallback && !FReportedAvailable)
            FCallback->UpdateAvailable();
        FReportedAvailable = true;
        if (!FDownload)
            FDownload = std::make_unique<TTarvikServerToClientFileTransferQueueSvcHelper>(FFileSvc, this);
    };
    bool askedApplication = false;
    try {
        std::string fileID;
        Status("Checking for update to updater...");
        if (FUpdSvc->UpdateToServiceUpdater(AppID, manifest, fileID)) {
            available();
            Status("Update to updater available...");
            Status("Downloading update to updater...");
            const std::string folder = UpdWorkDir.empty() ? ProgramFolder : UpdWorkDir;
            bool ok = false;
            // The folder is named only once there is something to put in it.
            DownloadAndExtract(
                fileID, folder, [&] { CodeSite().Send("UpdUpdDir", folder); }, ok);
        } else {
            Status("No update to updater found.");
        }
        Status("Checking for application update...");
        askedApplication = true;
        if (!FUpdSvc->UpdateToProduct(AppID, manifest, fileID)) {
            FApplicationOffer = TOffer::None;
            Status("No application update available.");
            return false;
        }
        FApplicationOffer = TOffer::Offered;
        FApplicationFileID = fileID;
        if (MayDownloadApplication && !MayDownloadApplication(fileID))
            return false;
        available();
        Status("Application update available...");
        Status("Downloading application update...");
        const std::string folder =
            AppWorkDir.empty() ? ProgramFolder + AppUpdateConsts().Client.TempUpdDirName : AppWorkDir;
        bool ok = false;
        FDownloadingApplication = true;
        // A staging folder from an earlier update goes only when the new archive is here: a failed
        // download leaves everything as it was.
        DownloadAndExtract(
            fileID, folder,
            [&] {
                if (AppWorkDir.empty()) {
                    struct stat sst {};
                    if (::lstat(folder.c_str(), &sst) == 0)
                        TarvikLib::DeleteDir(folder); // every staged update starts from an empty folder
                }
                CodeSite().Send("AppUpdDir", folder);
            },
            ok);
        return ok;
    } catch (const ETarvikClientUpdateUnavailable& e) {
        if (askedApplication)
            FApplicationOffer = TOffer::None;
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

std::string TAppUpdateAttempt::FileName(const std::string& programFolder) {
    return programFolder + "AUTOUPDATE.ATTEMPT";
}

std::optional<TAppUpdateAttempt> TAppUpdateAttempt::Load(const std::string& programFolder) {
    const std::string path = FileName(programFolder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096)
        return std::nullopt;
    std::string text;
    try {
        text = TarvikLib::LoadFromFileToString(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    TAppUpdateAttempt a;
    bool haveTime = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "FileID")
            a.FileID = value;
        else if (key == "AppVersion")
            a.AppVersion = value;
        else if (key == "StagedAt") {
            char* rest = nullptr;
            a.StagedAt = std::strtoll(value.c_str(), &rest, 10);
            haveTime = rest && *rest == '\0' && !value.empty();
        }
    }
    if (a.FileID.empty() || !haveTime)
        return std::nullopt;
    return a;
}

void TAppUpdateAttempt::Save(const std::string& programFolder) const {
    const std::string path = FileName(programFolder);
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // 0600
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not create a file beside " + path, errno);
    const std::string text = "FileID=" + FileID + "\r\nAppVersion=" + AppVersion +
                             "\r\nStagedAt=" + std::to_string(StagedAt) + "\r\n";
    try {
        WriteAll(fd, text, tmp);
        if (::fsync(fd) != 0)
            TarvikLib::RaiseLastOSError("Could not write " + tmp, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        TarvikLib::RaiseLastOSError("Could not write " + path, err);
    }
}

void TAppUpdateAttempt::Remove(const std::string& programFolder) {
    ::unlink(FileName(programFolder).c_str());
}

std::string ManifestAppVersion(const std::string& manifestFile) {
    struct stat st {};
    if (::stat(manifestFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxManifestSize)
        return "";
    pugi::xml_document doc;
    if (!doc.load_file(manifestFile.c_str()))
        return "";
    std::string version =
        doc.document_element().child(AppUpdateConsts().Manifest.XML.AppVersion.c_str()).text().as_string();
    // One short line: it goes into a record and a log line.
    if (version.size() > 64 || version.find_first_of("\r\n") != std::string::npos)
        return "";
    return version;
}

namespace {

std::string LocalTimeText(int64_t unixSeconds) {
    const time_t t = time_t(unixSeconds);
    tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

bool CheckForAppUpdate(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                       std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                       TAppUpdateCheckState& State) {
    HV_TRACE_METHOD("CheckForAppUpdate");
    try {
        TTarvikCompression compression;
        TUpdateStatusLogger logger;
        TTarvikAppUpdateHelper helper(std::move(UpdSvc), std::move(FileSvc), &compression, &logger);
        if (!State.ProgramFolder.empty())
            helper.ProgramFolder = State.ProgramFolder;
        const std::string folder = helper.ProgramFolder;
        const std::string manifest = State.ManifestFileName.empty()
                                         ? folder + AppUpdateConsts().Manifest.FileName
                                         : State.ManifestFileName;
        const int64_t now = UnixSeconds(State.Now());
        const int64_t retrySeconds = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(State.RetryInterval).count());
        helper.MayDownloadApplication = [&](const std::string& fileID) {
            const std::optional<TAppUpdateAttempt> last = TAppUpdateAttempt::Load(folder);
            // Another file is another update: it is tried at once. A clock set back does not
            // postpone it for ever.
            if (!last || last->FileID != fileID || now < last->StagedAt ||
                now >= last->StagedAt + retrySeconds)
                return true;
            if (State.LoggedPostponed != last->StagedAt) {
                State.LoggedPostponed = last->StagedAt;
                CodeSite().SendWarning(
                    "Application update " + fileID +
                    (last->AppVersion.empty() ? "" : " (version " + last->AppVersion + ")") +
                    " was staged at " + LocalTimeText(last->StagedAt) +
                    " and not applied (AUTOUPDATE.LOG tells why); it is tried again after " +
                    LocalTimeText(last->StagedAt + retrySeconds));
            }
            return false;
        };
        const bool staged = helper.UpdateToProduct(EDIClientConsts().Client.AppID, manifest, "", "");
        if (helper.ApplicationOffer() == TTarvikAppUpdateHelper::TOffer::None) {
            // Nothing is offered (any more): an earlier attempt is over.
            TAppUpdateAttempt::Remove(folder);
            State.LoggedPostponed = -1;
        }
        if (!staged)
            return false;
        TAppUpdateAttempt attempt;
        attempt.FileID = helper.ApplicationFileID();
        attempt.AppVersion = ManifestAppVersion(folder + AppUpdateConsts().Client.TempUpdDirName + "/" +
                                                AppUpdateConsts().Manifest.FileName);
        attempt.StagedAt = now;
        // Written before the updater starts: whatever becomes of the update, this offer is not
        // downloaded again at once.
        attempt.Save(folder);
        CodeSite().Send("Staged application update",
                        attempt.FileID +
                            (attempt.AppVersion.empty() ? "" : " (version " + attempt.AppVersion + ")"));
        CodeSite().Send("Starting updater service");
        const std::string service = AppendInstanceID(EDIClientConsts().Updater.ServiceName);
        if (!TarvikServicesLib::StartLocalService(service)) {
            // The staged update waits for the next try; this client goes on working meanwhile.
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
