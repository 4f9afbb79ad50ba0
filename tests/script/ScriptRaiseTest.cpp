// Exceptions raised and handled: raised by a statement, by an expression (a function call, a range
// error, a host routine), crossing routine calls made as statements and inside expressions, through
// nested try/finally and try/except, handled inside a finally part while another is in flight,
// raised again, and with Break, Continue and Exit on the way. An exception travels as the flow of
// the statements it leaves or as a C++ exception out of an expression: every case mixes the two.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

using namespace hv::script::test;

namespace {

// One row of the raise table. The instantiation below turns Name into the gtest case name, so it
// must be unique within GCases and made only of letters, digits and underscores.
struct TRaiseCase {
    const char* Name;
    const char* Source;
    // This is the whole text the script prints. Each Out call adds one line ending in a newline,
    // and the test compares the text exactly, so a line too many or too few fails.
    const char* Expected;
};

// Worked example, call_statements_in_a_loop: i runs from 1 to 30. The ten multiples of 3 raise
// EConvertError, which the first handler catches for 100 each, giving 1000. The ten values with
// remainder 1 raise Exception for 1 each, giving 10. So n is 1010, and the finally part runs on
// all 30 passes, so f is 30. In function_calls_in_expressions only the odd calls return, giving
// 10+30+50 = 90, and the message left is from the last raise, 'even 6'.
const TRaiseCase GCases[] = {
    {"call_statements_in_a_loop",
     "var i, n, f: Integer;\n"
     "procedure P(v: Integer);\nbegin\n"
     "  if v mod 3 = 0 then raise EConvertError.Create('c' + IntToStr(v));\n"
     "  if v mod 3 = 1 then raise Exception.Create('e');\nend;\n"
     "procedure Q(v: Integer);\nbegin\n  P(v);\nend;\n"
     "begin\n  for i := 1 to 30 do\n    try\n      try\n        Q(i);\n      finally\n        Inc(f);\n"
     "      end;\n    except\n      on E: EConvertError do n := n + 100;\n      on E: Exception do n := n + "
     "1;\n"
     "    end;\n  Out([n, f]);\nend.",
     "1010 30\n"},
    {"function_calls_in_expressions",
     "function F(v: Integer): Integer;\nbegin\n"
     "  if v mod 2 = 0 then raise Exception.Create('even ' + IntToStr(v));\n  Result := v * 10;\nend;\n"
     "var i, s: Integer; m: string;\nbegin\n  for i := 1 to 6 do\n    try\n      s := s + F(i);\n"
     "    except\n      on E: Exception do m := E.Message;\n    end;\n  Out([s, m]);\nend.",
     "90 even 6\n"},
    {"finally_parts_of_each_routine_left",
     "var log: string;\n"
     "procedure C;\nbegin\n  try raise Exception.Create('c'); finally log := log + 'C'; end;\nend;\n"
     "procedure B;\nbegin\n  try C; log := log + 'x'; finally log := log + 'B'; end;\nend;\n"
     "function A: Integer;\nbegin\n  try B; Result := 1; finally log := log + 'A'; end;\nend;\n"
     "begin\n  try\n    Out([A]);\n  except\n    on E: Exception do log := log + ':' + E.Message;\n  end;\n"
     "  Out([log]);\nend.",
     "CBA:c\n"},
    {"handled_inside_finally_while_another_is_in_flight",
     "var log: string;\nbegin\n  try\n    try\n      raise Exception.Create('outer');\n    finally\n"
     "      try\n        raise EConvertError.Create('inner');\n      except\n"
     "        on E: Exception do log := log + E.Message + ' ';\n      end;\n    end;\n  except\n"
     "    on E: Exception do log := log + E.Message + ' ' + E.ClassName;\n  end;\n  Out([log]);\nend.",
     "inner outer Exception\n"},
    {"raised_in_finally_replaces",
     "begin\n  try\n    try\n      raise Exception.Create('first');\n    finally\n"
     "      raise EConvertError.Create('second');\n    end;\n  except\n"
     "    on E: Exception do Out([E.Message, E.ClassName]);\n  end;\nend.",
     "second EConvertError\n"},
    {"raised_again_in_a_loop",
     "var i, n: Integer; m: string;\nbegin\n  for i := 1 to 5 do\n    try\n      try\n"
     "        raise EConvertError.Create('r' + IntToStr(i));\n      except\n"
     "        on E: EConvertError do\n        begin\n          n := n + 1;\n          raise;\n        end;\n"
     "      end;\n    except\n      on E: EConvertError do m := m + E.Message;\n    end;\n  Out([n, "
     "m]);\nend.",
     "5 r1r2r3r4r5\n"},
    {"raise_again_after_an_inner_handler",
     "var log: string;\nbegin\n  try\n    try\n      raise Exception.Create('A');\n    except\n"
     "      on E: Exception do\n      begin\n        try\n          raise EConvertError.Create('B');\n"
     "        except\n          on X: EConvertError do log := log + X.Message;\n        end;\n"
     "        raise;\n      end;\n    end;\n  except\n"
     "    on E: Exception do log := log + E.Message + E.ClassName;\n  end;\n  Out([log]);\nend.",
     "BAException\n"},
    {"no_matching_handler_goes_outward",
     "begin\n  try\n    try\n      raise EConvertError.Create('m');\n    except\n"
     "      on E: EDivByZero do Out(['wrong']);\n    end;\n    Out(['not here']);\n  except\n"
     "    on E: EDivByZero do Out(['wrong']);\n  else\n    Out(['else']);\n  end;\nend.",
     "else\n"},
    {"break_continue_exit_through_finally",
     "var i, x: Integer; log: string;\n"
     "function G: Integer;\nvar k: Integer;\nbegin\n  Result := 0;\n  for k := 1 to 10 do\n    try\n"
     "      if k = 2 then Continue;\n      if k = 4 then Exit;\n      Result := Result + k;\n    finally\n"
     "      log := log + IntToStr(k);\n    end;\nend;\n"
     "begin\n  x := G;\n  Out([x, log]);\n  i := 0;\n  while True do\n  begin\n    try\n      Inc(i);\n"
     "      if i = 3 then Break;\n    except\n      Out(['wrong']);\n    end;\n  end;\n  Out([i]);\n"
     "  i := 0;\n  try\n    repeat\n      Inc(i);\n      if i = 4 then raise Exception.Create('r');\n"
     "    until False;\n  except\n    on E: Exception do Out([i, E.Message]);\n  end;\nend.",
     "4 1234\n3\n4 r\n"},
    {"range_error_in_a_loop_condition",
     "var a: array of Integer; i: Integer;\n"
     "procedure Scan;\nbegin\n  i := 0;\n  while a[i] >= 0 do\n    Inc(i);\nend;\n"
     "begin\n  SetLength(a, 3);\n  try\n    Scan;\n  except\n    on E: ERangeError do Out(['range at', i]);\n"
     "  end;\nend.",
     "range at 3\n"},
    {"host_routine_errors_in_a_loop",
     "var i, n, bad: Integer;\nbegin\n  for i := 1 to 4 do\n    try\n"
     "      n := n + StrToInt(Copy('1x3y', i, 1));\n    except\n      on E: EConvertError do Inc(bad);\n"
     "    end;\n  Out([n, bad]);\nend.",
     "4 2\n"},
    {"deep_raises_give_back_their_frames",
     "function Down(n: Integer): Integer;\nbegin\n  if n = 0 then raise Exception.Create('bottom');\n"
     "  Result := Down(n - 1) + 1;\nend;\n"
     "procedure DownP(n: Integer);\nbegin\n  if n = 0 then raise Exception.Create('p');\n  DownP(n - "
     "1);\nend;\n"
     "function Depth(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := Depth(n - 1) + "
     "1;\n"
     "end;\n"
     "var i, k: Integer;\nbegin\n  for i := 1 to 5 do\n  begin\n"
     "    try k := Down(300); except on E: Exception do Inc(k); end;\n"
     "    try DownP(300); except on E: Exception do Inc(k); end;\n  end;\n  Out([k, Depth(390)]);\nend.",
     "10 390\n"},
    {"handler_of_a_function_sets_its_result",
     "function Safe(const s: string): Integer;\nbegin\n  try\n    Result := StrToInt(s);\n  except\n"
     "    on E: EConvertError do Result := -1;\n  end;\nend;\n"
     "function Twice(const s: string): Integer;\nbegin\n  Result := Safe(s) * 2;\nend;\n"
     "begin\n  Out([Twice('21'), Twice('x'), Safe('')]);\nend.",
     "42 -2 -1\n"},
    {"raised_in_case_and_with",
     "type TR = record N: Integer; end;\nvar r: TR; i: Integer; log: string;\nbegin\n"
     "  for i := 1 to 3 do\n    try\n      with r do\n        case i of\n          1: N := N + 1;\n"
     "          2: raise Exception.Create('two');\n        else\n          N := N + 10;\n        end;\n"
     "    except\n      on E: Exception do log := log + E.Message;\n    end;\n  Out([r.N, log]);\nend.",
     "11 two\n"},
};

// The fixture has no setup of its own. Each case compiles and runs its Source through a new
// RunScript call, so no state carries over from one case to the next.
class ScriptRaise : public ::testing::TestWithParam<TRaiseCase> {};

// Compiled and Ran are checked with ASSERT before the output. A script that fails to compile then
// shows its first message, and one that ends in an unhandled exception shows its message and
// row:column, instead of a bare output mismatch.
TEST_P(ScriptRaise, HandledWhereTheLanguageSays) {
    auto r = RunScript(GetParam().Source);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    ASSERT_TRUE(r.Ran) << r.Error.Message << " at " << r.Error.Row << ":" << r.Error.Col;
    // The full Output is compared, not just a part of it. This catches statements that should have
    // been skipped once an exception left them, such as the 'x' in
    // finally_parts_of_each_routine_left: log must read exactly CBA:c.
    EXPECT_EQ(r.Output, GetParam().Expected);
}

// The gtest name for each case is taken from the Name field as it stands. A space or a duplicate
// name there breaks the instantiation.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptRaise, ::testing::ValuesIn(GCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An exception that nothing handles ends the run with its class, message and the position of the
// statement that raised it, whichever way it left the routines on the way.
struct TUnhandledCase {
    // This is the text the script passed to Create. For a host or range error it is the message
    // the run time produces, such as "Range check error".
    const char* Source;
    const char* Message;
    // This is the class name of the exception that ended the run. It is compared as a string, so
    // EConvertError and Exception are told apart even though one handler could catch both.
    const char* Class;
    int Row, Col;
};
// Each case leaves its exception unhandled in a different way. In the second case the finally part
// still runs and prints, but the run still fails. In the fourth case a handler that does not match
// passes the exception outward, and the position stays at the raise inside P, 4:5. In the last
// case a new raise inside except replaces the first exception, so the position is 5:5 rather than
// 3:5.
const TUnhandledCase GUnhandled[] = {
    {"function F: Integer;\nbegin\n  Result := 1;\n    raise EConvertError.Create('f');\nend;\n"
     "var x: Integer;\nbegin\n  x := F + 1;\nend.",
     "f", "EConvertError", 4, 5},
    {"procedure P;\nbegin\n  try\n    raise Exception.Create('p');\n  finally\n    Out(['fin']);\n  "
     "end;\nend;\n"
     "begin\n  P;\nend.",
     "p", "Exception", 4, 5},
    {"var a: array[1..2] of Double; i: Integer;\nfunction G: Double;\nbegin\n  i := 3;\n  Result := "
     "a[i];\nend;\n"
     "begin\n  Out([G]);\nend.",
     "Range check error", "ERangeError", 5, 3},
    {"procedure P;\nbegin\n  try\n    raise Exception.Create('a');\n  except\n"
     "    on E: EConvertError do Out(['no']);\n  end;\nend;\nbegin\n  P;\nend.",
     "a", "Exception", 4, 5},
    {"begin\n  try\n    raise Exception.Create('x');\n  except\n    raise EConvertError.Create('y');\n  "
     "end;\nend.",
     "y", "EConvertError", 5, 5},
};

// This runs as a plain loop rather than as parameterized cases. An ASSERT on Compiled ends the
// whole test at the first case that fails to compile, and the cases after it are not checked. Each
// EXPECT streams the Source so that a failure shows which script it came from.
TEST(ScriptRaiseUnhandled, EndsTheRunWithClassMessageAndPosition) {
    for (const TUnhandledCase& c : GUnhandled) {
        auto r = RunScript(c.Source);
        ASSERT_TRUE(r.Compiled) << r.FirstMessage();
        // Ran must be false because the exception reached the top of the program. Every case still
        // compiles, so the failure comes from the run alone.
        EXPECT_FALSE(r.Ran) << c.Source;
        EXPECT_EQ(r.Error.Message, c.Message) << c.Source;
        EXPECT_EQ(r.Error.ClassName, c.Class) << c.Source;
        EXPECT_EQ(r.Error.Row, c.Row) << c.Source;
        EXPECT_EQ(r.Error.Col, c.Col) << c.Source;
    }
}

} // namespace
