// Depth and length of a script's text: nothing a profile holds may make the compiler, the run time or
// the freeing of a compiled program recurse without bound. Every rule of the grammar in its deep form
// (each level inside the one before: declarations, types, statements, expressions) compiles and runs
// up to the nesting bound and ends with "Nesting too deep" past it, at any depth; its long form (a
// left-nested chain of an operator, a list) compiles and runs at any length. Each case runs on a
// thread of its own with the stack a service thread may get, and its engine is freed there.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

using namespace hv::script;
using namespace hv::script::test;

namespace {

// The stack a thread gets from the C library where the stack limit is unlimited (a smaller one than
// the usual 8 MiB, so the bound is shown to hold with room to spare).
constexpr size_t ThreadStack = 2u << 20;

// Runs f on a thread of its own with a stack of ThreadStack bytes.
void OnThread(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, ThreadStack), 0);
    pthread_t t;
    auto body = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TRunResult RunOnThread(const std::string& source) {
    TRunResult r;
    OnThread([&] { r = RunScript(source); });
    return r;
}

// The same without a memory limit: forms whose tree is more than the default limit lets a compile
// take (the memory bound has its own table).
TRunResult RunUnlimitedOnThread(const std::string& source) {
    TRunResult r;
    OnThread([&] {
        TScriptEngine engine(MakeTestHost());
        engine.Limits().MaxMemory = 0;
        r.Compiled = engine.Compile(source, &r.Messages);
        TestOutput().clear();
        if (r.Compiled) {
            r.Ran = engine.Run();
            r.Error = engine.LastError();
        }
        r.Output = TestOutput();
    });
    return r;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

std::string N(int i) {
    return std::to_string(i);
}

// ---- deep forms ------------------------------------------------------------------------------

struct TDeepCase {
    const char* Name;
    std::function<std::string(int)> Source; // the form `n` levels deep
    const char* Output;                     // what the program prints where it compiles
};

// Names of n nested levels of records (T1 holds T0 ...) or arrays.
std::string RecordTypes(int n) {
    std::string s = "type\n  T0 = record A: Integer; end;\n";
    for (int i = 1; i <= n; ++i)
        s += "  T" + N(i) + " = record A: T" + N(i - 1) + "; B: string; end;\n";
    return s;
}

const TDeepCase GDeep[] = {
    // declarations
    {"nested_functions",
     [](int n) {
         std::string s;
         for (int i = 1; i <= n; ++i)
             s += "function F" + N(i) + ": Integer;\n";
         s += "begin\n  Result := 7;\nend;\n";
         for (int i = n - 1; i >= 1; --i)
             s += "begin\n  Result := F" + N(i + 1) + ";\nend;\n";
         return s + "begin\n  Out([F1]);\nend.";
     },
     "7\n"},
    {"nested_procedures",
     [](int n) {
         std::string s;
         for (int i = 1; i <= n; ++i)
             s += "procedure P" + N(i) + ";\n";
         s += "begin\n  Out(['in']);\nend;\n";
         for (int i = n - 1; i >= 1; --i)
             s += "begin\n  P" + N(i + 1) + ";\nend;\n";
         return s + "begin\n  P1;\nend.";
     },
     "in\n"},
    // types: zeroed, copied, compared by field and freed
    {"record_types_by_name",
     [](int n) {
         return RecordTypes(n) + "var v, w: T" + N(n) +
                ";\nbegin\n  w := v;\n  v.B := 'x';\n  w := v;\n  Out([w.B]);\nend.";
     },
     "x\n"},
    {"record_types_inline",
     [](int n) {
         return "type T = " + Repeat("record A: ", n) + "Integer" + Repeat("; end", n) +
                ";\nvar v, w: T;\nbegin\n  w := v;\n  Out(['copied']);\nend.";
     },
     "copied\n"},
    {"dynamic_array_types_by_name",
     [](int n) {
         std::string s = "type\n  A0 = array of Integer;\n";
         for (int i = 1; i <= n; ++i)
             s += "  A" + N(i) + " = array of A" + N(i - 1) + ";\n";
         return s + "var v, w: A" + N(n) +
                ";\nbegin\n  SetLength(v, 2);\n  w := v;\n  Out([Length(w)]);\nend.";
     },
     "2\n"},
    {"dynamic_array_types_inline",
     [](int n) {
         return "var v: " + Repeat("array of ", n) +
                "Integer;\nbegin\n  SetLength(v, 3);\n  Out([Length(v)]);\nend.";
     },
     "3\n"},
    {"static_array_types_inline",
     [](int n) {
         return "type T = " + Repeat("array[0..0] of ", n) +
                "string;\nvar v, w: T;\nbegin\n  w := v;\n  Out(['copied']);\nend.";
     },
     "copied\n"},
    {"static_array_index_ranges",
     [](int n) {
         std::string idx = "0..0";
         for (int i = 1; i < n; ++i)
             idx += ", 0..0";
         return "type T = array[" + idx +
                "] of Integer;\nvar v, w: T;\nbegin\n  w := v;\n  Out(['copied']);\nend.";
     },
     "copied\n"},
    {"typed_record_constant",
     [](int n) {
         return RecordTypes(n) + "const C: T" + N(n) + " = " + Repeat("(A: ", n) + "(A: 5)" + Repeat(")", n) +
                ";\nbegin\n  Out(['const']);\nend.";
     },
     "const\n"},
    // statements
    {"begin_end",
     [](int n) { return "begin\n  " + Repeat("begin ", n) + "Out(['b'])" + Repeat(" end", n) + ";\nend."; },
     "b\n"},
    {"if_then", [](int n) { return "begin\n  " + Repeat("if True then ", n) + "Out(['i']);\nend."; }, "i\n"},
    {"if_else_if",
     [](int n) {
         std::string s = "var k: Integer;\nbegin\n  k := -1;\n  ";
         for (int i = 0; i < n; ++i)
             s += "if k = " + N(i) + " then Out([" + N(i) + "]) else ";
         return s + "Out(['none']);\nend.";
     },
     "none\n"},
    {"while_do",
     [](int n) {
         return "var b: Boolean;\nbegin\n  b := True;\n  " + Repeat("while b do ", n) +
                "begin b := False; Out(['w']); end;\nend.";
     },
     "w\n"},
    {"repeat_until",
     [](int n) {
         return "begin\n  " + Repeat("repeat ", n) + "Out(['r'])" + Repeat(" until True", n) + ";\nend.";
     },
     "r\n"},
    {"for_do",
     [](int n) {
         std::string vars = "var i1";
         std::string loops;
         for (int i = 1; i <= n; ++i) {
             if (i > 1)
                 vars += ", i" + N(i);
             loops += "for i" + N(i) + " := 1 to 1 do ";
         }
         return vars + ": Integer;\nbegin\n  " + loops + "Out(['f']);\nend.";
     },
     "f\n"},
    {"case_of",
     [](int n) {
         return "var k: Integer;\nbegin\n  k := 1;\n  " + Repeat("case k of 1: ", n) + "Out(['c'])" +
                Repeat(" end", n) + ";\nend.";
     },
     "c\n"},
    {"try_except",
     [](int n) {
         return "begin\n  " + Repeat("try ", n) + "raise Exception.Create('e')" +
                Repeat(" except Out(['x']); end", n) + ";\nend.";
     },
     "x\n"},
    {"try_finally",
     [](int n) {
         return "begin\n  " + Repeat("try ", n) + "Out(['t'])" + Repeat(" finally end", n) + ";\nend.";
     },
     "t\n"},
    {"with_do",
     [](int n) {
         return "type TRec = record A: Integer; end;\nvar r: TRec;\nbegin\n  " + Repeat("with r do ", n) +
                "A := 4;\n  Out([r.A]);\nend.";
     },
     "4\n"},
    {"with_targets",
     [](int n) {
         std::string targets = "r";
         for (int i = 1; i < n; ++i)
             targets += ", r";
         return "type TRec = record A: Integer; end;\nvar r: TRec;\nbegin\n  with " + targets +
                " do A := 5;\n  Out([r.A]);\nend.";
     },
     "5\n"},
    // expressions
    {"parentheses_right",
     [](int n) {
         return "var i: Integer;\nbegin\n  i := 1;\n  Out([" + Repeat("i + (", n) + "i" + Repeat(")", n) +
                "]);\nend.";
     },
     nullptr},
    {"parentheses_left",
     [](int n) {
         return "var i: Integer;\nbegin\n  i := 1;\n  Out([" + Repeat("(", n) + "i" + Repeat(" + i)", n) +
                "]);\nend.";
     },
     nullptr},
    {"not_prefix", [](int n) { return "begin\n  Out([" + Repeat("not ", n) + "True]);\nend."; }, nullptr},
    {"minus_prefix",
     [](int n) { return "var i: Integer;\nbegin\n  i := 3;\n  Out([" + Repeat("- ", n) + "i]);\nend."; },
     nullptr},
    {"script_calls",
     [](int n) {
         return "function F(x: Integer): Integer;\nbegin\n  Result := x + 1;\nend;\nbegin\n  Out([" +
                Repeat("F(", n) + "0" + Repeat(")", n) + "]);\nend.";
     },
     nullptr},
    {"intrinsic_calls",
     [](int n) {
         return "var i: Integer;\nbegin\n  i := -2;\n  Out([" + Repeat("Abs(", n) + "i" + Repeat(")", n) +
                "]);\nend.";
     },
     "2\n"},
    {"conversion_calls",
     [](int n) {
         return "begin\n  Out([" + Repeat("IntToStr(StrToInt(", n) + "'9'" + Repeat("))", n) + "]);\nend.";
     },
     "9\n"},
    {"indices",
     [](int n) {
         return "var a: array[0..1] of Integer;\nbegin\n  Out([" + Repeat("a[", n) + "0" + Repeat("]", n) +
                "]);\nend.";
     },
     "0\n"},
    {"field_steps",
     [](int n) {
         return RecordTypes(n) + "var v: T" + N(n) + ";\nbegin\n  v" + Repeat(".A", n + 1) +
                " := 6;\n  Out([v" + Repeat(".A", n + 1) + "]);\nend.";
     },
     "6\n"},
    {"string_parentheses",
     [](int n) {
         return "var s: string;\nbegin\n  s := 'a';\n  s := " + Repeat("s + (", n) + "s" + Repeat(")", n) +
                ";\n  Out([Length(s)]);\nend.";
     },
     nullptr},
    {"set_parentheses",
     [](int n) {
         return "var s: set of 0..7;\nbegin\n  s := [3];\n  s := " + Repeat("s + (", n) + "s" +
                Repeat(")", n) + ";\n  Out([3 in s]);\nend.";
     },
     "True\n"},
};

// What a deep form prints where no fixed text is given: it must run, and these print one line.
bool PrintsOneLine(const TRunResult& r) {
    return !r.Output.empty() && r.Output.find('\n') == r.Output.size() - 1;
}

class ScriptDepth : public ::testing::TestWithParam<TDeepCase> {};

TEST_P(ScriptDepth, RunsUpToTheBoundAndIsRefusedPastIt) {
    const TDeepCase& c = GetParam();
    auto compiles = [&](int n) { return RunOnThread(c.Source(n)).Compiled; };
    // the deepest form that compiles: every form has a few dozen levels at least (one level of some
    // costs up to four: two calls, each a factor and its argument)
    ASSERT_TRUE(compiles(1)) << RunOnThread(c.Source(1)).FirstMessage();
    int lo = 1, hi = 400;
    ASSERT_FALSE(compiles(hi));
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (compiles(mid) ? lo : hi) = mid;
    }
    EXPECT_GE(lo, 25) << "levels that compile";
    RecordProperty("deepest_level", lo);
    // at the bound: runs to its end
    TRunResult at = RunOnThread(c.Source(lo));
    ASSERT_TRUE(at.Compiled);
    EXPECT_TRUE(at.Ran) << at.Error.Message;
    if (c.Output)
        EXPECT_EQ(at.Output, c.Output);
    else
        EXPECT_TRUE(PrintsOneLine(at)) << at.Output;
    // past it, just past and far past: one message at the level too deep, the compile ends
    for (int n : {lo + 1, 30000}) {
        TRunResult past = RunOnThread(c.Source(n));
        ASSERT_FALSE(past.Compiled) << n;
        ASSERT_FALSE(past.Messages.empty()) << n;
        EXPECT_EQ(past.Messages[0].Text, "Nesting too deep") << n << ": " << past.FirstMessage();
        EXPECT_LE(past.Messages.size(), 20u) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRule, ScriptDepth, ::testing::ValuesIn(GDeep),
                         [](const auto& info) { return std::string(info.param.Name); });

// The deep forms the reports named, at their sizes: a compile message, not a crash.
TEST(ScriptDepthReported, NestedDeclarationsEndWithACompileMessage) {
    for (auto [kind, n] : {std::pair{"function", 20000}, std::pair{"procedure", 30000}}) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += std::string(kind) + " R" + N(i) + (kind[0] == 'f' ? ": Integer;\n" : ";\n");
        s += Repeat("begin end;\n", n) + "begin end.";
        TRunResult r = RunOnThread(s);
        EXPECT_FALSE(r.Compiled) << kind;
        ASSERT_FALSE(r.Messages.empty()) << kind;
        EXPECT_EQ(r.Messages[0].Text, "Nesting too deep") << kind;
    }
}

// A call nested in itself as deep as the stack allows, each call as deep as the bound allows: the
// run ends with the limit, never with the stack.
TEST(ScriptDepthReported, RecursionThroughDeepExpressionsEndsWithALimit) {
    std::string e = "F(n - 1)";
    for (int i = 0; i < 25; ++i)
        e = "((" + e + Repeat(" and b", 8) + ")" + Repeat(" or b", 8) + ")" + Repeat(" = b", 8);
    TRunResult r =
        RunOnThread("var b: Boolean;\nfunction F(n: Integer): Boolean;\nbegin\n  if n = 0 then Result := "
                    "True else Result := " +
                    e + ";\nend;\nbegin\n  b := True;\n  Out([F(1000)]);\nend.");
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_FALSE(r.Ran);
    EXPECT_EQ(r.Error.Message.rfind("Too many nested calls", 0), 0u) << r.Error.Message;
    // within the limits the same function runs
    r = RunOnThread(
        "var b: Boolean;\nfunction F(n: Integer): Boolean;\nbegin\n  if n = 0 then Result := True else "
        "Result := " +
        e + ";\nend;\nbegin\n  b := True;\n  Out([F(5)]);\nend.");
    EXPECT_TRUE(r.Ran) << r.Error.Message;
    EXPECT_EQ(r.Output, "True\n");
}

// ---- long forms: left-nested chains of every operator and type ----------------------------------

struct TChainCase {
    const char* Name;
    const char* Decl;                    // declarations and the statements before the chain
    const char* Target;                  // what the chain is assigned to
    const char* First;                   // the first term
    const char* Next;                    // " op term", repeated
    std::function<std::string(int)> Out; // what the program prints for n terms
};

// Terms of a Boolean chain that alternate: what b op b op ... gives with every term True.
std::string BoolFold(int n, bool (*op)(bool, bool)) {
    bool v = true;
    for (int i = 1; i < n; ++i)
        v = op(v, true);
    return v ? "True\n" : "False\n";
}

std::string Real(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.15g\n", v);
    return buf;
}

const char* const IntDecl = "var i, z, x: Integer;\nbegin\n  i := 3;\n  z := 0;\n";
const char* const BoolDecl = "var b, x: Boolean;\nbegin\n  b := True;\n";
const char* const RealDecl = "var d, x: Double; i: Integer;\nbegin\n  d := 0.5;\n  i := 1;\n";

const TChainCase GChains[] = {
    {"int_add", IntDecl, "x", "i", " + i", [](int n) { return N(int32_t(uint32_t(n) * 3u)) + "\n"; }},
    {"int_sub", IntDecl, "x", "i", " - i",
     [](int n) { return N(int32_t(3u - uint32_t(n - 1) * 3u)) + "\n"; }},
    {"int_mul", IntDecl, "x", "i", " * i",
     [](int n) {
         uint32_t v = 3;
         for (int k = 1; k < n; ++k)
             v *= 3u;
         return N(int32_t(v)) + "\n";
     }},
    {"int_div", IntDecl, "x", "2147483647", " div i",
     [](int n) {
         int64_t v = 2147483647;
         for (int k = 1; k < n; ++k)
             v /= 3;
         return N(int(v)) + "\n";
     }},
    {"int_mod", IntDecl, "x", "i", " mod 2", [](int n) { return std::string(n > 1 ? "1\n" : "3\n"); }},
    {"int_and", IntDecl, "x", "i", " and i", [](int) { return std::string("3\n"); }},
    {"int_or", IntDecl, "x", "z", " or i", [](int n) { return std::string(n > 1 ? "3\n" : "0\n"); }},
    {"int_xor", IntDecl, "x", "z", " xor i", [](int n) { return std::string(n % 2 ? "0\n" : "3\n"); }},
    {"int_shl", IntDecl, "x", "i", " shl z", [](int) { return std::string("3\n"); }},
    {"int_shr", IntDecl, "x", "i", " shr z", [](int) { return std::string("3\n"); }},
    {"int_from_constants", IntDecl, "x", "1", " + 2 + i",
     [](int n) { return N(int32_t(1u + uint32_t(n - 1) * 5u)) + "\n"; }},
    {"bool_and", BoolDecl, "x", "b", " and b", [](int) { return std::string("True\n"); }},
    {"bool_or", BoolDecl, "x", "b", " or b", [](int) { return std::string("True\n"); }},
    {"bool_xor", BoolDecl, "x", "b", " xor b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a != c; }); }},
    {"bool_eq", BoolDecl, "x", "b", " = b", [](int) { return std::string("True\n"); }},
    {"bool_ne", BoolDecl, "x", "b", " <> b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a != c; }); }},
    {"bool_lt", BoolDecl, "x", "b", " < b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a < c; }); }},
    {"bool_le", BoolDecl, "x", "b", " <= b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a <= c; }); }},
    {"bool_gt", BoolDecl, "x", "b", " > b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a > c; }); }},
    {"bool_ge", BoolDecl, "x", "b", " >= b",
     [](int n) { return BoolFold(n, [](bool a, bool c) { return a >= c; }); }},
    {"bool_in", "type TB = set of Boolean;\nvar b, x: Boolean; t: TB;\nbegin\n  b := True;\n  t := [True];\n",
     "x", "b", " in t", [](int) { return std::string("True\n"); }},
    {"real_add", RealDecl, "x", "d", " + d", [](int n) { return Real(0.5 * n); }},
    {"real_sub", RealDecl, "x", "d", " - d", [](int n) { return Real(0.5 - 0.5 * (n - 1)); }},
    {"real_mul", RealDecl, "x", "d", " * 1.0", [](int) { return Real(0.5); }},
    {"real_div", RealDecl, "x", "d", " / 1.0", [](int) { return Real(0.5); }},
    {"real_and_int", RealDecl, "x", "d", " + i", [](int n) { return Real(0.5 + (n - 1)); }},
    {"set_union", "type TS = set of 0..31;\nvar s, t, x: TS;\nbegin\n  s := [1];\n  t := [2];\n", "x", "s",
     " + t", [](int n) { return std::string(n > 1 ? "True True\n" : "True False\n"); }},
    {"set_difference", "type TS = set of 0..31;\nvar s, t, x: TS;\nbegin\n  s := [1, 2];\n  t := [2];\n", "x",
     "s", " - t", [](int n) { return std::string(n > 1 ? "True False\n" : "True True\n"); }},
    {"set_intersection", "type TS = set of 0..31;\nvar s, t, x: TS;\nbegin\n  s := [1, 2];\n  t := [1];\n",
     "x", "s", " * t", [](int n) { return std::string(n > 1 ? "True False\n" : "True True\n"); }},
    {"string_add", "var s, x: string;\nbegin\n  s := 'ab';\n", "x", "s", " + s + 'c'",
     [](int n) { return N(2 + (n - 1) * 3) + "\n"; }},
    {"object_as", "var o, x: Exception;\nbegin\n  o := Exception.Create('e');\n", "x", "o", " as Exception",
     [](int) { return std::string("True\n"); }},
    {"calls", "function F: Integer;\nbegin\n  Result := 2;\nend;\nvar x: Integer;\nbegin\n", "x", "F", " + F",
     [](int n) { return N(2 * n) + "\n"; }},
};

std::string ChainSource(const TChainCase& c, int n) {
    std::string s = std::string(c.Decl) + "  " + c.Target + " := " + c.First;
    s += Repeat(c.Next, n - 1) + ";\n";
    std::string name = c.Name;
    if (name.rfind("set_", 0) == 0)
        s += "  Out([1 in x, 2 in x]);\n";
    else if (name == "string_add")
        s += "  Out([Length(x)]);\n";
    else if (name == "object_as")
        s += "  Out([x = o]);\n  o.Free;\n";
    else
        s += "  Out([x]);\n";
    return s + "end.";
}

class ScriptChains : public ::testing::TestWithParam<TChainCase> {};

TEST_P(ScriptChains, RunAtAnyLength) {
    const TChainCase& c = GetParam();
    // around where the chain becomes one node, and long
    for (int n : {1, 2, 8, 9, 10, 17, 1000, 400001}) {
        TRunResult r = RunUnlimitedOnThread(ChainSource(c, n));
        ASSERT_TRUE(r.Compiled) << n << ": " << r.FirstMessage();
        EXPECT_TRUE(r.Ran) << n << ": " << r.Error.Message;
        EXPECT_EQ(r.Output, c.Out(n)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperator, ScriptChains, ::testing::ValuesIn(GChains),
                         [](const auto& info) { return std::string(info.param.Name); });

// A chain inside a routine that calls itself from the chain: each call keeps its own value so far.
TEST(ScriptChainsExtra, ARecursiveCallInsideTheChainKeepsEachValue) {
    std::string chain = "n" + Repeat(" + n", 20) + " + F(n - 1)" + Repeat(" + n", 20);
    TRunResult r = RunOnThread(
        "function F(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := " + chain +
        ";\nend;\nbegin\n  Out([F(10)]);\nend.");
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_EQ(r.Output, N(41 * 55) + "\n"); // 41 n for each n from 1 to 10
    // and an exception out of the middle of one leaves the outer ones whole
    r = RunOnThread(
        "function F(n: Integer): Integer;\nbegin\n  if n = 0 then raise Exception.Create('end');\n"
        "  try\n    Result := " +
        chain + ";\n  except\n    Result := n" + Repeat(" + n", 20) +
        ";\n  end;\nend;\nbegin\n  Out([F(3)]);\nend.");
    EXPECT_TRUE(r.Ran) << r.Error.Message;
    EXPECT_EQ(r.Output, N(21 * 1 + 41 * 2 + 41 * 3) + "\n");
}

// A long chain in a routine never called: compiled, run and freed with the engine.
TEST(ScriptChainsExtra, AnUncalledRoutineWithAVeryLongChainIsFreed) {
    TRunResult r = RunUnlimitedOnThread("var i: Integer;\nprocedure P;\nbegin\n  i := i" +
                                        Repeat(" + i", 900000) + ";\nend;\nbegin\n  Out(['ran']);\nend.");
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_EQ(r.Output, "ran\n");
}

// ---- long lists -----------------------------------------------------------------------------------

TEST(ScriptLongLists, RunAtLength) {
    const int n = 50000;
    std::string stmts = "var i: Integer;\nbegin\n" + Repeat("  i := i + 1;\n", n) + "  Out([i]);\nend.";
    std::string routines;
    for (int k = 0; k < n; ++k)
        routines += "procedure P" + N(k) + ";\nbegin\nend;\n";
    routines += "begin\n  P" + N(n - 1) + ";\n  Out(['p']);\nend.";
    std::string cases = "var k: Integer;\nbegin\n  k := " + N(n - 1) + ";\n  case k of\n";
    for (int k = 0; k < n; ++k)
        cases += "    " + N(k) + ": Out([" + N(k) + "]);\n";
    cases += "  end;\nend.";
    std::string args = "begin\n  Out([0" + Repeat(", 0", n - 1) + "]);\nend.";
    std::string vars = "var v0";
    for (int k = 1; k < n; ++k)
        vars += ", v" + N(k);
    vars += ": Integer;\nbegin\n  v" + N(n - 1) + " := 2;\n  Out([v" + N(n - 1) + "]);\nend.";
    std::string set =
        "var s: set of 0..255;\nbegin\n  s := [1" + Repeat(", 1", n - 1) + "];\n  Out([1 in s]);\nend.";
    struct {
        const char* Name;
        std::string Source, Output;
    } rows[] = {
        {"statements", stmts, N(n) + "\n"},
        {"routines", routines, "p\n"},
        {"case_labels", cases, N(n - 1) + "\n"},
        {"arguments", args, Repeat("0 ", n - 1) + "0\n"},
        {"variables", vars, "2\n"},
        {"set_items", set, "True\n"},
    };
    for (auto& row : rows) {
        TRunResult r = RunOnThread(row.Source);
        ASSERT_TRUE(r.Compiled) << row.Name << ": " << r.FirstMessage();
        EXPECT_TRUE(r.Ran) << row.Name << ": " << r.Error.Message;
        EXPECT_EQ(r.Output, row.Output) << row.Name;
    }
}

} // namespace
