// libFuzzer target for the run time: the input chooses a small, well-typed program (records,
// static and dynamic arrays, strings, sets, objects; routines with value, const, var and out
// parameters, nested routines, "with", loops, case, exceptions), which must compile and must run
// to its end or to a script error under the step, depth and memory limits, never crash. A program
// that does not compile stops the run with its text: the generator writes only valid programs.
#include "FuzzRun.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace hv::script;

namespace {

// The kinds of type a program uses, each with one declared type.
enum TK {
    // Each kind indexes TypeNames, and random picks are drawn from 0 to kCount - 1, so kCount must
    // stay last.
    kInt,
    kReal,
    kStr,
    kBool,
    kChar,
    kEnum,
    kSet,
    kRec,
    kArr,
    kDyn,
    kStrArr,
    kRecArr,
    kObj,
    kMat,
    kCount
};

// The name of each kind's type, in TK order: the built-in types, plus the types declared in
// Prelude and Exception for objects.
const char* const TypeNames[kCount] = {"Integer", "Double", "string", "Boolean", "Char", "TColor",    "TSet",
                                       "TR",      "TA",     "TD",     "TSA",     "TRA",  "Exception", "TM"};

// TR holds a dynamic array and TRA holds records of it, so copies and frees of these types have
// nested managed parts to handle.
const char* const Prelude = "program Fuzz;\n"
                            "type\n"
                            "  TColor = (Red, Green, Blue);\n"
                            "  TSet = set of 0..31;\n"
                            "  TD = array of Integer;\n"
                            "  TR = record A: Integer; S: string; D: TD; end;\n"
                            "  TA = array[0..3] of Integer;\n"
                            "  TSA = array[1..2] of string;\n"
                            "  TRA = array[0..1] of TR;\n"
                            "  TM = array[0..2, 1..3] of Double;\n";

struct TVar {
    std::string Name;
    TK Type;
    // False only for const parameters, so that assignments, var and out arguments and Free never
    // pick one.
    bool Writable;
};

struct TRoutineInfo {
    std::string Name;
    std::vector<std::pair<std::string, TK>> Params; // mode ("", "const ", "var ", "out "), type
    int Result = -1;                                // TK or -1 for a procedure
};

// Builds the program text while tracking the names in reach at each point: Scopes for variables
// and Routines for callable routines. Loop, ResultType and InFor describe the routine currently
// being written.
class TGen {
public:
    explicit TGen(FuzzedDataProvider& in) : In(in) {}

    std::string Program() {
        std::string out = Prelude;
        out += "var\n";
        // Scopes[0] holds the globals and is never popped; routines push and pop their own scopes
        // above it.
        Scopes.emplace_back();
        int globals = Pick(3, 10);
        for (int i = 0; i < globals; ++i) {
            TK t = TK(Pick(0, kCount - 1));
            std::string n = "g" + std::to_string(i);
            out += "  " + n + ": " + TypeNames[t] + ";\n";
            Scopes.back().push_back({n, t, true});
        }
        // one of each kind, so that every designator has a root
        for (int t = 0; t < kCount; ++t) {
            std::string n = "h" + std::to_string(t);
            out += "  " + n + ": " + TypeNames[t] + ";\n";
            Scopes.back().push_back({n, TK(t), true});
        }
        // hk is not put in Scopes, so no designator ever names it: only for loops in the main
        // block write it.
        out += "  hk: Integer;\n";
        int routines = Pick(0, 4);
        for (int i = 0; i < routines; ++i)
            out += Routine(i, 0);
        // Set only after the routines are written, because each Routine leaves Loop set to its own
        // counter.
        Loop = "hk";
        out += "begin\n" + Block(1, Pick(2, 12)) + "end.\n";
        return out;
    }

private:
    FuzzedDataProvider& In;
    // Innermost scope last; Visible searches all of them.
    std::vector<std::vector<TVar>> Scopes;
    // The routines callable from the code being written: outer routines, the current one, and its
    // nested one while the parent is open.
    std::vector<TRoutineInfo> Routines;
    std::string Loop;    // the loop variable of the routine being written
    int ResultType = -1; // of the function being written
    // Shared by statements and expressions. Once it is spent, expressions become leaves and
    // statements become Out calls, which keeps each program small.
    int Budget = 120;    // statements and expressions left
    // Keeps routine names unique across the program, such as R0_0 and N0_1.
    int NestedCount = 0;
    bool InFor = false; // a for loop's body may not reuse its variable
    int Nest = 0;       // expressions being written inside each other (the compiler bounds nesting)

    int Pick(int lo, int hi) { return In.ConsumeIntegralInRange<int>(lo, hi); }
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    static std::string Indent(int n) { return std::string(size_t(n) * 2, ' '); }

    // Matches on kind, and on writability when asked. Result is offered only from the innermost
    // scope, so a nested routine never names its parent's Result.
    std::vector<const TVar*> Visible(TK t, bool writable) {
        std::vector<const TVar*> r;
        for (auto& s : Scopes)
            for (auto& v : s)
                // an enclosing function's Result is not named from a nested routine
                if (v.Type == t && (!writable || v.Writable) && (v.Name != "Result" || &s == &Scopes.back()))
                    r.push_back(&v);
        return r;
    }
    // A variable of type t (there is always one: the h globals).
    std::string VarOf(TK t, bool writable) {
        auto vs = Visible(t, writable);
        if (vs.empty())
            return "h" + std::to_string(int(t));
        return vs[size_t(Pick(0, int(vs.size()) - 1))]->Name;
    }
    std::string Index(int lo, int hi) {
        // mostly in range, now and then one past either end
        if (Nest > 4 || Chance(85))
            return std::to_string(Pick(lo, hi));
        // Now and then one past either end: for Index(0, 3) that is -1 or 4, to reach run-time
        // range errors.
        if (Chance(50))
            return std::to_string(Chance(50) ? lo - 1 : hi + 1);
        return "(" + Expr(kInt, 2) + ")";
    }
    // A designator of type t: a variable or a field or element of one.
    std::string Designator(TK t, bool writable) {
        switch (t) {
        case kInt:
            // Picks 0 and 5 both fall to the default, so a plain Integer variable comes out twice
            // as often as each other form.
            switch (Pick(0, 5)) {
            case 1:
                return RecDesignator(writable) + ".A";
            case 2:
                return VarOf(kArr, writable) + "[" + Index(0, 3) + "]";
            case 3:
                return VarOf(kDyn, writable) + "[" + Index(0, 2) + "]";
            case 4:
                return RecDesignator(writable) + ".D[" + Index(0, 2) + "]";
            default:
                return VarOf(kInt, writable);
            }
        case kStr:
            switch (Pick(0, 3)) {
            case 1:
                return RecDesignator(writable) + ".S";
            case 2:
                return VarOf(kStrArr, writable) + "[" + Index(1, 2) + "]";
            default:
                return VarOf(kStr, writable);
            }
        case kReal:
            switch (Pick(0, 3)) {
            case 1:
                // TM has two dimensions, written both with a comma and as chained brackets, with
                // ranges 0..2 and 1..3.
                return VarOf(kMat, writable) + "[" + Index(0, 2) + ", " + Index(1, 3) + "]";
            case 2:
                return VarOf(kMat, writable) + "[" + Index(0, 2) + "][" + Index(1, 3) + "]";
            default:
                return VarOf(kReal, writable);
            }
        case kDyn:
            return Chance(50) ? VarOf(kDyn, writable) : RecDesignator(writable) + ".D";
        case kRec:
            return RecDesignator(writable);
        default:
            return VarOf(t, writable);
        }
    }
    // 30% of the time this is an element of a TRA variable rather than a TR variable.
    std::string RecDesignator(bool writable) {
        if (Chance(30))
            return VarOf(kRecArr, writable) + "[" + Index(0, 1) + "]";
        return VarOf(kRec, writable);
    }

    // var and out arguments must be writable designators of the parameter's kind; other arguments
    // are expressions one level deeper.
    std::string Call(const TRoutineInfo& r, int depth) {
        std::string s = r.Name;
        if (!r.Params.empty()) {
            s += "(";
            for (size_t i = 0; i < r.Params.size(); ++i) {
                if (i)
                    s += ", ";
                const auto& [mode, t] = r.Params[i];
                s += mode == "var " || mode == "out " ? Designator(t, true) : Expr(t, depth + 1);
            }
            s += ")";
        }
        return s;
    }
    // Picks at random among the functions in reach that return t, or gives null when there are
    // none.
    const TRoutineInfo* FunctionOf(TK t) {
        std::vector<const TRoutineInfo*> fs;
        for (auto& r : Routines)
            if (r.Result == int(t))
                fs.push_back(&r);
        return fs.empty() ? nullptr : fs[size_t(Pick(0, int(fs.size()) - 1))];
    }

    std::string Expr(TK t, int depth) {
        // Nest is raised on entry, and the destructor lowers it on every return path, so Nest
        // always equals the number of Expr calls currently open.
        struct TNestGuard {
            int& N;
            ~TNestGuard() { --N; }
        } guard{++Nest};
        --Budget;
        // Depth comes from the caller, while Nest counts real recursion, including through Index
        // and Call; either one, or a spent budget, forces a leaf.
        bool leaf = depth > 3 || Nest > 6 || Budget <= 0;
        // A call can be to the routine being written, so recursion happens at run time, and the
        // depth limit stops it.
        if (!leaf && Chance(10))
            if (auto* f = FunctionOf(t))
                return Call(*f, depth);
        // Choice 0 is the simplest form of each kind: a literal, a variable or a designator.
        int choice = leaf ? 0 : Pick(0, 9);
        switch (t) {
        case kInt:
            switch (choice) {
            case 0:
                return Chance(50) ? std::to_string(Pick(-5, 100)) : Designator(kInt, false);
            case 1:
                return "(" + Expr(kInt, depth + 1) + " + " + Expr(kInt, depth + 1) + ")";
            case 2:
                return "(" + Expr(kInt, depth + 1) + " - " + Expr(kInt, depth + 1) + ")";
            case 3:
                // The right side of * is always a designator, so these products stay shallower
                // than sums.
                return "(" + Expr(kInt, depth + 1) + " * " + Designator(kInt, false) + ")";
            case 4:
                return "(" + Expr(kInt, depth + 1) + (Chance(50) ? " div " : " mod ") +
                       Designator(kInt, false) + ")";
            case 5:
                return "Length(" + (Chance(50) ? Expr(kStr, depth + 1) : Designator(kDyn, false)) + ")";
            case 6:
                return Chance(50) ? "Ord(" + Expr(kChar, depth + 1) + ")"
                                  : "Ord(" + Expr(kEnum, depth + 1) + ")";
            case 7:
                return "Pos(" + Expr(kStr, depth + 1) + ", " + Expr(kStr, depth + 1) + ")";
            case 8:
                return "StrToIntDef(" + Expr(kStr, depth + 1) + ", " + std::to_string(Pick(-1, 9)) + ")";
            default:
                return "High(" + Designator(kDyn, false) + ")";
            }
        case kReal:
            switch (choice) {
            case 0:
                return Chance(50) ? std::to_string(Pick(0, 50)) + ".5" : Designator(kReal, false);
            case 1:
                return "(" + Expr(kReal, depth + 1) + (Chance(50) ? " * " : " + ") + Expr(kReal, depth + 1) +
                       ")";
            case 2:
                return "(" + Expr(kReal, depth + 1) + " / " + VarOf(kReal, false) + ")";
            case 3:
                // An Integer expression where a Double is expected, which tests implicit widening.
                return Expr(kInt, depth + 1);
            default:
                return "(" + Expr(kReal, depth + 1) + " - " + Expr(kInt, depth + 1) + ")";
            }
        case kStr:
            switch (choice) {
            case 0:
                return Chance(40) ? "'s" + std::to_string(Pick(0, 9)) + "'" : Designator(kStr, false);
            case 1:
            case 2:
                return "(" + Expr(kStr, depth + 1) + " + " + Expr(kStr, depth + 1) + ")";
            case 3:
                return "IntToStr(" + Expr(kInt, depth + 1) + ")";
            case 4:
                return "Copy(" + Expr(kStr, depth + 1) + ", " + Expr(kInt, depth + 1) + ", " +
                       Expr(kInt, depth + 1) + ")";
            case 5:
                return "UpperCase(" + Expr(kStr, depth + 1) + ")";
            case 6:
                return "StringOfChar(" + Expr(kChar, depth + 1) + ", " + Expr(kInt, depth + 1) + ")";
            case 7:
                return VarOf(kObj, false) + ".Message";
            default:
                return "Trim(" + Expr(kStr, depth + 1) + ")";
            }
        case kBool:
            switch (choice) {
            case 0:
                return Chance(30) ? (Chance(50) ? "True" : "False") : VarOf(kBool, false);
            case 1:
                return "(" + Expr(kInt, depth + 1) + (Chance(50) ? " < " : " = ") + Expr(kInt, depth + 1) +
                       ")";
            case 2:
                return "(" + Expr(kStr, depth + 1) + (Chance(50) ? " <> " : " >= ") + Expr(kStr, depth + 1) +
                       ")";
            case 3:
                return "not " + Expr(kBool, depth + 1);
            case 4:
                return "(" + Expr(kBool, depth + 1) + (Chance(50) ? " and " : " or ") +
                       Expr(kBool, depth + 1) + ")";
            case 5:
                return "(" + Expr(kInt, depth + 1) + " in " + Expr(kSet, depth + 1) + ")";
            case 6:
                return "(" + Expr(kEnum, depth + 1) + " = Green)";
            case 7:
                return "Assigned(" + VarOf(kObj, false) + ")";
            default:
                return "(" + Expr(kReal, depth + 1) + " > " + Expr(kReal, depth + 1) + ")";
            }
        case kChar:
            switch (choice) {
            case 0:
                return Chance(50) ? "'" + std::string(1, char('a' + Pick(0, 25))) + "'" : VarOf(kChar, false);
            case 1:
                return Designator(kStr, false) + "[" + Index(1, 3) + "]";
            default:
                return "Chr(65 + (" + Expr(kInt, depth + 1) + " and 15))";
            }
        case kEnum:
            // Choice 0 and choices 3 to 9 give a constant or a variable; only 1 and 2 cast an
            // integer.
            if (choice == 0 || choice > 2)
                return Chance(50) ? std::string(Pick(0, 2) == 0 ? "Red"
                                                : Chance(50)    ? "Green"
                                                                : "Blue")
                                  : VarOf(kEnum, false);
            // The value and 1 is 0 or 1, so the cast gives Red or Green.
            return "TColor(" + Expr(kInt, depth + 1) + " and 1)";
        case kSet:
            switch (choice) {
            case 0:
                return Chance(50) ? VarOf(kSet, false) : "[]";
            case 1:
                return "[" + std::to_string(Pick(0, 31)) + ", " + std::to_string(Pick(0, 31)) + "]";
            case 2:
                return "(" + Expr(kSet, depth + 1) + (Chance(50) ? " + " : " * ") + Expr(kSet, depth + 1) +
                       ")";
            default:
                return "(" + Expr(kSet, depth + 1) + " - [" + std::to_string(Pick(0, 31)) + "])";
            }
        // Choices 7 to 9 create a new Exception; otherwise the result is nil 10% of the time, or
        // else a variable.
        case kObj:
            if (choice > 6)
                return "Exception.Create(" + Expr(kStr, depth + 1) + ")";
            return Chance(10) ? "nil" : VarOf(kObj, false);
        case kRec:
        // Records and dynamic arrays also come as fields and elements; every other kind is taken
        // only as a whole variable.
        case kDyn:
            return Designator(t, false);
        default:
            return VarOf(t, false);
        }
    }

    // Out of values that an array of const takes.
    std::string OutStmt(int depth) {
        // Only these kinds are passed to Out's array of const.
        static const TK shown[] = {kInt, kReal, kStr, kBool, kChar};
        std::string s = "Out([";
        int n = Pick(1, 3);
        for (int i = 0; i < n; ++i)
            s += (i ? ", " : "") + Expr(shown[Pick(0, 4)], depth);
        return s + "])";
    }

    std::string Statement(int ind, int depth) {
        --Budget;
        // Statements nested more than four deep, or written after the budget runs out, become Out
        // calls.
        if (Budget <= 0 || depth > 4)
            return OutStmt(3);
        switch (Pick(0, 17)) {
        case 0:
        case 1:
        case 2: {
            TK t = TK(Pick(0, kCount - 1));
            return Designator(t, true) + " := " + Expr(t, 1);
        }
        case 3: {
            if (Routines.empty())
                return OutStmt(1);
            // Any routine in reach, including the one being written.
            return Call(Routines[size_t(Pick(0, int(Routines.size()) - 1))], 1);
        }
        case 4:
            return "if " + Expr(kBool, 1) + " then\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1) +
                   (Chance(50)
                        ? "\n" + Indent(ind) + "else\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1)
                        : "");
        case 5:
            // Each routine has one loop variable, so a for loop is never placed inside another for
            // loop's body.
            if (Loop.empty() || InFor)
                return OutStmt(1);
            {
                std::string head = "for " + Loop + " := " + Expr(kInt, 2) +
                                   (Chance(80) ? " to " : " downto ") + Expr(kInt, 2) + " do\n";
                // Covers the whole body, nested statements included, and is cleared once the body
                // is written.
                InFor = true;
                std::string body = Statement(ind + 1, depth + 1);
                InFor = false;
                return head + Indent(ind + 1) + body;
            }
        case 6: {
            std::string s = "case " + Expr(kInt, 1) + " of\n";
            // Labels go up without overlap. For example, lo 1 and hi 3 give "1..3", and the next
            // label starts at 4 or above.
            int lo = Pick(-2, 3);
            int n = Pick(1, 3);
            for (int i = 0; i < n; ++i) {
                int hi = lo + Pick(0, 2);
                s += Indent(ind + 1) + std::to_string(lo) + (hi > lo ? ".." + std::to_string(hi) : "") +
                     ": " + Statement(ind + 2, depth + 1) + ";\n";
                lo = hi + 1 + Pick(0, 2);
            }
            if (Chance(50))
                s += Indent(ind) + "else\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1) + ";\n";
            return s + Indent(ind) + "end";
        }
        case 7: {
            // "with" on a record: its fields by their plain names (no variable is called A, S or D)
            std::string s = "with " + RecDesignator(true) + " do\n" + Indent(ind) + "begin\n";
            s += Indent(ind + 1) + "A := A + " + Expr(kInt, 2) + ";\n";
            s += Indent(ind + 1) + "S := S + " + Expr(kStr, 2) + ";\n";
            if (Chance(50))
                s += Indent(ind + 1) + "SetLength(D, " + std::to_string(Pick(0, 4)) + ");\n";
            s += Indent(ind + 1) + Statement(ind + 1, depth + 1) + ";\n";
            return s + Indent(ind) + "end";
        }
        case 8:
            // Inside "with" on an object, Message is named by its plain name.
            return "with " + VarOf(kObj, false) + " do\n" + Indent(ind + 1) + "Message := Message + " +
                   Expr(kStr, 2);
        case 9:
            return "try\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1) + ";\n" + Indent(ind + 1) +
                   Statement(ind + 1, depth + 1) + "\n" + Indent(ind) + "except\n" + Indent(ind + 1) +
                   (Chance(50) ? "on E: Exception do Out([E.Message]);\n" : "Out(['caught']);\n") +
                   Indent(ind) + "end";
        case 10:
            return "try\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1) + "\n" + Indent(ind) +
                   "finally\n" + Indent(ind + 1) + Statement(ind + 1, depth + 1) + "\n" + Indent(ind) + "end";
        case 11:
            // Usually a small constant length; otherwise any Integer expression, which may be
            // negative.
            return "SetLength(" + Designator(kDyn, true) + ", " +
                   (Chance(90) ? std::to_string(Pick(0, 6)) : Expr(kInt, 2)) + ")";
        case 12:
            if (Chance(30)) {
                // x := x op y on a real designator (an update in place)
                std::string x = Designator(kReal, true);
                static const char* const ops[] = {" + ", " - ", " * ", " / "};
                return x + " := " + x + ops[Pick(0, 3)] + Expr(kReal, 2);
            }
            return Chance(50) ? "Inc(" + Designator(kInt, true) + ", " + Expr(kInt, 2) + ")"
                              : "Include(" + VarOf(kSet, true) + ", " + std::to_string(Pick(0, 31)) + ")";
        case 13:
            if (Chance(20))
                return "raise Exception.Create(" + Expr(kStr, 2) + ")";
            return Designator(kStr, true) + " := " + Designator(kStr, false) + " + " + Expr(kStr, 2);
        case 14:
            // Only inside a function; ResultType goes back to -1 after each routine, so the main
            // block never assigns Result.
            if (ResultType >= 0)
                return "Result := " + Expr(TK(ResultType), 1);
            return OutStmt(1);
        case 15:
            // A nested block; depth goes up so the depth limit still applies.
            return "begin\n" + Block(ind + 1, Pick(1, 3), depth + 1) + Indent(ind) + "end";
        case 16:
            return Chance(30) ? VarOf(kObj, true) + ".Free"
                              : Designator(kStr, true) + "[" + Index(1, 2) + "] := 'q'";
        default:
            return OutStmt(1);
        }
    }

    std::string Block(int ind, int n, int depth = 0) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += Indent(ind) + Statement(ind, depth) + ";\n";
        return s;
    }

    // Level 0 writes a top-level routine named R; level 1 writes one nested routine named N, such
    // as N2_3.
    std::string Routine(int index, int level) {
        static const char* const modes[] = {"", "const ", "var ", "out "};
        TRoutineInfo r;
        r.Name = (level ? "N" : "R") + std::to_string(index) + "_" + std::to_string(NestedCount++);
        int np = Pick(0, 4);
        std::vector<TVar> scope;
        std::string head;
        for (int i = 0; i < np; ++i) {
            std::string mode = modes[Pick(0, 3)];
            TK t = TK(Pick(0, kCount - 1));
            // Parameter names are built from the level and the position, such as p01, so a nested
            // routine's names do not clash with its parent's.
            std::string n = "p" + std::to_string(level) + std::to_string(i);
            r.Params.emplace_back(mode, t);
            head += (i ? "; " : "") + mode + n + ": " + TypeNames[t];
            // const parameters are read-only; value, var and out parameters may be assigned.
            scope.push_back({n, t, mode != "const "});
        }
        if (Chance(50))
            r.Result = Pick(0, kCount - 1);
        std::string ind = Indent(level);
        std::string s = ind + (r.Result >= 0 ? "function " : "procedure ") + r.Name;
        if (np)
            s += "(" + head + ")";
        if (r.Result >= 0)
            s += std::string(": ") + TypeNames[r.Result];
        s += ";\n" + ind + "var\n";
        // One loop counter per routine, k0 or k1, used by every for loop in its body.
        std::string loop = "k" + std::to_string(level);
        s += ind + "  " + loop + ": Integer;\n";
        int nl = Pick(0, 3);
        for (int i = 0; i < nl; ++i) {
            TK t = TK(Pick(0, kCount - 1));
            std::string n = "l" + std::to_string(level) + std::to_string(i);
            s += ind + "  " + n + ": " + TypeNames[t] + ";\n";
            scope.push_back({n, t, true});
        }
        if (r.Result >= 0)
            scope.push_back({"Result", TK(r.Result), true});
        // Pushed before the nested routine and the body are written, so both can see the
        // parameters and locals.
        Scopes.push_back(scope);
        // the routine may call itself (the depth limit ends a runaway recursion)
        Routines.push_back(r);
        // Marks the list just after this routine, so that resizing to it drops only the nested
        // routine.
        size_t mark = Routines.size();
        // Only top-level routines get a nested one, 40% of the time, so nesting is at most one
        // level deep.
        if (level == 0 && Chance(40)) {
            s += Routine(index, level + 1);
        }
        // Set after the nested routine is written, because that call overwrote Loop and reset
        // ResultType.
        ResultType = r.Result;
        Loop = loop;
        s += ind + "begin\n" + Block(level + 1, Pick(1, 6)) + ind + "end;\n\n";
        Scopes.pop_back();
        // a nested routine is out of reach after its parent
        Routines.resize(mark);
        ResultType = -1;
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once for all inputs, with Out registered as a callback that does nothing.
    static const std::shared_ptr<TScriptHost> host = [] {
        auto h = std::make_shared<TScriptHost>();
        h->Function("procedure Out(const Values: array of const);", [](const std::vector<TScriptVarRec>&) {});
        return h;
    }();
    FuzzedDataProvider in(data, size);
    std::string source = TGen(in).Program();
    // Read once: when the variable is set, each generated program is printed before it is
    // compiled.
    static const bool print = getenv("SCRIPT_FUZZ_PRINT") != nullptr; // to read what an input makes
    if (print)
        fprintf(stderr, "%s\n", source.c_str());
    TScriptEngine engine(host);
    std::vector<TScriptMessage> msgs;
    // The program's text and every compiler message are printed before the abort, so the rejected
    // program can be read.
    if (!engine.Compile(source, &msgs)) {
        fprintf(stderr, "%s\n", source.c_str());
        for (auto& m : msgs)
            fprintf(stderr, "%s\n", m.AsString().c_str());
        abort(); // the generator writes valid programs: the compiler refused one
    }
    hv::script::fuzz::RunLimited(engine);
    return 0;
}
