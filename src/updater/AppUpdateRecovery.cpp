// Recovery and rollback of the update engine (TTarvikAppUpdateService).
//
// What it proves: a journal left by a killed updater is finished when it is committed (files still
// to be put in place are placed, the services it names started) and undone otherwise; this run's
// journal is undone when a step failed. Undoing restores every replaced or deleted file from the
// backup folder, removes new files, stops what the update started and starts again what ran.
//
// What it may delete: new files the journal names, the staging folder of an update it undid (a
// package tried and undone is never applied again), and the backup folder with the journal only
// once every backup in it was put back (or the update was committed). A journal that cannot be
// read, or a backup it does not name, keeps the folder: "Rollback incomplete".
#include "client/AppUpdateConsts.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/TestKillPoint.h"
#include "updater/AppUpdateFileHelpers.h"
#include "updater/AppUpdateService.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace hv {

using namespace updatefiles;

bool TTarvikAppUpdateService::RecoverUnfinishedUpdate() {
    if (!TUpdateJournal::Exists(BackupDir())) {
        // The journal goes first when an update is finished: a backup folder without one is what a
        // power cut left of that cleaning up.
        if (LExists(BackupDir().substr(0, BackupDir().size() - 1))) {
            LogMsg("Removing what is left of a finished update", BackupDir());
            TarvikLib::DeleteDir(BackupDir());
        }
        return false;
    }
    std::vector<TUpdateJournalEntry> entries;
    try {
        entries = TUpdateJournal::Read(BackupDir());
    } catch (const std::exception& e) {
        SafeLog("Rollback incomplete - the journal cannot be read, the backup is kept", e.what());
        throw;
    }
    if (TUpdateJournal::IsCommitted(entries)) {
        // Every new file was in place: finish the update as it would have finished.
        LogMsg("Finishing committed update", BackupDir());
        PlaceCommittedFiles(entries);
        const auto notStarted = StartCommitted(entries);
        if (notStarted.empty()) {
            TUpdateJournal journal(BackupDir());
            journal.Finish();
            LogMsg("Update finished");
            // A staging folder that holds another update than the one just finished was staged
            // after it (the client downloaded the next one): that one is applied now.
            FSourceDir = FTargetDir + AppUpdateConsts().Client.TempUpdDirName + "/";
            const std::string& manifestName = AppUpdateConsts().Manifest.FileName;
            struct stat st {};
            if (!LExists(FSourceDir.substr(0, FSourceDir.size() - 1), &st) || !S_ISDIR(st.st_mode))
                return true;
            std::string staged, installed;
            try {
                staged = TarvikLib::LoadFromFileToString(FSourceDir + manifestName);
                installed = TarvikLib::LoadFromFileToString(FTargetDir + manifestName);
            } catch (const std::exception&) {
            }
            if (!staged.empty() && staged != installed) {
                LogMsg("Another update is staged - applying it", FSourceDir);
                return false;
            }
            DeleteUpdateFiles();
            return true;
        }
        SafeLog("Rolling back update");
    } else {
        SafeLog("Rolling back unfinished update", BackupDir());
    }
    if (!Rollback(entries))
        throw EAppUpdateError("Unfinished update could not be rolled back: " + BackupDir());
    DropTriedPackage();
    return true;
}

void TTarvikAppUpdateService::DropTriedPackage() {
    // An update that was undone goes with its staging folder: a later start (a boot) does not apply
    // it again; the client downloads it anew after its retry interval.
    FSourceDir = FTargetDir + AppUpdateConsts().Client.TempUpdDirName + "/";
    struct stat st {};
    if (!LExists(FSourceDir.substr(0, FSourceDir.size() - 1), &st) || !S_ISDIR(st.st_mode))
        return;
    SafeLog("Staged update not applied", FTargetDir + AppUpdateConsts().Client.TempUpdDirName);
    try {
        DeleteUpdateFiles();
    } catch (const std::exception& e) {
        SafeLog("Staging folder not removed", e.what());
    }
}

std::vector<std::string>
TTarvikAppUpdateService::StartCommitted(const std::vector<TUpdateJournalEntry>& entries) {
    std::vector<std::string> notStarted;
    FStoppedServices.clear();
    for (const auto& e : entries)
        if (e.Kind == "SERVICE" && !e.Args.empty())
            FStoppedServices.push_back(e.Args[0]);
    for (const auto& e : entries) {
        if (e.Args.empty())
            continue;
        if (e.Kind == "START") {
            LogMsg("Restarting service", e.Args[0]);
            if (!StartServiceChecked(e.Args[0]) && WasRunning(e.Args[0]))
                notStarted.push_back(e.Args[0]);
        } else if (e.Kind == "RUN") {
            const std::string path = FTargetDir + e.Args[0];
            LogMsg("Restarting process", path);
            TarvikProcessesLib::RunExecutable(0, path, "", "", SW_SHOWNORMAL);
        }
    }
    return notStarted;
}

bool TTarvikAppUpdateService::Rollback(const std::vector<TUpdateJournalEntry>& entries) {
    const std::string backup = BackupDir();
    bool ok = true;
    bool started = false; // the new version may be running: it is stopped before its files go
    for (const auto& e : entries)
        started =
            started || e.Kind == TUpdateJournalNames::CommitLine || e.Kind == TUpdateJournalNames::TrialLine;
    if (started) {
        try {
            TUpdateJournal journal(backup);
            journal.Open();
            journal.MarkRollback();
        } catch (const std::exception& e) {
            SafeLog("Rollback failed", e.what());
            return false;
        }
    }
    // A service of the journal that runs now is stopped before its files go back: the new version
    // being tried, or a client that a boot or an operator started over the half-applied folder.
    std::vector<std::string> stopped;
    for (const auto& e : entries) {
        if (e.Args.empty() || (e.Kind != "START" && e.Kind != "SERVICE"))
            continue;
        bool done = false;
        for (const auto& n : stopped)
            done = done || ServiceNameKey(n) == ServiceNameKey(e.Args[0]);
        if (done || (e.Kind == "SERVICE" && !TarvikServicesLib::IsLocalServiceRunning(e.Args[0])))
            continue;
        stopped.push_back(e.Args[0]);
        SafeLog("Stopping service", e.Args[0]);
        TarvikServicesLib::StopLocalService(e.Args[0]);
    }
    if (started) {
        for (const auto& e : entries) {
            if (e.Args.empty())
                continue;
            if (e.Kind == "RUN") {
                SafeLog("Killing process", FTargetDir + e.Args[0]);
                try {
                    TarvikProcessesLib::TerminateProcess(FTargetDir + e.Args[0], true,
                                                         FOptions.TerminateWait);
                } catch (const std::exception& te) {
                    SafeLog("Rollback failed", te.what());
                }
            }
        }
    }
    std::vector<std::string> services;
    std::vector<std::string> processes;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto& e = *it;
        const auto arg = [&](size_t i) { return i < e.Args.size() ? e.Args[i] : std::string(); };
        if (e.Kind == "SERVICE") {
            services.insert(services.begin(), arg(0));
        } else if (e.Kind == "PROCESS") {
            processes.insert(processes.begin(), arg(0));
        } else if (e.Kind == "REPLACE" || e.Kind == "DELETE" || e.Kind == "CREATE") {
            const std::string target = FTargetDir + arg(0);
            if (e.Kind != "DELETE" && !arg(e.Kind == "CREATE" ? 1 : 2).empty())
                ::unlink((FolderOf(target) + arg(e.Kind == "CREATE" ? 1 : 2)).c_str());
            if (e.Kind == "CREATE") {
                if (LExists(target)) {
                    SafeLog("Removing new file", target);
                    if (::unlink(target.c_str()) != 0) {
                        ok = false;
                        SafeLog("Could not remove new file", target + " (" + std::strerror(errno) + ")");
                    }
                }
                continue;
            }
            const std::string saved = backup + arg(1);
            if (!LExists(saved))
                continue; // the step never got as far as moving the file
            SafeLog("Restoring file", target);
            if (::rename(saved.c_str(), target.c_str()) != 0) {
                ok = false;
                SafeLog("Could not restore file", target + " (" + std::strerror(errno) + ")");
            }
            TUpdateJournal::SyncFolder(FolderOf(target));
            TestKillPoint(UpdaterTestKillVariable, "mid-rollback");
        }
    }
    // What ran before, and what the update was to start (the client above all: a client that a
    // boot had not started yet, or that the update stopped, runs again as the version restored).
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->Kind == "START" && !it->Args.empty() &&
            TarvikServicesLib::IsLocalServiceInstalled(it->Args[0]))
            services.push_back(it->Args[0]);
    std::vector<std::string> startedAgain;
    for (const auto& name : services) {
        bool done = false;
        for (const auto& n : startedAgain)
            done = done || ServiceNameKey(n) == ServiceNameKey(name);
        if (done)
            continue;
        startedAgain.push_back(name);
        SafeLog("Restarting service", name);
        StartServiceChecked(name);
    }
    // A backup that is still there was not put back: the folder stays with the journal.
    for (const auto& n : FolderEntries(backup)) {
        if (n == TUpdateJournalNames::FileName || n.rfind("client-", 0) == 0)
            continue;
        ok = false;
        SafeLog("Backup not restored", backup + n);
    }
    for (const auto& rel : processes) {
        const std::string path = FTargetDir + rel;
        SafeLog("Restarting process", path);
        TarvikProcessesLib::RunExecutable(0, path, "", "", SW_SHOWNORMAL);
    }
    if (ok) {
        try {
            TUpdateJournal journal(backup);
            journal.Finish();
        } catch (const std::exception& e) {
            SafeLog("Rollback failed", e.what());
            ok = false;
        }
        SafeLog("Rollback finished");
    } else {
        SafeLog("Rollback incomplete - journal and backup kept", backup);
    }
    return ok;
}

void TTarvikAppUpdateService::PlaceCommittedFiles(const std::vector<TUpdateJournalEntry>& entries) {
    for (const auto& e : entries) {
        const bool replace = e.Kind == "REPLACE" && e.Args.size() >= 3;
        if (!replace && !(e.Kind == "CREATE" && e.Args.size() >= 2))
            continue;
        const std::string target = FTargetDir + CheckedRelativeName("Journaled file name", e.Args[0]);
        const std::string tmp =
            FolderOf(target) + CheckedRelativeName("Journaled file name", e.Args[replace ? 2 : 1]);
        if (!LExists(tmp))
            continue;
        if (replace) {
            const std::string saved = BackupDir() + e.Args[1];
            if (!LExists(saved))
                ::link(target.c_str(), saved.c_str());
        }
        LogMsg("Installing the new updater", target);
        if (::rename(tmp.c_str(), target.c_str()) != 0)
            throw EAppUpdateError("Could not replace file: " + target + " (" + std::strerror(errno) + ")");
        TUpdateJournal::SyncFolder(FolderOf(target));
    }
}

} // namespace hv
