// Parameters: every mode (value, const, var, out) crossed with every kind of type (ordinals, reals,
// strings, sets, enumerations, records, static and dynamic arrays, records holding arrays and
// strings, objects), every kind of argument (global, local, field, array elements, a var parameter
// passed on, a function result) and every use (read, write a part, write the whole, "with", from a
// nested routine). The programs and their expected output, taken from Free Pascal in Delphi mode,
// are made by tests/script/params/generate.py.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hv::script::test;

namespace {

const std::filesystem::path ParamsDir = std::filesystem::path(HV_SOURCE_DIR) / "tests/script/params";

std::vector<std::string> ParamPrograms() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(ParamsDir))
        if (e.path().extension() == ".pas")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class ScriptParamTable : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptParamTable, PrintsWhatFreePascalPrints) {
    std::ifstream in(ParamsDir / (GetParam() + ".pas"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string src = ss.str();
    const std::string head = "(* expect\n";
    ASSERT_EQ(src.compare(0, head.size(), head), 0);
    std::string expected = src.substr(head.size(), src.find("*)") - head.size());
    ASSERT_FALSE(expected.empty()) << "run generate.py --fpc";
    auto r = RunScript(src);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_TRUE(r.Ran) << r.Error.Message << " at " << r.Error.Row << ":" << r.Error.Col;
    // the first line that differs, with the case (the line after the routine's own output) named
    auto want = Lines(expected), got = Lines(r.Output);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        std::string w = i < want.size() ? want[i] : "<end>", g = i < got.size() ? got[i] : "<end>";
        if (w != g) {
            std::string label;
            for (size_t j = i; j < want.size() && label.empty(); ++j)
                if (want[j].rfind("  ", 0) != 0)
                    label = want[j];
            FAIL() << "line " << i + 1 << " (case: " << label << ")\n  expected: " << w
                   << "\n  got:      " << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptParamTable, ::testing::ValuesIn(ParamPrograms()),
                         [](const auto& info) { return info.param; });

} // namespace
