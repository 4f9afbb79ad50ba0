#include "client/ServiceDataModule.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloudServicesClient.h"

#include "client/AppUpdateConsts.h"
#include "client/AppUpdateHelper.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/logging/CodeSiteLib.h"
#include "foundation/logging/CodeSiteManager.h"
#include "foundation/logging/CodeSitePersistedConfig.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/text/Codec.h"
#include "foundation/text/HalvaneAllAppsConsts.h"
#include "foundation/text/TarvikLibText.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>

namespace hv {

TServiceDataModule::TServiceDataModule(TServiceDataModuleOptions options) : FOptions(std::move(options)) {
    const auto updater = [] { return AppendInstanceID(EDIClientConsts().Updater.ServiceName); };
    if (!FOptions.UpdaterRunning)
        FOptions.UpdaterRunning = [updater] { return TarvikServicesLib::IsLocalServiceRunning(updater()); };
    if (!FOptions.UpdateInProgress)
        FOptions.UpdateInProgress = [this] {
            // An update being tried is whole and this client may be what is tried; once its
            // updater is gone (a power cut), it is an unfinished update like any other.
            const auto state = UpdateTransactionState(EDIClientSettingsFolder());
            return state == TUpdateTransactionState::Applying ||
                   (state == TUpdateTransactionState::Trying && !FOptions.UpdaterRunning());
        };
    if (!FOptions.ReportUpdateTrial)
        FOptions.ReportUpdateTrial = [](const char* proof, uint64_t sequence) {
            return hv::ReportUpdateTrial(EDIClientSettingsFolder(), proof, sequence);
        };
    if (!FOptions.FinishCommittedUpdate)
        FOptions.FinishCommittedUpdate = [this] {
            const std::string folder = EDIClientSettingsFolder();
            if (FOptions.UpdaterRunning() || !hv::FinishCommittedUpdate(folder))
                return false;
            // The staging folder of the update just finished goes too (one whose manifest is the
            // installed one, or one without a manifest: the power went while the updater removed
            // it); another staged update stays for the updater.
            const std::string staging = folder + AppUpdateConsts().Client.TempUpdDirName + "/";
            const std::string& manifest = AppUpdateConsts().Manifest.FileName;
            try {
                struct stat st {};
                if (::lstat(staging.c_str(), &st) == 0 &&
                    (::lstat((staging + manifest).c_str(), &st) != 0 ||
                     TarvikLib::LoadFromFileToString(staging + manifest) ==
                         TarvikLib::LoadFromFileToString(folder + manifest)))
                    TarvikLib::DeleteDir(staging);
            } catch (const std::exception&) {
            }
            return true;
        };
    if (!FOptions.RunsInstalledProgram)
        FOptions.RunsInstalledProgram = [] { return RunsInstalledProgramFile(); };
    if (!FOptions.EndProcess)
        FOptions.EndProcess = [] {
            TCodeSiteDispatcher::Instance().Flush();
            std::_Exit(3); // a failure: the supervisor starts the service again
        };
    if (!FOptions.StartUpdater)
        FOptions.StartUpdater = [updater] { return TarvikServicesLib::StartLocalService(updater()); };
    InitCodeSite();
    HV_TRACE_METHOD("DataModuleCreate");
    FEncryption = std::make_shared<THalvaneEncryption>();
    FNeedToRegister = true;
    FNeedToUnregister = false;
    const std::string fileName = FOptions.SettingsFileName.empty()
                                     ? TEDIClientPersistedConfig::PersistedConfigFilePath()
                                     : FOptions.SettingsFileName;
    FPersistedConfig = std::make_unique<TEDIClientPersistedConfig>(
        FEncryption, fileName,
        FOptions.UseLegacyRegistry ? FOptions.LegacyRegistry
                                   : TEDIClientPersistedConfig::LegacyRegistryStore());
    LoadConfig();
    TTarvikDataList* logging =
        FPersistedConfig->ConfigList.FindByConfigName(TarvikCodeSitePersistedConfig::Consts().ConfigName);
    FMonitorCodeSiteConfigThread = MakeTimerThread<TMonitorCodeSiteConfigThread>(
        fileName, logging, FOptions.MonitorIntervalInMS, std::string("TMonitorCodeSiteConfigThread"), false,
        [this](TTarvikDataList& list) { ApplyLogging(list); });
    try {
        if (FOptions.ConnectionFactory) {
            FConnection = FOptions.ConnectionFactory(FChannel, *this);
            if (FConnection)
                FMainThread = MakeTimerThread<TMainThread>(*this, FOptions.MainThreadIntervalInMS);
        }
    } catch (...) {
        // A failed start stops what it started, the way a shutdown does.
        FMonitorCodeSiteConfigThread->Kill();
        throw;
    }
}

TServiceDataModule::~TServiceDataModule() {
    Shutdown();
    // Only a main thread left in a remote call is still here; freeing it waits for that call.
    FMainThread.reset();
    // Shutdown emptied the list; only runners such a main thread built since are left ("Client
    // stopped" stays the last line otherwise).
    if (!Profiles().empty())
        ClearConfigFromServer();
    FConnection.reset();
}

namespace {

// Runners whose thread was still blocked when the shutdown bound was over: never freed, the
// process ends around them.
void Abandon(std::vector<std::shared_ptr<TProfileSlot>> runners) {
    static auto* abandoned = new std::vector<std::shared_ptr<TProfileSlot>>();
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    for (auto& r : runners)
        abandoned->push_back(std::move(r));
}

// Polls until no runner runs or until the time point; answers whether none runs.
bool WaitForRunners(const std::vector<std::shared_ptr<TProfileSlot>>& runners,
                    std::chrono::steady_clock::time_point until) {
    for (;;) {
        bool any = false;
        for (const auto& r : runners)
            any = any || r->Running();
        if (!any)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

std::vector<std::shared_ptr<TProfileSlot>>
StopProfileRunners(const std::vector<std::shared_ptr<TProfileSlot>>& runners,
                   std::chrono::steady_clock::time_point cancelAt,
                   std::chrono::steady_clock::time_point deadline, uint32_t stopWaitInMS) {
    for (const auto& r : runners)
        r->RequestStop();
    if (!WaitForRunners(runners, std::min(cancelAt, deadline))) {
        for (const auto& r : runners) {
            if (!r->Running())
                continue;
            CodeSite().SendWarning("Profile script still running after " + std::to_string(stopWaitInMS) +
                                   " ms - cancelling it: " + ProfileLogName(r->Profile()));
            r->CancelRun();
        }
        WaitForRunners(runners, deadline);
    }
    std::vector<std::shared_ptr<TProfileSlot>> stillRunning;
    for (const auto& r : runners)
        if (r->Running())
            stillRunning.push_back(r);
    return stillRunning;
}

void TServiceDataModule::StopFiringProfiles() {
    for (const auto& slot : Profiles())
        slot->RequestStop();
}

bool TServiceDataModule::Shutdown() {
    if (FShutDown)
        return FShutdownClean;
    FShutDown = true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(FOptions.ShutdownBoundInMS);
    const auto remainingMS = [&] {
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    CodeSite().Send("TServiceDataModule.DataModuleDestroy");
    StopFiringProfiles();
    FNeedToUnregister = true;
    // The main thread clears the flag once it has unregistered. Server events posted meanwhile
    // wait: this is the process's main thread.
    for (int i = 0; i < FOptions.UnregisterWaitCount && FNeedToUnregister && MainThreadRunning() &&
                    Clock::now() < deadline;
         ++i)
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(FOptions.UnregisterWaitStepInMS),
                                             std::chrono::milliseconds(remainingMS())));
    if (FMainThread) {
        FMainThread->SetKillAndWaitPollInterval(std::chrono::milliseconds(50));
        if (FMainThread->KillAndWait(
                std::min(static_cast<int>(FOptions.MainThreadStopWaitInMS), remainingMS()))) {
            // A server that stopped answering holds the call until the channel's time-out.
            CodeSite().SendWarning("The main thread is still in a remote call; leaving without it");
            FShutdownClean = false;
        } else {
            FMainThread.reset();
        }
    }
    if (FMonitorCodeSiteConfigThread)
        FMonitorCodeSiteConfigThread->Kill();
    FMonitorCodeSiteConfigThread.reset();
    // Every runner is stopped at once and waited for once: the bound does not grow with the
    // number of profiles.
    std::vector<std::shared_ptr<TProfileSlot>> runners;
    {
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        runners.swap(FProfilesExt);
    }
    std::vector<std::shared_ptr<TProfileSlot>> blocked =
        StopProfileRunners(runners, start + std::chrono::milliseconds(FOptions.ProfileStopWaitInMS), deadline,
                           FOptions.ProfileStopWaitInMS);
    if (!blocked.empty()) {
        std::string names;
        for (const auto& r : blocked)
            names += (names.empty() ? "" : ", ") + ProfileLogName(r->Profile());
        CodeSite().SendWarning("Profile scripts still running after the shutdown bound of " +
                               std::to_string(FOptions.ShutdownBoundInMS) +
                               " ms; leaving without them: " + names);
        FShutdownClean = false;
        Abandon(std::move(blocked));
    }
    runners.clear(); // the runners that ended: their threads are joined here
    // Runners left behind by a re-registration: freed when their call has ended meanwhile.
    if (!ReapLeftBehind()) {
        std::string names;
        for (const auto& r : LeftBehind())
            names += (names.empty() ? "" : ", ") + ProfileLogName(r->Profile());
        CodeSite().SendWarning("Profile scripts left behind at a re-registration are still blocked; leaving "
                               "without them: " +
                               names);
        FShutdownClean = false;
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        Abandon(std::move(FLeftBehind));
        FLeftBehind.clear();
    }
    {
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        FConfigFromServer.reset();
    }
    if (FPersistedConfig) {
        try {
            FPersistedConfig->WriteAll();
        } catch (const std::exception& e) {
            CodeSite().SendException("Settings not written back", e);
        }
    }
    if (FShutdownClean && FConnection)
        FConnection->Close();
    CodeSite().Send(FShutdownClean ? "Client stopped" : "Client stopped (threads left blocked)");
    TCodeSiteDispatcher::Instance().Flush();
    return FShutdownClean;
}

void TServiceDataModule::InitCodeSite() {
    // Logging stays off until the "Logging" list is applied; terminal mode shows it at once.
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    dispatcher.SetEnabled(false);
    if (FOptions.MirrorLogToStderr) {
        dispatcher.SetDestinations({std::make_shared<TStderrLogDestination>()});
        dispatcher.SetEnabled(true);
    } else {
        dispatcher.SetDestinations({});
    }
    const auto& colors = HalvaneAllAppsConsts().CodeSite.Colors.EDIClient;
    CodeSiteManagerInstance().SetCategoryColor(colors.Color);
    CodeSiteManagerInstance().SetCategoryFontColor(colors.FontColor);
    CodeSite().SendSeparator();
    CodeSite().Send("Computer", TarvikLib::ComputerName());
    const TTarvikLibMemoryStatusResult memory = TarvikLib::MemoryStatus();
    CodeSite().Send("Memory (MiB free/total)",
                    std::to_string(memory.Free) + "/" + std::to_string(memory.Total));
}

void TServiceDataModule::ApplyLogging(TTarvikDataList& list) {
    // A relative log file name is taken in the settings folder (a service's working folder is "/").
    const std::string settings = FOptions.SettingsFileName.empty()
                                     ? TEDIClientPersistedConfig::PersistedConfigFilePath()
                                     : FOptions.SettingsFileName;
    TarvikCodeSitePersistedConfig::ApplyConfig(list, std::filesystem::path(settings).parent_path().string());
    // Terminal mode shows the log whatever the list says.
    if (FOptions.MirrorLogToStderr)
        TCodeSiteDispatcher::Instance().SetEnabled(true);
}

TChannelSettings TServiceDataModule::ChooseChannel(TTarvikDataList& comms) {
    return ChooseChannelSettings(comms);
}

namespace {

// The cloud plug-in's envelope passphrases, where the settings replace the built-in ones (never logged).
void ApplyCloudEndpointSettings(const TTarvikDataList& comms) {
    const auto& c = EDIClientConsts().Config.Comms;
    THVCloudEndpointSettings cloud = HVCloudEndpointSettings();
    if (const TTarvikDataListItem* item = comms.LookUp(c.CloudEncryptionPassphrase);
        item && !item->AsString().empty())
        cloud.EncryptionPassphrase = item->AsString();
    if (const TTarvikDataListItem* item = comms.LookUp(c.CloudLegacyEncryptionPassphrase);
        item && !item->AsString().empty())
        cloud.LegacyEncryptionPassphrase = item->AsString();
    SetHVCloudEndpointSettings(cloud);
}

} // namespace

void TServiceDataModule::LoadConfig() {
    HV_TRACE_METHOD("LoadConfig");
    FPersistedConfig->ReadAll();
    FPersistedConfig->WriteIfNew();
    FPersistedConfig->ReserveWriteBack();
    ApplyLogging(
        *FPersistedConfig->ConfigList.FindByConfigName(TarvikCodeSitePersistedConfig::Consts().ConfigName));
    CodeSite().SendSeparator();
    TarvikCodeSiteLib::SendAppStatusInfo(CodeSite(), false);
    CodeSite().Send("Running as service", FOptions.IsService ? "True" : "False");

    const auto& c = EDIClientConsts().Config;
    TTarvikDataList& main = *FPersistedConfig->ConfigList.FindByConfigName(c.ConfigName);
    FEDIClient.EDIClientUnitID = main.LookUp(c.ID)->AsString();
    CodeSite().Send("EDIClientID", FEDIClient.EDIClientUnitID);
    const std::string password = main.LookUp(c.Password)->AsString();
    if (!password.empty()) {
        try {
            FEDIClient.EDIClientPassword = Cp1252ToUtf8(
                FEncryption->DecryptString(Utf8ToCp1252(password), Utf8ToCp1252(FEDIClient.EDIClientUnitID)));
        } catch (const std::exception& e) {
            // Neither the stored text nor any part of the password goes into the message.
            throw EServiceDataModuleError(TEDIClientPersistedConfig::PasswordUndecryptableMessage(
                FEDIClient.EDIClientUnitID, e.what()));
        }
    }

    TTarvikDataList& comms = *FPersistedConfig->ConfigList.FindByConfigName(c.Comms.ConfigName);
    FEDIClient.DatabaseName = comms.LookUp(c.Comms.DatabaseName)->AsString();
    CodeSite().Send("DatabaseName", FEDIClient.DatabaseName);
    FChannel = ChooseChannel(comms);
    LogChannelChoice(FChannel);
    if (const std::string warning = UnprotectedChannelWarning(FChannel); !warning.empty())
        CodeSite().SendWarning(warning);
    ApplyCloudEndpointSettings(comms);
    FEDIClient.ComputerName = TarvikLib::ComputerName();
}

} // namespace hv

namespace hv {

void TMainThread::OnTimer() {
    // The thread stops itself: the module's pointer to it may still be being set on the first tick.
    if (!FModule.MainLoopTick())
        Kill();
}

bool TServiceDataModule::MainThreadRunning() const {
    return FMainThread && !FMainThread->BeenKilled();
}

void TServiceDataModule::EndIfProgramReplaced() {
    if (FOptions.RunsInstalledProgram())
        return;
    CodeSite().SendError("This client's program file was replaced while it waited for the updater (the "
                         "update was rolled back or finished): it ends, so that its service starts the "
                         "installed program");
    FOptions.EndProcess();
}

namespace {

std::string UpdaterLogPath(const std::string& folder) {
    return folder + "AUTOUPDATE.LOG";
}

int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

} // namespace

// Why the updater did not apply the update, from what it appended to its log since `from`; when
// it wrote nothing, that and the free space.
std::string UpdaterOutcome(const std::string& folder, int64_t from) {
    const std::string path = UpdaterLogPath(folder);
    std::string appended;
    try {
        const int64_t size = FileSizeOf(path);
        if (size > from) {
            const std::string text = TarvikLib::LoadFromFileToString(path);
            appended = text.substr(size_t(std::max<int64_t>(from, int64_t(text.size()) - 65536)));
        }
    } catch (const std::exception&) {
    }
    const size_t at = appended.rfind("EXCEPTION: ");
    if (at != std::string::npos) {
        const size_t end = appended.find_first_of("\r\n", at);
        return "AUTOUPDATE.LOG: " +
               appended.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    if (!appended.empty())
        return "AUTOUPDATE.LOG tells why";
    struct statvfs vfs {};
    const std::string space =
        ::statvfs(folder.c_str(), &vfs) == 0
            ? "; " + std::to_string(uint64_t(vfs.f_bavail) * vfs.f_frsize) + " bytes free in " + folder
            : std::string();
    // What is known, not a guess at the cause: the free space is for whoever reads it.
    return "the updater ended without writing anything to AUTOUPDATE.LOG" + space;
}

void TServiceDataModule::BeginUpdaterWait(bool staged) {
    if (staged)
        FUpdaterLogSize = FileSizeOf(UpdaterLogPath(EDIClientSettingsFolder()));
    FUpdaterWait = staged ? TUpdaterWait::Staged : TUpdaterWait::FolderOpen;
    FUpdaterWaitSince = std::chrono::steady_clock::now();
}

bool TServiceDataModule::WaitForUpdater() {
    if (!FFolderChecked) {
        // At start: a program folder that a killed updater left half-applied is finished or
        // undone by the updater before this client does any work.
        FFolderChecked = true;
        if (FOptions.FinishCommittedUpdate())
            CodeSite().SendWarning("The updater was interrupted after it had committed an update: its "
                                   "journal and backups are removed now");
        if (FOptions.UpdateInProgress()) {
            CodeSite().SendWarning(
                "An update of the program folder is not finished (the updater's journal is "
                "open): waiting for the updater to finish or undo it before any work");
            BeginUpdaterWait(false);
            if (!FOptions.UpdaterRunning() && !FOptions.StartUpdater())
                CodeSite().SendError("The updater service could not be started");
        }
    }
    if (FUpdaterWait == TUpdaterWait::None)
        return false;
    const bool open = FOptions.UpdateInProgress();
    if (!open && !FOptions.UpdaterRunning()) {
        if (FUpdaterWait == TUpdaterWait::Staged)
            CodeSite().SendWarning("The updater ended without replacing this client: the update was not "
                                   "applied (" +
                                   UpdaterOutcome(EDIClientSettingsFolder(), FUpdaterLogSize) +
                                   "); registering again");
        else
            CodeSite().Send("The updater finished or undid the update; the client starts its work");
        FUpdaterWait = TUpdaterWait::None;
        EndIfProgramReplaced();
        return false;
    }
    const auto waited = std::chrono::steady_clock::now() - FUpdaterWaitSince;
    if (waited < std::chrono::milliseconds(FOptions.UpdaterWaitBoundInMS))
        return true;
    if (!open) {
        // The updater is still busy (a file held open, a process that does not end), but the
        // folder is whole: this client works meanwhile; the updater stops it when it gets so far.
        CodeSite().SendWarning("The updater still runs after " +
                               std::to_string(FOptions.UpdaterWaitBoundInMS) +
                               " ms; registering again meanwhile");
        FUpdaterWait = TUpdaterWait::None;
        return false;
    }
    CodeSite().SendError("An update of the program folder is still not finished after " +
                         std::to_string(FOptions.UpdaterWaitBoundInMS) +
                         " ms; the client waits on and starts the updater again (see AUTOUPDATE.LOG)");
    if (!FOptions.UpdaterRunning())
        FOptions.StartUpdater();
    FUpdaterWaitSince = std::chrono::steady_clock::now();
    return true;
}

bool TServiceDataModule::MainLoopTick() {
    // While the server stays away every tick fails with the same lines, once a second: counted,
    // not written.
    FTickFold.SetPeriod(std::chrono::milliseconds(FOptions.FailedTickFoldPeriodInMS));
    FTickFold.Begin();
    FTickFailed = false;
    Tick();
    FTickFold.End(FTickFailed);
    return true;
}

void TServiceDataModule::Tick() {
    HV_TRACE_METHOD("OnTimer");
    try {
        for (const auto& profile : Profiles())
            profile->CheckOverrun();
        if (FNeedToUnregister) {
            UnregisterClient();
            FNeedToUnregister = false;
        } else if (WaitForUpdater()) {
            // Nothing else this tick: the updater is at work on the program folder.
        } else if (!FTrialStartReported &&
                   (FTrialStartReported = FOptions.ReportUpdateTrial(TUpdateJournalNames::StartedProof, 0))) {
            // This client is the new version being tried: it reached its main loop (the updater
            // keeps it only once it registered and its keep-alives were answered for a while).
            CodeSite().Send("The updater is trying this new version: the client reached its main loop");
        } else if (!FNeedToRegister) {
            StillAlive();
            // Answered: while this client is tried, the updater counts the answers. A client that
            // registered before the trial began (started over the folder by hand) reports its
            // registration now.
            if (!FTrialRegistrationReported && (FTrialRegistrationReported = FOptions.ReportUpdateTrial(
                                                    TUpdateJournalNames::RegisteredProof, 0)))
                FTrialKeepAlives = 1;
            if (FTrialKeepAlives > 0 &&
                !FOptions.ReportUpdateTrial(TUpdateJournalNames::KeepAliveProof, FTrialKeepAlives++))
                FTrialKeepAlives = 0;
        } else if (FConnection->CheckForAppUpdate()) {
            // An update was staged and the updater started: it stops and restarts this client;
            // when it ends without doing so, the update was not applied and the client registers.
            CodeSite().Send("Waiting for the updater");
            BeginUpdaterWait(true);
        } else if (RegisterWithServer()) {
            FNeedToRegister = false;
            if (!FTrialRegistrationReported && (FTrialRegistrationReported = FOptions.ReportUpdateTrial(
                                                    TUpdateJournalNames::RegisteredProof, 0)))
                FTrialKeepAlives = 1;
        } else {
            FTickFailed = true;
        }
    } catch (const std::exception& e) {
        FTickFailed = true;
        try {
            CodeSite().SendException(e);
        } catch (...) {
        }
    }
}

void TServiceDataModule::StillAlive() {
    HV_TRACE_METHOD("StillAlive");
    FConnection->StillAlive();
}

void TServiceDataModule::ClearConfigFromServer() {
    HV_TRACE_METHOD("ClearConfigFromServer");
    std::vector<std::shared_ptr<TProfileSlot>> old;
    {
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        old.swap(FProfilesExt);
    }
    // All at once; a script still running after the stop wait is cancelled. A run blocked in a
    // plug-in call that never returns (a hung share, a FIFO) cannot be ended from here: as at
    // shutdown, it is left behind once the bound is over, and the client registers without it.
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<TProfileSlot>> blocked = StopProfileRunners(
        old, now + std::chrono::milliseconds(FOptions.ProfileStopWaitInMS),
        now + std::chrono::milliseconds(std::max(FOptions.ShutdownBoundInMS, FOptions.ProfileStopWaitInMS)),
        FOptions.ProfileStopWaitInMS);
    if (!blocked.empty()) {
        std::string names;
        for (const auto& r : blocked)
            names += (names.empty() ? "" : ", ") + ProfileLogName(r->Profile());
        CodeSite().SendError(
            "Profile scripts still blocked in a call after they were cancelled; left behind, "
            "the client goes on without them: " +
            names);
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        for (auto& r : blocked)
            FLeftBehind.push_back(std::move(r));
    }
    old.clear(); // the runners that ended: their threads are joined here
    ReapLeftBehind();
    std::lock_guard<std::mutex> lock(FProfilesMutex);
    FConfigFromServer.reset();
}

bool TServiceDataModule::ReapLeftBehind() {
    std::vector<std::shared_ptr<TProfileSlot>> ended;
    bool allEnded = true;
    {
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        std::vector<std::shared_ptr<TProfileSlot>> still;
        for (auto& r : FLeftBehind)
            (r->Running() ? still : ended).push_back(std::move(r));
        allEnded = still.empty();
        FLeftBehind.swap(still);
    }
    for (const auto& r : ended)
        CodeSite().Send("Profile script left behind has ended; its runner is freed: " +
                        ProfileLogName(r->Profile()));
    return allEnded; // the ended runners are freed here, outside the lock
}

std::vector<std::shared_ptr<TProfileSlot>> TServiceDataModule::LeftBehind() const {
    std::lock_guard<std::mutex> lock(FProfilesMutex);
    return FLeftBehind;
}

std::vector<std::shared_ptr<TProfileSlot>> TServiceDataModule::Profiles() const {
    std::lock_guard<std::mutex> lock(FProfilesMutex);
    return FProfilesExt;
}

std::shared_ptr<const TEDIClientConfig> TServiceDataModule::ConfigFromServer() const {
    std::lock_guard<std::mutex> lock(FProfilesMutex);
    return FConfigFromServer;
}

bool TServiceDataModule::RegisterWithServer() {
    HV_TRACE_METHOD("RegisterWithServer");
    try {
        ClearConfigFromServer();
        try {
            FConnection->UnhookEvents();
        } catch (...) {
        }
        CodeSite().Send("Registering client");
        if (!FConnection->RegisterClient(FEDIClient))
            throw EEDIClientDeniedAccess("Client denied");
        CodeSite().Send("Client accepted");
        GetConfigFromServer();
        if (!FConnection->EventsActive())
            FConnection->HookEvents();
        return true;
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        return false;
    }
}

void TServiceDataModule::GetConfigFromServer() {
    HV_TRACE_METHOD("GetConfigFromServer");
    std::shared_ptr<const TEDIClientConfig> config = FConnection->GetConfiguration();
    HV_ASSERT(config != nullptr, "GetConfiguration answered no configuration");
    {
        std::lock_guard<std::mutex> lock(FProfilesMutex);
        FConfigFromServer = config;
    }
    const TEDIClientProfileList* profiles = config->ProfileListOrNull();
    const int count = profiles ? profiles->Count() : 0;
    std::set<std::string> ids;
    for (int i = 0; i < count; ++i) {
        const TEDIClientProfile* profile = profiles->ItemAt(i);
        if (!profile)
            continue; // a nil element of the array: nothing to run
        // Two runners of one profile would send every file twice and fight over its files.
        if (!ids.insert(TarvikLib::UpperCase(profile->EDIProfileID)).second) {
            CodeSite().SendError("Profile ID listed more than once in the configuration; only its first "
                                 "listing runs: " +
                                 ProfileLogName(*profile));
            continue;
        }
        std::unique_ptr<THalvaneServerIntf> connection;
        std::shared_ptr<IEDIClientSvc> svc;
        if (FChannel.Channel == TSelectedChannel::SuperTCP) {
            svc = FConnection->EDIClientSvc();
        } else {
            connection =
                std::make_unique<THalvaneServerIntf>(*FPersistedConfig, FConnection->MessageClientID());
            svc = connection->EDIClientSvc;
        }
        TProfileSlotArgs args{config, *profile, config->CloudSettingsOrNull(), std::move(svc),
                              std::move(connection)};
        std::shared_ptr<TProfileSlot> slot = FOptions.ProfileSlotFactory
                                                 ? FOptions.ProfileSlotFactory(std::move(args))
                                                 : std::make_shared<TProfileSlot>(std::move(args));
        {
            std::lock_guard<std::mutex> lock(FProfilesMutex);
            FProfilesExt.push_back(slot);
        }
        CodeSite().Send("Received profile", profile->EDIProfileID + " " + profile->EDIProfileName);
    }
}

void TServiceDataModule::UnregisterClient() {
    HV_TRACE_METHOD("UnregisterClient");
    StopFiringProfiles();
    try {
        FConnection->UnhookEvents();
        FConnection->UnregisterClient();
    } catch (...) {
        // Leaving anyway: the server forgets the session on its own.
    }
}

void TServiceDataModule::ActionReady(const std::string&) {}

void TServiceDataModule::FireAllProfilesNow() {
    HV_TRACE_METHOD("FireAllProfilesNow");
    bool expected = false;
    if (!FBusy.compare_exchange_strong(expected, true))
        return;
    struct TClearBusy {
        std::atomic<bool>& Flag;
        ~TClearBusy() { Flag = false; }
    } clearBusy{FBusy};
    FConnection->AddToStatus("Firing all profiles now...");
    for (const auto& slot : Profiles())
        if (!slot->HasCompileErrors())
            slot->Fire();
}

void TServiceDataModule::ConfigurationChanged() {
    HV_TRACE_METHOD("ConfigurationChanged");
    FNeedToRegister = true;
    FNeedToUnregister = false;
}

void TServiceDataModule::ServerShutdownWarning(int) {
    HV_TRACE_METHOD("ServerShutdownWarning");
}

void TServiceDataModule::ServerShutdownNow() {
    CodeSite().Send("ServerShutdownNow");
    FNeedToUnregister = true;
    FNeedToRegister = true;
}

void TServiceDataModule::ServerShutdownCanceled() {
    CodeSite().Send("ServerShutdownCanceled");
}

void TServiceDataModule::ServerShutdownInitiated() {
    CodeSite().Send("ServerShutdownInitiated");
}

void TServiceDataModule::ChannelException(const std::string& channelName, const std::exception& e) {
    HV_TRACE_METHOD(channelName + "Exception");
    CodeSite().SendException(e);
}

void TServiceDataModule::ChannelLoginNeeded(bool& retry) {
    FNeedToRegister = true;
    retry = false;
}

} // namespace hv
