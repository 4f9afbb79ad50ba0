#include "foundation/text/CommandLineSwitches.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

struct TSwitchCase {
    std::vector<std::string> Params;
    bool Install, Uninstall, Silent, Standalone;
    std::string ServiceName;
};

TEST(CommandLineSwitches, ServiceSwitchesInEveryFormAndCase) {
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
    const char* argv[] = {"/install", "-x", "value", "-X", "other"};
    TCommandLineSwitches switches(5, argv);
    EXPECT_FALSE(switches.HasSwitch("install"));
    EXPECT_EQ(switches.SwitchPos("x"), 0);
    EXPECT_EQ(switches.SwitchValue("X"), "value") << "the first match counts";
    EXPECT_EQ(switches.SwitchValue("other"), "");
}

} // namespace
} // namespace hv
