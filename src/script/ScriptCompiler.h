#pragma once
// Internal: the compiler, one pass of recursive descent that checks types and builds the tree of
// pre-resolved nodes directly. Its parts are compiled apart: declarations and types
// (ScriptCompileDeclarations.cpp), routines and calls (ScriptCompileRoutines.cpp), statements
// (ScriptCompileStatements.cpp), expressions and designators (ScriptCompileExpressions.cpp), the
// intrinsic routines (ScriptCompileIntrinsics.cpp); ScriptCompiler.cpp holds error recovery, the
// program frame and the entry points.
// GCC 12 warns falsely on string concatenation in release builds (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "script/ScriptLexer.h"
#include "script/ScriptNodeChoice.h"
#include "script/ScriptProgram.h"

#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>

namespace hv::script {

std::u16string BindingUtf8ToUtf16(const std::string& s);
std::string BindingUtf16ToUtf8(std::u16string_view s);

namespace compiler {

struct ECompile {
    TMessage M;
    size_t At = 0;       // index of the offending token
    bool Silent = false; // follows from an error already reported: recover, report nothing
};

// Ends the compile once enough errors are reported.
struct ECompileStop {};

constexpr size_t MaxErrors = 20;

// Expressions, statements, routine declarations and types inside each other, and so the height of
// the tree the compiler builds: what its recursion, and the run time's over the tree and over types
// and values, can reach.
constexpr int MaxNesting = 120;

// Operators of a left-nested chain (a + b + c ...) built as nested nodes; the ones after go into a
// TChain node, so that a long chain is no deeper than this.
constexpr int MaxNestedOperators = 8;

struct TScope {
    std::map<std::string, TSymbol> Syms;
    int Level = 0;
    TRoutine* Routine = nullptr;
    // "with" scopes: the members of WithType, reached through the hidden slot
    bool IsWith = false;
    TType* WithType = nullptr;
    int WithSlot = 0;
    int WithLevel = 0;
    bool WithByRef = false;
};

// Ids of the intrinsic routines, in the order in which TScriptHost::DeclareSystem lists them.
enum IntrinsicId {
    iLength = 1,
    iSetLength,
    iHigh,
    iLow,
    iCopy,
    iPos,
    iDelete,
    iInsert,
    iInc,
    iDec,
    iOrd,
    iChr,
    iSucc,
    iPred,
    iInclude,
    iExclude,
    iAssigned,
    iAbs,
    iSqr,
    iSqrt,
    iTrunc,
    iRound,
    iFrac,
    iInt,
    iOdd,
    iIntToStr,
    iStrToInt,
    iStrToIntDef,
    iUpperCase,
    iLowerCase,
    iTrim,
    iTrimLeft,
    iTrimRight,
    iStringOfChar,
    iIntToHex,
    iExit,
    iBreak,
    iContinue,
    iFreeAndNil,
};

// A statement that an intrinsic (Break, Exit, Inc) stands for.
struct TStmtHolder final : TExpr {
    TStmtP S;
    TValue EvalV(TCtx&) override { return TValue(); }
};

// A property or a string element as the target of an assignment is a call or a special store.
struct TPropRead final : TExpr {
    // the getter call; an assignment moves its object and index arguments to the setter
    std::unique_ptr<TCallHost> Get;
    const THostRoutine* Setter = nullptr;
    int64_t EvalI(TCtx& c) override { return Get->EvalI(c); }
    double EvalR(TCtx& c) override { return Get->EvalR(c); }
    TValue EvalV(TCtx& c) override { return Get->EvalV(c); }
};
// The name of the function being compiled, as the target of an assignment.
struct TFuncName final : TExpr {
    TExprP ResultVar;
    TExprP Call;
    int64_t EvalI(TCtx& c) override { return Call->EvalI(c); }
    double EvalR(TCtx& c) override { return Call->EvalR(c); }
    TValue EvalV(TCtx& c) override { return Call->EvalV(c); }
};

struct TRetype final : TExpr {
    TExprP A;
    int64_t EvalI(TCtx& c) override { return Narrow(A->EvalI(c), Type); }
    double EvalR(TCtx& c) override { return A->EvalR(c); }
    TValue EvalV(TCtx& c) override {
        if (Type->IsOrdinal()) {
            TValue v;
            v.I = EvalI(c);
            return v;
        }
        return A->EvalV(c);
    }
};

class TCompiler {
public:
    // Program mode.
    TCompiler(const TScriptHost& host, TProgram* prog, TTypePool& pool)
        : FHost(host), FProg(prog), FPool(pool) {
        const auto& std = host.StdTypes();
        tInteger = std.Integer;
        tInt64 = std.Int64;
        tCardinal = std.Cardinal;
        tBoolean = std.Boolean;
        tChar = std.Char;
        tString = std.String;
        tDouble = std.Double;
        tExtended = std.Extended;
        tNil = std.Nil;
        tConstArray = std.ConstArray;
        tEmptySet = std.EmptySet;
        if (prog) {
            FProg->Sys.Object = host.FindClass("TObject");
            FProg->Sys.Exception = host.FindClass("Exception");
            FProg->Sys.DivByZero = host.FindClass("EDivByZero");
            FProg->Sys.RangeError = host.FindClass("ERangeError");
            FProg->Sys.IntOverflow = host.FindClass("EIntOverflow");
            FProg->Sys.ZeroDivide = host.FindClass("EZeroDivide");
            FProg->Sys.InvalidOp = host.FindClass("EInvalidOp");
            FProg->Sys.ConvertError = host.FindClass("EConvertError");
            FProg->Sys.InvalidCast = host.FindClass("EInvalidCast");
            FProg->Sys.AccessViolation = host.FindClass("EAccessViolation");
        }
        FScopes.emplace_back();
    }

    // Host mode: declarations go into the host's own table.
    void SetHostMode(TScriptHost* host) { FHostMut = host; }

    void Load(const std::u16string& text) {
        TLexError err{};
        if (!TLexer::Tokenize(text, FToks, FLiterals, err))
            throw ECompile{{"Error", err.Row, err.Col, err.Text}};
    }

    void CompileProgram();
    TRoutineSig ParseDeclOnly();
    THostProperty ParsePropertyOnly();
    void ParseDeclarationsOnly();
    TType* ParseTypeOnly() {
        TType* t = ParseType();
        Expect(TTok::Eof, "end of text");
        return t;
    }

    std::vector<TMessage> Hints;
    void ExportGlobals() {
        for (auto& [name, s] : FScopes.front().Syms)
            if (s.Kind == TSymKind::Var && s.Level == 0)
                FProg->GlobalNames[name] = s.Index;
    }

private:
    // ---- tokens ----
    const TToken& Tok() const { return FToks[FPos]; }
    const TToken& Peek(size_t k = 1) const { return FToks[std::min(FPos + k, FToks.size() - 1)]; }
    bool Is(TTok k) const { return Tok().Kind == k; }
    const TToken& Next() {
        const TToken& t = FToks[FPos];
        if (FPos + 1 < FToks.size())
            ++FPos;
        return t;
    }
    bool Accept(TTok k) {
        if (Is(k)) {
            Next();
            return true;
        }
        return false;
    }
    static std::string Shown(const TToken& t) {
        switch (t.Kind) {
        case TTok::Ident:
            return "'" + t.Text + "'";
        case TTok::Int:
        case TTok::Real:
            return "'" + t.Text + "'";
        case TTok::Str:
            return "string constant";
        case TTok::Eof:
            return "end of file";
        default:
            return "'" + std::string(TokName(t.Kind)) + "'";
        }
    }
    const TToken& Expect(TTok k, const char* what = nullptr) {
        if (!Is(k)) {
            std::string w = what ? what : ("'" + std::string(TokName(k)) + "'");
            Error(Tok(), w + " expected but " + Shown(Tok()) + " found");
        }
        return Next();
    }
    const TToken& ExpectIdent() {
        if (!Is(TTok::Ident))
            Error(Tok(), "Identifier expected but " + Shown(Tok()) + " found");
        return Next();
    }
    [[noreturn]] void Error(const TToken& t, const std::string& text) {
        size_t at = FPos;
        if (t.Index < FToks.size() && &FToks[t.Index] == &t)
            at = t.Index;
        throw ECompile{{"Error", t.Row, t.Col, text}, at};
    }
    // An unknown name; silent when its declaration failed (that error is reported already).
    [[noreturn]] void Unknown(const TToken& t) {
        if (FPoisoned.count(t.Lower))
            throw ECompile{{}, FPos, true};
        if (FProg)
            FPoisoned.insert(t.Lower); // reported once, not at every use
        Error(t, "Unknown identifier '" + t.Text + "'");
    }

public:
    // Errors reported so far, in order (the compile failed when there is one).
    std::vector<TMessage> Errors;

    // An error at the name just read (or the current token before any): where a lookup of a host's
    // name that reads its declarations late fails.
    TMessage AtLastName(const std::string& text) const {
        if (FToks.empty())
            return {"Error", 1, 1, text};
        const TToken& t = FToks[FPos > 0 ? FPos - 1 : 0];
        return {"Error", t.Row, t.Col, text};
    }

    // Records an error: one per position, at most MaxErrors (then the compile stops).
    void Report(const TMessage& m) {
        for (auto& e : Errors)
            if (e.Row == m.Row && e.Col == m.Col)
                return;
        Errors.push_back(m);
        if (Errors.size() >= MaxErrors)
            throw ECompileStop{};
    }

private:
    // What a recovery point restores after an error unwound the parser.
    struct TState {
        size_t Scopes;
        int Loops, Except, Nest;
    };
    TState Save() const { return {FScopes.size(), FLoops, FExcept, FNest}; }
    void Restore(const TState& st) {
        while (FScopes.size() > st.Scopes)
            FScopes.pop_back();
        FLoops = st.Loops;
        FExcept = st.Except;
        FNest = st.Nest;
    }
    // Recovery: reports the error (unless silent) and restores the state; rethrows where there is
    // nothing to recover to (host declarations stop at their first error).
    void Recover(const ECompile& e, const TState& st) {
        if (!FProg)
            throw e;
        if (!e.Silent)
            Report(e.M);
        Restore(st);
    }
    enum class TItem { Declaration, Statement };
    void SkipItem(size_t start, size_t errorAt, std::initializer_list<TTok> stops, TItem item);
    static bool IsDeclarationKeyword(TTok k) {
        return k == TTok::kProcedure || k == TTok::kFunction || k == TTok::kVar || k == TTok::kConst ||
               k == TTok::kType;
    }
    void SkipRoutineBody();
    // Routines declared since `from` whose declaration or body failed count as defined, so that
    // no "unsatisfied forward" follows (their symbols may already be in use).
    void Settle(size_t from) {
        for (size_t i = from; i < FProg->Routines.size(); ++i)
            FProg->Routines[i]->Defined = true;
    }
    struct TNest {
        int& D;
        TNest(TCompiler& c, const TToken& t) : D(c.FNest) {
            if (++D > MaxNesting) {
                --D;
                c.Error(t, "Nesting too deep");
            }
        }
        ~TNest() { --D; }
    };
    // Levels a loop adds one at a time (the targets of a "with", the steps of a designator), each one
    // more level of the tree; held until the loop's construct ends.
    struct TNestSteps {
        TCompiler& C;
        int N = 0;
        explicit TNestSteps(TCompiler& c) : C(c) {}
        TNestSteps(const TNestSteps&) = delete;
        TNestSteps& operator=(const TNestSteps&) = delete;
        void Add(const TToken& at) {
            if (C.FNest >= MaxNesting)
                C.Error(at, "Nesting too deep");
            ++C.FNest;
            ++N;
        }
        ~TNestSteps() { C.FNest -= N; }
    };
    // A left-nested chain of operators as the parser reads it (ParseExpr, ParseSimple, ParseTerm):
    // nested nodes up to MaxNestedOperators, then one TChain node that takes every further operator.
    class TLeftChain {
    public:
        // a := make(left), where `left` is `a` itself or, once the chain is long, the value so far.
        template <class F> void Apply(TExprP& a, F make) {
            if (FChain) {
                TExprP n = make(ValueSoFar());
                FChain->Type = n->Type;
                FChain->Steps.push_back(std::move(n));
                return;
            }
            const TExpr* left = a.get();
            a = make(std::move(a));
            Grown(a, left);
        }

    private:
        TExprP ValueSoFar() const;
        void Grown(TExprP& a, const TExpr* left);
        TChain* FChain = nullptr;
        int FNested = 0; // operators nested in `a`
    };

    // ---- symbols ----
    TScope& Cur() { return FScopes.back(); }
    int Level() { return Cur().Level; }
    const TSymbol* LookupPlain(const std::string& lower) {
        for (auto it = FScopes.rbegin(); it != FScopes.rend(); ++it) {
            if (it->IsWith)
                continue;
            auto f = it->Syms.find(lower);
            if (f != it->Syms.end())
                return &f->second;
        }
        if (FHostMut) {
            auto& hs = FHostMut->Symbols();
            auto f = hs.find(lower);
            if (f != hs.end())
                return &f->second;
        }
        return FHost.Find(lower);
    }
    TSymbol& Declare(const TToken& at, const std::string& name, TSymKind kind) {
        std::string lower = LowerCase(name);
        auto* table = &Cur().Syms;
        bool taken = false;
        if (FHostMut && FScopes.size() == 1) {
            table = &FHostMut->Symbols();
            taken = FHostMut->Find(lower) != nullptr; // the host's libraries included
        }
        if (taken || table->count(lower))
            Error(at, "Duplicate identifier '" + name + "'");
        TSymbol& s = (*table)[lower];
        s.Kind = kind;
        s.Name = name;
        return s;
    }
    int NewSlot(TType* t) {
        if (Cur().Level == 0 || !CurRoutine()) {
            if (!FProg)
                return 0;
            FProg->GlobalTypes.push_back(t);
            return int(FProg->GlobalTypes.size()) - 1;
        }
        TRoutine* r = CurRoutine();
        int slot = r->FrameSize++;
        if (!t || !(t->IsOrdinal() || t->Kind == TKind::Real))
            r->HeapSlots = true;
        if (t && t->IsValueAggregate())
            r->Aggregates.emplace_back(slot, t);
        return slot;
    }
    TRoutine* CurRoutine() {
        for (auto it = FScopes.rbegin(); it != FScopes.rend(); ++it)
            if (it->Routine)
                return it->Routine;
        return nullptr;
    }
    TSymbol& DeclareVar(const TToken& at, const std::string& name, TType* t) {
        TSymbol& s = Declare(at, name, TSymKind::Var);
        s.Type = t;
        s.Level = CurRoutine() ? Level() : 0;
        s.Index = NewSlot(t);
        return s;
    }

    // ---- types ----
    TType *tInteger, *tInt64, *tCardinal, *tBoolean, *tChar, *tString, *tDouble, *tExtended, *tNil,
        *tConstArray, *tEmptySet;

    TType* ParseType();
    TType* ParseTypeId();
    TType* ParseRecord(const std::string& name);
    TType* ParseArrayType();
    TType* IndexTypeFrom(const TToken& at, TType* t);
    int64_t ConstOrdinal(TType** type = nullptr);
    int TypeDepth(const TType* t, int room = MaxNesting + 1);
    void CheckTypeDepth(const TType* t, const TToken& at) {
        if (TypeDepth(t) > MaxNesting)
            Error(at, "Nesting too deep");
    }
    TExprP ConstExpr();

    // ---- declarations ----
    void ParseDeclSections(bool topLevel);
    void ParseSectionItems(void (TCompiler::*item)());
    void ParseConstSection();
    void ParseConstItem();
    void ParseTypeSection();
    void ParseTypeItem();
    void ParseVarSection();
    void ParseVarItem();
    void ParseRoutine(bool isFunction);
    TRoutine* ParseRoutineHeading(bool isFunction);
    void ParseRoutineBody(TRoutine* r, bool& bodyDone);
    void ParseParams(std::vector<TParamDecl>& params);
    TValue ParseTypedConstValue(TType* t);
    void ParseDefaultValue(TParamDecl& p, const TToken& at);
    TExprP DefaultArg(const TParamDecl& p, const TToken& at);

    // ---- statements ----
    TStmtP ParseStatement();
    bool StartsStatement() const {
        switch (Tok().Kind) {
        case TTok::Ident:
        case TTok::kBegin:
        case TTok::kIf:
        case TTok::kWhile:
        case TTok::kRepeat:
        case TTok::kFor:
        case TTok::kCase:
        case TTok::kTry:
        case TTok::kRaise:
        case TTok::kWith:
            return true;
        default:
            return false;
        }
    }
    TStmtP ParseCompound();
    TStmtP ParseStatementList(TTok end1, TTok end2 = TTok::Eof, TTok end3 = TTok::Eof);
    TStmtP ParseIf();
    TStmtP ParseWhile();
    TStmtP ParseRepeat();
    TStmtP ParseFor();
    TStmtP ParseCase();
    TStmtP ParseTry();
    TStmtP ParseRaise();
    TStmtP ParseWith();
    TStmtP ParseSimpleStatement();
    TStmtP MakeAssign(TExprP target, TExprP value, const TToken& at);
    TStmtP MakeUpdate(TExprP& target, TExprP& value);
    TStmtP MakeAssignCall(TExprP& target, TExprP& value);
    TStmtP IfCmpK(TCmpKShape& k, std::unique_ptr<TIf> s);

    // ---- expressions ----
    TExprP ParseExpr();
    TExprP ParseSimple();
    TExprP Negate(TExprP e, const TToken& at);
    TExprP ParseTerm();
    TExprP ParseFactor();
    TExprP ParseDesignator();
    TExprP ParseIdentifier();
    TExprP ParsePostfix(TExprP e);
    TExprP ParseSetCtor();
    TExprP MemberOf(TExprP obj, const TToken& name);
    TExprP CallHost(const THostRoutine* r, TExprP self, TScriptClass* ctor, const TToken& at);
    TExprP CallOverloaded(const THostRoutine* first, const TToken& at);
    struct TRawArgs {
        std::vector<TExprP> Given;
        std::vector<TToken> Where;
        bool Parens = false;
        TToken After; // the token after ")"
    };
    TRawArgs ParseRawArgs(const std::function<bool(size_t)>& constArrayAt);
    TExprP ParseConstArray();
    bool VarCompatible(TType* given, TType* param);
    int Fits(const TRoutineSig& sig, const TRawArgs& raw);
    std::vector<TArgSpec> MatchArgs(const TRoutineSig& sig, TRawArgs& raw, const TToken& at);
    std::vector<TArgSpec> ParseArgs(const TRoutineSig& sig, const TToken& at);
    TExprP CallScript(TRoutine* r, const TToken& at);
    TExprP ParseIntrinsic(int id, const TToken& at);
    TExprP Coerce(TExprP e, TType* t, const TToken& at);
    bool Assignable(TType* from, TType* to, TExpr* e);
    TExprP Fold(TExprP e);
    TExprP Binary(TTok op, TExprP a, TExprP b, const TToken& at);
    TExprP VarNode(const TSymbol& s, const TToken& at);
    TExprP SlotNode(int slot, int level, bool indirect, TType* t, const TToken& at);
    TExprP ConstNode(const TSymbol& s, const TToken& at);
    TExprP TypeCast(TType* t, const TToken& at);
    void RequireLValue(TExpr* e, const TToken& at) {
        if (!e->IsLValue())
            Error(at, "Variable required");
    }
    void RequireType(TExpr* e, bool ok, const TToken& at, const char* what) {
        if (!ok)
            Error(at, std::string("Incompatible types: ") + what + " expected but " + TypeName(e->Type) +
                          " found");
    }
    TWrap WrapOf(TType* a, TType* b, TType** result);
    TExprP ToReal(TExprP e, const TToken& at);

    const TScriptHost& FHost;
    TScriptHost* FHostMut = nullptr;
    TProgram* FProg;
    // What constants folded while compiling hold: bounded as a run's memory is (they stay with the
    // program, outside any run's account).
    TMemoryAccount FFoldAccount;
    TTypePool& FPool;
    std::deque<TToken> FToks;
    std::vector<std::u16string> FLiterals; // the texts of the string tokens
    size_t FPos = 0;
    std::deque<TScope> FScopes;
    int FNest = 0;
    int FLoops = 0;
    int FExcept = 0;
    std::set<std::string> FPoisoned;                  // names whose declaration failed
    std::unordered_map<const TType*, int> FTypeDepth; // TypeDepth of the types seen so far
    friend struct TNest;
};

} // namespace compiler
} // namespace hv::script
