#pragma once
// The update engine of the updater: applies the update staged in "$APPUPDATE$" of the program
// folder as one transaction, writing every step to "AUTOUPDATE.LOG".
//
// Nothing is touched until the staged manifest has parsed, every name in it and every staged file
// has been found to stay inside the program folder, and the new files fit on the disk. From the
// first service stopped on, each step is journaled first (AppUpdateJournal.h). The programs of the
// installation that the update brings are checked to be startable, and a new updater to keep a
// working update and undo a failing one in scratch folders (ProgramCheck.h), before anything runs them. Then the new version is
// tried: every service the update stopped or names is started again, and the update is committed only once
// the new client has registered with the server and kept working for the settle period (AppUpdateTrial.h); a
// new client is tried whenever the update puts one in place. The new updater is put in place last, just
// after the commit, so that an updater started on an uncommitted journal is always the one that wrote it,
// and a committed journal is finished by whichever updater runs next.
// When a step fails (the trial too), the journal is undone in reverse, the services that were
// running are started again and the staging folder is removed: a package that was tried and undone
// is never applied again (the client downloads it anew after its retry interval). A package refused
// before anything was touched stays staged. A journal left by a killed updater is finished
// (committed) or undone (not committed) the next time the updater starts, before anything else.
//
// What it may delete: files the manifest names (moved into the backup folder first), the staging
// folder once its update is committed or undone, and the backup folder only once every file in it
// was put back or the update was committed. Names inside the updater's own folders are refused in
// every list of a manifest; a rollback that cannot read its journal keeps the backup.
//
// Files (each with its contract at its top): AppUpdateService.cpp holds the order of the steps, the
// manifest's reading, the stopping of services and processes and the cleaning up;
// AppUpdateChecks.cpp the checks before and after the files are written; AppUpdateFiles.cpp the
// deleting and writing of files; AppUpdateTryAndCommit.cpp the restart of the services, the trial
// and the commit; AppUpdateRecovery.cpp the recovery of an interrupted update and the rollback;
// AppUpdateTrial.h the trial of a new client; AppUpdateJournal.h the journal.
//
// Modes: a replaced file keeps the mode of the installed file (an archive made on Windows stores
// none), with the staged file's execute bits added; a new file takes the staged file's mode, and an
// ELF program is made executable.
#include "updater/AppUpdateJournal.h"
#include "updater/AppUpdateManifest.h"
#include "updater/TarvikLogFile.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

HV_DECLARE_EXCEPTION(EAppUpdateError, Exception);

class ITarvikAppUpdateServiceCallback {
public:
    static constexpr const char* IID = "{4D967008-9BE9-4AF3-8F4B-6EB95077FE6C}";

    virtual ~ITarvikAppUpdateServiceCallback() = default;
    virtual void UpdateProgress(int Percent, const std::string& Msg) = 0;
};

struct TAppUpdateServiceOptions {
    // The program folder (trailing "/" optional); empty: the client's folder (EDIClientSettingsFolder).
    std::string ProgramFolder;
    // A file that some process holds open is waited for: this many pauses of this length.
    int InUseWaits = 60;
    std::chrono::milliseconds InUsePause{500};
    // How long an ended process may take to go away.
    std::chrono::milliseconds TerminateWait{60000};
    // The trial of a new client (AppUpdateTrial.h): how long it gets to register with the server,
    // how long it must then keep working (its keep-alives answered) before the update is kept, and
    // the longest gap between answered keep-alives meanwhile, and how recent the last answer must be
    // when the update is kept.
    std::chrono::milliseconds TrialBound{60000};
    std::chrono::milliseconds TrialSettle{60000};
    std::chrono::milliseconds TrialKeepAliveGap{30000};
    std::chrono::milliseconds TrialKeepAliveRecent{5000};
    // How long a new updater gets for each of its scratch updates (ProgramCheck.h).
    std::chrono::milliseconds AnswerBound{20000};
    // Called once, when an interrupted update has been finished or undone (or there was none) and
    // before any service is started: from then on the client may start (the order at boot).
    std::function<void()> Recovered;
};

class TTarvikAppUpdateService {
public:
    explicit TTarvikAppUpdateService(TAppUpdateServiceOptions options = {});
    ~TTarvikAppUpdateService();

    // The whole update. With an instance identifier the manifest's service names are qualified
    // with it. Raises after logging (and rolling back) when a step fails. When an unfinished
    // update's journal is found, that update is rolled back instead and nothing new is applied.
    void BeginUpdate(const std::string& InstanceID, ITarvikAppUpdateServiceCallback* Callback);

    // The last BeginUpdate found no staged update and no unfinished one: it did nothing.
    bool NothingStaged() const { return FNothingStaged; }

    static std::string ServiceNameForInstance(const std::string& Name, const std::string& InstanceID);
    // The pair to the "Update" logger and "Msg: Value" (or Msg alone) to the log file.
    void LogMsg(const std::string& Msg, const std::string& Value = "");

    const TManifestData& ManifestData() const { return FManifestData; }
    const std::string& SourceDir() const { return FSourceDir; }
    const std::string& TargetDir() const { return FTargetDir; }
    std::string BackupDir() const { return FTargetDir + TUpdateJournalNames::BackupDirName + "/"; }
    std::string LogFileName() const { return FFileLog.LogFileName(); }

private:
    void InitVars();
    void ReadXML();
    void CheckUpdate();
    void InternalStopServices();
    void InternalKillProcesses();
    void InternalDeleteFiles();
    void InternalUpdateFiles();
    // Every file the new manifest lists (UpdateFiles, Updater) is in place as a regular file; raises
    // naming the first one that is not.
    void CheckListedFiles();
    void CheckPrograms();
    // Restarts what the manifest names and waits for the new client to show that it works; raises
    // when it does not.
    void TryNewVersion();
    void WaitForNewClient();
    void CommitUpdate();
    // A committed journal's file that is not yet in place (the new updater, placed just after the
    // commit, when the power went in between): put in place now.
    void PlaceCommittedFiles(const std::vector<TUpdateJournalEntry>& entries);
    // The staged manifest names the version that is installed: nothing to do.
    bool SameVersionStaged();
    void DeleteUpdateFiles();
    // After a rollback: the staging folder of the update undone goes, so nothing applies it again.
    void DropTriedPackage();
    // Starts every service the update stopped or names to restart (the client too when the update
    // puts a new one in place); the services that must run and did not start.
    std::vector<std::string> InternalRestartServices();
    // The services to start after the update, in order: RestartServices, then the services the
    // update stopped that it does not name there.
    std::vector<std::string> ServicesToStart() const;
    // The update puts a new client program in place.
    bool PlacesNewClient() const;
    void NotifyRecovered();
    void InternalRestartProcesses();
    // Starts what a committed journal names; the names of services that did not start.
    std::vector<std::string> StartCommitted(const std::vector<TUpdateJournalEntry>& entries);
    // Undoes a journal (this run's or a killed run's); never raises. A committed one is marked
    // "ROLLBACK" first and what the update started is stopped. False when something could not be
    // restored (the journal then stays for the next start).
    bool Rollback(const std::vector<TUpdateJournalEntry>& entries);
    bool RecoverUnfinishedUpdate();

    void Step(const char* name);
    // Starts the service and waits for it; false (logged "Service did not start") when it does not run.
    bool StartServiceChecked(const std::string& name);
    // The update stopped this service (it ran before): it must run again after the update.
    bool WasRunning(const std::string& name) const;
    void SafeLog(const std::string& Msg, const std::string& Value = "") noexcept;
    // A manifest or staged name as a path relative to the program folder ("\" read as "/"); raises
    // for names that leave it.
    std::string CheckedRelativeName(const std::string& kind, const std::string& name) const;
    // The installed path for a relative name: each part matched without regard to letter case
    // when the exact name does not exist. Raises when a part is a link.
    std::string ResolveInstalled(const std::string& rel) const;
    std::string RelativeToTarget(const std::string& path) const;
    // A staged file copied beside its target (journaled), and then renamed over it.
    struct TPreparedFile {
        std::string Target;
        std::string Tmp;
        std::string Backup; // the backup's name; empty for a new file
    };
    TPreparedFile PrepareFile(const std::string& source, const std::string& target);
    void PlaceFile(const TPreparedFile& file);
    void InstallFile(const std::string& source, const std::string& target);
    std::string QualifiedService(const std::string& name) const;

    TAppUpdateServiceOptions FOptions;
    TTarvikLogFile FFileLog;
    TManifestData FManifestData;
    ITarvikAppUpdateServiceCallback* FCallback = nullptr;
    std::string FSourceDir;
    std::string FTargetDir;
    std::string FInstanceID;
    std::string FStagedManifest;
    // Installed programs that this update brings: checked before the commit.
    std::vector<std::string> FProgramsToCheck;
    // Services that ran before the update and were stopped by it.
    std::vector<std::string> FStoppedServices;
    // A new updater: copied beside the installed one, put in place just before the commit.
    std::optional<TPreparedFile> FPendingUpdater;
    bool FNothingStaged = false;
    bool FRecoveredNotified = false;
    std::unique_ptr<TUpdateJournal> FJournal;
};

} // namespace hv
