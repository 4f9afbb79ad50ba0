#pragma once
// Switches on a program's command line: a parameter introduced by "-", "/" or "\" followed by the
// switch name in any letter case ("/INSTALL", "-install", "\Install"). "--install" counts too.
#include <optional>
#include <ostream>
#include <span>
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

// A switch a program takes; with TakesValue the parameter after it is its value.
struct TSwitchDef {
    std::string_view Name;
    bool TakesValue = false;
};

// The switches of the client and the updater: install, uninstall, silent, standalone, and
// servicename with its value.
std::span<const TSwitchDef> ServiceProgramSwitches();

// "--help", "-h", "/HELP", "\h" and the like: a request for what the program is for.
bool IsHelpSwitch(std::string_view param);

// What a program does with its command line before anything else. A request for help prints
// `help` to `out` and answers 0. A parameter that is none of `known` (nor the value of one that
// takes a value) is refused: its name, then `help`, go to `err`, and the answer is 2. Otherwise
// nothing: the program goes on.
std::optional<int> AnswerHelpOrRefuse(const TCommandLineSwitches& switches, std::span<const TSwitchDef> known,
                                      std::string_view program, std::string_view help, std::ostream& out,
                                      std::ostream& err);

} // namespace hv
