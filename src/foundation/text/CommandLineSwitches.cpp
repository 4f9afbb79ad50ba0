/*
 * Recognizes switches by their prefix and a case-insensitive ASCII name, and checks a whole
 * command line against the switches a program declares. TCommandLineSwitches keeps the parameters
 * without argv[0]. SwitchPos and SwitchValue search them in order through IsSwitch, which
 * TServiceSwitches::Parse and AnswerHelpOrRefuse also use.
 */
#include "foundation/text/CommandLineSwitches.h"

namespace hv {

namespace {
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

TCommandLineSwitches::TCommandLineSwitches(int argc, const char* const* argv) {
    // A null argv gives no parameters, and a null entry becomes an empty string, so later searches
    // never meet a null pointer.
    for (int i = 1; i < argc && argv; ++i)
        FParams.emplace_back(argv[i] ? argv[i] : "");
}

TCommandLineSwitches::TCommandLineSwitches(std::vector<std::string> params) : FParams(std::move(params)) {}

bool TCommandLineSwitches::IsSwitch(std::string_view param, std::string_view name) {
    // A lone "-" or "/" has no name and never counts as a switch.
    if (param.size() < 2 || name.empty())
        return false;
    if (param[0] != '-' && param[0] != '/' && param[0] != '\\')
        return false;
    // Only one prefix is stripped, except "--": "-install" and "--install" match INSTALL, while
    // "---install" does not.
    param.remove_prefix(param.starts_with("--") ? 2 : 1);
    if (param.size() != name.size())
        return false;
    for (size_t i = 0; i < param.size(); ++i)
        if (UpperAscii(param[i]) != UpperAscii(name[i]))
            return false;
    return true;
}

int TCommandLineSwitches::SwitchPos(std::string_view name) const {
    for (size_t i = 0; i < FParams.size(); ++i)
        if (IsSwitch(FParams[i], name))
            return static_cast<int>(i);
    return -1;
}

std::string TCommandLineSwitches::SwitchValue(std::string_view name) const {
    int pos = SwitchPos(name);
    // A switch in last place has no value, so SERVICENAME given without one leaves ServiceName
    // empty.
    if (pos < 0 || static_cast<size_t>(pos) + 1 >= FParams.size())
        return {};
    return FParams[static_cast<size_t>(pos) + 1];
}

TServiceSwitches TServiceSwitches::Parse(const TCommandLineSwitches& switches) {
    TServiceSwitches s;
    s.Install = switches.HasSwitch(INSTALL);
    s.Uninstall = switches.HasSwitch(UNINSTALL);
    s.Silent = switches.HasSwitch(SILENT);
    s.Standalone = switches.HasSwitch(STANDALONE);
    s.ServiceName = switches.SwitchValue(SERVICENAME);
    return s;
}

std::span<const TSwitchDef> ServiceProgramSwitches() {
    static constexpr TSwitchDef switches[] = {
        {TServiceSwitches::INSTALL},    {TServiceSwitches::UNINSTALL},         {TServiceSwitches::SILENT},
        {TServiceSwitches::STANDALONE}, {TServiceSwitches::SERVICENAME, true},
    };
    return switches;
}

bool IsHelpSwitch(std::string_view param) {
    return TCommandLineSwitches::IsSwitch(param, "HELP") || TCommandLineSwitches::IsSwitch(param, "H");
}

std::optional<int> AnswerHelpOrRefuse(const TCommandLineSwitches& switches, std::span<const TSwitchDef> known,
                                      std::string_view program, std::string_view help, std::ostream& out,
                                      std::ostream& err) {
    const std::vector<std::string>& params = switches.Params();
    // Help is looked for first, over every parameter, so "-h" wins even after an unknown switch or
    // in the place of a value.
    for (const std::string& param : params)
        if (IsHelpSwitch(param)) {
            out << help << std::flush;
            return 0;
        }
    for (size_t i = 0; i < params.size(); ++i) {
        const TSwitchDef* def = nullptr;
        // The last matching definition wins; names that differ only in letter case would shadow
        // each other.
        for (const TSwitchDef& candidate : known)
            if (TCommandLineSwitches::IsSwitch(params[i], candidate.Name))
                def = &candidate;
        if (def == nullptr) {
            const bool looksLikeSwitch =
                !params[i].empty() && std::string_view("-/\\").find(params[i][0]) != std::string_view::npos;
            err << program << (looksLikeSwitch ? ": unknown switch \"" : ": unexpected parameter \"")
                << params[i] << "\"\n\n"
                << help << std::flush;
            return 2;
        }
        if (def->TakesValue)
            ++i; // its value, whatever it looks like
    }
    return std::nullopt;
}

} // namespace hv
