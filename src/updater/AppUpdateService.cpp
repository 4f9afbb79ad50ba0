#include "updater/AppUpdateService.h"
#include "updater/AppUpdateFileHelpers.h"

#include "client/AppUpdateConsts.h"
#include "client/AppUpdateHelper.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/io/DiskSpace.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ProgramCheck.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/TestKillPoint.h"
#include "foundation/text/TarvikLibText.h"
#include "updater/AppUpdateTrial.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hv {

using namespace updatefiles;

namespace {

constexpr off_t kMaxManifestSize = 1024 * 1024;
constexpr const char* kTempPrefix = ".hvupd-";
constexpr size_t kCopyBlock = 1 << 20;

// The execute bits of `extra` for each class (owner, group, others) that may read in `mode`.
mode_t WithExecuteBits(mode_t mode, mode_t extra) {
    return mode | (extra & 0111 & (mode >> 2));
}

bool StartsAsElf(const std::string& path) {
    char head[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == 4 && IsElfProgramHeader(head, 4);
}

// Copies source to tmp (created, 0600 until done) and gives it mode and the source's file date.
void CopyBytesSynced(const std::string& source, const std::string& tmp, mode_t mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        TarvikLib::RaiseLastOSError("Could not open " + source, errno);
    struct stat st {};
    ::fstat(in, &st);
    ::unlink(tmp.c_str());
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        TarvikLib::RaiseLastOSError("Could not create " + tmp, err);
    }
    std::string buf(kCopyBlock, '\0');
    int err = 0;
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                err = errno;
                break;
            }
            done += w;
        }
        if (err)
            break;
        copied += n;
        if (copied == off_t(kCopyBlock) && st.st_size > copied)
            TestKillPoint(UpdaterTestKillVariable, "mid-copy");
    }
    if (!err) {
        ::fchmod(out, mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
        const timespec times[2] = {st.st_atim, st.st_mtim}; // the target takes the source's file date
        ::futimens(out, times);
        if (::fsync(out) != 0)
            err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        TarvikLib::RaiseLastOSError("Could not write " + tmp, err);
    }
}

// The running updater's own program is in use by itself for as long as it runs. It is replaced the
// way Unix programs replace themselves: the new file is renamed over the name, and this process
// goes on running the old file, which goes when it ends.
bool IsThisProgram(const std::string& path) {
    struct stat self {
    }, target{};
    return ::stat("/proc/self/exe", &self) == 0 && ::stat(path.c_str(), &target) == 0 &&
           self.st_dev == target.st_dev && self.st_ino == target.st_ino;
}

// One updater at a time works on a program folder: a second one (an operator running the program
// by hand while the service updates, or the service started beside it) would take the first one's
// open journal for an interrupted update and undo it underneath it. The lock is on the folder
// itself, so it adds no file there, and it goes with the process, also when it is killed.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder)
        : FFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (FFd < 0)
            throw EAppUpdateError("Could not open the program folder: " + folder + " (" +
                                  std::strerror(errno) + ")");
        int rc;
        while ((rc = ::flock(FFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int err = errno;
            ::close(FFd);
            if (err == EWOULDBLOCK)
                throw EAppUpdateError("Another updater is at work on " + folder +
                                      ": this one leaves the update to it and ends");
            throw EAppUpdateError("Could not lock the program folder: " + folder + " (" + std::strerror(err) +
                                  ")");
        }
    }
    ~TFolderLock() { ::close(FFd); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int FFd;
};

// What belongs to this installation and not to any version of it: its settings (with the stored
// password), the records of its updates and the client's lock. A package that brings them (a folder
// zipped with a developer's settings) or a manifest that deletes them does not touch them; nor does
// a manifest delete the updater, without which no later update could run.
bool IsInstallationsOwnFile(const std::string& rel) {
    for (const char* name : {"SETTINGS.XML", "AUTOUPDATE.LOG", "AUTOUPDATE.ATTEMPT", "HVEDIClient.lock", "HVEDIClient.identity"})
        if (SameTextAscii(rel, name))
            return true;
    return false;
}

} // namespace

TTarvikAppUpdateService::TTarvikAppUpdateService(TAppUpdateServiceOptions options)
    : FOptions(std::move(options)),
      FFileLog((FOptions.ProgramFolder.empty()
                    ? EDIClientSettingsFolder()
                    : FOptions.ProgramFolder + (FOptions.ProgramFolder.back() == '/' ? "" : "/")) +
               "AUTOUPDATE.LOG") {
    FFileLog.IncDateTime = true;
    FTargetDir = FolderOf(FFileLog.LogFileName());
}

TTarvikAppUpdateService::~TTarvikAppUpdateService() = default;

std::string TTarvikAppUpdateService::ServiceNameForInstance(const std::string& Name,
                                                            const std::string& InstanceID) {
    return InstanceID.empty() ? Name : Name + "_" + InstanceID;
}

void TTarvikAppUpdateService::LogMsg(const std::string& Msg, const std::string& Value) {
    if (!Value.empty())
        UpdateCodeSite().Send(Msg, Value);
    else
        UpdateCodeSite().Send(Msg);
    // Every line of the file carries its date, also the lines of a message that has several (an
    // error from the system or a program's answer).
    const std::string text = Value.empty() ? Msg : Msg + ": " + Value;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start || start == 0)
            FFileLog.WriteToLogFile(text.substr(start, end - start));
        start = end + 1;
    }
}

void TTarvikAppUpdateService::SafeLog(const std::string& Msg, const std::string& Value) noexcept {
    try {
        LogMsg(Msg, Value);
    } catch (...) {
        // A rollback goes on whether or not its record can be written.
    }
}

bool TTarvikAppUpdateService::WasRunning(const std::string& name) const {
    for (const auto& s : FStoppedServices)
        if (ServiceNameKey(s) == ServiceNameKey(name))
            return true;
    return false;
}

void TTarvikAppUpdateService::NotifyRecovered() {
    if (FRecoveredNotified || !FOptions.Recovered)
        return;
    FRecoveredNotified = true;
    try {
        FOptions.Recovered();
    } catch (...) {
    }
}

bool TTarvikAppUpdateService::StartServiceChecked(const std::string& name) {
    // A service ordered after the updater at boot waits for this: it must not wait for a start
    // that waits for it.
    NotifyRecovered();
    // A service that some other hand started meanwhile counts as started.
    if (TarvikServicesLib::StartLocalService(name) || TarvikServicesLib::IsLocalServiceRunning(name))
        return true;
    SafeLog("Service did not start", name);
    return false;
}

void TTarvikAppUpdateService::Step(const char* name) {
    LogMsg(name);
}

std::string TTarvikAppUpdateService::QualifiedService(const std::string& name) const {
    return ServiceNameForInstance(name, FInstanceID);
}

void TTarvikAppUpdateService::BeginUpdate(const std::string& InstanceID,
                                          ITarvikAppUpdateServiceCallback* Callback) {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "BeginUpdate");
    LogMsg("BeginUpdate");
    FCallback = Callback;
    FInstanceID = InstanceID;
    FJournal.reset();
    FStoppedServices.clear();
    FPendingUpdater.reset();
    FNothingStaged = false;
    std::optional<TFolderLock> folderLock;
    try {
        folderLock.emplace(FTargetDir);
        const bool recovered = RecoverUnfinishedUpdate();
        NotifyRecovered();
        // An unpack that a kill or a power cut interrupted never became the staging folder.
        if (RemoveInterruptedUnpacks(FTargetDir + AppUpdateConsts().Client.TempUpdDirName) > 0)
            LogMsg("Interrupted unpack removed: it is no staged update",
                   FTargetDir + AppUpdateConsts().Client.TempUpdDirName);
        RemoveInterruptedUnpacks(FTargetDir + EDIClientConsts().Updater.FileName);
        if (recovered)
            return;
        struct stat staging {};
        if (!LExists(FTargetDir + AppUpdateConsts().Client.TempUpdDirName, &staging)) {
            // Started by hand, or again by its supervisor after the update was done.
            FNothingStaged = true;
            LogMsg("Nothing to update: no update is staged",
                   FTargetDir + AppUpdateConsts().Client.TempUpdDirName);
            return;
        }
        InitVars();
        ReadXML();
        if (SameVersionStaged())
            return;
        CheckUpdate();
        InternalStopServices();
        InternalKillProcesses();
        TestKillPoint(UpdaterTestKillVariable, "before-backup");
        InternalDeleteFiles();
        InternalUpdateFiles();
        CheckListedFiles();
        CheckPrograms();
        TestKillPoint(UpdaterTestKillVariable, "before-commit");
        TryNewVersion();
        CommitUpdate();
        TestKillPoint(UpdaterTestKillVariable, "before-restart");
        DeleteUpdateFiles();
        FJournal->Finish();
        FJournal.reset();
        LogMsg("Update finished");
    } catch (const std::exception& e) {
        try {
            UpdateCodeSite().SendException(e);
        } catch (...) {
        }
        const auto* ex = dynamic_cast<const Exception*>(&e);
        SafeLog(std::string("EXCEPTION: ") + (ex ? ex->ClassName() : "Exception") + " - " + e.what());
        if (FJournal) {
            FJournal.reset();
            // A journal that cannot be read restores nothing: the backup stays for the next start.
            std::vector<TUpdateJournalEntry> entries;
            bool readable = true;
            try {
                entries = TUpdateJournal::Read(BackupDir());
            } catch (const std::exception& re) {
                readable = false;
                SafeLog("Rollback incomplete - the journal cannot be read, the backup is kept",
                        std::string(re.what()));
            }
            if (readable) {
                SafeLog("Rolling back update");
                if (Rollback(entries))
                    DropTriedPackage();
            }
        }
        throw;
    }
}

void TTarvikAppUpdateService::InitVars() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InitVars");
    Step("InitVars");
    FSourceDir = FTargetDir + AppUpdateConsts().Client.TempUpdDirName + "/";
    LogMsg("FSourceDir", FSourceDir);
    LogMsg("FTargetDir", FTargetDir);
    struct stat st {};
    if (!LExists(FSourceDir.substr(0, FSourceDir.size() - 1), &st) || !S_ISDIR(st.st_mode))
        throw EAppUpdateError("Source directory not found: " + FSourceDir);
}

void TTarvikAppUpdateService::ReadXML() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "ReadXML");
    Step("ReadXML");
    const std::string& manifestName = AppUpdateConsts().Manifest.FileName;
    FStagedManifest.clear();
    for (const auto& n : FolderEntries(FSourceDir))
        if (n == manifestName || (FStagedManifest.empty() && SameTextAscii(n, manifestName)))
            FStagedManifest = FSourceDir + n;
    struct stat st {};
    if (FStagedManifest.empty() || !LExists(FStagedManifest, &st))
        throw EAppUpdateError("Source manifest file missing");
    if (!S_ISREG(st.st_mode))
        throw EAppUpdateError("Staged file is not a regular file: " + FStagedManifest);
    if (st.st_size > kMaxManifestSize)
        throw EAppUpdateError("Source manifest file too large: " + FStagedManifest);
    TStringStream text;
    text.LoadFromFile(FStagedManifest);
    FManifestData.ClearAll();
    std::string error;
    if (!ParseManifestText(text.DataString(), FManifestData, &error))
        throw EAppUpdateError("Source manifest file is not well-formed XML: " + error);
}

std::string TTarvikAppUpdateService::CheckedRelativeName(const std::string& kind,
                                                         const std::string& name) const {
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F)
            throw EAppUpdateError(kind + " has a control character: " + name);
    if (n.empty() || n.front() == '/' || (n.size() >= 2 && n[1] == ':'))
        throw EAppUpdateError(kind + " is not a name inside the program folder: " + name);
    std::string out;
    size_t start = 0;
    while (start <= n.size()) {
        size_t slash = n.find('/', start);
        if (slash == std::string::npos)
            slash = n.size();
        const std::string part = n.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            throw EAppUpdateError(kind + " leaves the program folder: " + name);
        // The updater's own folders (its journal and backups, the staging folder and the client's
        // unpacking folders) are no part of any version.
        if (out.empty() && (SameTextAscii(part, TUpdateJournalNames::BackupDirName) ||
                            SameTextAscii(part.substr(0, AppUpdateConsts().Client.TempUpdDirName.size()),
                                          AppUpdateConsts().Client.TempUpdDirName)))
            throw EAppUpdateError(kind + " names the updater's own folder: " + name);
        out += (out.empty() ? "" : "/") + part;
    }
    if (out.empty())
        throw EAppUpdateError(kind + " is not a name inside the program folder: " + name);
    return out;
}

std::string TTarvikAppUpdateService::ResolveInstalled(const std::string& rel) const {
    std::string path = FTargetDir;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string part = rel.substr(start, slash - start);
        start = slash + 1;
        if (!LExists(path + part)) {
            // Names written for another file system may differ in letter case from what is installed.
            for (const auto& n : FolderEntries(path))
                if (SameTextAscii(n, part)) {
                    part = n;
                    break;
                }
        }
        path += part;
        struct stat st {};
        if (LExists(path, &st) && S_ISLNK(st.st_mode))
            throw EAppUpdateError("Installed name is a link: " + path);
        if (start < rel.size() || slash < rel.size())
            path += "/";
    }
    return path;
}

std::string TTarvikAppUpdateService::RelativeToTarget(const std::string& path) const {
    return path.substr(FTargetDir.size());
}

void TTarvikAppUpdateService::CheckUpdate() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckUpdate");
    Step("CheckUpdate");
    for (const auto* list : {&FManifestData.StopServices, &FManifestData.RestartServices})
        for (const auto& s : *list)
            if (!IsValidServiceName(QualifiedService(s)))
                throw EAppUpdateError("Invalid service name in manifest: " + s);
    for (const auto& f : FManifestData.DeleteFiles)
        ResolveInstalled(CheckedRelativeName("File name in manifest", f));
    for (const auto* list : {&FManifestData.KillProcesses, &FManifestData.RestartProcesses})
        for (const auto& p : *list)
            ResolveInstalled(CheckedRelativeName("Process name in manifest", p));
    struct stat st {};
    if (!LExists(FTargetDir + AppUpdateConsts().Client.TempUpdDirName, &st) || !S_ISDIR(st.st_mode))
        throw EAppUpdateError("Source directory not found: " + FSourceDir);
    FProgramsToCheck.clear();
    const auto isProgramOfInstallation = [&](const std::string& rel) {
        if (SameTextAscii(rel, EDIClientConsts().Client.FileName) ||
            SameTextAscii(rel, EDIClientConsts().Updater.FileName))
            return true;
        for (const auto& p : FManifestData.RestartProcesses)
            if (SameTextAscii(CheckedRelativeName("Process name in manifest", p), rel))
                return true;
        return false;
    };
    uint64_t needed = 0;
    for (const auto& n : FolderEntries(FSourceDir)) {
        const std::string staged = FSourceDir + n;
        LExists(staged, &st);
        if (S_ISDIR(st.st_mode))
            continue; // subfolders are not part of an update
        if (!S_ISREG(st.st_mode))
            throw EAppUpdateError("Staged file is not a regular file: " + staged);
        const std::string rel = CheckedRelativeName("Staged file name", n);
        const std::string target = ResolveInstalled(rel);
        needed += uint64_t(st.st_size);
        if (isProgramOfInstallation(rel))
            FProgramsToCheck.push_back(target);
    }
    // The old files stay as backups until the commit, so every new byte needs room of its own.
    try {
        CheckDiskSpace(FTargetDir, needed, "Not enough disk space for the update");
    } catch (const EDiskSpaceError& e) {
        throw EAppUpdateError(e.Message());
    }
    if (LExists(BackupDir().substr(0, BackupDir().size() - 1)))
        TarvikLib::DeleteDir(BackupDir()); // left by a finished update that was killed while cleaning up
}

void TTarvikAppUpdateService::InternalStopServices() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalStopServices");
    Step("InternalStopServices");
    FJournal = std::make_unique<TUpdateJournal>(BackupDir());
    FJournal->Begin();
    for (const auto& s : FManifestData.StopServices) {
        const std::string name = QualifiedService(s);
        if (FCallback)
            FCallback->UpdateProgress(0, "Stopping service: " + name);
        LogMsg("Stopping service", name);
        if (TarvikServicesLib::IsLocalServiceRunning(name)) {
            FJournal->Append({"SERVICE", {name}});
            FStoppedServices.push_back(name);
        }
        TarvikServicesLib::StopLocalService(name);
    }
}

void TTarvikAppUpdateService::InternalKillProcesses() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalKillProcesses");
    Step("InternalKillProcesses");
    for (const auto& p : FManifestData.KillProcesses) {
        const std::string path = ResolveInstalled(CheckedRelativeName("Process name in manifest", p));
        LogMsg("Killing process", path);
        if (TarvikProcessesLib::IsProcessRunning(path, true))
            FJournal->Append({"PROCESS", {RelativeToTarget(path)}});
        TarvikProcessesLib::TerminateProcess(path, true, FOptions.TerminateWait);
    }
}

void TTarvikAppUpdateService::InternalDeleteFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalDeleteFiles");
    Step("InternalDeleteFiles");
    for (const auto& f : FManifestData.DeleteFiles) {
        const std::string rel = CheckedRelativeName("File name in manifest", f);
        const std::string path = ResolveInstalled(rel);
        LogMsg("Deleting file", path);
        if (IsInstallationsOwnFile(rel) || SameTextAscii(rel, EDIClientConsts().Updater.FileName)) {
            LogMsg("Kept: an update does not delete the installation's own files or its updater", path);
            continue;
        }
        struct stat st {};
        // A folder of that name is not the file the manifest names: it stays, with its content.
        if (!LExists(path, &st) || S_ISDIR(st.st_mode)) {
            LogMsg("File not found", path);
            continue;
        }
        LogMsg("File found - deleting");
        const std::string bk = FJournal->NextBackupName();
        FJournal->Append({"DELETE", {RelativeToTarget(path), bk}});
        // Deleting is moving into the backup folder, so a rollback can bring the file back.
        if (::rename(path.c_str(), (FJournal->BackupDir() + bk).c_str()) != 0)
            throw EAppUpdateError("Could not delete file: " + path + " (" + std::strerror(errno) + ")");
        TUpdateJournal::SyncFolder(FolderOf(path));
    }
}

TTarvikAppUpdateService::TPreparedFile TTarvikAppUpdateService::PrepareFile(const std::string& source,
                                                                            const std::string& target) {
    TPreparedFile file;
    file.Target = target;
    const std::string bk = FJournal->NextBackupName();
    const std::string tmpName = kTempPrefix + bk;
    file.Tmp = FolderOf(target) + tmpName;
    struct stat st {};
    const bool exists = LExists(target, &st);
    if (exists && S_ISDIR(st.st_mode))
        throw EAppUpdateError("A folder is in the way of " + target);
    if (exists) {
        FJournal->Append({"REPLACE", {RelativeToTarget(target), bk, tmpName}});
        file.Backup = bk;
    } else {
        FJournal->Append({"CREATE", {RelativeToTarget(target), tmpName}});
    }
    struct stat src {};
    if (!LExists(source, &src))
        throw EAppUpdateError("Staged file missing: " + source);
    mode_t mode = src.st_mode & 0777;
    if (exists)
        mode = WithExecuteBits(st.st_mode & 0777, mode);
    else if (StartsAsElf(source))
        mode = WithExecuteBits(mode, 0111);
    CopyBytesSynced(source, file.Tmp, mode);
    return file;
}

void TTarvikAppUpdateService::PlaceFile(const TPreparedFile& file) {
    if (!file.Backup.empty()) {
        // The backup is a second name of the installed file, so the file stays in place until
        // the new one replaces it in one step.
        const std::string saved = FJournal->BackupDir() + file.Backup;
        if (::link(file.Target.c_str(), saved.c_str()) != 0) {
            const int err = errno;
            ::unlink(file.Tmp.c_str());
            throw EAppUpdateError("Could not keep a backup of " + file.Target + " (" + std::strerror(err) +
                                  ")");
        }
        TUpdateJournal::SyncFolder(FJournal->BackupDir());
    }
    if (::rename(file.Tmp.c_str(), file.Target.c_str()) != 0) {
        const int err = errno;
        ::unlink(file.Tmp.c_str());
        throw EAppUpdateError("Could not replace file: " + file.Target + " (" + std::strerror(err) + ")");
    }
    TUpdateJournal::SyncFolder(FolderOf(file.Target));
}

void TTarvikAppUpdateService::InstallFile(const std::string& source, const std::string& target) {
    PlaceFile(PrepareFile(source, target));
}

void TTarvikAppUpdateService::InternalUpdateFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalUpdateFiles");
    Step("InternalUpdateFiles");
    std::vector<std::string> files;
    TarvikLib::FilesInDirectory(files, FSourceDir, "*.*");
    const std::string& manifestName = AppUpdateConsts().Manifest.FileName;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        if (SameTextAscii(name, manifestName))
            continue;
        const std::string target = ResolveInstalled(CheckedRelativeName("Staged file name", name));
        if (IsInstallationsOwnFile(CheckedRelativeName("Staged file name", name))) {
            LogMsg("Not replaced: the installation's own file", target);
            continue;
        }
        LogMsg("Checking if file is in use", target);
        for (int waits = 0; LExists(target) && !IsThisProgram(target) && TarvikLib::IsFileInUse(target);
             ++waits) {
            if (waits >= FOptions.InUseWaits)
                throw EAppUpdateError("File is still locked and cannot be updated: " + target);
            LogMsg("File in use - waiting", target);
            std::this_thread::sleep_for(FOptions.InUsePause);
        }
        if (FCallback)
            FCallback->UpdateProgress(TarvikLib::CalcPercent(uint32_t(i), uint32_t(files.size())),
                                      "Copying file: " + name);
        LogMsg("Copying file", FSourceDir + name);
        if (SameTextAscii(RelativeToTarget(target), EDIClientConsts().Updater.FileName)) {
            // Put in place last, once everything else has worked: until the commit, an updater
            // started on this journal must be the one that can undo it.
            FPendingUpdater = PrepareFile(FSourceDir + name, target);
            continue;
        }
        InstallFile(FSourceDir + name, target);
    }
    LogMsg("Copying manifest file", FSourceDir + manifestName);
    InstallFile(FStagedManifest, ResolveInstalled(manifestName));
}

void TTarvikAppUpdateService::CheckListedFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckListedFiles");
    // The installed manifest describes the installed version: a file it lists that is not there (a
    // package that lacks it, a DeleteFiles that takes it) is an installation the server would never
    // mend, since it takes the version for installed whole.
    std::vector<std::string> listed;
    std::string error;
    if (!ManifestListedFiles(TarvikLib::LoadFromFileToString(FStagedManifest), listed, &error))
        throw EAppUpdateError("Source manifest file lists its files unreadably: " + error);
    for (const auto& name : listed) {
        const std::string path = ResolveInstalled(CheckedRelativeName("File name in manifest", name));
        // The new updater waits beside the installed one until the commit.
        const std::string file =
            FPendingUpdater && path == FPendingUpdater->Target ? FPendingUpdater->Tmp : path;
        struct stat st {};
        if (!LExists(file, &st) || !S_ISREG(st.st_mode))
            throw EAppUpdateError("File listed in the manifest is missing after the update: " + path);
    }
}

void TTarvikAppUpdateService::CheckPrograms() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckPrograms");
    for (const auto& path : FProgramsToCheck) {
        // The new updater is checked where it waits beside the installed one.
        const bool updater = FPendingUpdater && path == FPendingUpdater->Target;
        const std::string file = updater ? FPendingUpdater->Tmp : path;
        LogMsg("Checking program", path);
        const std::string problem = ProgramStartProblem(file);
        if (!problem.empty())
            throw EAppUpdateError("Program cannot be started: " + path + " (" + problem + ")");
        // The updater is what undoes and applies every later update: it must show that it applies
        // one before it takes the installed one's place.
        if (updater) {
            const std::string proof = UpdaterProofProblem(
                file, {EDIClientConsts().Client.ServiceName, EDIClientConsts().Client.FileName},
                FOptions.AnswerBound);
            if (!proof.empty())
                throw EAppUpdateError("The new updater cannot apply an update: " + path + " (" + proof +
                                      "); the installed one stays");
            LogMsg("The new updater kept a working update and undid a failing one in scratch folders", path);
        }
    }
}

void TTarvikAppUpdateService::TryNewVersion() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "TryNewVersion");
    // What is to be started goes into the journal before it is started, so that whoever undoes an
    // interrupted trial stops it first.
    for (const auto& s : ServicesToStart())
        FJournal->Append({"START", {s}});
    for (const auto& p : FManifestData.RestartProcesses) {
        const std::string path = ResolveInstalled(CheckedRelativeName("Process name in manifest", p));
        if (LExists(path))
            FJournal->Append({"RUN", {RelativeToTarget(path)}});
    }
    FJournal->Append({TUpdateJournalNames::TrialLine, {}});
    const auto notStarted = InternalRestartServices();
    InternalRestartProcesses();
    if (!notStarted.empty())
        throw EAppUpdateError("Service did not start after the update: " + notStarted.front());
    TestKillPoint(UpdaterTestKillVariable, "mid-trial");
    WaitForNewClient();
}

std::vector<std::string> TTarvikAppUpdateService::ServicesToStart() const {
    std::vector<std::string> out;
    const auto add = [&](const std::string& name) {
        for (const auto& n : out)
            if (ServiceNameKey(n) == ServiceNameKey(name))
                return;
        out.push_back(name);
    };
    for (const auto& s : FManifestData.RestartServices)
        add(QualifiedService(s));
    // A service the update stopped and does not name to restart would otherwise stay stopped.
    for (const auto& s : FStoppedServices)
        add(s);
    const std::string client = QualifiedService(EDIClientConsts().Client.ServiceName);
    if (PlacesNewClient() && TarvikServicesLib::IsLocalServiceInstalled(client))
        add(client);
    return out;
}

bool TTarvikAppUpdateService::PlacesNewClient() const {
    for (const auto& path : FProgramsToCheck)
        if (SameTextAscii(RelativeToTarget(path), EDIClientConsts().Client.FileName))
            return true;
    return false;
}

void TTarvikAppUpdateService::WaitForNewClient() {
    const std::string client = QualifiedService(EDIClientConsts().Client.ServiceName);
    bool started = false;
    for (const auto& s : ServicesToStart())
        started = started || ServiceNameKey(s) == ServiceNameKey(client);
    // The client is tried whenever the update starts it, whether or not it ran before (a boot that
    // starts the updater first). An installation without a client service has nothing to try.
    if (!started || !TarvikServicesLib::IsLocalServiceInstalled(client))
        return;
    LogMsg("Waiting for the new client to register and keep working", client);
    TClientTrialOptions trial;
    trial.RegisterBound = FOptions.TrialBound;
    trial.Settle = FOptions.TrialSettle;
    trial.KeepAliveGap = FOptions.TrialKeepAliveGap;
    trial.KeepAliveRecent = FOptions.TrialKeepAliveRecent;
    const std::string missing =
        TryNewClient(FJournal->BackupDir(), client, trial,
                     [this](const std::string& m, const std::string& v) { LogMsg(m, v); });
    if (!missing.empty())
        throw EAppUpdateError(missing);
}

void TTarvikAppUpdateService::CommitUpdate() {
    // The commit comes first: until it, the installed updater is the one that wrote the journal and
    // can undo it; after it, whichever updater runs puts the new one in place (PlaceCommittedFiles).
    FJournal->Commit();
    if (FPendingUpdater) {
        TestKillPoint(UpdaterTestKillVariable, "mid-commit");
        LogMsg("Installing the new updater", FPendingUpdater->Target);
        PlaceFile(*FPendingUpdater);
        FPendingUpdater.reset();
    }
}

bool TTarvikAppUpdateService::SameVersionStaged() {
    const std::string& manifestName = AppUpdateConsts().Manifest.FileName;
    const std::string staged = ManifestAppVersion(FStagedManifest);
    if (staged.empty() || staged != ManifestAppVersion(FTargetDir + manifestName))
        return false;
    LogMsg("Update skipped: version " + staged + " is installed already");
    DeleteUpdateFiles();
    return true;
}

void TTarvikAppUpdateService::DeleteUpdateFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "DeleteUpdateFiles");
    Step("DeleteUpdateFiles");
    LogMsg("Preparing to remove source dir", FSourceDir);
    // The manifest goes first: a staging folder left half removed (a power cut) is then plainly no
    // update to apply.
    ::unlink((FSourceDir + AppUpdateConsts().Manifest.FileName).c_str());
    TestKillPoint(UpdaterTestKillVariable, "mid-cleanup");
    bool removed = false;
    try {
        removed = TarvikLib::DeleteDir(FSourceDir);
    } catch (const std::exception&) {
    }
    if (removed)
        UpdateCodeSite().Send("Source dir successfully removed");
    else
        UpdateCodeSite().SendError("Source dir DeleteDir failed");
}

std::vector<std::string> TTarvikAppUpdateService::InternalRestartServices() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalRestartServices");
    Step("InternalRestartServices");
    std::vector<std::string> notStarted;
    const std::string client = QualifiedService(EDIClientConsts().Client.ServiceName);
    for (const auto& name : ServicesToStart()) {
        if (FCallback)
            FCallback->UpdateProgress(0, "Restarting service: " + name);
        LogMsg("Restarting service", name);
        const bool newClient = PlacesNewClient() && ServiceNameKey(name) == ServiceNameKey(client) &&
                               TarvikServicesLib::IsLocalServiceInstalled(name);
        // A client that runs now runs the old program (the manifest did not stop it, or a boot or
        // an operator started it while the files were replaced): the new one is what is tried.
        if (newClient && TarvikServicesLib::IsLocalServiceRunning(name)) {
            LogMsg("Stopping the client that runs the old program", name);
            TarvikServicesLib::StopLocalService(name);
        }
        if (!StartServiceChecked(name) && (WasRunning(name) || newClient))
            notStarted.push_back(name);
    }
    return notStarted;
}

void TTarvikAppUpdateService::InternalRestartProcesses() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalRestartProcesses");
    Step("InternalRestartProcesses");
    for (const auto& p : FManifestData.RestartProcesses) {
        const std::string path = ResolveInstalled(CheckedRelativeName("Process name in manifest", p));
        LogMsg("Restarting process", path);
        if (LExists(path)) {
            LogMsg("Process found - running");
            TarvikProcessesLib::RunExecutable(0, path, "", "", SW_SHOWNORMAL);
        } else {
            LogMsg("Process not found", path);
        }
    }
}

} // namespace hv
