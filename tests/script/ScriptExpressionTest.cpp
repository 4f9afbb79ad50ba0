// Expressions: each case is one Out([...]) line; the expected texts are what Free Pascal in Delphi mode
// prints for the same expression, except where Delphi's 32-bit integer rule differs from FPC's 64-bit
// evaluation (marked "Delphi").
#include "ScriptCaseNames.h"
#include "ScriptTestHost.h"
#include "script/ScriptDivision.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace hv::script;
using namespace hv::script::test;

namespace {

struct TExprCase {
    const char* Expr;
    const char* Expected;
};

std::string Eval(const std::string& expr) {
    auto r =
        RunScript("var i, j: Integer; b: Byte; c: Cardinal; i64: Int64; s: string; r: Double;\n"
                  "begin\n"
                  "  i := -7; j := 3; b := 250; c := 4000000000; i64 := 5000000000; s := 'Hello'; r := 2.5;\n"
                  "  Out([" +
                  expr + "]);\nend.");
    if (!r.Compiled)
        return "compile: " + r.FirstMessage();
    if (!r.Ran)
        return "run: " + r.Error.Message;
    return r.Output.substr(0, r.Output.size() - 1);
}

class ScriptExpressions : public ::testing::TestWithParam<TExprCase> {};

// Each case is named after its expression.
template <const auto& Table> std::string ExprName(const ::testing::TestParamInfo<TExprCase>& info) {
    return CaseName(Table, info.index, [](const TExprCase& c) { return c.Expr; });
}

TEST_P(ScriptExpressions, EvaluateAsPascalDoes) {
    EXPECT_EQ(Eval(GetParam().Expr), GetParam().Expected) << GetParam().Expr;
}

const TExprCase GArithmetic[] = {
    {"7 div 2, -7 div 2, 7 div -2, -7 mod 2, 7 mod -2, -7 mod -2", "3 -3 -3 -1 1 -1"},
    {"i div j, i mod j", "-2 -1"},
    {"2 + 3 * 4 - 6 div 2", "11"},
    {"(2 + 3) * 4", "20"},
    {"10 / 4, 1 / 3 * 3", "2.5 1"},
    {"-i * 2, - 2 * 3", "14 -6"},
    {"$FF and $0F, 5 xor 3, 5 or 2, not 0", "15 6 7 -1"},
    {"1 shl 4, 256 shr 4", "16 16"},
    {"1 shl 31, -1 shr 28", "-2147483648 15"}, // Delphi: 32-bit Integer
    {"i * 100000 * 100000", "-1280523264"},    // Delphi: wraps at 32 bits
    // a variable and a constant (nodes of their own)
    {"i div 2, i mod 2, i div -2, i mod -2, i64 div 7, i64 mod -7, c div 3, c mod 7, b * 2 - 1, i - 1",
     "-3 -1 3 -1 714285714 2 1333333333 3 499 -8"},
    {"c + c, i64 * 3", "3705032704 15000000000"}, // Delphi: Cardinal wraps unsigned
    {"MaxInt, -2147483648, 2147483647 mod 10", "2147483647 -2147483648 7"},
    {"Abs(-3), Sqr(5), Odd(7), Odd(-2)", "3 25 True False"},
    {"Frac(2.75), Int(-2.75), Sqrt(16)", "0.75 -2 4"},
    {"Round(2.5), Round(3.5), Round(-2.5), Trunc(-2.7), Round(-2.7)", "2 4 -2 -2 -3"},
    {"r * 2, r / 2, r + 1, r - 3", "5 1.25 3.5 -0.5"},
    {"Ord('A'), Chr(66), Succ(5), Pred('b'), Ord(True)", "65 B 6 a 1"},
    {"Integer(b) + 10, Byte(300), ShortInt(200), Word(-1)", "260 44 -56 65535"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, ScriptExpressions, ::testing::ValuesIn(GArithmetic),
                         ExprName<GArithmetic>);

const TExprCase GStrings[] = {
    {"'a' < 'B', 'abc' < 'abd', 'ab' < 'abc', 'Z' < 'a', '' < 'a'", "False True True True True"},
    {"'abc' = 'ABC', 'abc' <> 'abd', 'b' > 'abc'", "False True True"},
    {"Copy('abcdef', 0, 3), Copy('abcdef', -5, 2), Copy('abcdef', 5, 10)", "abc ab ef"},
    {"Length(Copy('abcdef', 7, 1)), Length(Copy('abcdef', 2, -1)), Copy('abcdef', 3)", "0 0 cdef"},
    {"Pos('', 'abc'), Pos('c', 'abc'), Pos('abcd', 'abc'), Pos('b', 'abcb')", "0 3 0 2"},
    {"Length('h'#13#10'i'), 'it''s', #$41#66", "4 it's AB"},
    {"s + ', ' + 'World' + '!', Length(s), s[1], s[5]", "Hello, World! 5 H o"},
    {"IntToHex(255, 4), IntToHex(-1, 2), IntToHex(i64, 1)", "00FF FFFFFFFF 12A05F200"},
    {"UpperCase('abc-xyz'), LowerCase('ABC'), Trim('  x y  ') + '|', TrimLeft(' a '), TrimRight(' a ') + '|'",
     "ABC-XYZ abc x y| a   a|"},
    {"StrToInt(' 12'), StrToInt('$1F'), StrToInt('-5'), StrToIntDef('1 2', -1), StrToIntDef('', 9)",
     "12 31 -5 -1 9"},
    {"IntToStr(-42) + IntToStr(i64), StringOfChar('*', 3)", "-425000000000 ***"},
    {"'x' + 'y', 'a' = 'a'", "xy True"},
};
INSTANTIATE_TEST_SUITE_P(Strings, ScriptExpressions, ::testing::ValuesIn(GStrings), ExprName<GStrings>);

// The language's built-in routines are the run-time library's: these once answered differently
// there (blanks and tabs before a number, signed hex, the whole Int64 range of Round and Trunc).
const TExprCase GBuiltInsAsTheLibrary[] = {
    {"StrToIntDef(#9'7', -1), StrToIntDef(' '#9'3', -1), StrToIntDef(#10'5', -2)", "7 3 -2"},
    {"StrToIntDef('-$10', -1), StrToIntDef('-0x10', -1), StrToIntDef('+$1F', -2), StrToIntDef('$', -2)",
     "-16 -16 31 -2"},
    {"StrToInt(#9'-7'), StrToIntDef('- 5', -1), StrToIntDef('$7FFFFFFF', -1)", "-7 -1 2147483647"},
    {"Round(9.21e18) div 1000000000000, Trunc(-9.21e18) div 1000000000000", "9210000 -9210000"},
    {"IntToHex(Int64(-1), 4), Trim(#9' a '#13) + '|', TrimLeft(#0'b')", "FFFFFFFFFFFFFFFF a| b"},
};
INSTANTIATE_TEST_SUITE_P(BuiltInsAsTheLibrary, ScriptExpressions, ::testing::ValuesIn(GBuiltInsAsTheLibrary),
                         ExprName<GBuiltInsAsTheLibrary>);

const TExprCase GBooleansAndSets[] = {
    {"(i < 0) and (j > 0), (i > 0) or (j = 3), not (i = -7), (i < 0) xor (j < 0)", "True True False True"},
    {"3 in [1..5], 7 in [1, 2, 8], 'c' in ['a'..'z'], 300 in [1, 2]", "True False True False"},
    {"[1, 2] = [2, 1], [1] <= [1, 2], [1, 3] >= [3], [1, 2] * [2, 3] = [2], [1] + [2] - [1] = [2]",
     "True True True True True"},
    {"True and False, True or False, False < True", "False True True"},
};
INSTANTIATE_TEST_SUITE_P(BooleansAndSets, ScriptExpressions, ::testing::ValuesIn(GBooleansAndSets),
                         ExprName<GBooleansAndSets>);

// A string's characters live in its counted cell: a change goes to the string changed and to no
// copy that shares the cell (constants included), appends in place keep what was there, and the
// length limit holds on every path that grows a string.
struct TStmtCase {
    const char* Body;
    const char* Expected;
};

std::string RunBody(const std::string& body, int64_t maxLength = 0) {
    auto host = MakeTestHost();
    TScriptEngine engine(host);
    if (maxLength)
        engine.Limits().MaxStringLength = maxLength;
    std::vector<TScriptMessage> msgs;
    if (!engine.Compile("var i: Integer; s, t: string; a: array of string;\nbegin\n" + body + "\nend.",
                        &msgs))
        return "compile: " + (msgs.empty() ? std::string() : msgs[0].AsString());
    TestOutput().clear();
    if (!engine.Run())
        return TestOutput() + "run: " + engine.LastError().Message;
    return TestOutput();
}

class ScriptStringCells : public ::testing::TestWithParam<TStmtCase> {};

TEST_P(ScriptStringCells, ChangeOnlyTheStringChanged) {
    EXPECT_EQ(RunBody(GetParam().Body), GetParam().Expected) << GetParam().Body;
}

const TStmtCase GStringCells[] = {
    // s[i] := c
    {"s := 'abc' + IntToStr(1); t := s; t[1] := 'X'; Out([s, t]);", "abc1 Xbc1\n"},
    {"for i := 1 to 2 do begin s := 'abc'; s[i] := 'x'; Out([s]); end;", "xbc\naxc\n"},
    {"SetLength(a, 2); a[0] := 'pq'; a[1] := a[0]; a[1][2] := 'Z'; Out([a[0], a[1]]);", "pq pZ\n"},
    // one cell shared four ways: each change copies first
    {"SetLength(a, 3); a[0] := 'k' + IntToStr(7); a[1] := a[0]; a[2] := a[1]; t := a[2]; a[0][1] := 'X'; "
     "SetLength(a[1], 1); a[2] := a[2] + 'z'; Delete(t, 1, 1); Out([a[0], a[1], a[2], t]);",
     "X7 k k7z 7\n"},
    // appends in place
    {"s := 'ab'; s := s + 'c'; t := s; s := s + 'd'; t := t + 'e'; Out([s, t]);", "abcd abce\n"},
    {"s := 'ab'; s := s + s; s := s + s + 'x'; Out([s]);", "ababababx\n"},
    {"for i := 1 to 100 do s := s + Chr(65 + i mod 26); t := s; s := s + '!'; "
     "Out([Length(s), Length(t), Copy(s, 98, 4), Copy(t, 98, 4)]);",
     "101 100 UVW! UVW\n"},
    {"s := 'a'; s := s + '' + ''; Out([s, Length(s)]);", "a 1\n"},
    // SetLength keeps the characters and zero-fills what it adds
    {"s := 'abcdef'; SetLength(s, 3); SetLength(s, 5); Out([Copy(s, 1, 3), Length(s), Ord(s[4]), "
     "Ord(s[5])]);",
     "abc 5 0 0\n"},
    {"s := 'abcdef'; t := s; SetLength(t, 2); SetLength(s, 8); Out([t, Copy(s, 1, 6), Ord(s[8])]);",
     "ab abcdef 0\n"},
    {"s := 'abc'; SetLength(s, 0); Out([Length(s), s = '']);", "0 True\n"},
    // Delete and Insert
    {"s := 'abcdef'; t := s; Delete(t, 2, 3); Insert('XY', s, 3); Out([s, t]);", "abXYcdef aef\n"},
    {"s := 'abc'; Delete(s, 1, 10); Out([Length(s), s = '']);", "0 True\n"},
    {"s := 'ab'; Insert(s, s, 2); Insert('<', s, 0); Insert('>', s, 99); Out([s]);", "<aabb>\n"},
    // embedded #0 is an ordinary character
    {"s := 'a'#0'b'; t := s + #0; Out([Length(s), Length(t), Ord(s[2]), s = 'a'#0'b', s < 'a'#0'c', "
     "t > s, Pos(#0, s)]);",
     "3 4 0 True True True 2\n"},
    // comparisons: lengths first for equality, units in order otherwise
    {"s := 'abcdefgh1'; t := 'abcdefgh2'; Out([s < t, s = t, Copy(s, 1, 8) < s, s <> 'abcdefgh']);",
     "True False True True\n"},
    {"s := 'beta'; case s of 'alpha': Out(['a']); 'beta', 'gamma': Out(['b']); else Out(['x']); end;", "b\n"},
};
INSTANTIATE_TEST_SUITE_P(Strings, ScriptStringCells, ::testing::ValuesIn(GStringCells),
                         [](const ::testing::TestParamInfo<TStmtCase>& info) {
                             return CaseName(GStringCells, info.index,
                                             [](const TStmtCase& c) { return c.Body; });
                         });

TEST(ScriptStringCells, LengthLimitOnEveryPathThatGrows) {
    const TStmtCase cases[] = {
        {"s := StringOfChar('a', 10); Out([Length(s)]); s := s + 'b';", "10\n"},
        {"s := StringOfChar('a', 6); t := s + s;", ""},
        {"s := 'abc'; SetLength(s, 10); Out([Length(s)]); SetLength(s, 11);", "10\n"},
        {"s := StringOfChar('a', 9); Insert('x', s, 1); Out([Length(s)]); Insert('y', s, 1);", "10\n"},
        {"i := 11; s := StringOfChar('a', i);", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunBody(c.Body, 10),
                  std::string(c.Expected) + "run: String exceeds the length limit of the script run")
            << c.Body;
}

// Short-circuit: the right side is not evaluated once the left decides.
TEST(ScriptExpressionsExtra, AndOrShortCircuitOnBooleans) {
    auto r = RunScript(R"(
var n: Integer;
function Hit: Boolean;
begin
  n := n + 1;
  Result := True;
end;
begin
  if False and Hit then ;
  if True or Hit then ;
  if True and Hit then ;
  Out([n]);
end.)");
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    EXPECT_EQ(r.Output, "1\n");
}

// div and mod by a constant multiply instead of dividing: every quotient must be the hardware's,
// at the edges of the 32- and 64-bit ranges and for divisors up to the lowest Int64.
TEST(ScriptExpressionsExtra, DivisionByConstantMatchesHardwareDivision) {
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    const int64_t divisors[] = {1,          -1,      2,   -2,      3,        7,          -7,
                                10,         13,      641, 1000003, -1000003, 2147483647, 2147483648,
                                4294967297, 6700417, hi,  hi - 1,  lo,       lo + 1,     int64_t(1) << 62};
    std::vector<int64_t> dividends = {0,          1,  -1, 2147483647, -2147483647 - 1,
                                      4294967295, hi, lo, lo + 1,     hi - 1};
    uint64_t x = 88172645463325252ull; // xorshift: spread over the whole range and near zero
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        dividends.push_back(int64_t(x));
        dividends.push_back(int64_t(x) >> (i % 63));
    }
    for (int64_t d : divisors) {
        TMagicDivisor m(d);
        for (int64_t a : dividends) {
            for (int64_t n : {a, a / 3, d, int64_t(uint64_t(d) - 1), int64_t(uint64_t(d) + 1)}) {
                if (n == lo && d == -1)
                    continue; // the one quotient that does not fit; never reaches this node
                ASSERT_EQ(m.Quotient(n), n / d) << n << " div " << d;
            }
        }
    }
}

} // namespace
