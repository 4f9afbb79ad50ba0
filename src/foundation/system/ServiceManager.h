#pragma once
// The service manager layer: one interface over the machine's service manager, with two back
// ends (systemd, and a local service registry for machines without it). TarvikServicesLib
// (ServicesLib.h) and the programs' install switches go through the active back end.
#include "foundation/Exception.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Failure of the service manager itself (cannot list, install or remove services).
HV_DECLARE_EXCEPTION(EServiceManagerError, Exception);

// Service states, numbered as the service status record has always numbered them, so that the
// administrator's display and stored values keep their meaning.
enum TServiceState : uint32_t {
    ssStopped = 1,
    ssStartPending = 2,
    ssStopPending = 3,
    ssRunning = 4,
    ssContinuePending = 5,
    ssPausePending = 6,
    ssPaused = 7,
};

// Service type "in its own process", the only kind our back ends run.
constexpr uint32_t SERVICE_TYPE_OWN_PROCESS = 0x10;
// Controls accepted: stop.
constexpr uint32_t SERVICE_ACCEPTS_STOP = 0x1;

// The service status record: seven unsigned 32-bit values.
struct TServiceStatus {
    uint32_t ServiceType = SERVICE_TYPE_OWN_PROCESS;
    uint32_t CurrentState = ssStopped;
    uint32_t ControlsAccepted = 0;
    uint32_t Win32ExitCode = 0;
    uint32_t ServiceSpecificExitCode = 0;
    uint32_t CheckPoint = 0;
    uint32_t WaitHint = 0; // milliseconds
};

struct TTarvikService {
    std::string ServiceName; // the key name
    std::string DisplayName;
    TServiceStatus ServiceStatus;
};

enum class TServiceStartType { Automatic, Manual };

// What is registered for a service.
struct TServiceConfig {
    std::string Name;        // key name; see IsValidServiceName
    std::string DisplayName; // one line
    std::string Description; // one line, may be empty
    TServiceStartType StartType = TServiceStartType::Automatic;
    // Program (absolute path) and its arguments, as an argument vector: no shell ever parses it.
    std::vector<std::string> CommandLine;
    // How long a stop request waits after SIGTERM before the service is killed.
    std::chrono::milliseconds StopTimeout{30000};
    // The program reports readiness with SystemdNotifyReady() (systemd waits for it on start).
    bool NotifiesReady = true;
    // The service manager starts the program again when it ends by a failure (an exit code other
    // than 0, a signal other than SIGHUP, SIGINT, SIGTERM, SIGPIPE), after a pause of 5 s growing to
    // 5 minutes, never giving up; a stop request is never undone. The local registry does it with
    // a supervisor (ServiceSupervisor.h).
    bool RestartOnFailure = false;
    // With RestartOnFailure: a program that ends cleanly (exit code 0) without a stop request is
    // started again as well, as after a failure (systemd's Restart=always).
    bool RestartOnCleanExit = false;
    // The order at boot: services (key names) this one starts after, and before. Only the order:
    // neither pulls the other in.
    std::vector<std::string> StartAfter;
    std::vector<std::string> StartBefore;

    // The running program itself (its path from /proc/self/exe) with no arguments.
    static TServiceConfig ForThisProgram(std::string name, std::string displayName,
                                         TServiceStartType startType);
};

// Outcome of a stop request, as the service manager answers it.
enum class TStopRequestResult {
    Accepted,         // the stop was carried out or is under way; status holds the state after it
    FailedWithStatus, // refused, status filled in (a service that is not running reports stopped)
    Failed,           // refused without a status (unknown service, manager failure)
};

// One back end. Names are matched ignoring letter case, as the service manager always did.
// Start and stop requests do not raise; listing, install and uninstall raise EServiceManagerError.
class IServiceManager {
public:
    virtual ~IServiceManager() = default;

    // "systemd" or "local", for logs and messages.
    virtual std::string Name() const = 0;
    // Every service the manager knows, with its current status.
    virtual std::vector<TTarvikService> ListServices() = 0;
    // False when the service is unknown or its status cannot be read.
    virtual bool QueryStatus(const std::string& serviceName, TServiceStatus& status) = 0;
    // The start request: false when the service is unknown, already running (or pending), or
    // could not be started. On true, status holds the state after the request.
    virtual bool StartService(const std::string& serviceName, TServiceStatus& status) = 0;
    // The stop request: SIGTERM, then SIGKILL after the service's stop time-out.
    virtual TStopRequestResult StopService(const std::string& serviceName, TServiceStatus& status) = 0;
    // Registers a service; raises when the name is taken, the entry is invalid or writing fails.
    virtual void Install(const TServiceConfig& config) = 0;
    // Stops the service when it runs and removes it; raises when it is unknown or removal fails.
    virtual void Uninstall(const std::string& serviceName) = 0;
};

// Service key names we accept: 1 to 200 of [A-Za-z0-9_.-], starting with a letter, digit or "_".
// The name becomes a file name and a unit name, so nothing else may pass.
bool IsValidServiceName(std::string_view name);
// Checks a configuration before a back end writes it; raises EServiceManagerError.
void ValidateServiceConfig(const TServiceConfig& config);
// Replaces a file of the service manager atomically (temporary file, fsync, rename); raises
// EServiceManagerError.
void WriteServiceFileAtomic(const std::string& path, const std::string& text, unsigned mode);
// ASCII lower case, for matching names ignoring letter case.
std::string ServiceNameKey(std::string_view name);

// Environment variable both back ends set for the programs they start: the service's name.
constexpr const char* SERVICE_NAME_ENV = "HV_SERVICE_NAME";
// The service name this process was started under by a service manager, or "".
std::string ServiceNameOfThisProcess();

// The process-wide active back end. Chosen on first use: HV_SERVICE_MANAGER=systemd|local forces
// one; otherwise systemd when it runs (/run/systemd/system exists), else the local registry in
// HV_SERVICE_STATE_DIR, or /var/lib/hvediclient/services for root and
// $XDG_STATE_HOME (or ~/.local/state)/hvediclient/services for other users, with the restart
// pauses of HV_SERVICE_RESTART_DELAY_MS / HV_SERVICE_RESTART_MAX_DELAY_MS when set.
std::shared_ptr<IServiceManager> ActiveServiceManager();
// Replaces the active back end (tests, or a program that chose its own); null restores the default.
void SetActiveServiceManager(std::shared_ptr<IServiceManager> manager);
// The folder the default local registry uses.
std::string DefaultServiceStateDir();

} // namespace hv
