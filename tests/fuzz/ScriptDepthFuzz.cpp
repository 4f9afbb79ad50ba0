// libFuzzer target for the depth and length of a script's text: the input chooses layers of the
// grammar's deep and long forms and how many times each repeats (a few, around the nesting bound,
// thousands, up to 150,000): routines inside routines, records and arrays made of each other, typed
// constants, every statement kind inside itself, and expressions as parentheses, prefixes, calls, indices,
// right-nested operators and left-nested chains of every operator, with the type changing from layer to
// layer. Whether the program compiles or not, nothing may crash: the compiler, the run time and the freeing
// of the program must stay within the stack. A compile that fails says why.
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

std::shared_ptr<TScriptHost> MakeHost() {
    auto host = std::make_shared<TScriptHost>();
    host->Function("procedure Out(const Values: array of const);", [](const std::vector<TScriptVarRec>&) {});
    return host;
}

std::string Repeat(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

// The kinds of value an expression layer works on.
enum TKind { kInt, kBool, kReal, kStr, kSet, kKinds };

class TGen {
public:
    explicit TGen(FuzzedDataProvider& in) : In(in) {}

    std::string Program() {
        std::string types = "type\n  TRec = record A: Integer; S: string; end;\n";
        std::string vars = "var\n  i, k, z: Integer; b: Boolean; d: Double; s: string; st: set of 0..7;\n"
                           "  a: array[0..1] of Integer; r: TRec; o: Exception;\n";
        std::string consts;
        std::string tail;
        // declarations: types and typed constants made of each other
        int decls = Pick(0, 2);
        for (int t = 0; t < decls; ++t)
            TypeLayer(t, types, vars, consts, tail);
        std::string body = Statement();
        // routines inside routines around the work
        std::string routines;
        size_t nested = Count();
        if (nested > 0) {
            for (size_t n = 1; n <= nested; ++n)
                routines += "procedure P" + std::to_string(n) + ";\n";
            routines += "begin\n" + body + "end;\n";
            for (size_t n = nested - 1; n >= 1; --n)
                routines += "begin\n  P" + std::to_string(n + 1) + ";\nend;\n";
            body = "  P1;\n";
        }
        return "program Depth;\n" + types + consts + vars +
               "function F(x: Integer): Integer;\nbegin\n  Result := x + 1;\nend;\n" + routines +
               "begin\n  i := 1; k := 1; z := 0; b := True; d := 0.5; s := 'a'; st := [1];\n"
               "  o := Exception.Create('x');\n" +
               tail + body + "  o.Free;\nend.\n";
    }

private:
    FuzzedDataProvider& In;
    int Types = 0;

    int Pick(int lo, int hi) { return In.ConsumeIntegralInRange<int>(lo, hi); }

    // How many times a layer repeats: mostly a few, often around the nesting bound, sometimes
    // thousands, rarely up to 150,000 (a long chain is legitimate at any length).
    size_t Count() {
        const int p = Pick(0, 99);
        if (p < 50)
            return size_t(Pick(0, 12));
        if (p < 80)
            return size_t(Pick(20, 130));
        if (p < 92)
            return size_t(Pick(130, 5000));
        if (p < 97)
            return size_t(Pick(5000, 60000));
        return size_t(Pick(60000, 150000));
    }

    // Records or arrays n levels deep (by name or inline), a variable of it copied, and now and
    // then a typed constant of it.
    void TypeLayer(int t, std::string& types, std::string& vars, std::string& consts, std::string& tail) {
        size_t n = Count();
        std::string name = "D" + std::to_string(t) + "_";
        std::string last;
        switch (Pick(0, 4)) {
        case 0: // records by name, with a constant of them
            types += "  " + name + "0 = record A: Integer; end;\n";
            for (size_t k = 1; k <= n; ++k)
                types += "  " + name + std::to_string(k) + " = record A: " + name + std::to_string(k - 1) +
                         "; end;\n";
            last = name + std::to_string(n);
            if (Pick(0, 1))
                consts += "const\n  C" + std::to_string(t) + ": " + last + " = " + Repeat("(A: ", n) +
                          "(A: 1)" + Repeat(")", n) + ";\n";
            break;
        case 1: // records inline
            types += "  " + name + " = " + Repeat("record A: ", n) + "Integer" + Repeat("; end", n) + ";\n";
            last = name;
            break;
        case 2: // dynamic arrays by name
            types += "  " + name + "0 = array of Integer;\n";
            for (size_t k = 1; k <= n; ++k)
                types +=
                    "  " + name + std::to_string(k) + " = array of " + name + std::to_string(k - 1) + ";\n";
            last = name + std::to_string(n);
            break;
        case 3: // static arrays inline
            types += "  " + name + " = " + Repeat("array[0..0] of ", n) + "string;\n";
            last = name;
            break;
        default: { // index ranges of one static array
            std::string idx = "0..0";
            for (size_t k = 1; k < n; ++k)
                idx += ", 0..0";
            types += "  " + name + " = array[" + idx + "] of Integer;\n";
            last = name;
        }
        }
        vars += "  V" + std::to_string(t) + ", W" + std::to_string(t) + ": " + last + ";\n";
        tail += "  W" + std::to_string(t) + " := V" + std::to_string(t) + ";\n";
        ++Types;
    }

    // A term of the kind.
    static std::string Term(int kind) {
        static const char* const terms[kKinds] = {"i", "b", "d", "s", "st"};
        return terms[kind];
    }

    // An expression in layers; `kind` is what it gives.
    std::string Expr(int& kind) {
        kind = Pick(0, kKinds - 1);
        std::string e = Term(kind);
        int layers = Pick(1, 5);
        for (int l = 0; l < layers && In.remaining_bytes() > 0; ++l) {
            size_t n = Count();
            switch (Pick(0, 7)) {
            case 0: // a left-nested chain of one operator
                e = "(" + e + Repeat(Op(kind), n) + ")";
                break;
            case 1: // right-nested
                e = Repeat(Term(kind) + Op1(kind) + "(", n) + e + Repeat(")", n);
                break;
            case 2:
                e = Repeat("(", n) + e + Repeat(")", n);
                break;
            case 3: // prefixes
                if (kind == kBool)
                    e = Repeat("not ", n) + e;
                else if (kind == kInt || kind == kReal)
                    e = Repeat("- ", n) + "(" + e + ")";
                break;
            case 4: // calls
                if (kind == kInt)
                    e = Pick(0, 1) ? Repeat("F(", n) + e + Repeat(")", n)
                                   : Repeat("Abs(", n) + e + Repeat(")", n);
                else if (kind == kStr)
                    e = Repeat("Trim(", n) + e + Repeat(")", n);
                break;
            case 5: // indices
                if (kind == kInt)
                    e = Repeat("a[", n) + "(" + e + ") and 1" + Repeat("]", n);
                break;
            case 6: // objects
                if (Pick(0, 1))
                    e = "(" + e + ")" + Compare(kind) + " = ((o" + Repeat(" as Exception", n) + ") = o)";
                else
                    e = "(" + e + ")" + Compare(kind) + Repeat(" and (o is Exception)", n);
                kind = kBool;
                break;
            default: // another kind
                e = Convert(e, kind);
                break;
            }
        }
        return e;
    }

    // One more operator and term of a left-nested chain.
    std::string Op(int kind) {
        static const char* const ints[] = {" + i",  " - i",   " * k",   " div k", " mod 7", " and i",
                                           " or z", " xor i", " shl z", " shr z", " + 1"};
        static const char* const bools[] = {" and b", " or b", " xor b", " = b",  " <> b",
                                            " < b",   " <= b", " > b",   " >= b", " in [True]"};
        static const char* const reals[] = {" + d", " - d", " * 1.0", " / 1.0", " + i"};
        static const char* const strs[] = {" + s", " + 'x'", " + IntToStr(i)"};
        static const char* const sets[] = {" + st", " - [2]", " * st", " + [i and 7]"};
        switch (kind) {
        case kInt:
            return ints[Pick(0, 10)];
        case kBool:
            return bools[Pick(0, 9)];
        case kReal:
            return reals[Pick(0, 4)];
        case kStr:
            return strs[Pick(0, 2)];
        default:
            return sets[Pick(0, 3)];
        }
    }
    static const char* Op1(int kind) {
        static const char* const ops[kKinds] = {" + ", " and ", " * ", " + ", " + "};
        return ops[kind];
    }
    // A Boolean of an expression of the kind, to compare with another Boolean.
    static std::string Compare(int kind) {
        switch (kind) {
        case kInt:
            return " = 0";
        case kReal:
            return " > 0";
        case kStr:
            return " = ''";
        case kSet:
            return " = []";
        default:
            return " = True";
        }
    }
    std::string Convert(const std::string& e, int& kind) {
        switch (kind) {
        case kInt:
            switch (Pick(0, 3)) {
            case 0:
                kind = kBool;
                return "(" + e + " > 0)";
            case 1:
                kind = kReal;
                return "(" + e + " + 0.5)";
            case 2:
                kind = kStr;
                return "IntToStr(" + e + ")";
            default:
                kind = kSet;
                return "[(" + e + ") and 7]";
            }
        case kBool:
            kind = kInt;
            return "Ord(" + e + ")";
        case kReal:
            kind = kInt;
            return "Trunc(" + e + ")";
        case kStr:
            kind = kInt;
            return "Length(" + e + ")";
        default:
            kind = kBool;
            return "(3 in (" + e + "))";
        }
    }

    // The work: an assignment of an expression, inside statements inside each other.
    std::string Statement() {
        int kind;
        std::string e = Expr(kind);
        static const char* const targets[kKinds] = {"i", "b", "d", "s", "st"};
        std::string stmt = std::string(targets[kind]) + " := " + e;
        int layers = Pick(0, 4);
        for (int l = 0; l < layers && In.remaining_bytes() > 0; ++l) {
            size_t n = Count();
            switch (Pick(0, 10)) {
            case 0:
                stmt = Repeat("begin ", n) + stmt + Repeat(" end", n);
                break;
            case 1:
                stmt = Repeat("if b then ", n) + stmt;
                break;
            case 2: {
                std::string s;
                for (size_t k = 0; k < n; ++k)
                    s += "if k = " + std::to_string(k + 2) + " then z := 1 else ";
                stmt = s + stmt;
                break;
            }
            case 3:
                stmt = Repeat("while k > 0 do begin k := k - 1; ", n) + stmt + Repeat(" end", n);
                break;
            case 4:
                stmt = Repeat("repeat ", n) + stmt + Repeat(" until True", n);
                break;
            case 5:
                stmt = Repeat("for z := 0 to 0 do ", n) + stmt;
                break;
            case 6:
                stmt = Repeat("case i of 1: ", n) + stmt + Repeat(" end", n);
                break;
            case 7:
                stmt = Repeat("try ", n) + stmt + Repeat(" except z := 0; end", n);
                break;
            case 8:
                stmt = Repeat("try ", n) + stmt + Repeat(" finally z := 0; end", n);
                break;
            case 9:
                stmt = Repeat("with r do ", n) + stmt;
                break;
            default: {
                std::string targets = "r";
                for (size_t k = 1; k < n; ++k)
                    targets += ", r";
                stmt = "with " + targets + " do " + stmt;
            }
            }
        }
        // a long list of statements around it now and then
        size_t list = Pick(0, 3) == 0 ? Count() : 0;
        return "  " + Repeat("z := z + 1; ", list) + stmt + ";\n";
    }
};

} // namespace

constexpr size_t MaxProgram = 700'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<TScriptHost> host = MakeHost();
    FuzzedDataProvider in(data, size);
    std::string source = TGen(in).Program();
    // a 150,000-term chain fits (ScriptDepthTest runs longer ones); bigger programs would only spend
    // the fuzzer's time (a name inside 120 "with" is looked up in every one of them)
    if (source.size() > MaxProgram)
        return 0;
    static const bool print = std::getenv("SCRIPT_FUZZ_PRINT") != nullptr; // to read what an input makes
    if (print)
        std::fprintf(stderr, "%s\n", source.c_str());
    TScriptEngine engine(host);
    std::vector<TScriptMessage> msgs;
    if (!engine.Compile(source, &msgs)) {
        if (msgs.empty()) {
            std::fprintf(stderr, "compile failed without a message:\n%.2000s\n", source.c_str());
            std::abort();
        }
        return 0;
    }
    hv::script::fuzz::RunLimited(engine);
    return 0;
}
