// Compile messages (type word, row, column, text naming the identifier) and the position of
// run-time errors.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

using namespace hv::script;
using namespace hv::script::test;

namespace {

struct TMsgCase {
    const char* Source;
    const char* Expected; // first message, as AsString() gives it
};

class ScriptCompileMessages : public ::testing::TestWithParam<TMsgCase> {};

TEST_P(ScriptCompileMessages, FirstErrorNamesWhatAndWhere) {
    auto r = RunScript(GetParam().Source);
    EXPECT_FALSE(r.Compiled);
    ASSERT_FALSE(r.Messages.empty());
    EXPECT_EQ(r.Messages[0].AsString(), GetParam().Expected) << GetParam().Source;
    EXPECT_EQ(r.Messages[0].ErrorType, "Error");
    EXPECT_EQ(r.Messages[0].ModuleName, "");
}

const TMsgCase GMessages[] = {
    {"begin\n  x := ftHL7ORM;\nend.", "[Error] (2:3): Unknown identifier 'x'"},
    {"var x: string;\nbegin\n  x := ftHL7ORM;\nend.", "[Error] (3:8): Unknown identifier 'ftHL7ORM'"},
    {"uses SysUtils;\nbegin end.", "[Error] (1:1): 'uses' is not supported"},
    {"begin\n  Out([1])\n  Out([2]);\nend.", "[Error] (3:3): ';' expected but 'Out' found"},
    {"var i: Integer;\nbegin\n  i := 'abc';\nend.",
     "[Error] (3:5): Incompatible types: 'Integer' and 'string'"},
    {"var i: Integer;\nbegin\n  if i then ;\nend.",
     "[Error] (3:6): Incompatible types: Boolean expected but Integer found"},
    {"begin\n  Break;\nend.", "[Error] (2:3): BREAK or CONTINUE outside of loop"},
    {"procedure P(a: Integer);\nbegin end;\nbegin\n  P;\nend.",
     "[Error] (4:3): Not enough actual parameters for 'P'"},
    {"procedure P;\nbegin end;\nbegin\n  P(1);\nend.", "[Error] (4:5): Too many actual parameters for 'P'"},
    {"procedure P(var a: Integer);\nbegin end;\nbegin\n  P(1);\nend.",
     "[Error] (4:5): Variable required for parameter 'a'"},
    {"var s: string;\nbegin\n  s := 'abc;\nend.", "[Error] (3:13): Unterminated string"},
    {"begin\n  { never closed\nend.", "[Error] (2:3): Unterminated comment"},
    {"var a, a: Integer;\nbegin end.", "[Error] (1:8): Duplicate identifier 'a'"},
    {"function F: Integer; forward;\nbegin end.",
     "[Error] (1:10): Unsatisfied forward or external declaration: 'F'"},
    {"begin\n  raise;\nend.", "[Error] (2:3): Re-raising an exception only allowed in exception handlers"},
    {"type T = class end;\nbegin end.", "[Error] (1:10): Class declarations are not supported in scripts"},
    {"var i: Integer;\nbegin\n  i := 1 +;\nend.", "[Error] (3:11): Expression expected but ';' found"},
    {"begin\n  Out([1]);\nend", "[Error] (3:4): '.' expected but end of file found"},
    {"var x: TNoSuchType;\nbegin end.", "[Error] (1:8): Unknown identifier 'TNoSuchType'"},
    {"var i: Integer;\nbegin\n  i := 99999999999999999999;\nend.",
     "[Error] (3:8): Integer constant too large"},
    {"begin\n  Out([1 ? 2]);\nend.", "[Error] (2:10): Invalid character '?'"},
};
INSTANTIATE_TEST_SUITE_P(Table, ScriptCompileMessages, ::testing::ValuesIn(GMessages));

// Deeply nested input is refused with a message, not a crash.
TEST(ScriptCompileMessagesExtra, DeepNestingIsRefused) {
    std::string e(5000, '(');
    auto r = RunScript("var i: Integer;\nbegin\n  i := " + e + "1;\nend.");
    EXPECT_FALSE(r.Compiled);
    ASSERT_FALSE(r.Messages.empty());
    EXPECT_EQ(r.Messages[0].Text, "Nesting too deep");
}

struct TRunErrCase {
    const char* Source;
    const char* Message;
    const char* ClassName;
    int Row, Col;
};

class ScriptRunErrors : public ::testing::TestWithParam<TRunErrCase> {};

TEST_P(ScriptRunErrors, EndTheRunWithMessageAndPosition) {
    auto r = RunScript(GetParam().Source);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_FALSE(r.Ran);
    EXPECT_EQ(r.Error.Message, GetParam().Message);
    EXPECT_EQ(r.Error.ClassName, GetParam().ClassName);
    EXPECT_EQ(r.Error.Row, GetParam().Row);
    EXPECT_EQ(r.Error.Col, GetParam().Col);
}

const TRunErrCase GRunErrors[] = {
    {"var i, z: Integer;\nbegin\n  z := 0;\n  i := 1;\n  Out([i]);\n  i := i div z;\nend.",
     "Division by zero", "EDivByZero", 6, 3},
    {"var a: array[1..3] of Integer; i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend.", "Range check error",
     "ERangeError", 4, 3},
    {"var s: string;\nbegin\n  s := 'ab';\n  if s[3] = 'x' then ;\nend.", "Range check error", "ERangeError",
     4, 3},
    {"var d: array of Integer;\nbegin\n  SetLength(d, 2);\n    d[-1] := 0;\nend.", "Range check error",
     "ERangeError", 4, 5},
    {"procedure P;\nbegin\n  raise Exception.Create('from P');\nend;\nbegin\n  P;\nend.", "from P",
     "Exception", 3, 3},
    {"var r: Double;\nbegin\n  r := 0;\n  r := 1 / r;\nend.", "Floating point division by zero",
     "EZeroDivide", 4, 3},
    {"begin\n  StrToInt('12a');\nend.", "'12a' is not a valid integer value", "EConvertError", 2, 3},
    {"var e: Exception;\nbegin\n  e := Exception.Create('x');\n  e.Free;\n  Out([e.Message]);\nend.",
     "Access violation: the object of class Exception was freed", "EAccessViolation", 5, 3},
    {"var e: Exception;\nbegin\n  Out([e.Message]);\nend.", "Access violation: the object is nil",
     "EAccessViolation", 3, 3},
    {"begin\n  try\n    raise Exception.Create('again');\n  except\n    raise;\n  end;\nend.", "again",
     "Exception", 3, 5},
};
INSTANTIATE_TEST_SUITE_P(Table, ScriptRunErrors, ::testing::ValuesIn(GRunErrors));

} // namespace
