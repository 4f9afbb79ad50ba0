// The update engine's run (TTarvikAppUpdateService): one updater at a time on a program folder, the
// recovery of an interrupted update first, then the steps of AppUpdateService.h in their order, and
// the rollback when one fails; the reading of the staged manifest, the stopping of services and
// processes, and the removal of the staging folder.
//
// What it may delete: the staging folder of an update that was committed, skipped (its version is
// installed) or undone, and interrupted unpacks; the rest is in the files named in the header.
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
        // A new updater's proof that a power cut interrupted: its scratch folders are no part of any
        // version (the client's proofs run inside the unpack folders just removed).
        if (RemoveStaleUpdaterProofs(FTargetDir) > 0)
            LogMsg("Interrupted proof of a new updater removed", FTargetDir);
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

} // namespace hv
