/*
 * Turns the install or uninstall switch into one call on the given back end and yields the exit
 * code to end with. The outcome always goes to CodeSite, as an error or a plain message. A failure
 * also always goes to `err`, while success is printed only without SILENT.
 */
#include "foundation/system/ServiceInstall.h"

#include "foundation/logging/CodeSite.h"

namespace hv {

std::optional<int> RunServiceInstallSwitches(const TServiceSwitches& switches, const TServiceConfig& config,
                                             IServiceManager& manager, std::ostream& out, std::ostream& err) {
    if (!switches.Install && !switches.Uninstall)
        return std::nullopt;
    const char* action = switches.Install ? "installed" : "uninstalled";
    // Only std::exception and its subclasses become exit code 1 here; anything else thrown by the
    // back end leaves this function.
    try {
        if (switches.Install)
            manager.Install(config);
        else
            manager.Uninstall(config.Name);
    } catch (const std::exception& e) {
        std::string text = std::string("Service could not be ") + action + ": " + config.Name + " (" +
                           manager.Name() + "): " + e.what();
        CodeSite().SendError(text);
        err << text << std::endl;
        return 1;
    }
    std::string text = std::string("Service ") + action + ": " + config.Name + " (" + manager.Name() + ")";
    CodeSite().Send(text);
    if (!switches.Silent)
        out << text << std::endl;
    return 0;
}

} // namespace hv
