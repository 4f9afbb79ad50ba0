// Compile messages (type word, row, column, text naming the identifier) and the position of
// run-time errors.
#include "ScriptCaseNames.h"
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <set>

using namespace hv::script;
using namespace hv::script::test;

namespace {

// A message as a case name: its text, then where ("Unknown identifier 'x' at 2:3").
std::string MessageCaseText(const std::string& message) {
    const size_t open = message.find('('), close = message.find("): ");
    if (open == std::string::npos || close == std::string::npos)
        return message;
    return message.substr(close + 3) + " at " + message.substr(open + 1, close - open - 1);
}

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
    // case labels: each value in one label only, ranges low to high (Delphi refuses both)
    {"var i: Integer;\nbegin\n  case i of\n    1: ;\n    2, 1: ;\n  end;\nend.",
     "[Error] (5:8): Duplicate case label"},
    {"var i: Integer;\nbegin\n  case i of\n    1..5: ;\n    6, 3: ;\n  end;\nend.",
     "[Error] (5:8): Duplicate case label"},
    {"var i: Integer;\nbegin\n  case i of\n    7: ;\n    0..9: ;\n  end;\nend.",
     "[Error] (5:5): Duplicate case label"},
    {"var i: Integer;\nbegin\n  case i of\n    5..1: ;\n  end;\nend.",
     "[Error] (4:8): Low bound exceeds high bound"},
    {"var c: Char;\nbegin\n  case c of\n    'a'..'c': ;\n    'b': ;\n  end;\nend.",
     "[Error] (5:5): Duplicate case label"},
    {"var s: string;\nbegin\n  case s of\n    'a': ;\n    'b', 'a': ;\n  end;\nend.",
     "[Error] (5:10): Duplicate case label"},
};
INSTANTIATE_TEST_SUITE_P(Table, ScriptCompileMessages, ::testing::ValuesIn(GMessages),
                         [](const ::testing::TestParamInfo<TMsgCase>& info) {
                             return CaseName(GMessages, info.index,
                                             [](const TMsgCase& c) { return MessageCaseText(c.Expected); });
                         });

// After an error the compiler reads on from the end of the statement or declaration and reports
// what else is wrong; names whose declaration failed report nothing more.
struct TRecoveryCase {
    const char* Source;
    std::vector<std::string> Expected; // every message, as AsString() gives it
};

class ScriptCompileRecovery : public ::testing::TestWithParam<TRecoveryCase> {};

TEST_P(ScriptCompileRecovery, ReportsEveryErrorOnce) {
    auto r = RunScript(GetParam().Source);
    EXPECT_FALSE(r.Compiled);
    std::vector<std::string> got;
    for (auto& m : r.Messages) {
        got.push_back(m.AsString());
        EXPECT_EQ(m.ErrorType, "Error");
    }
    EXPECT_EQ(got, GetParam().Expected) << GetParam().Source;
}

const TRecoveryCase GRecovery[] = {
    // statements: each bad one is dropped, the next ones are read
    {"var i: Integer;\nbegin\n  i := x;\n  i := 1;\n  i := y;\nend.",
     {"[Error] (3:8): Unknown identifier 'x'", "[Error] (5:8): Unknown identifier 'y'"}},
    // a failed declaration: its uses stay silent
    {"var a: TNoSuchType;\n    b: Integer;\nbegin\n  a := 1;\n  a.Foo;\n  b := z;\nend.",
     {"[Error] (1:8): Unknown identifier 'TNoSuchType'", "[Error] (6:8): Unknown identifier 'z'"}},
    // a failed routine heading: the body is skipped (nested routines too), its calls stay silent
    {"procedure P(x: TBad; y: Integer);\nvar k: Integer;\n  procedure Inner;\n  begin\n    k := 1;\n  end;\n"
     "begin\n  k := q1;\nend;\nfunction F: Integer;\nbegin\n  Result := w;\nend;\n"
     "begin\n  P(1, 2);\n  F;\n  P := 3;\nend.",
     {"[Error] (1:16): Unknown identifier 'TBad'", "[Error] (12:13): Unknown identifier 'w'"}},
    // a missing ";" is reported and reading goes on with the next statement
    {"var i: Integer;\nbegin\n  i := 1\n  i := 2;\n  Out([i])\n  i := nope;\nend.",
     {"[Error] (4:3): ';' expected but 'i' found", "[Error] (6:3): ';' expected but 'i' found",
      "[Error] (6:8): Unknown identifier 'nope'"}},
    // a record type with a bad field: the type and its variables are silent, other records are not
    {"type\n  TRec = record\n    A: TMissing;\n    B: Integer;\n  end;\n  TOk = record C: Integer; end;\n"
     "var r: TRec; o: TOk;\nbegin\n  o.C := 1;\n  o.D := 2;\n  r.B := 3;\nend.",
     {"[Error] (3:8): Unknown identifier 'TMissing'", "[Error] (10:5): Unknown identifier 'D'"}},
    // structured statements: an error in the head drops the whole statement, one in a nested
    // block only that statement
    {"var i: Integer;\nbegin\n  if i = 'a' then\n  begin\n    i := 1;\n  end\n  else\n    i := 2;\n"
     "  while u do i := 3;\n  case i of\n    1: i := v1;\n    'x': i := 2;\n  end;\n  i := after;\nend.",
     {"[Error] (3:8): Incompatible types: 'Integer' and 'Char' for operator '='",
      "[Error] (9:9): Unknown identifier 'u'", "[Error] (11:13): Unknown identifier 'v1'",
      "[Error] (14:8): Unknown identifier 'after'"}},
    {"const\n  A = 1 + ;\n  B = 2;\n  C = B * Q;\nvar i: Integer;\nbegin\n  i := A + B + C;\n  i := D;\nend.",
     {"[Error] (2:11): Expression expected but ';' found", "[Error] (4:11): Unknown identifier 'Q'",
      "[Error] (8:8): Unknown identifier 'D'"}},
    {"var i: Integer;\nbegin\n  try\n    i := bad1;\n  except\n    on E: ENoSuch do i := bad2;\n  end;\n"
     "  repeat\n    i := bad3\n  until i = 'x';\n  i := 4;\nend.",
     {"[Error] (4:10): Unknown identifier 'bad1'", "[Error] (6:11): Unknown identifier 'ENoSuch'",
      "[Error] (9:10): Unknown identifier 'bad3'",
      "[Error] (10:11): Incompatible types: 'Integer' and 'Char' for operator '='"}},
    // an unbalanced parenthesis does not swallow the statements after it
    {"var i: Integer;\nbegin\n  i := (1 + (2 * );\n  i := ) ;\n  i := 3 +;\nend.",
     {"[Error] (3:18): Expression expected but ')' found", "[Error] (4:8): Expression expected but ')' found",
      "[Error] (5:11): Expression expected but ';' found"}},
    {"procedure P; forward;\nprocedure Q(a: Integer; a: string);\nbegin\n  a := 1;\nend;\nvar s: string;\n"
     "begin\n  s := 1;\n  Q(1, 'x');\nend.",
     {"[Error] (2:11): Duplicate identifier 'a'",
      "[Error] (1:11): Unsatisfied forward or external declaration: 'P'",
      "[Error] (8:5): Incompatible types: 'string' and 'Integer'"}},
    // a block that lost its "end" ends where the next routine starts; an unknown name is reported
    // once, not at every use
    {"var total: Integer;\nprocedure A;\nbegin\n  total := 1;\n  if total > 0 then\n  begin\n    total := "
     "2;\nend;\n"
     "procedure B;\nbegin\n  total := missing + missing;\n  missing := 3;\nend;\nbegin\n  A; B;\nend.",
     {"[Error] (9:1): 'end' expected but 'procedure' found",
      "[Error] (11:12): Unknown identifier 'missing'"}},
    // the program's own frame does not recover
    {"begin\n  Out([1]);\nend", {"[Error] (3:4): '.' expected but end of file found"}},
};
INSTANTIATE_TEST_SUITE_P(Table, ScriptCompileRecovery, ::testing::ValuesIn(GRecovery),
                         [](const ::testing::TestParamInfo<TRecoveryCase>& info) {
                             return CaseName(GRecovery, info.index, [](const TRecoveryCase& c) {
                                 return MessageCaseText(c.Expected.front());
                             });
                         });

// One fault gives one message, and a script full of faults stops at 20.
TEST(ScriptCompileRecoveryExtra, BoundedCount) {
    std::string body;
    for (int i = 1; i <= 30; ++i)
        body += "  v" + std::to_string(i) + " := 1;\n";
    auto r = RunScript("begin\n" + body + "end.");
    ASSERT_EQ(r.Messages.size(), 20u);
    EXPECT_EQ(r.Messages.front().AsString(), "[Error] (2:3): Unknown identifier 'v1'");
    EXPECT_EQ(r.Messages.back().AsString(), "[Error] (21:3): Unknown identifier 'v20'");
    // garbage that trips every rule at one place still reports once per position
    r = RunScript("begin\n  ) ) ) ; ( ( ( ; end end end.");
    EXPECT_FALSE(r.Compiled);
    std::set<std::pair<int, int>> at;
    for (auto& m : r.Messages)
        EXPECT_TRUE(at.insert({m.Row, m.Col}).second) << m.AsString();
    EXPECT_LE(r.Messages.size(), 20u);
}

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
    // the object of a method call in a local variable, and as what an expression gives
    {"procedure P;\nvar e: Exception;\nbegin\n  e := nil;\n  Out([e.Message]);\nend;\nbegin\n  P;\nend.",
     "Access violation: the object is nil", "EAccessViolation", 5, 3},
    {"procedure P;\nvar e: Exception;\nbegin\n  e := Exception.Create('x');\n  e.Free;\n  e.Message := 'y';\nend;\n"
     "begin\n  P;\nend.",
     "Access violation: the object of class Exception was freed", "EAccessViolation", 6, 3},
    {"function Made: Exception;\nbegin\n  Result := Exception.Create('x');\n  Result.Free;\nend;\n"
     "begin\n  Out([Made.Message]);\nend.",
     "Access violation: the object of class Exception was freed", "EAccessViolation", 7, 3},
    {"begin\n  try\n    raise Exception.Create('again');\n  except\n    raise;\n  end;\nend.", "again",
     "Exception", 3, 5},
};
INSTANTIATE_TEST_SUITE_P(Table, ScriptRunErrors, ::testing::ValuesIn(GRunErrors),
                         [](const ::testing::TestParamInfo<TRunErrCase>& info) {
                             return CaseName(GRunErrors, info.index, [](const TRunErrCase& c) {
                                 return std::string(c.ClassName) + " at " + std::to_string(c.Row) + ":" +
                                        std::to_string(c.Col);
                             });
                         });

} // namespace
