#pragma once
// The systemd back end: unit files in the unit folder, driven through systemctl with argument
// vectors (never a shell). Start and stop requests wait for systemctl, which waits for the unit's
// job (a notifying service until it reports READY=1; a stop until the service ended or was killed
// after the unit's TimeoutStopSec).
#include "foundation/system/ServiceCommandRunner.h"
#include "foundation/system/ServiceManager.h"

#include <memory>
#include <string>

namespace hv {

struct TSystemdServiceOptions {
    std::string UnitDir = "/etc/systemd/system";
    std::string Systemctl = "systemctl";
};

class TSystemdServiceManager : public IServiceManager {
public:
    TSystemdServiceManager(TSystemdServiceOptions options, std::shared_ptr<IServiceCommandRunner> runner);

    std::string Name() const override { return "systemd"; }
    std::vector<TTarvikService> ListServices() override;
    bool QueryStatus(const std::string& serviceName, TServiceStatus& status) override;
    bool StartService(const std::string& serviceName, TServiceStatus& status) override;
    TStopRequestResult StopService(const std::string& serviceName, TServiceStatus& status) override;
    void Install(const TServiceConfig& config) override;
    void Uninstall(const std::string& serviceName) override;

    // The unit file text for a registration (validated first).
    static std::string UnitFileText(const TServiceConfig& config);
    // One argument quoted for ExecStart= (specifiers and variables escaped).
    static std::string QuoteExecArgument(const std::string& arg);
    // Maps systemd's ActiveState to a service state.
    static uint32_t StateOfActiveState(const std::string& activeState);

private:
    // The unit's real name ("Name.service") matched ignoring case, or "" when unknown.
    std::string ResolveUnit(const std::string& serviceName);
    TCommandResult Systemctl(std::vector<std::string> args, bool mustSucceed);
    bool QueryUnit(const std::string& unit, TServiceStatus& status);

    TSystemdServiceOptions FOptions;
    std::shared_ptr<IServiceCommandRunner> FRunner;
};

} // namespace hv
