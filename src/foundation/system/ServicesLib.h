#pragma once
// TarvikServicesLib: class methods over the service manager (the active back end of
// ServiceManager.h): list services by state, tell whether one is installed or running, start or
// stop one and wait until it has done so, and stop the program's own service.
#include "foundation/system/ServiceManager.h"

#include <chrono>
#include <string>
#include <vector>

namespace hv {

// How long start and stop wait for the target state, and how long they pause between status
// queries when the service names no wait hint of its own.
struct TServiceWaitOptions {
    std::chrono::milliseconds Bound{60000};
    std::chrono::milliseconds MinPause{250};
    std::chrono::milliseconds MaxPause{10000};
};

// State selector of GetServices.
constexpr int SERVICE_STATE_ACTIVE = 0;   // every state but stopped
constexpr int SERVICE_STATE_INACTIVE = 1; // stopped
constexpr int SERVICE_STATE_ALL = 2;

class TarvikServicesLib {
public:
    TarvikServicesLib() = delete;

    // An empty machine name means this machine; so do ".", "localhost", the loopback addresses and
    // this host's own name. Other machines cannot be reached: GetServices raises
    // EServiceManagerError, start and stop answer false.
    static void GetServices(const std::string& MachineName, int State, std::vector<TTarvikService>* Services);

    static bool IsRemoteServiceInstalled(const std::string& MachineName, const std::string& ServiceName);
    static bool IsLocalServiceInstalled(const std::string& ServiceName);
    static bool IsRemoteServiceRunning(const std::string& MachineName, const std::string& ServiceName);
    static bool IsLocalServiceRunning(const std::string& ServiceName);

    // Start or stop and wait (bounded) for the service to get there. True exactly when the last
    // status read says running (start) or stopped (stop). Never raise.
    static bool StartRemoteService(const std::string& MachineName, const std::string& ServiceName);
    static bool StartLocalService(const std::string& ServiceName);
    static bool StopRemoteService(const std::string& MachineName, const std::string& ServiceName);
    static bool StopLocalService(const std::string& ServiceName);

    // Stops the program's own service as the service manager would: SIGTERM to this process, whose
    // service mode then shuts down the usual way (systemd then sees the service end by itself).
    static void StopService();

    // True when one entry of GetServices(State) has the name, ignoring letter case.
    static bool HasServiceInState(const std::string& MachineName, int State, const std::string& ServiceName);

    static void SetWaitOptions(const TServiceWaitOptions& options);
    static TServiceWaitOptions WaitOptions();

private:
    static bool WaitForState(IServiceManager& manager, const std::string& ServiceName, uint32_t target,
                             TServiceStatus& status);
};

} // namespace hv
