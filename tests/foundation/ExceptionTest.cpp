#include "foundation/Exception.h"

#include <gtest/gtest.h>

namespace hv {
namespace {
HV_DECLARE_EXCEPTION(ETestFailure, Exception);

TEST(Exception, KeepsClassNameThroughBaseReference) {
    try {
        throw ETestFailure("bad value 42");
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "ETestFailure");
        EXPECT_EQ(e.Message(), "bad value 42");
    }
}

TEST(Exception, AssertionCarriesFileAndLineEvenInReleaseBuilds) {
    try {
        HV_ASSERT(1 + 1 == 3, "arithmetic broke");
        FAIL() << "assertion did not fire";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("arithmetic broke"), std::string::npos);
        EXPECT_NE(e.Message().find("ExceptionTest.cpp"), std::string::npos);
        EXPECT_NE(e.Message().find("line"), std::string::npos);
    }
}

// The file an assertion names is the file in the source tree, whichever path the compiler was given
// (an absolute one on the build machine, one relative to a build folder): the build machine's
// folders never show in a message.
TEST(Exception, AssertionNamesTheFileInTheSourceTreeNotTheBuildMachinesPath) {
    const struct {
        const char* Given;
        const char* Shown;
    } cases[] = {
        {"/home/builder/work/hv/src/client/ClientChannel.cpp", "src/client/ClientChannel.cpp"},
        {"../src/client/ClientChannel.cpp", "src/client/ClientChannel.cpp"},
        {"../../hv/tests/foundation/ExceptionTest.cpp", "tests/foundation/ExceptionTest.cpp"},
        {"src/foundation/io/Stream.cpp", "src/foundation/io/Stream.cpp"},
        {"/opt/src/checkout/apps/hvediclient/main.cpp", "apps/hvediclient/main.cpp"},
        {"/tmp/elsewhere/Generated.cpp", "Generated.cpp"},
    };
    for (const auto& c : cases) {
        try {
            RaiseAssertion("broke", c.Given, 7);
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), std::string("broke (") + c.Shown + ", line 7)") << c.Given;
        }
    }
    try {
        HV_ASSERT(false, "here");
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message().rfind("here (tests/foundation/ExceptionTest.cpp, line ", 0), 0u) << e.Message();
    }
}
} // namespace
} // namespace hv
