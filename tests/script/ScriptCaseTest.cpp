// Whole programs per feature (tests/script/cases/*.pas). Each file starts with the output it must
// print, in a "(* expect ... *)" block; the expected texts are what Free Pascal prints for the same
// program (Delphi mode, string case in objfpc mode), except where noted in the file.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace hv::script::test;

namespace {

std::string ReadCase(const std::string& name) {
    std::ifstream in(std::string(HV_SOURCE_DIR) + "/tests/script/cases/" + name + ".pas", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ScriptCases : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptCases, PrintWhatTheExpectBlockSays) {
    std::string src = ReadCase(GetParam());
    ASSERT_FALSE(src.empty());
    const std::string head = "(* expect\n";
    ASSERT_EQ(src.compare(0, head.size(), head), 0);
    std::string expected = src.substr(head.size(), src.find("*)") - head.size());
    auto r = RunScript(src);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    ASSERT_TRUE(r.Ran) << r.Error.Message << " at " << r.Error.Row << ":" << r.Error.Col;
    EXPECT_EQ(r.Output, expected);
}

INSTANTIATE_TEST_SUITE_P(Features, ScriptCases,
                         ::testing::Values("statements", "routines", "aggregates", "exceptions", "updates",
                                           "copies"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
