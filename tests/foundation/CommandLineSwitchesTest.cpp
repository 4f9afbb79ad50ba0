/*
 * Tests command-line switch handling. TCommandLineSwitches is built from a list of parameters or
 * from argc/argv, and TServiceSwitches::Parse reads the service switches from it.
 * AnswerHelpOrRefuse decides whether a program shows help, refuses its command line, or runs. A
 * switch may start with "/", "-", "\" or "--", is matched without regard to case, and must match
 * the whole word.
 */
#include "foundation/text/CommandLineSwitches.h"

#include <gtest/gtest.h>

#include <sstream>

namespace hv {
namespace {

// One row: the parameters and the expected service flags and name.
struct TSwitchCase {
    std::vector<std::string> Params;
    bool Install, Uninstall, Silent, Standalone;
    std::string ServiceName;
};

TEST(CommandLineSwitches, ServiceSwitchesInEveryFormAndCase) {
    // /SERVICENAME takes the next parameter as its value. Given alone, it leaves the name empty.
    const std::vector<TSwitchCase> cases = {
        {{"/INSTALL"}, true, false, false, false, ""},
        {{"-install"}, true, false, false, false, ""},
        {{"\\Install"}, true, false, false, false, ""},
        {{"--install"}, true, false, false, false, ""},
        {{"/UnInstall", "/SILENT"}, false, true, true, false, ""},
        {{"-silent", "\\uninstall"}, false, true, true, false, ""},
        {{"/standalone"}, false, false, false, true, ""},
        {{"/INSTALL", "/SILENT", "/SERVICENAME", "B"}, true, false, true, false, "B"},
        {{"/servicename"}, false, false, false, false, ""},
        // Not switches: no introducer, another introducer, a longer or shorter word, an introducer alone.
        {{"install", "+install", "/installer", "/instal", "/", "-", "--", ""},
         false,
         false,
         false,
         false,
         ""},
        {{}, false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        // Labels failures with the first parameter.
        std::string where = c.Params.empty() ? "(none)" : c.Params[0];
        auto s = TServiceSwitches::Parse(TCommandLineSwitches(c.Params));
        EXPECT_EQ(s.Install, c.Install) << where;
        EXPECT_EQ(s.Uninstall, c.Uninstall) << where;
        EXPECT_EQ(s.Silent, c.Silent) << where;
        EXPECT_EQ(s.Standalone, c.Standalone) << where;
        EXPECT_EQ(s.ServiceName, c.ServiceName) << where;
    }
}

TEST(CommandLineSwitches, ProgramNameIsNoParameter) {
    // The argc/argv constructor skips argv[0] as the program name, so "/install" is not seen.
    // SwitchPos counts the remaining parameters from 0. "X" matches "-x" first, giving the
    // following "value". "other" has no introducer, so it is no switch and has no value.
    const char* argv[] = {"/install", "-x", "value", "-X", "other"};
    TCommandLineSwitches switches(5, argv);
    EXPECT_FALSE(switches.HasSwitch("install"));
    EXPECT_EQ(switches.SwitchPos("x"), 0);
    EXPECT_EQ(switches.SwitchValue("X"), "value") << "the first match counts";
    EXPECT_EQ(switches.SwitchValue("other"), "");
}

// The command line of the client and the updater before they do anything: help, refusal, or on.
TEST(CommandLineSwitches, ServiceProgramsAnswerHelpRefuseTheUnknownAndRunTheirOwnSwitches) {
    // Runs means no exit code and no output. Help means code 0, with the help text on out. Refused
    // means code 2, with the quoted parameter, a blank line and the help text on err.
    enum TVerdict { Runs, Help, Refused };
    struct TCase {
        std::vector<std::string> Params;
        TVerdict Verdict;
    };
    // The parameter after /servicename is taken as its value, even if it looks like a switch. Help
    // wins over an unknown switch in any position, as in "--bogus -H". An extra plain parameter is
    // refused.
    const std::vector<TCase> cases = {
        {{}, Runs},
        {{"/INSTALL"}, Runs},
        {{"-install", "-silent"}, Runs},
        {{"\\UnInstall", "/SILENT"}, Runs},
        {{"--standalone"}, Runs},
        {{"/INSTALL", "/SILENT", "/SERVICENAME", "B"}, Runs},
        {{"/servicename", "-notaswitch"}, Runs}, // the value, whatever it looks like
        {{"--help"}, Help},
        {{"-h"}, Help},
        {{"/HELP"}, Help},
        {{"\\h"}, Help},
        {{"/install", "--help"}, Help},
        {{"--bogus", "-H"}, Help},
        {{"--no-such-switch"}, Refused},
        {{"/installer"}, Refused},
        {{"/install", "extra"}, Refused},
        {{"-"}, Refused},
        {{""}, Refused},
    };
    for (const TCase& c : cases) {
        std::string where;
        for (const auto& p : c.Params)
            where += "[" + p + "]";
        std::ostringstream out, err;
        // ServiceProgramSwitches gives the known switch set. "prog" is the program name shown in
        // messages.
        const auto code = AnswerHelpOrRefuse(TCommandLineSwitches(c.Params), ServiceProgramSwitches(), "prog",
                                             "HELP TEXT\n", out, err);
        switch (c.Verdict) {
        case Runs:
            EXPECT_FALSE(code.has_value()) << where;
            EXPECT_EQ(out.str() + err.str(), "") << where;
            break;
        case Help:
            EXPECT_EQ(code, 0) << where;
            EXPECT_EQ(out.str(), "HELP TEXT\n") << where;
            EXPECT_EQ(err.str(), "") << where;
            break;
        case Refused:
            EXPECT_EQ(code, 2) << where;
            EXPECT_EQ(out.str(), "") << where;
            // In each refused case here, the offending parameter is the last one, so the check
            // quotes c.Params.back().
            EXPECT_NE(err.str().find("\"" + c.Params.back() + "\"\n\nHELP TEXT\n"), std::string::npos)
                << where << err.str();
            break;
        }
    }
}

} // namespace
} // namespace hv
