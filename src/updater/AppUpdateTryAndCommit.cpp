// The trial and the commit of the update engine (TTarvikAppUpdateService).
//
// What it proves: every service the update stopped, names to restart, or whose program it replaced
// (the client) runs again, each journaled before it is started; the new client is tried whenever
// the update puts one in place (AppUpdateTrial.h), and the update is committed only once it proved
// itself. The new updater is put in place just after the commit line, so that an updater started on
// an uncommitted journal is always the one that wrote it.
//
// What it may delete: nothing. It stops only a client that runs the old program, so that the new
// one is what is tried; a failure raises and the engine rolls back.
#include "client/EDIClientConsts.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/TestKillPoint.h"
#include "updater/AppUpdateFileHelpers.h"
#include "updater/AppUpdateService.h"
#include "updater/AppUpdateTrial.h"

namespace hv {

using namespace updatefiles;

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
