/*
 * Static helpers over the active service manager. GetServices filters the manager's list by a
 * state selector, and the installed and running checks are built on it through HasServiceInState,
 * with the local forms passing an empty machine name. Start and stop both go through
 * ServiceRequest, which traces the call, refuses other machines and turns any exception into
 * false. Both then poll through WaitForState until the target state, the deadline or a sign that
 * waiting cannot help. The wait options are one process-wide value behind a mutex, and
 * WaitForState copies it once per call.
 */
#include "foundation/system/ServicesLib.h"

#include "foundation/logging/CodeSite.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

// Function-local statics are built on first use, so they are ready however early SetWaitOptions or
// WaitOptions is called.
std::mutex& OptionsMutex() {
    static std::mutex m;
    return m;
}

TServiceWaitOptions& OptionsSlot() {
    static TServiceWaitOptions options;
    return options;
}

// Names are compared by their ServiceNameKey. An empty name, ".", "localhost", the loopback
// addresses and this host's own name all mean this machine, and any other name does not.
bool IsLocalMachine(const std::string& machineName) {
    std::string key = ServiceNameKey(machineName);
    if (key.empty() || key == "." || key == "localhost" || key == "127.0.0.1" || key == "::1")
        return true;
    // The buffer is zeroed and gethostname is given one byte less, so the name stays terminated
    // even when it is cut short. A failing gethostname counts as not local.
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 && key == ServiceNameKey(host);
}

} // namespace

void TarvikServicesLib::SetWaitOptions(const TServiceWaitOptions& options) {
    std::lock_guard lock(OptionsMutex());
    OptionsSlot() = options;
}

// Returns a copy, so a caller works from one consistent set without holding the lock.
TServiceWaitOptions TarvikServicesLib::WaitOptions() {
    std::lock_guard lock(OptionsMutex());
    return OptionsSlot();
}

// The list is cleared before the selector and machine checks, so it is empty when either of them
// throws. The filter keeps every entry for SERVICE_STATE_ALL; otherwise it keeps those whose
// stopped flag equals (State == INACTIVE). For example, a paused service under ACTIVE gives false
// == false and is kept.
void TarvikServicesLib::GetServices(const std::string& MachineName, int State,
                                    std::vector<TTarvikService>* Services) {
    HV_ASSERT(Services != nullptr, "GetServices needs a service list");
    Services->clear();
    if (State < SERVICE_STATE_ACTIVE || State > SERVICE_STATE_ALL)
        throw EServiceManagerError("Invalid service state selector: " + std::to_string(State));
    if (!IsLocalMachine(MachineName))
        throw EServiceManagerError("Cannot open the service manager of machine: " + MachineName);
    for (auto& s : ActiveServiceManager()->ListServices()) {
        bool stopped = s.ServiceStatus.CurrentState == ssStopped;
        if (State == SERVICE_STATE_ALL || (State == SERVICE_STATE_INACTIVE) == stopped)
            Services->push_back(std::move(s));
    }
}

// Fetches the whole list on every call and scans it, so each check costs one ListServices.
bool TarvikServicesLib::HasServiceInState(const std::string& MachineName, int State,
                                          const std::string& ServiceName) {
    std::vector<TTarvikService> services;
    GetServices(MachineName, State, &services);
    const std::string key = ServiceNameKey(ServiceName);
    return std::any_of(services.begin(), services.end(),
                       [&](const TTarvikService& s) { return ServiceNameKey(s.ServiceName) == key; });
}

bool TarvikServicesLib::IsRemoteServiceInstalled(const std::string& MachineName,
                                                 const std::string& ServiceName) {
    return HasServiceInState(MachineName, SERVICE_STATE_ALL, ServiceName);
}

bool TarvikServicesLib::IsLocalServiceInstalled(const std::string& ServiceName) {
    return IsRemoteServiceInstalled("", ServiceName);
}

bool TarvikServicesLib::IsRemoteServiceRunning(const std::string& MachineName,
                                               const std::string& ServiceName) {
    return HasServiceInState(MachineName, SERVICE_STATE_ACTIVE, ServiceName);
}

bool TarvikServicesLib::IsLocalServiceRunning(const std::string& ServiceName) {
    return IsRemoteServiceRunning("", ServiceName);
}

// Polls until status reads target. The pause is WaitHint clamped to MinPause and MaxPause and
// never longer than the time left: with defaults, a hint of 0 waits 250 ms and a hint of 30000
// waits 10000 ms. It stops early when a query fails or the checkpoint goes backwards. status is
// updated in place, so the caller sees the last state read.
bool TarvikServicesLib::WaitForState(IServiceManager& manager, const std::string& ServiceName,
                                     uint32_t target, TServiceStatus& status) {
    const TServiceWaitOptions options = WaitOptions();
    const auto deadline = std::chrono::steady_clock::now() + options.Bound;
    while (status.CurrentState != target) {
        // A start that has fallen back to stopped has failed; waiting longer cannot change that.
        if (target == ssRunning && status.CurrentState == ssStopped)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            CodeSite().SendWarning("Service did not reach the expected state in time: " + ServiceName);
            break;
        }
        // Saved before the pause so the next reading can be checked against it. A lower checkpoint
        // afterwards ends the wait.
        const uint32_t checkPoint = status.CheckPoint;
        auto pause =
            std::clamp(std::chrono::milliseconds(status.WaitHint), options.MinPause, options.MaxPause);
        std::this_thread::sleep_for(std::min(pause, left));
        TServiceStatus next;
        if (!manager.QueryStatus(ServiceName, next))
            break;
        status = next;
        if (status.CheckPoint < checkPoint)
            break;
    }
    return status.CurrentState == target;
}

namespace {
// Start and stop: traced with their values, on this machine only, and never raising.
template <class TBody>
bool ServiceRequest(const char* method, const std::string& MachineName, const std::string& ServiceName,
                    TBody body) {
    HV_TRACE_METHOD(std::string("TarvikServicesLib.") + method);
    CodeSite().Send("MachineName", MachineName);
    CodeSite().Send("ServiceName", ServiceName);
    try {
        if (!IsLocalMachine(MachineName))
            return false;
        // Any exception from getting the manager or from the body is logged and answered with
        // false.
        auto manager = ActiveServiceManager();
        return body(*manager);
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        return false;
    }
}
} // namespace

// The status from StartService is replaced by a fresh query. If either call fails, the answer is
// false without any wait.
bool TarvikServicesLib::StartRemoteService(const std::string& MachineName, const std::string& ServiceName) {
    return ServiceRequest("StartRemoteService", MachineName, ServiceName, [&](IServiceManager& manager) {
        TServiceStatus status;
        if (!manager.StartService(ServiceName, status) || !manager.QueryStatus(ServiceName, status))
            return false;
        return WaitForState(manager, ServiceName, ssRunning, status);
    });
}

bool TarvikServicesLib::StartLocalService(const std::string& ServiceName) {
    return StartRemoteService("", ServiceName);
}

bool TarvikServicesLib::StopRemoteService(const std::string& MachineName, const std::string& ServiceName) {
    return ServiceRequest("StopRemoteService", MachineName, ServiceName, [&](IServiceManager& manager) {
        TServiceStatus status;
        // Failed gives no usable status; FailedWithStatus still counts as success when that status
        // already says stopped.
        switch (manager.StopService(ServiceName, status)) {
        case TStopRequestResult::Failed:
            return false;
        case TStopRequestResult::FailedWithStatus:
            return status.CurrentState == ssStopped;
        case TStopRequestResult::Accepted:
            break;
        }
        // The status the stop request answered counts when the first query fails.
        TServiceStatus queried;
        // Only a successful query leads to a wait; otherwise the answer rests on the status the
        // stop request returned.
        if (manager.QueryStatus(ServiceName, queried)) {
            status = queried;
            WaitForState(manager, ServiceName, ssStopped, status);
        }
        return status.CurrentState == ssStopped;
    });
}

bool TarvikServicesLib::StopLocalService(const std::string& ServiceName) {
    return StopRemoteService("", ServiceName);
}

// Returns at once and does not wait for the shutdown that the signal sets off.
void TarvikServicesLib::StopService() {
    HV_TRACE_METHOD("TarvikServicesLib.StopService");
    kill(getpid(), SIGTERM);
}

} // namespace hv
