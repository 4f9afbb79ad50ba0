// Real arithmetic against a model of the language's rules, crossing the shapes that the compiler
// gives nodes of their own: each operand a local, global, constant, promoted integer, element of a
// one- or two-dimensional array or a call result; each result stored into a local, a global, an
// element or updated in place (x := x op y); into Single, Double, Extended and Currency; for
// ordinary values and for overflow, division by zero, NaN and infinities. Results are compared bit
// for bit (printed with %a), so a store that misses the rounding of its type shows.
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace hv::script;
using namespace hv::script::test;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");

struct TRealType {
    const char* Name;
    double (*Store)(double);
};
const TRealType GTypes[] = {
    {"Double", [](double v) { return v; }},
    {"Extended", [](double v) { return v; }},
    {"Single", [](double v) { return double(float(v)); }},
    {"Currency", [](double v) { return std::nearbyint(v * 10000.0) / 10000.0; }},
};

// An operand: how the script names x (or y) in that shape. Integer shapes hold only whole values.
struct TShape {
    const char* X;
    const char* Y;
    bool WholeOnly;
    bool FiniteOnly; // written as a literal
};
const TShape GShapes[] = {
    {"lx", "ly", false, false},                 // local Double
    {"gx", "gy", false, false},                 // global Double
    {"#X", "#Y", false, true},                  // constant
    {"lix", "liy", true, false},                // local Integer, promoted
    {"gix", "giy", true, false},                // global Integer, promoted
    {"ga[k1]", "ga[k2]", false, false},         // element of a static array, index a variable
    {"gm[k1][k2]", "gm[k2][k1]", false, false}, // element of a dynamic array of arrays
    {"lm[k0, k2]", "lm[k1, k1]", false, false}, // element of a local static two-dimensional array
    {"Id(gx)", "Id(gy)", false, false},         // a call
    {"(lx + 0)", "(ly + 0)", false, false},     // any other expression
};

std::string Hex(double v) {
    if (std::isnan(v))
        return "nan"; // the sign of a NaN is no result of the language
    char buf[64];
    snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

std::string Literal(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return "(" + s + ")";
}

// The language's rule: x / 0 raises EZeroDivide (EInvalidOp for 0 / 0 and NaN / 0); a finite
// result that became infinite raises EInvalidOp; NaN and infinite operands go through.
std::string Model(char op, double a, double b, const TRealType& t) {
    double r = 0;
    switch (op) {
    case '+':
        r = a + b;
        break;
    case '-':
        r = a - b;
        break;
    case '*':
        r = a * b;
        break;
    default:
        if (b == 0)
            return a == 0 || std::isnan(a) ? "EInvalidOp" : "EZeroDivide";
        r = a / b;
        break;
    }
    if (std::isinf(r) && !std::isinf(a) && !std::isinf(b))
        return "EInvalidOp";
    return Hex(t.Store(r));
}

std::string Operand(const TShape& s, bool isX, double v) {
    std::string e = isX ? s.X : s.Y;
    if (e == "#X" || e == "#Y")
        return Literal(v);
    return e;
}

bool Usable(const TShape& s, double v) {
    if (s.FiniteOnly && !std::isfinite(v))
        return false;
    return !s.WholeOnly || (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 2e9);
}

struct TProgram {
    std::string Source;
    std::vector<std::string> Expected; // one line per statement
    std::vector<std::string> What;     // the statement, for the failure message
};

// One program per value pair and target type: every operation, operand shape and target.
TProgram Build(double a, double b, const TRealType& t) {
    TProgram p;
    std::string body;
    auto add = [&](const std::string& stmt, const std::string& read, const std::string& expected) {
        body += "  try\n    " + stmt + ";\n    Put(" + read +
                ");\n  except\n    on E: Exception do Put2(E.ClassName);\n  end;\n";
        p.Expected.push_back(expected);
        p.What.push_back(stmt);
    };
    const std::string T = t.Name;
    // every pair of operand shapes for every operation; the target changes from pair to pair, so
    // that each target meets most shapes without the product of all four dimensions
    static const char* const targets[] = {"lt", "gt", "la[k1]", "gtm[k2][k1]"};
    size_t turn = 0;
    for (char op : {'+', '-', '*', '/'}) {
        for (const TShape& l : GShapes) {
            if (!Usable(l, a))
                continue;
            for (const TShape& r : GShapes) {
                if (!Usable(r, b))
                    continue;
                std::string e = Operand(l, true, a) + " " + op + " " + Operand(r, false, b);
                const char* target = targets[turn++ % std::size(targets)];
                add(std::string(target) + " := " + e, target, Model(op, a, b, t));
            }
        }
        // x := x op y on a local, a global and an element of the target type, which holds a first
        for (const TShape& r : GShapes) {
            if (!Usable(r, b))
                continue;
            std::string m = Model(op, t.Store(a), b, t);
            std::string y = Operand(r, false, b);
            add("lt := lx; lt := lt " + std::string(1, op) + " " + y, "lt", m);
            add("gt := lx; gt := gt " + std::string(1, op) + " " + y, "gt", m);
            add("la[k2] := lx; la[k2] := la[k2] " + std::string(1, op) + " " + y, "la[k2]", m);
        }
    }
    // comparisons read the same operands
    // comparisons read the same operands (the comparison changes from pair to pair)
    static const char* const cmps[] = {"=", "<>", "<", "<=", ">", ">="};
    for (const TShape& l : GShapes)
        for (const TShape& r : GShapes)
            if (Usable(l, a) && Usable(r, b)) {
                std::string c = cmps[turn++ % std::size(cmps)];
                bool expect = c == "="    ? a == b
                              : c == "<>" ? a != b
                              : c == "<"  ? a < b
                              : c == "<=" ? a <= b
                              : c == ">"  ? a > b
                                          : a >= b;
                std::string e = Operand(l, true, a) + " " + c + " " + Operand(r, false, b);
                body += "  if " + e + " then Put2('True') else Put2('False');\n";
                p.Expected.push_back(expect ? "True" : "False");
                p.What.push_back("if " + e);
            }
    std::string whole = "  lix := 0; liy := 0; gix := 0; giy := 0;\n";
    if (std::isfinite(a) && std::fabs(a) < 2e9 && a == std::trunc(a))
        whole += "  lix := Trunc(ValX); gix := lix;\n";
    if (std::isfinite(b) && std::fabs(b) < 2e9 && b == std::trunc(b))
        whole += "  liy := Trunc(ValY); giy := liy;\n";
    p.Source =
        "var gx, gy: Double; gix, giy, k0, k1, k2: Integer; ga: array[1..2] of Double;\n"
        "  gm: array of array of Double; gt: " +
        T + "; gtm: array of array of " + T +
        ";\n"
        "function Id(v: Double): Double;\nbegin\n  Result := v;\nend;\n"
        "procedure Run;\nvar lx, ly: Double; lix, liy: Integer; lm: array[0..1, 1..2] of Double;\n"
        "  lt: " +
        T + "; la: array of " + T +
        ";\nbegin\n"
        "  lx := ValX; ly := ValY; gx := lx; gy := ly;\n" +
        whole +
        "  ga[1] := lx; ga[2] := ly;\n"
        "  SetLength(gm, 3); SetLength(gm[1], 3); SetLength(gm[2], 3); gm[1][2] := lx; gm[2][1] := ly;\n"
        "  lm[0, 2] := lx; lm[1, 1] := ly;\n"
        "  SetLength(la, 3); SetLength(gtm, 3); SetLength(gtm[2], 2);\n" +
        body + "end;\nbegin\n  k0 := 0; k1 := 1; k2 := 2;\n  Run;\nend.";
    return p;
}

struct TPair {
    double A, B;
};
const TPair GPairs[] = {
    {7, 2},
    {2.5, -0.4},
    {-3, 0.1},
    {1e308, 1e308},
    {-1e308, 1e308},
    {5, 0},
    {0, 0},
    {NaN, 2},
    {2, NaN},
    {Inf, 2},
    {Inf, Inf},
    {-Inf, Inf},
    {3, Inf},
    {1e-300, 1e-300},
    {123456.789, 0.00005},
    {-2147483648.0, 1},
    {0.1, 0.2},
};

class ScriptReals : public ::testing::TestWithParam<TRealType> {};

TEST_P(ScriptReals, EveryShapeComputesWhatTheRulesSay) {
    const TRealType& t = GetParam();
    for (const TPair& pair : GPairs) {
        TProgram p = Build(pair.A, pair.B, t);
        auto host = MakeTestHost();
        std::vector<std::string> lines;
        double a = pair.A, b = pair.B;
        host->Function("function ValX: Double;", [a]() { return a; });
        host->Function("function ValY: Double;", [b]() { return b; });
        host->Function("procedure Put(v: Extended);", [&lines](double v) { lines.push_back(Hex(v)); });
        host->Function("procedure Put2(const s: string);", [&lines](std::string s) { lines.push_back(s); });
        auto r = RunScript(p.Source, host);
        ASSERT_TRUE(r.Compiled) << r.FirstMessage();
        ASSERT_TRUE(r.Ran) << r.Error.Message << " at " << r.Error.Row << ":" << r.Error.Col;
        ASSERT_EQ(lines.size(), p.Expected.size());
        int shown = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != p.Expected[i] && shown++ < 5)
                ADD_FAILURE() << t.Name << " x=" << pair.A << " y=" << pair.B << ": " << p.What[i] << " gave "
                              << lines[i] << ", expected " << p.Expected[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ScriptReals, ::testing::ValuesIn(GTypes),
                         [](const auto& info) { return std::string(info.param.Name); });

// Element addressing past either end raises ERangeError on every path, for reads and stores, in
// one and two dimensions, static (low bound other than 0) and dynamic, and for an unallocated row.
struct TRangeCase {
    const char* Stmt;
    const char* Expected;
};
// i = 3, j = -1, n = 6; sa: [3..5], da: length 4, dm: rows 0..1 with row 1 of length 4 (row 0 never
// allocated), sm: [3..5, 2..4]; lm, a local: [3..4, 2..3] of Single.
const TRangeCase GRange[] = {
    {"r := sa[i]", "ok"},
    {"r := sa[i - 1]", "ERangeError"},
    {"r := sa[n]", "ERangeError"},
    {"sa[n] := 1.5", "ERangeError"},
    {"r := da[n]", "ERangeError"},
    {"r := da[j]", "ERangeError"},
    {"da[j] := 2", "ERangeError"},
    {"r := dm[1][j]", "ERangeError"},
    {"r := dm[n][0]", "ERangeError"},
    {"r := dm[0][0]", "ERangeError"},
    {"dm[1][n] := 1", "ERangeError"},
    {"r := dm[1][3]", "ok"},
    {"dm[1][3] := dm[1][3] + 1", "ok"},
    {"r := sm[i, 2]", "ok"},
    {"r := sm[i, 1]", "ERangeError"},
    {"sm[n, 2] := r", "ERangeError"},
    {"r := sm[i][5]", "ERangeError"},
    {"r := r + sm[5, n - 2]", "ok"},
    {"r := r + sm[5, n - 1]", "ERangeError"},
    {"lm[i, 2] := 1", "ok"},
    {"lm[2, 2] := 1", "ERangeError"},
    {"r := lm[i][j]", "ERangeError"},
    {"r := lm[i + 1][3] + lm[i, 2]", "ok"},
};

TEST(ScriptRealArrays, ElementsPastEitherEndRaiseRangeErrors) {
    std::string body, expected;
    for (const TRangeCase& c : GRange) {
        body += std::string("  try\n    ") + c.Stmt +
                ";\n    Out(['ok']);\n  except\n    on E: Exception do Out([E.ClassName]);\n  end;\n";
        expected += std::string(c.Expected) + "\n";
    }
    // in a routine, so that lm is a local
    auto r = RunScript("var sa: array[3..5] of Double; da: array of Double; dm: array of array of Double;\n"
                       "  sm: array[3..5, 2..4] of Double; i, j, n: Integer; r: Double;\n"
                       "procedure Run;\nvar lm: array[3..4, 2..3] of Single;\nbegin\n" +
                       body +
                       "end;\nbegin\n  i := 3; j := -1; n := 6;\n"
                       "  SetLength(da, 4); SetLength(dm, 2); SetLength(dm[1], 4);\n  Run;\nend.");
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    ASSERT_TRUE(r.Ran) << r.Error.Message;
    EXPECT_EQ(r.Output, expected);
}

// The classic shape: a product of matrices of reals, through dynamic arrays of arrays, static
// two-dimensional arrays and var parameters, against the same product computed here.
TEST(ScriptRealArrays, MatrixProductMatchesTheSameSumsInOrder) {
    const int n = 7;
    double expectTrace = 0, expectTotal = 0;
    double a[n][n], b[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            a[i][j] = ((i * 31 + j * 17 + 1) % 100) / 10.0 - 5.0;
            b[i][j] = ((i * 31 + j * 17 + 7) % 100) / 10.0 - 5.0;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k)
                s = s + a[i][k] * b[k][j];
            if (i == j)
                expectTrace += s;
            expectTotal = expectTotal + s / n;
        }
    auto host = MakeTestHost();
    std::vector<std::string> lines;
    host->Function("procedure Put(v: Extended);", [&lines](double v) { lines.push_back(Hex(v)); });
    auto r = RunScript(R"(const N = 7;
type TMatrix = array of array of Double;
  TStatic = array[1..N, 0..N - 1] of Double;
procedure Fill(var m: TMatrix; seed: Integer);
var i, j: Integer;
begin
  SetLength(m, N);
  for i := 0 to N - 1 do
  begin
    SetLength(m[i], N);
    for j := 0 to N - 1 do
      m[i][j] := ((i * 31 + j * 17 + seed) mod 100) / 10.0 - 5.0;
  end;
end;
var a, b, c: TMatrix; sa: TStatic; i, j, k: Integer; s, trace, total, t2: Double;
begin
  Fill(a, 1);
  Fill(b, 7);
  SetLength(c, N);
  for i := 0 to N - 1 do
  begin
    SetLength(c[i], N);
    for j := 0 to N - 1 do
    begin
      s := 0.0;
      for k := 0 to N - 1 do
        s := s + a[i][k] * b[k][j];
      c[i][j] := s;
      sa[i + 1, j] := s;
    end;
  end;
  trace := 0.0;
  total := 0.0;
  t2 := 0;
  for i := 0 to N - 1 do
  begin
    trace := trace + c[i][i];
    t2 := t2 + sa[i + 1][i];
    for j := 0 to N - 1 do
      total := total + c[i, j] / N;
  end;
  Put(trace);
  Put(t2);
  Put(total);
end.)",
                       host);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    ASSERT_TRUE(r.Ran) << r.Error.Message;
    EXPECT_EQ(lines, (std::vector<std::string>{Hex(expectTrace), Hex(expectTrace), Hex(expectTotal)}));
}

} // namespace
