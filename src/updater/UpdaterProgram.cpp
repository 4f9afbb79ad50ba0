#include "updater/UpdaterProgram.h"

#include "client/ClientProgram.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteManager.h"
#include "foundation/logging/TarvikColorLib.h"
#include "foundation/system/ServiceInstall.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/system/SystemdNotify.h"
#include "foundation/text/CommandLineSwitches.h"
#include "foundation/text/HalvaneAllAppsConsts.h"
#include "updater/AppUpdateService.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <pthread.h>

namespace hv {

std::string UpdaterServiceName() {
    return EDIClientUpdaterServiceName();
}

TServiceConfig UpdaterServiceConfig() {
    TServiceConfig config = TServiceConfig::ForThisProgram(
        UpdaterServiceName(), AppendInstanceID(EDIClientConsts().Updater.DisplayName),
        TServiceStartType::Automatic);
    config.Description = EDIClientConsts().Updater.Description;
    // An updater killed while it writes the program folder (a crash, a power loss) is started
    // again, and finishes or undoes the update from its journal before anything else runs there.
    config.RestartOnFailure = true;
    // At boot it finishes or undoes an interrupted update before the client starts.
    config.StartBefore = {EDIClientServiceName()};
    // Started at boot too: an update that a power cut interrupted is finished or undone before
    // the client can run over it; a client that dies at start (the version being tried) cannot ask
    // for it. With nothing to do it ends at once.
    return config;
}

namespace {

// Tests, and the proof of a new updater on its scratch folders (ProgramCheck.h), shorten the trial of
// a new client (the production values are the engine's defaults).
TAppUpdateServiceOptions UpdaterOptionsFromEnvironment() {
    TAppUpdateServiceOptions options;
    const auto fromEnv = [](const char* name, std::chrono::milliseconds& value) {
        const char* text = std::getenv(name);
        char* end = nullptr;
        const long long ms = text && *text ? std::strtoll(text, &end, 10) : -1;
        if (ms > 0 && end && *end == '\0')
            value = std::chrono::milliseconds(ms);
    };
    fromEnv("HV_UPDATER_TRIAL_BOUND_MS", options.TrialBound);
    fromEnv("HV_UPDATER_TRIAL_SETTLE_MS", options.TrialSettle);
    fromEnv("HV_UPDATER_TRIAL_KEEPALIVE_GAP_MS", options.TrialKeepAliveGap);
    fromEnv("HV_UPDATER_TRIAL_KEEPALIVE_RECENT_MS", options.TrialKeepAliveRecent);
    return options;
}

// Waits for a stop signal; false when the time ran out first.
bool WaitForStop(const sigset_t& stopSignals, long ms) {
    timespec step{ms / 1000, (ms % 1000) * 1000 * 1000};
    const int sig =
        ms < 0 ? ::sigwaitinfo(&stopSignals, nullptr) : ::sigtimedwait(&stopSignals, nullptr, &step);
    return sig == SIGTERM || sig == SIGINT;
}

} // namespace

int RunUpdaterProgram(int argc, const char* const* argv) {
    const TServiceSwitches switches = TServiceSwitches::Parse(TCommandLineSwitches(argc, argv));
    if (switches.Install || switches.Uninstall) {
        try {
            auto manager = ActiveServiceManager();
            if (auto code = RunServiceInstallSwitches(switches, UpdaterServiceConfig(), *manager, std::cout,
                                                      std::cerr))
                return *code;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string startedAs = ServiceNameOfThisProcess();
    const bool isService = !switches.Standalone && !startedAs.empty() &&
                           ServiceNameKey(startedAs) == ServiceNameKey(UpdaterServiceName());

    // The diagnostic log stays off: AUTOUPDATE.LOG is the updater's record.
    TCodeSiteDispatcher::Instance().SetEnabled(false);
    CodeSite().SetCategory(HalvaneAllAppsConsts().CodeSite.Categories.Updater);
    // a darker shade of the client's colour: the updater's entries read as the client's family
    const auto& clientColors = HalvaneAllAppsConsts().CodeSite.Colors.EDIClient;
    CodeSite().SetCategoryColor(TarvikColorLib::MakeDarker(clientColors.Color));
    CodeSite().SetCategoryFontColor(clientColors.FontColor);
    // As a service it is ready once an interrupted update is finished or undone: the client's unit
    // is ordered after it, so at boot the client never starts over a half-applied folder.
    if (!isService)
        std::cerr << "Halvane EDI Client Updater\n" << std::flush;

    // The update begins half a second after the start; a stop request meanwhile ends the program.
    if (WaitForStop(stopSignals, 500))
        return 0;
    bool failed = false;
    std::string folder;
    try {
        TAppUpdateServiceOptions options = UpdaterOptionsFromEnvironment();
        if (isService)
            options.Recovered = [] { SystemdNotifyReady(); };
        TTarvikAppUpdateService engine(options);
        folder = engine.TargetDir();
        // Installations with an instance identifier run their services under qualified names.
        engine.BeginUpdate(GetInstanceID(), nullptr);
        if (engine.NothingStaged() && !isService)
            std::cerr << "Nothing to update: no update is staged in " << folder << "\n";
    } catch (const std::exception& e) {
        failed = true;
        if (!isService)
            std::cerr << "The update failed: " << e.what() << "\n";
    }
    // Also after a failure (which was rolled back): an idle updater would only hold the service.
    if (isService) {
        SystemdNotifyReady(); // also when it ended before it got so far
        SystemdNotifyStopping();
        TarvikServicesLib::StopService();
        WaitForStop(stopSignals, 30000);
        // A failure that was rolled back is over: ending with success keeps the service manager from
        // starting the updater again on the same staged update. Only an update left open in the
        // folder (a rollback that could not finish) ends as a failure, so that it is tried again.
        return !folder.empty() && UpdateTransactionState(folder) != TUpdateTransactionState::None ? 1 : 0;
    }
    return failed ? 1 : 0;
}

} // namespace hv
