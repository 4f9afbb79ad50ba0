#pragma once
// The local service registry: the service manager for machines where systemd does not run.
//
// Everything lives in one state folder:
//   <key>.service  the registration (key=value lines), written atomically
//   <key>.lock     held (flock) by the running service for as long as it lives
//   <key>.pid      the service's process id (its process group too), written at start, removed
//                  after a stop or a failed start; for a supervised service the program's
//                  current process (the group is the supervisor's), absent while it is restarted
//   <key>.log      the service's standard output and error (and its supervisor's lines)
//   <key>.restart.lock  held by the supervisor of a service while it waits to start it again
//   .registry.lock serialises starts, removals and status probes
// where <key> is the service name in lower case. A service runs exactly while its lock is held,
// so a crashed service shows stopped even though its pid file remains. A stop signals only
// processes that hold the lock (the pid file's process group when its leader is one of them), so
// a stale or reused process id is never signalled. Services start detached (own session and process group,
// parent is init) with the environment of the starter plus HV_SERVICE_NAME; automatic start at boot is not
// provided (BootOrder gives the order for whatever starts them). A service registered with RestartOnFailure
// runs under a supervisor (ServiceSupervisor.h) that starts it again after a failure; while it waits to, the
// service is start pending.
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServiceSupervisor.h"

#include <chrono>
#include <string>

namespace hv {

struct TLocalServiceOptions {
    std::string StateDir;
    // Pause between checks while a stopping service is awaited.
    std::chrono::milliseconds PollPause{50};
    // How long a killed service may take to go away before the stop reports it still stopping.
    std::chrono::milliseconds KillWait{5000};
    // How long a status probe or start waits for the registry lock. A start holds it until the
    // program has been executed, which on a busy machine can take seconds; several starts at once (a
    // boot, an update's restart) queue behind each other.
    std::chrono::milliseconds RegistryLockWait{20000};
    // Pauses before a supervised service is started again (the systemd unit's by default).
    TRestartPolicy Restart{};
};

class TLocalServiceManager : public IServiceManager {
public:
    explicit TLocalServiceManager(TLocalServiceOptions options);

    std::string Name() const override { return "local"; }
    std::vector<TTarvikService> ListServices() override;
    bool QueryStatus(const std::string& serviceName, TServiceStatus& status) override;
    bool StartService(const std::string& serviceName, TServiceStatus& status) override;
    TStopRequestResult StopService(const std::string& serviceName, TServiceStatus& status) override;
    void Install(const TServiceConfig& config) override;
    void Uninstall(const std::string& serviceName) override;

    const TLocalServiceOptions& Options() const { return FOptions; }
    // Paths of a service's files (the name in any letter case).
    std::string RegistrationPath(const std::string& serviceName) const;
    std::string PidPath(const std::string& serviceName) const;
    std::string LockPath(const std::string& serviceName) const;
    std::string LogPath(const std::string& serviceName) const;
    std::string RestartLockPath(const std::string& serviceName) const;
    // Reads a registration; false when there is none or it is unreadable.
    bool ReadRegistration(const std::string& serviceName, TServiceConfig& config) const;
    // The services registered to start at boot (automatic), in the order their StartAfter and
    // StartBefore give, the others by name; whatever starts them at boot starts them in this order.
    // A cycle is broken by name.
    std::vector<std::string> BootOrder();

private:
    struct TProbe;
    bool Probe(const std::string& serviceName, TProbe& probe);
    void EnsureStateDir() const;

    TLocalServiceOptions FOptions;
};

} // namespace hv
