/*
 * Downloads update packages from a file transfer service, stages them for the updater, and keeps a
 * record file of attempts so that a failing update is not downloaded and tried again at every
 * check. GetFile streams chunks into a hidden file beside the target and renames it into place
 * only when the byte count matches what the server announced.
 * TTarvikAppUpdateHelper::UpdateToProduct first asks for an update to the updater, which it
 * unpacks aside, tests and renames over the installed one, then asks for an application update,
 * which it unpacks into a staging unpack and seals. CheckForAppUpdate wraps this, gating on the
 * check interval, the manifest, a running updater and the record's retry interval through the
 * MayDownload and MayUnpack hooks, and starts the updater service once something is staged.
 */
#include "client/AppUpdateHelper.h"

#include "client/AppUpdateConsts.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/CryptoLibrary.h"
#include "foundation/system/ProgramCheck.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/TestKillPoint.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {
// A manifest is a small XML file; anything larger is not one.
constexpr off_t kMaxManifestSize = 1024 * 1024;

// Loops because write may take fewer bytes than asked; an interrupted call is repeated, any other
// error raises naming the file.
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
    // The hidden file lies in the target's folder so the final rename stays within one file
    // system: "/var/x/upd.bin" gives "/var/x/.hvdl-XXXXXX", whose X's mkstemp replaces. A target
    // with no slash puts it in the current directory.
    const size_t slash = LocalFile.find_last_of('/');
    std::string tmp =
        (slash == std::string::npos ? std::string() : LocalFile.substr(0, slash + 1)) + ".hvdl-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not create a file beside " + LocalFile, errno);
    // Closes the descriptor and removes the hidden file on every way out, exceptions included,
    // unless Keep is set after the rename.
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
    // A negative size or one over MaxFileSize is refused: the loop is skipped and the transfer
    // cancelled below.
    if (TotalSize < 0 || TotalSize > MaxFileSize) {
        CodeSite().SendError("Refused download of " + FileID + ": announced size " +
                             std::to_string(TotalSize));
        cancel = true;
    }
    int32_t sequence = 1;
    bool more = !cancel;
    while (more) {
        std::unique_ptr<TROBinaryMemoryStream> chunk = FSvc->TransferFileChunk(FileID, sequence);
        // A missing or empty chunk ends the transfer.
        const bool empty = !chunk || chunk->Size() == 0;
        if (!empty) {
            received += int64_t(chunk->Size());
            // More than was announced is no longer this file: stop before writing it.
            if (received > TotalSize)
                break;
            WriteAll(fd, chunk->Bytes(), tmp);
        }
        // With TotalSize 250 and chunks of 100, 100 and 50, received reaches 250 after the third
        // and the loop ends; progress reports 40, 80 and 100.
        more = !empty && received < TotalSize;
        if (FCallback) {
            const int progress =
                TotalSize > 0 ? int(std::trunc(double(received) / double(TotalSize) * 100.0)) : 100;
            // The callback may set cancel, which ends the loop after this chunk.
            FCallback->ServerToClientFileTransferStatus(progress, cancel);
        }
        ++sequence;
        if (cancel)
            break;
    }
    // A server that stops sending early also leaves received short and gets the transfer
    // cancelled.
    if (cancel || received != TotalSize) {
        FSvc->TransferFileCancel(FileID);
        return false;
    }
    // The bytes are flushed to disk before the file takes its final name; the descriptor is marked
    // closed so the cleanup does not close it again.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        cleanup.Fd = -1;
        TarvikLib::RaiseLastOSError("Could not write " + tmp, errno);
    }
    cleanup.Fd = -1;
    // The rename replaces LocalFile in one step, so readers see the old file or the whole new one.
    if (::rename(tmp.c_str(), LocalFile.c_str()) != 0)
        TarvikLib::RaiseLastOSError("Could not write " + LocalFile, errno);
    cleanup.Keep = true;
    CodeSite().Send("RecvSize", std::to_string(received));
    // The server is told the file arrived only after it is in place.
    FSvc->TransferFileFinished(FileID);
    return true;
}

bool TTarvikServerToClientFileTransferQueueSvcHelper::GetFileToTempFile(const std::string& FileID,
                                                                        std::string& LocalFile) {
    // The empty temp file made here is replaced by GetFile's rename; it is removed on failure or
    // exception, and on success it belongs to the caller.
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
    // Kept so that progress reports repeat the current step's text beside their percentage.
    FLastStatusMsg = text;
    CodeSite().Send(text);
    if (FCallback)
        FCallback->UpdateStatus(0, text);
}

void TTarvikAppUpdateHelper::ServerToClientFileTransferStatus(int Progress, bool&) {
    // The test kill point is passed only while the application package downloads, before its last
    // chunk.
    if (FDownloadingApplication && Progress < 100)
        TestKillPoint(ClientTestKillVariable, "mid-download");
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

// Progress from the decompressor; its text and cancel flag are not used.
void TTarvikAppUpdateHelper::CompressUpdateStatus(int Progress, const std::string&, bool&) {
    if (FDownloadingApplication && Progress > 0 && Progress < 100)
        TestKillPoint(ClientTestKillVariable, "mid-staging");
    if (FCallback)
        FCallback->UpdateStatus(Progress, FLastStatusMsg);
}

void TTarvikAppUpdateHelper::DownloadAndExtract(TPackageKind kind, const std::string& fileID,
                                                const std::string& folder,
                                                const std::function<std::string()>& prepare, bool& ok) {
    std::string tempFile;
    ok = FDownload->GetFileToTempFile(fileID, tempFile);
    // ok false means the download failed or was cancelled; nothing was extracted.
    if (!ok)
        return;
    struct TRemove {
        std::string Path;
        // Removes the downloaded package on every way out after this point.
        ~TRemove() { ::unlink(Path.c_str()); }
    } remove{tempFile};
    // The MayUnpack hook, when set, may refuse the package, which counts as not done.
    if (MayUnpack && !MayUnpack(kind, fileID, tempFile)) {
        ok = false;
        return;
    }
    if (!FDecompress) {
        // Made on first use and kept for later packages.
        FDecompress = FCompression->GetDecompressIntf(1, this);
        if (!FDecompress)
            throw Exception("Could not file compression inteface.");
    }
    if (kind == TPackageKind::Updater) {
        // Unpacked straight into the program folder, with no updater to keep a backup: it may bring
        // the updater and nothing else (not the client, nor another installation's settings).
        std::vector<std::string> names;
        FDecompress->ListFiles(tempFile, &names);
        for (std::string name : names) {
            // Leading "./" parts are stripped, so "././name" is compared as "name"; names left
            // empty (a bare "./") are skipped.
            while (name.rfind("./", 0) == 0)
                name.erase(0, 2);
            // Compared without regard to case; any other name raises before anything is extracted.
            if (!name.empty() && ::strcasecmp(name.c_str(), EDIClientConsts().Updater.FileName.c_str()) != 0)
                throw Exception("Update to the updater " + fileID + " holds another file than the updater: " +
                                name + "; nothing of it is installed");
        }
    }
    // The target folder is prepared only after the package passed every check; an empty answer
    // means the plain folder.
    const std::string into = prepare();
    CodeSite().Send("Decompressing file", tempFile);
    Status("Extracting update...");
    FDecompress->ExtractAll(tempFile, into.empty() ? folder : into); // creates the stored sub-folders
}

void TTarvikAppUpdateHelper::InstallProvenUpdater(const std::string& fileID, const std::string& unpacked,
                                                  const std::string& installed) {
    std::string program;
    // DownloadAndExtract let through only archives whose names are the updater file, so the
    // regular, non-symlink file found here is that program.
    for (const auto& e : std::filesystem::directory_iterator(unpacked))
        if (e.is_regular_file() && !e.is_symlink())
            program = e.path().string();
    if (program.empty())
        throw Exception("Update to the updater " + fileID + " holds no updater; nothing of it is installed");
    // The updater is a program whatever mode its archive stores.
    ::chmod(program.c_str(), 0755);
    // An empty string means no problem; the second test runs only when the program can be started.
    std::string problem = ProgramStartProblem(program);
    if (problem.empty())
        problem = UpdaterProofProblem(
            program, {EDIClientConsts().Client.ServiceName, EDIClientConsts().Client.FileName});
    if (!problem.empty()) {
        // The installed updater still works: the application's offer is asked all the same.
        CodeSite().SendError("Update to the updater " + fileID +
                             " was not installed: the new updater: " + problem + "; the installed one stays");
        return;
    }
    // Flushes a file or folder to disk; a path that cannot be opened is passed over.
    const auto sync = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    };
    // The program is flushed, renamed over the installed updater, and then the folder holding it
    // is flushed so the rename itself lasts: "/opt/app/upd" flushes "/opt/app/".
    sync(program);
    if (::rename(program.c_str(), installed.c_str()) != 0)
        TarvikLib::RaiseLastOSError("Could not install the new updater: " + installed, errno);
    sync(installed.substr(0, installed.find_last_of('/') + 1));
    // Read by CheckForAppUpdate through UpdaterInstalled() to record that the updater was
    // replaced.
    FUpdaterInstalled = true;
    CodeSite().Send(
        "The new updater kept a working update and undid a failing one in scratch folders and is installed",
        installed);
}

bool TTarvikAppUpdateHelper::UpdateToProduct(const std::string& AppID, const std::string& AppManifestXMLFile,
                                             const std::string& UpdWorkDir, const std::string& AppWorkDir) {
    HV_TRACE_METHOD("UpdateToProduct");
    // Reset at each call so the offers read afterwards describe this call only.
    FApplicationOffer = TOffer::Unknown;
    FUpdaterOffer = TOffer::Unknown;
    FUpdaterInstalled = false;
    FApplicationFileID.clear();
    struct stat st {};
    if (::stat(AppManifestXMLFile.c_str(), &st) != 0)
        throw Exception("Update manifest not found: " + AppManifestXMLFile);
    // Larger than kMaxManifestSize (1 MiB) is refused before the file is read.
    if (st.st_size > kMaxManifestSize)
        throw Exception("Update manifest too large: " + AppManifestXMLFile + " (" +
                        std::to_string(st.st_size) + " bytes)");
    const std::string manifest = TarvikLib::LoadFromFileToString(AppManifestXMLFile);
    FReportedAvailable = false;
    // Drops the download helper and clears the application flag on every way out of this function.
    struct TFreeDownload {
        std::unique_ptr<TTarvikServerToClientFileTransferQueueSvcHelper>& D;
        bool& Application;
        ~TFreeDownload() {
            D.reset();
            Application = false;
        }
    } freeDownload{FDownload, FDownloadingApplication};
    // Reports UpdateAvailable once per call and makes the download helper on first need, with this
    // object as its progress callback.
    auto available = [&] {
        if (FCallback && !FReportedAvailable)
            FCallback->UpdateAvailable();
        FReportedAvailable = true;
        if (!FDownload)
            FDownload = std::make_unique<TTarvikServerToClientFileTransferQueueSvcHelper>(FFileSvc, this);
    };
    // Lets the catch below mark the application offer as none only when the application was
    // already asked about.
    bool askedApplication = false;
    try {
        std::string fileID;
        Status("Checking for update to updater...");
        if (FUpdSvc->UpdateToServiceUpdater(AppID, manifest, fileID)) {
            FUpdaterOffer = TOffer::Offered;
            // Without a MayDownload hook every offer is downloaded; a refused updater download
            // still goes on to ask about the application.
            if (!MayDownload || MayDownload(TPackageKind::Updater, fileID)) {
                available();
                Status("Update to updater available...");
                Status("Downloading update to updater...");
                const std::string folder = UpdWorkDir.empty() ? ProgramFolder : UpdWorkDir;
                bool ok = false;
                // The folder is named only once there is something to put in it.
                // Unpacked beside the installed updater, and put in its place only once it has shown
                // that it applies an update: a broken one could apply none later, its mend included.
                std::unique_ptr<TStagingUnpack> unpack;
                // "/opt/app" and "/opt/app/" both give "/opt/app/" followed by the updater's file
                // name.
                const std::string installed = folder + (folder.empty() || folder.back() == '/' ? "" : "/") +
                                              EDIClientConsts().Updater.FileName;
                DownloadAndExtract(
                    TPackageKind::Updater, fileID, folder,
                    [&] {
                        CodeSite().Send("UpdUpdDir", folder);
                        RemoveInterruptedUnpacks(installed);
                        unpack = std::make_unique<TStagingUnpack>(installed);
                        return unpack->Folder();
                    },
                    ok);
                // unpack exists only when prepare ran, that is when the package passed its checks.
                if (ok && unpack)
                    InstallProvenUpdater(fileID, unpack->Folder(), installed);
            }
        } else {
            FUpdaterOffer = TOffer::None;
            Status("No update to updater found.");
        }
        Status("Checking for application update...");
        askedApplication = true;
        // fileID is reused for the application's answer.
        if (!FUpdSvc->UpdateToProduct(AppID, manifest, fileID)) {
            FApplicationOffer = TOffer::None;
            Status("No application update available.");
            return false;
        }
        FApplicationOffer = TOffer::Offered;
        FApplicationFileID = fileID;
        // A refused download leaves the offer marked Offered but stages nothing.
        if (MayDownload && !MayDownload(TPackageKind::Application, fileID))
            return false;
        available();
        Status("Application update available...");
        Status("Downloading application update...");
        const std::string folder =
            AppWorkDir.empty() ? ProgramFolder + AppUpdateConsts().Client.TempUpdDirName : AppWorkDir;
        bool ok = false;
        // Lets the progress callbacks pass the test kill points; TFreeDownload clears it.
        FDownloadingApplication = true;
        // The archive is unpacked into a folder of its own, synced, and renamed to the staging
        // folder only then (UpdateTransaction.h): the updater never sees a half-staged update, and a
        // staging folder from an earlier update goes only when the new one is whole.
        std::unique_ptr<TStagingUnpack> unpack;
        DownloadAndExtract(
            TPackageKind::Application, fileID, folder,
            [&] {
                CodeSite().Send("AppUpdDir", folder);
                // With an explicit work folder the archive goes straight there, with no staging
                // unpack and no Seal.
                if (!AppWorkDir.empty())
                    return std::string();
                RemoveInterruptedUnpacks(folder);
                unpack = std::make_unique<TStagingUnpack>(folder);
                return unpack->Folder();
            },
            ok);
        // Sealed only when the extraction succeeded.
        if (ok && unpack)
            unpack->Seal();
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

// The folder is joined as given, so it must end with a separator.
std::string TAppUpdateAttempt::FileName(const std::string& programFolder) {
    return programFolder + "AUTOUPDATE.ATTEMPT";
}

std::optional<TAppUpdateAttempt> TAppUpdateAttempt::Load(const std::string& programFolder) {
    const std::string path = FileName(programFolder);
    struct stat st {};
    // lstat makes a symlink count as no record; anything not a regular file or over 4096 bytes is
    // ignored.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096)
        return std::nullopt;
    std::string text;
    try {
        text = TarvikLib::LoadFromFileToString(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    TAppUpdateAttempt a;
    // Only a whole decimal number is taken; "12x" or an empty value leaves the time at 0.
    const auto time = [](const std::string& value, int64_t& out) {
        char* rest = nullptr;
        const long long t = std::strtoll(value.c_str(), &rest, 10);
        if (rest && *rest == '\0' && !value.empty())
            out = t;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Save ends lines with "\r\n"; the "\r" is dropped here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Split at the first '=', so a value may itself hold '='; unknown keys are ignored, and a
        // repeated key keeps its last value.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "FileID")
            a.FileID = value;
        else if (key == "DownloadedAt")
            time(value, a.DownloadedAt);
        else if (key == "Package")
            a.Package = value;
        else if (key == "AppVersion")
            a.AppVersion = value;
        else if (key == "StagedAt")
            time(value, a.StagedAt);
        else if (key == "UpdaterFileID")
            a.UpdaterFileID = value;
        else if (key == "UpdaterDownloadedAt")
            time(value, a.UpdaterDownloadedAt);
        else if (key == "UpdaterPackage")
            a.UpdaterPackage = value;
        else if (key == "UpdaterUnpackedAt")
            time(value, a.UpdaterUnpackedAt);
        else if (key == "RenamedDownloadedAt")
            time(value, a.RenamedDownloadedAt);
        else if (key == "Ended" || key == "RetriedAfterKill" || key == "UpdaterEnded" ||
                 key == "UpdaterRetriedAfterKill" || key == "UpdaterInstalled")
            (key == "Ended"                     ? a.Ended
             : key == "RetriedAfterKill"        ? a.RetriedAfterKill
             : key == "UpdaterEnded"            ? a.UpdaterEnded
             : key == "UpdaterRetriedAfterKill" ? a.UpdaterRetriedAfterKill
                                                : a.UpdaterInstalled) = value == "1";
    }
    // A record written before the download time was kept: the staging stood for both, and it was
    // written at the end of an attempt.
    if (!a.FileID.empty() && a.DownloadedAt == 0) {
        // A record with FileID and StagedAt 500 but no DownloadedAt becomes DownloadedAt 500 with
        // Ended set.
        a.DownloadedAt = a.StagedAt;
        a.Ended = true;
    }
    // Kept only when at least one of the two kinds has both a file ID and a download time.
    if ((a.FileID.empty() || a.DownloadedAt == 0) && (a.UpdaterFileID.empty() || a.UpdaterDownloadedAt == 0))
        return std::nullopt;
    return a;
}

void TAppUpdateAttempt::Save(const std::string& programFolder) const {
    const std::string path = FileName(programFolder);
    // Written beside the record and renamed over it, so a reader sees the old record or the whole
    // new one.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // 0600
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not create a file beside " + path, errno);
    std::string text;
    const auto line = [&](const char* key, std::string value) {
        // "a\nb" is written as "a?b", so a value cannot end its line and add a key of its own.
        for (char& c : value) // a name from the server stays on its line
            if ((unsigned char)c < 0x20 || c == 0x7F)
                c = '?';
        text += std::string(key) + "=" + value + "\r\n";
    };
    line("FileID", FileID);
    line("DownloadedAt", std::to_string(DownloadedAt));
    line("Ended", Ended ? "1" : "0");
    line("RetriedAfterKill", RetriedAfterKill ? "1" : "0");
    line("Package", Package);
    line("AppVersion", AppVersion);
    line("StagedAt", std::to_string(StagedAt));
    line("UpdaterFileID", UpdaterFileID);
    line("UpdaterDownloadedAt", std::to_string(UpdaterDownloadedAt));
    line("UpdaterEnded", UpdaterEnded ? "1" : "0");
    line("UpdaterRetriedAfterKill", UpdaterRetriedAfterKill ? "1" : "0");
    line("UpdaterInstalled", UpdaterInstalled ? "1" : "0");
    line("UpdaterPackage", UpdaterPackage);
    line("UpdaterUnpackedAt", std::to_string(UpdaterUnpackedAt));
    line("RenamedDownloadedAt", std::to_string(RenamedDownloadedAt));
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
        // errno is saved first because the unlink may change it.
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
    // A missing, non-regular or oversized manifest, one that does not parse, or a version that is
    // too long or holds a line break, gives "".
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
    // Local time as "YYYY-MM-DD HH:MM:SS", for log lines.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

std::string FileSha256Hex(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not read " + path, errno);
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closeFd{fd};
    const TCryptoApi& c = Crypto();
    // The digest context is freed through the unique_ptr on every way out.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c.EVP_MD_CTX_new(), c.EVP_MD_CTX_free);
    if (!ctx || c.EVP_DigestInit_ex(ctx.get(), c.EVP_sha256(), nullptr) != 1)
        throw Exception("Could not hash " + path);
    // The file is hashed in blocks of 64 KiB; interrupted reads are repeated.
    std::string buf(1 << 16, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            TarvikLib::RaiseLastOSError("Could not read " + path, errno);
        if (n == 0)
            break;
        c.EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (c.EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        throw Exception("Could not hash " + path);
    // Each digest byte gives two lowercase hex digits, 0xAB giving "ab": 64 characters for
    // SHA-256.
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool CheckForAppUpdate(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                       std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                       TAppUpdateCheckState& State) {
    HV_TRACE_METHOD("CheckForAppUpdate");
    const auto steadyNow = std::chrono::steady_clock::now();
    // The server answered with an offer: a check that then fails (its record cannot be written on a
    // full or read-only disk) is not asked again before the check interval either.
    bool offered = false;
    try {
        // An interval of zero or less checks every time.
        if (State.CheckInterval.count() > 0 && steadyNow < State.NextCheck)
            return false;
        TTarvikCompression compression;
        TUpdateStatusLogger logger;
        TTarvikAppUpdateHelper helper(std::move(UpdSvc), std::move(FileSvc), &compression, &logger);
        // A folder in State replaces the helper's default program folder for the manifest, the
        // record and the staging folder.
        if (!State.ProgramFolder.empty())
            helper.ProgramFolder = State.ProgramFolder;
        const std::string folder = helper.ProgramFolder;
        const std::string manifest = State.ManifestFileName.empty()
                                         ? folder + AppUpdateConsts().Manifest.FileName
                                         : State.ManifestFileName;
        struct stat mst {};
        if (::stat(manifest.c_str(), &mst) != 0) {
            // An installation without its manifest cannot be updated; that is said once, not at
            // every registration attempt.
            if (!State.LoggedNoManifest)
                CodeSite().SendWarning("No update manifest (" + manifest +
                                       "): the server cannot tell this installation's version, so it "
                                       "is not updated (install it with its manifest.xml)");
            // Cleared once the manifest is back, so a later loss is reported again.
            State.LoggedNoManifest = true;
            return false;
        }
        State.LoggedNoManifest = false;
        // While the updater runs (an update is applied or tried), the staging folder and the update
        // record are its own: the next offer waits until it is done (its clean-up would remove a
        // download made now).
        if (UpdateTransactionState(folder) != TUpdateTransactionState::None ||
            TarvikServicesLib::IsLocalServiceRunning(AppendInstanceID(EDIClientConsts().Updater.ServiceName)))
            return false;
        const int64_t now = UnixSeconds(State.Now());
        // Clamped at zero; a retry interval of zero makes within always false, so nothing is
        // postponed.
        const int64_t retrySeconds = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(State.RetryInterval).count());
        // A clock set back does not postpone an offer for ever.
        const auto within = [&](int64_t at) { return at > 0 && now >= at && now < at + retrySeconds; };
        TAppUpdateAttempt record = TAppUpdateAttempt::Load(folder).value_or(TAppUpdateAttempt{});
        // The version staged last is installed: the updater applied it, and that offer is over (a
        // later build under the same file ID is a new one). A package found installed already when
        // it was staged keeps no version in the record.
        if (!record.AppVersion.empty() && record.AppVersion == ManifestAppVersion(manifest)) {
            record.FileID.clear();
            record.DownloadedAt = 0;
            record.Ended = record.RetriedAfterKill = false;
            record.Package.clear();
            record.AppVersion.clear();
            record.StagedAt = 0;
            State.LoggedPostponed = -1;
        }
        using TKind = TTarvikAppUpdateHelper::TPackageKind;
        // What this check downloaded, and what it downloads once more after a client was killed.
        bool downloaded[2] = {false, false}, again[2] = {false, false};
        // Every download is recorded before it begins, whatever becomes of it.
        helper.MayDownload = [&](TKind kind, const std::string& fileID) {
            // Set before any refusal, so a failure after the server answered with an offer delays
            // the next check.
            offered = true;
            const bool application = kind == TKind::Application;
            std::string& id = application ? record.FileID : record.UpdaterFileID;
            int64_t& at = application ? record.DownloadedAt : record.UpdaterDownloadedAt;
            bool& ended = application ? record.Ended : record.UpdaterEnded;
            bool& retried = application ? record.RetriedAfterKill : record.UpdaterRetriedAfterKill;
            // A client killed on the way (a crash, a power cut) did not finish its attempt: the
            // next one downloads the offer once more, not again and again.
            if (application && id != fileID && within(at) && !State.RegisteredSinceDownload) {
                // Another name for an offer while the registrations fail: most likely the same
                // package named anew at every offer. It is downloaded once more per retry interval.
                if (within(record.RenamedDownloadedAt)) {
                    // The warning is logged once for each renamed download time.
                    if (State.LoggedRenamed != record.RenamedDownloadedAt) {
                        State.LoggedRenamed = record.RenamedDownloadedAt;
                        CodeSite().SendWarning("Application update " + fileID +
                                               " is offered under another name while the registration fails; "
                                               "another name is downloaded again after " +
                                               LocalTimeText(record.RenamedDownloadedAt + retrySeconds));
                    }
                    return false;
                }
                // This renamed offer is downloaded, and the time starts a new window for further
                // renames.
                record.RenamedDownloadedAt = now;
            }
            // Same offer, not ended and not retried: the client was killed during its attempt, so
            // it gets one more try.
            if (id == fileID && within(at) && !ended && !retried) {
                retried = true;
                again[int(kind)] = true;
            } else if (id == fileID && within(at)) {
                int64_t& logged = application ? State.LoggedPostponed : State.LoggedUpdaterPostponed;
                // Logged once for each download time, not at every check.
                if (logged != at) {
                    logged = at;
                    const bool staged = application && record.StagedAt >= record.DownloadedAt;
                    const bool installed = !application && record.UpdaterInstalled;
                    CodeSite().SendWarning(
                        std::string(application ? "Application update " : "Update to the updater ") + fileID +
                        (staged && !record.AppVersion.empty() ? " (version " + record.AppVersion + ")" : "") +
                        (staged      ? " was staged at "
                         : installed ? " was installed at "
                                     : " was downloaded at ") +
                        LocalTimeText(at) +
                        (application ? " and not applied (AUTOUPDATE.LOG tells why)" : "") +
                        (installed ? "; it is offered again and downloaded again after "
                                   : "; it is tried again after ") +
                        LocalTimeText(at + retrySeconds));
                }
                return false;
            }
            // A fresh download takes the new ID and time; the one retry keeps the first download
            // time, so the window still counts from it.
            if (!again[int(kind)]) {
                id = fileID;
                at = now;
                retried = false;
            }
            // Saved as not ended before the download starts, so a client killed during it finds
            // the attempt open at the next check.
            ended = false;
            if (!application)
                record.UpdaterInstalled = false;
            downloaded[int(kind)] = true;
            if (application)
                State.RegisteredSinceDownload = false;
            record.Save(folder);
            return true;
        };
        // The end of this check's attempts (also when one raised): recorded, so that only a client
        // killed on the way gets another try at once.
        const auto endAttempts = [&] {
            // Nothing to record when this check downloaded nothing.
            if (!downloaded[0] && !downloaded[1])
                return;
            record.UpdaterEnded = record.UpdaterEnded || downloaded[int(TKind::Updater)];
            record.UpdaterInstalled = record.UpdaterInstalled || helper.UpdaterInstalled();
            record.Ended = record.Ended || downloaded[int(TKind::Application)];
            // A failed save is only logged, so it does not hide an exception already on its way
            // out.
            try {
                record.Save(folder);
            } catch (const std::exception& e) {
                CodeSite().SendException(e);
            }
        };
        // The same package under another file ID is the same offer.
        int64_t previousStagedAt = record.StagedAt;
        std::string previousVersion = record.AppVersion;
        helper.MayUnpack = [&](TKind kind, const std::string& fileID, const std::string& packageFile) {
            const bool application = kind == TKind::Application;
            const std::string hash = FileSha256Hex(packageFile);
            std::string& known = application ? record.Package : record.UpdaterPackage;
            int64_t& at = application ? record.StagedAt : record.UpdaterUnpackedAt;
            // The same package bytes within the window are refused, unless this is the one retry
            // after a kill.
            if (known == hash && within(at) && !again[int(kind)]) {
                CodeSite().SendWarning(
                    std::string(application ? "Application update " : "Update to the updater ") + fileID +
                    " holds the package tried at " + LocalTimeText(at) +
                    " under another file ID; it is tried again after " + LocalTimeText(at + retrySeconds));
                return false;
            }
            known = hash;
            at = now;
            // Cleared until the staged manifest is read after a successful staging.
            if (application)
                record.AppVersion.clear();
            record.Save(folder);
            return true;
        };
        bool staged = false;
        try {
            // Empty work folders make the helper use its default folders.
            staged = helper.UpdateToProduct(EDIClientConsts().Client.AppID, manifest, "", "");
        } catch (...) {
            endAttempts();
            throw;
        }
        endAttempts();
        // What is no longer offered is over: its record goes; but not while this client is the new
        // version being tried, which a rollback may still undo.
        const bool tried = UpdateTransactionState(folder) != TUpdateTransactionState::None;
        if (helper.ApplicationOffer() == TTarvikAppUpdateHelper::TOffer::None && !tried) {
            record.FileID.clear();
            record.DownloadedAt = 0;
            record.Package.clear();
            record.AppVersion.clear();
            record.StagedAt = 0;
            State.LoggedPostponed = -1;
        }
        if (helper.UpdaterOffer() == TTarvikAppUpdateHelper::TOffer::None && !tried) {
            record.UpdaterFileID.clear();
            record.UpdaterDownloadedAt = 0;
            record.UpdaterPackage.clear();
            record.UpdaterUnpackedAt = 0;
            record.UpdaterInstalled = false;
            State.LoggedUpdaterPostponed = -1;
        }
        // The record file goes once neither kind has a file ID; otherwise it is saved again only
        // when a part of it was cleared above.
        if (record.FileID.empty() && record.UpdaterFileID.empty())
            TAppUpdateAttempt::Remove(folder);
        else if (!tried && (helper.ApplicationOffer() == TTarvikAppUpdateHelper::TOffer::None ||
                            helper.UpdaterOffer() == TTarvikAppUpdateHelper::TOffer::None))
            record.Save(folder);
        if (!staged) {
            // When the application was never asked about, the next check is not held back.
            if (helper.ApplicationOffer() != TTarvikAppUpdateHelper::TOffer::Unknown)
                State.NextCheck = steadyNow + State.CheckInterval;
            return false;
        }
        const std::string stagingFolder = folder + AppUpdateConsts().Client.TempUpdDirName;
        // The version named by the staged package's own manifest.
        record.AppVersion = ManifestAppVersion(stagingFolder + "/" + AppUpdateConsts().Manifest.FileName);
        const std::string installedVersion = ManifestAppVersion(manifest);
        std::string skip;
        // A staged version equal to the installed one, or equal to the version tried within the
        // retry window, is not handed to the updater.
        if (!record.AppVersion.empty() && record.AppVersion == installedVersion) {
            skip = "names version " + record.AppVersion + ", which is installed already";
            record.AppVersion.clear(); // not applied by the updater (see above)
        } else if (!record.AppVersion.empty() && record.AppVersion == previousVersion &&
                   within(previousStagedAt)) {
            skip = "is version " + record.AppVersion + " again, tried at " + LocalTimeText(previousStagedAt) +
                   "; it is tried again after " + LocalTimeText(previousStagedAt + retrySeconds);
            // StagedAt goes back to the first try, so a repeated version does not extend its own
            // wait.
            record.StagedAt = previousStagedAt; // the hour counts from the first try
        }
        record.Save(folder);
        if (!skip.empty()) {
            CodeSite().SendWarning("Application update " + record.FileID + " " + skip + ": not applied");
            // The skipped staging is deleted so the updater finds nothing to apply.
            TarvikLib::DeleteDir(stagingFolder + "/");
            State.NextCheck = steadyNow + State.CheckInterval;
            return false;
        }
        CodeSite().Send("Staged application update",
                        record.FileID +
                            (record.AppVersion.empty() ? "" : " (version " + record.AppVersion + ")"));
        CodeSite().Send("Starting updater service");
        const std::string service = AppendInstanceID(EDIClientConsts().Updater.ServiceName);
        // A failure returns false without moving NextCheck.
        if (!TarvikServicesLib::StartLocalService(service)) {
            // The staged update waits for the next try; this client goes on working meanwhile.
            CodeSite().SendError("The updater service could not be started: " + service);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // NextCheck is moved only when the server had made an offer.
        if (offered)
            State.NextCheck = steadyNow + State.CheckInterval;
        CodeSite().SendException(e);
        return false;
    }
}

void RegistrationAccepted(TAppUpdateCheckState& State) {
    // The next check is no longer held back, and renamed application offers are downloaded again
    // without waiting for the retry window.
    State.NextCheck = {};
    State.RegisteredSinceDownload = true;
}

} // namespace hv
