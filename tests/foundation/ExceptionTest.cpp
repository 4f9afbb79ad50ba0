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
} // namespace
} // namespace hv
