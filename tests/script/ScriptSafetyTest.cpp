// A script must never crash or hang the service: cancel, limits, and fresh globals on every run.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace hv::script;
using namespace hv::script::test;

namespace {

TEST(ScriptSafety, LineHookCanCancelAnEndlessLoop) {
    auto host = MakeTestHost();
    TScriptEngine engine(host);
    ASSERT_TRUE(engine.Compile("var i: Integer;\nbegin\n  while True do\n    i := i + 1;\nend.", nullptr));
    int lines = 0;
    engine.SetLineHook([&] {
        // The hook runs once per executed line; cancelling on the 10000th call ends the loop
        // there, so the error row is 4 (the loop body) and the hook is not called again.
        if (++lines == 10000)
            engine.Cancel();
    });
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.LastError().Message, "Script run cancelled");
    EXPECT_EQ(engine.LastError().Row, 4);
    EXPECT_EQ(lines, 10000);
    // a cancelled engine stays cancelled until reset
    EXPECT_FALSE(engine.Run());
    // Without ResetCancel the Run below would fail just as the second Run above does; the hook is
    // cleared so the finished counter is no longer touched.
    engine.ResetCancel();
    engine.SetLineHook(nullptr);
    ASSERT_TRUE(engine.Compile("begin end.", nullptr));
    EXPECT_TRUE(engine.Run());
}

TEST(ScriptSafety, CancelFromAnotherThread) {
    auto host = MakeTestHost();
    std::atomic<bool> started{false};
    host->Function("procedure Started;", [&] { started = true; });
    TScriptEngine engine(host);
    ASSERT_TRUE(engine.Compile("begin Started; repeat until False; end.", nullptr));
    std::thread runner([&] { engine.Run(); });
    // Waiting for Started makes Cancel land inside the endless repeat loop, not before Run has
    // begun; started is atomic because the runner thread writes it.
    while (!started)
        std::this_thread::yield();
    engine.Cancel();
    runner.join();
    EXPECT_EQ(engine.LastError().Message, "Script run cancelled");
}

TEST(ScriptSafety, RecursionIsBounded) {
    // P recurses with no end, so the run can only stop at the nesting limit.
    auto r = RunScript("procedure P(n: Integer);\nbegin\n  P(n + 1);\nend;\nbegin\n  P(0);\nend.");
    ASSERT_TRUE(r.Compiled);
    EXPECT_FALSE(r.Ran);
    EXPECT_EQ(r.Error.Message, "Too many nested calls (limit 400)");
}

TEST(ScriptSafety, RecursionLimitCannotBeCaught) {
    // An ordinary exception would let the except branch print 'caught'; the empty output shows the
    // limit error passes the handler by.
    auto r = RunScript("procedure P;\nbegin\n  P;\nend;\nbegin\n  try\n    P;\n  except\n    "
                       "Out(['caught']);\n  end;\nend.");
    EXPECT_FALSE(r.Ran);
    EXPECT_EQ(r.Output, "");
}

TEST(ScriptSafety, StringAndMemoryLimits) {
    auto host = MakeTestHost();
    TScriptEngine engine(host);
    // Doubling s from one character outgrows any length limit within a few dozen steps.
    ASSERT_TRUE(engine.Compile("var s: string;\nbegin\n  s := 'x';\n  while True do\n    s := s + s;\nend.",
                               nullptr));
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.LastError().Message, "String exceeds the length limit of the script run");

    ASSERT_TRUE(engine.Compile("var a: array of array of Integer; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
                               "  for i := 0 to 999 do\n    SetLength(a[i], 100000);\nend.",
                               nullptr));
    // The limit is set between Compile and Run; 1000 rows of 100000 elements is 10^8 elements,
    // more than 64 MiB, and row 5 is the SetLength inside the loop.
    engine.Limits().MaxMemory = 64ll * 1024 * 1024;
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.LastError().Message, "Script run exceeds its memory limit");
    EXPECT_EQ(engine.LastError().Row, 5);
}

TEST(ScriptSafety, GlobalsStartZeroedOnEveryRun) {
    auto host = MakeTestHost();
    TScriptEngine engine(host);
    ASSERT_TRUE(engine.Compile(
        "var n: Integer; s: string; r: record A: Integer; end; d: array of Integer;\n"
        "begin\n  Out([n, s, r.A, Length(d)]);\n  n := 5; s := 'x'; r.A := 7; SetLength(d, 3);\nend.",
        nullptr));
    // Out appends to this thread's text, so it is cleared before the two runs are compared.
    TestOutput().clear();
    ASSERT_TRUE(engine.Run());
    ASSERT_TRUE(engine.Run());
    // Both runs print zeros although the first leaves n = 5; the empty string shows as an empty
    // field between two spaces.
    EXPECT_EQ(TestOutput(), "0  0 0\n0  0 0\n");
    // Globals read after the run keep what the last run stored.
    EXPECT_EQ(engine.Global("n").AsInteger(), 5);
    EXPECT_EQ(engine.Global("s").AsUtf8(), "x");
}

TEST(ScriptSafety, VarParameterIntoAResizedArrayStaysValid) {
    // Grow reallocates d while x still refers to d[0]; the store through x must still work and the
    // array must end with 100000 elements.
    auto r = RunScript(R"(
var d: array of Integer;
procedure Grow(var x: Integer);
begin
  SetLength(d, 100000);
  x := 7;
end;
begin
  SetLength(d, 1);
  Grow(d[0]);
  Out([Length(d)]);
end.)");
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    EXPECT_EQ(r.Output, "100000\n");
}

} // namespace
