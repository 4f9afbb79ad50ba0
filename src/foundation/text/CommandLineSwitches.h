#pragma once
// Switches on a program's command line: a parameter introduced by "-", "/" or "\" followed by the
// switch name in any letter case ("/INSTALL", "-install", "\Install"). "--install" counts too.
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class TCommandLineSwitches {
public:
    // argv[0] (the program) is not a parameter.
    TCommandLineSwitches(int argc, const char* const* argv);
    explicit TCommandLineSwitches(std::vector<std::string> params);

    const std::vector<std::string>& Params() const { return FParams; }
    // Index (0-based, among the parameters) of the first parameter that is the switch, or -1.
    int SwitchPos(std::string_view name) const;
    bool HasSwitch(std::string_view name) const { return SwitchPos(name) >= 0; }
    // The parameter after the switch; empty when the switch is missing or last.
    std::string SwitchValue(std::string_view name) const;

    // True when the parameter is the switch `name`.
    static bool IsSwitch(std::string_view param, std::string_view name);

private:
    std::vector<std::string> FParams;
};

// The switches the client and the updater understand.
struct TServiceSwitches {
    static constexpr const char* INSTALL = "INSTALL";
    static constexpr const char* UNINSTALL = "UNINSTALL";
    static constexpr const char* SILENT = "SILENT";
    static constexpr const char* STANDALONE = "STANDALONE";
    static constexpr const char* SERVICENAME = "SERVICENAME";

    bool Install = false;
    bool Uninstall = false;
    bool Silent = false;     // no message on success
    bool Standalone = false; // run in the terminal, not as a service
    std::string ServiceName; // value of SERVICENAME, when given

    static TServiceSwitches Parse(const TCommandLineSwitches& switches);
};

} // namespace hv
