#pragma once
// The one object that is the client: settings, the registration data, the chosen channel and the
// long-lived threads. Creating it starts the client; destroying it is the shutdown.
#include "client/ClientChannel.h"
#include "client/ClientServerConnection.h"
#include "client/EDIClientPersistedConfig.h"
#include "client/MainThread.h"
#include "client/MainThreadQueue.h"
#include "client/MonitorCodeSiteConfigThread.h"
#include "client/ProfileSlot.h"
#include "foundation/Exception.h"
#include "foundation/config/TarvikEncryption.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EServiceDataModuleError, Exception);
// A refused registration; never leaves RegisterWithServer.
HV_DECLARE_EXCEPTION(EEDIClientDeniedAccess, Exception);

class TServiceDataModule;

// What the client sends when it registers.
struct TEDIClientRegistration {
    std::string EDIClientUnitID;
    std::string EDIClientPassword; // never logged
    std::string DatabaseName;
    std::string ComputerName;
};

// The shutdown's hard bound, and the margin the service manager adds before it kills the client
// (the settings write-back and the last log lines follow the bound).
constexpr uint32_t DefaultShutdownBoundInMS = 15000;
constexpr uint32_t ServiceStopTimeoutMarginInMS = 10000;

// Stops many profile runners at once: none starts a run after this call; runs still in progress
// at cancelAt are cancelled; the wait ends at deadline. Answers the runners still running then
// (left to the caller; they must not be freed while their thread runs).
std::vector<std::shared_ptr<TProfileSlot>>
StopProfileRunners(const std::vector<std::shared_ptr<TProfileSlot>>& runners,
                   std::chrono::steady_clock::time_point cancelAt,
                   std::chrono::steady_clock::time_point deadline, uint32_t stopWaitInMS);

struct TServiceDataModuleOptions {
    bool IsService = false;
    bool MirrorLogToStderr = false;
    std::string SettingsFileName;                   // empty: the settings folder's SETTINGS.XML
    std::shared_ptr<IRegistryStore> LegacyRegistry; // used only when UseLegacyRegistry
    bool UseLegacyRegistry = false;                 // false: the store beside the settings file
    uint32_t MonitorIntervalInMS = 5000;
    // Shutdown: how often and how long to wait for the unregistration.
    int UnregisterWaitCount = 11;
    uint32_t UnregisterWaitStepInMS = 500;
    // Shutdown: how long the main thread's remote call in progress may still take after that wait
    // (a frozen server); past it the client leaves without it.
    uint32_t MainThreadStopWaitInMS = 5000;
    // Shutdown: the hard bound from the stop request to the settings write-back, whatever the
    // profiles and the server do; the installed service's stop time-out is derived from it.
    uint32_t ShutdownBoundInMS = DefaultShutdownBoundInMS;
    // Shutdown and re-registration: how long a running profile script may still take before it
    // is cancelled (counted from the stop request, for every runner at once).
    uint32_t ProfileStopWaitInMS = 10000;
    uint32_t MainThreadIntervalInMS = 1000;
    // The updater and the program folder, as the main loop sees them while an update is applied.
    // UpdaterRunning: the updater service runs; UpdateInProgress: an update of the program folder
    // is open (the updater's journal); StartUpdater: starts the updater service. None: the real ones.
    std::function<bool()> UpdaterRunning;
    std::function<bool()> UpdateInProgress;
    std::function<bool()> StartUpdater;
    // An update being tried (the updater waits for this client to show that it works): the client
    // reports how far it got (TUpdateJournalNames' proofs; the keep-alive proof with a growing
    // count); true when the report was written.
    std::function<bool(const char* proof, uint64_t sequence)> ReportUpdateTrial;
    // A committed update whose cleaning up was cut short: finished; true when there was one.
    std::function<bool()> FinishCommittedUpdate;
    // Whether this process still runs the installed program file, and how it ends when not (its
    // supervisor then starts the installed one).
    std::function<bool()> RunsInstalledProgram;
    std::function<void()> EndProcess;
    // How long the main loop waits for the updater before it logs again (and, with an update still
    // open, starts the updater again; the client never works on a half-applied folder). After an
    // update was staged the client goes on once the updater has ended.
    // Below two minutes, so that a client whose updater keeps failing registers within them.
    uint32_t UpdaterWaitBoundInMS = 100000;
    // Main loop steps that fail line for line as the one before (a server that stays away) are
    // counted, not logged; the count is written at most this often and when something changes.
    uint32_t FailedTickFoldPeriodInMS = 600000;
    // Builds the server connection for the chosen channel; none: the client does not talk to a
    // server (no main thread is started).
    std::function<std::unique_ptr<IClientServerConnection>(const TChannelSettings&, TServiceDataModule&)>
        ConnectionFactory;
    // Builds the runner of one received profile; none: a plain slot.
    std::function<std::shared_ptr<TProfileSlot>(TProfileSlotArgs)> ProfileSlotFactory;
};

// Why the updater left a staged update unapplied, in one line: its "EXCEPTION: " line appended to
// AUTOUPDATE.LOG of the folder after the offset, or, when it wrote nothing there, the free space.
std::string UpdaterOutcome(const std::string& folder, int64_t from);

class TServiceDataModule {
public:
    // Runs the creation steps; an exception leaves nothing behind (the destructor of what was
    // built runs) and goes to the caller, which ends the program.
    explicit TServiceDataModule(TServiceDataModuleOptions options);
    // Runs Shutdown when it has not run; then waits for a main thread still in a remote call.
    ~TServiceDataModule();
    // The shutdown steps (unregistration wait, threads stopped, profiles freed, settings written,
    // channel closed), once. False: the main thread is still in a remote call after the bounded
    // waits; the caller then ends the process without destroying the module.
    bool Shutdown();
    TServiceDataModule(const TServiceDataModule&) = delete;
    TServiceDataModule& operator=(const TServiceDataModule&) = delete;

    bool IsService() const { return FOptions.IsService; }
    TEDIClientPersistedConfig& PersistedConfig() { return *FPersistedConfig; }
    const TEDIClientRegistration& EDIClient() const { return FEDIClient; }
    const TChannelSettings& ChannelSettings() const { return FChannel; }
    bool NeedToRegister() const { return FNeedToRegister; }
    bool NeedToUnregister() const { return FNeedToUnregister; }

    // Reads the settings and prepares the registration data and the channel choice.
    void LoadConfig();

    // One tick of the main thread: unregister, wait for the updater, keep alive, check for an
    // update, or register. Always true: the main thread goes on after an update was staged, and
    // registers again when the updater ends without having replaced this client.
    bool MainLoopTick();
    // The main loop waits for the updater (an update was staged, or the program folder holds an
    // update that is not finished).
    bool WaitingForUpdater() const { return FUpdaterWait != TUpdaterWait::None; }
    bool RegisterWithServer();
    void GetConfigFromServer();
    void ClearConfigFromServer();
    void UnregisterClient();
    void StillAlive();
    std::vector<std::shared_ptr<TProfileSlot>> Profiles() const;
    // Runners whose run was still blocked in a call when a re-registration replaced them.
    std::vector<std::shared_ptr<TProfileSlot>> LeftBehind() const;
    // The configuration last received (null before the first registration and after clearing).
    std::shared_ptr<const TEDIClientConfig> ConfigFromServer() const;

    // Server events; they run on the process's main thread (posted to MainQueue()).
    void ActionReady(const std::string& EDIClaimProfileID);
    void FireAllProfilesNow();
    void ConfigurationChanged();
    void ServerShutdownWarning(int MinutesUntil);
    void ServerShutdownNow();
    void ServerShutdownCanceled();
    void ServerShutdownInitiated();
    // Channel events, on the thread that made the call.
    void ChannelException(const std::string& channelName, const std::exception& e);
    void ChannelLoginNeeded(bool& retry);

    TMainThreadQueue& MainQueue() { return FMainQueue; }
    bool MainThreadRunning() const;
    // The Comms list's channel switches and envelope, checked (HTTP, then TCP, then SuperTCP).
    static TChannelSettings ChooseChannel(TTarvikDataList& comms);

private:
    void InitCodeSite();
    // No profile starts a run any more (before the unregistration: a profile must not call the
    // server with a session that is being closed).
    void StopFiringProfiles();
    void ApplyLogging(TTarvikDataList& list);
    // One tick's look at the updater; true: the tick is spent waiting for it.
    bool WaitForUpdater();
    // One step of the main loop; sets FTickFailed when it did not reach its goal.
    void Tick();
    // Frees the runners left behind whose run has ended; true when none is left.
    bool ReapLeftBehind();
    void BeginUpdaterWait(bool staged);
    // After a wait for the updater: a client whose program file was replaced underneath it (the
    // update rolled back, or finished by another hand) does no work and ends.
    void EndIfProgramReplaced();

    TServiceDataModuleOptions FOptions;
    std::shared_ptr<ITarvikEncryption> FEncryption;
    std::unique_ptr<TEDIClientPersistedConfig> FPersistedConfig;
    TEDIClientRegistration FEDIClient;
    TChannelSettings FChannel;
    std::atomic<bool> FNeedToRegister{true};
    std::atomic<bool> FNeedToUnregister{false};
    TTimerThreadPtr<TMonitorCodeSiteConfigThread> FMonitorCodeSiteConfigThread;
    std::unique_ptr<IClientServerConnection> FConnection;
    TTimerThreadPtr<TMainThread> FMainThread;
    std::atomic<bool> FBusy{false};
    mutable std::mutex FProfilesMutex;
    TProfileExtList FProfilesExt;
    TProfileExtList FLeftBehind; // under FProfilesMutex
    std::shared_ptr<const TEDIClientConfig> FConfigFromServer;
    TMainThreadQueue FMainQueue;
    // Written by the main thread only; read by others through WaitingForUpdater.
    enum class TUpdaterWait { None, Staged, FolderOpen };
    std::atomic<TUpdaterWait> FUpdaterWait{TUpdaterWait::None};
    std::chrono::steady_clock::time_point FUpdaterWaitSince;
    bool FFolderChecked = false;
    int64_t FUpdaterLogSize = 0; // AUTOUPDATE.LOG's size when the updater was started
    bool FTrialStartReported = false;
    bool FTrialRegistrationReported = false;
    // Keep-alives answered since the registration was reported; 0 once no trial reads them.
    uint64_t FTrialKeepAlives = 0;
    bool FTickFailed = false;
    TLogRoundFold FTickFold{"failed main loop step", std::chrono::minutes(10)};
    bool FShutDown = false;
    bool FShutdownClean = true;
};

} // namespace hv
