// The compiler: one pass of recursive descent that checks types and builds the tree of
// pre-resolved nodes directly.
// GCC 12 warns falsely on string concatenation in release builds (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "script/ScriptLexer.h"
#include "script/ScriptNodes2.h"
#include "script/ScriptProgram.h"

#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>

namespace hv::script {

std::u16string BindingUtf8ToUtf16(const std::string& s);
std::string BindingUtf16ToUtf8(std::u16string_view s);

namespace {

struct ECompile {
    TMessage M;
    size_t At = 0;       // index of the offending token
    bool Silent = false; // follows from an error already reported: recover, report nothing
};

// Ends the compile once enough errors are reported.
struct ECompileStop {};

constexpr size_t MaxErrors = 20;

constexpr int MaxNesting = 120; // expressions and statements inside each other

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

template <class N> std::unique_ptr<N> Mk(TType* t, const TToken& at) {
    auto n = std::make_unique<N>();
    n->Type = t;
    n->Row = at.Row;
    n->Col = at.Col;
    return n;
}

// Calls make(W) with W a compile-time constant for the wrap of an integer operation.
template <class F> auto WithWrap(TWrap w, F make) {
    switch (w) {
    case TWrap::S32:
        return make(std::integral_constant<TWrap, TWrap::S32>{});
    case TWrap::U32:
        return make(std::integral_constant<TWrap, TWrap::U32>{});
    default:
        return make(std::integral_constant<TWrap, TWrap::S64>{});
    }
}
// Calls make(K) with K a compile-time constant for the kind of an operand (see TOpd).
template <class F> auto WithOperand(TOpd k, F make) {
    switch (k) {
    case TOpd::Local:
        return make(std::integral_constant<TOpd, TOpd::Local>{});
    case TOpd::Global:
        return make(std::integral_constant<TOpd, TOpd::Global>{});
    default:
        return make(std::integral_constant<TOpd, TOpd::Any>{});
    }
}

// Calls make(C) with C a compile-time constant for a comparison.
template <class F> auto WithCmp(TCmp c, F make) {
    switch (c) {
    case TCmp::Eq:
        return make(std::integral_constant<TCmp, TCmp::Eq>{});
    case TCmp::Ne:
        return make(std::integral_constant<TCmp, TCmp::Ne>{});
    case TCmp::Lt:
        return make(std::integral_constant<TCmp, TCmp::Lt>{});
    case TCmp::Le:
        return make(std::integral_constant<TCmp, TCmp::Le>{});
    case TCmp::Gt:
        return make(std::integral_constant<TCmp, TCmp::Gt>{});
    default:
        return make(std::integral_constant<TCmp, TCmp::Ge>{});
    }
}

// An integer operation with a constant right operand: N<W, KA> has A, SA and K.
template <template <TWrap, TOpd> class N, class K>
TExprP ConstRight(TWrap w, TType* rt, const TToken& at, TExprP a, K k) {
    int sa;
    TOpd ka = OperandKind(a.get(), sa);
    return WithWrap(w, [&](auto W) {
        return WithOperand(ka, [&](auto KA) -> TExprP {
            auto n = Mk<N<W.value, KA.value>>(rt, at);
            n->A = std::move(a);
            n->SA = sa;
            n->K = k;
            return n;
        });
    });
}
template <class Op> struct TArithIKOf { template <TWrap W, TOpd KA> using T = TArithIK<Op, W, KA>; };
template <bool Mod> struct TDivIKOf { template <TWrap W, TOpd KA> using T = TDivIK<Mod, W, KA>; };

// An operation on two integer operands: N<W, KA, KB> has A, SA, B, SB.
template <template <TWrap, TOpd, TOpd> class N>
TExprP TwoOperands(TWrap w, TType* rt, const TToken& at, TExprP a, TExprP b) {
    int sa, sb;
    TOpd ka = OperandKind(a.get(), sa), kb = OperandKind(b.get(), sb);
    return WithWrap(w, [&](auto W) {
        return WithOperand(ka, [&](auto KA) {
            return WithOperand(kb, [&](auto KB) -> TExprP {
                auto n = Mk<N<W.value, KA.value, KB.value>>(rt, at);
                n->A = std::move(a);
                n->B = std::move(b);
                n->SA = sa;
                n->SB = sb;
                return n;
            });
        });
    });
}
template <class Op> struct TArithIOf {
    template <TWrap W, TOpd KA, TOpd KB> using T = TArithI<Op, W, KA, KB>;
};
template <TCmp C> struct TCmpIOf {
    template <TWrap, TOpd KA, TOpd KB> using T = TCmpI<C, KA, KB>;
    template <TWrap, TOpd KA> using TK = TCmpIK<C, KA>;
};

// Calls make(N) with N a compile-time constant for a narrowing (see TNarrow).
template <class F> auto WithNarrow(TNarrow n, F make) {
    switch (n) {
    case TNarrow::S8:
        return make(std::integral_constant<TNarrow, TNarrow::S8>{});
    case TNarrow::U8:
        return make(std::integral_constant<TNarrow, TNarrow::U8>{});
    case TNarrow::S16:
        return make(std::integral_constant<TNarrow, TNarrow::S16>{});
    case TNarrow::U16:
        return make(std::integral_constant<TNarrow, TNarrow::U16>{});
    case TNarrow::S32:
        return make(std::integral_constant<TNarrow, TNarrow::S32>{});
    case TNarrow::U32:
        return make(std::integral_constant<TNarrow, TNarrow::U32>{});
    case TNarrow::Bool:
        return make(std::integral_constant<TNarrow, TNarrow::Bool>{});
    default:
        return make(std::integral_constant<TNarrow, TNarrow::None>{});
    }
}
// An ordinal stored into a plain local or global variable (k is Local or Global).
TStmtP AssignVar(TNarrow n, TOpd k, int slot, TExprP value) {
    int sv;
    TOpd kv = OperandKind(value.get(), sv);
    return WithNarrow(n, [&](auto N) {
        return WithOperand(kv, [&](auto KV) -> TStmtP {
            auto make = [&](auto s) -> TStmtP {
                s->Slot = slot;
                s->SV = sv;
                s->V = std::move(value);
                return s;
            };
            if (k == TOpd::Local)
                return make(std::make_unique<TAssignVarI<N.value, TOpd::Local, KV.value>>());
            return make(std::make_unique<TAssignVarI<N.value, TOpd::Global, KV.value>>());
        });
    });
}

// Two designators that name the same variable, field or element and read nothing but variables and
// constants on the way (so reading either has no side effects).
bool SameLValue(TExpr* a, TExpr* b) {
    if (auto* x = dynamic_cast<TLocalVar*>(a)) {
        auto* y = dynamic_cast<TLocalVar*>(b);
        return y && x->Slot == y->Slot;
    }
    if (auto* x = dynamic_cast<TGlobalVar*>(a)) {
        auto* y = dynamic_cast<TGlobalVar*>(b);
        return y && x->Slot == y->Slot;
    }
    if (auto* x = dynamic_cast<TFrameVar*>(a)) {
        auto* y = dynamic_cast<TFrameVar*>(b);
        return y && x->Slot == y->Slot && x->Hops == y->Hops && x->Indirect == y->Indirect;
    }
    if (auto* x = dynamic_cast<TConstI*>(a)) {
        auto* y = dynamic_cast<TConstI*>(b);
        return y && x->V == y->V;
    }
    if (auto* x = dynamic_cast<TIndexNode*>(a)) {
        auto* y = dynamic_cast<TIndexNode*>(b);
        return y && x->LV && y->LV && x->Low == y->Low && SameLValue(x->Arr.get(), y->Arr.get()) &&
               SameLValue(x->Idx.get(), y->Idx.get());
    }
    if (auto* x = dynamic_cast<TFieldNode*>(a)) {
        auto* y = dynamic_cast<TFieldNode*>(b);
        return y && x->LV && y->LV && x->Idx == y->Idx && SameLValue(x->Rec.get(), y->Rec.get());
    }
    return false;
}

// a[i] and a[i].X on a plain array variable get nodes of their own (TIndexOf, TElemFieldOf).
template <template <TOpd, TOpd> class N, class Base, class Init>
TExprP ForArrayVariable(TExpr* arr, TExpr* idx, std::unique_ptr<Base> n, Init init) {
    int sa, si;
    TOpd ka = OperandKind(arr, sa), ki = OperandKind(idx, si);
    if (ka == TOpd::Any)
        return n;
    return WithOperand(ka, [&](auto KA) {
        return WithOperand(ki, [&](auto KI) -> TExprP {
            if constexpr (KA.value == TOpd::Any) {
                return std::move(n);
            } else {
                auto f = std::make_unique<N<KA.value, KI.value>>();
                f->Type = n->Type;
                f->Row = n->Row;
                f->Col = n->Col;
                f->IsConst = n->IsConst;
                f->Simple = n->Simple;
                f->LV = n->LV;
                init(*f, *n);
                f->Bind();
                f->SA = sa;
                f->SI = si;
                return f;
            }
        });
    });
}
TExprP SpecialiseIndex(std::unique_ptr<TIndexNode> n) {
    if (!n->LV)
        return n;
    TExpr* arr = n->Arr.get();
    TExpr* idx = n->Idx.get();
    return ForArrayVariable<TIndexOf>(arr, idx, std::move(n), [](TIndexNode& f, TIndexNode& o) {
        f.Arr = std::move(o.Arr);
        f.Idx = std::move(o.Idx);
        f.Low = o.Low;
    });
}
TExprP SpecialiseField(std::unique_ptr<TFieldNode> n) {
    if (!n->LV || !n->Elem)
        return n;
    TExpr* arr = n->Elem->Arr.get();
    TExpr* idx = n->Elem->Idx.get();
    return ForArrayVariable<TElemFieldOf>(arr, idx, std::move(n), [](TFieldNode& f, TFieldNode& o) {
        f.Rec = std::move(o.Rec);
        f.Idx = o.Idx;
    });
}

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
        if (!TLexer::Tokenize(text, FToks, err))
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
        if (!FToks.empty() && &t >= FToks.data() && &t < FToks.data() + FToks.size())
            at = size_t(&t - FToks.data());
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
        if (FHostMut && FScopes.size() == 1)
            table = &FHostMut->Symbols();
        if (table->count(lower))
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
    TTypePool& FPool;
    std::vector<TToken> FToks;
    size_t FPos = 0;
    std::deque<TScope> FScopes;
    int FNest = 0;
    int FLoops = 0;
    int FExcept = 0;
    std::set<std::string> FPoisoned; // names whose declaration failed
    friend struct TNest;
};

// After an error in the item (statement, declaration) that began at token `start`: moves to the
// first ";" or stop token at the item's own level at or after the error, counting the blocks the
// item opens. A declaration counts its parentheses too (a ";" stands inside parameter lists and
// record constants); a statement's ";" ends it even after an unbalanced "(", and a declaration
// keyword ends it whatever is open (the block lost its "end").
void TCompiler::SkipItem(size_t start, size_t errorAt, std::initializer_list<TTok> stops, TItem item) {
    const bool inParens = item == TItem::Declaration;
    std::vector<TTok> open; // the closing token of each open block
    for (size_t i = start; i < FToks.size(); ++i) {
        TTok k = FToks[i].Kind;
        if (k == TTok::Eof) {
            FPos = i;
            return;
        }
        if (i >= errorAt &&
            ((open.empty() && (k == TTok::Semi || std::find(stops.begin(), stops.end(), k) != stops.end())) ||
             (item == TItem::Statement && IsDeclarationKeyword(k)))) {
            FPos = i;
            return;
        }
        switch (k) {
        case TTok::kBegin:
        case TTok::kCase:
        case TTok::kTry:
        case TTok::kRecord:
            open.push_back(TTok::kEnd);
            break;
        case TTok::kRepeat:
            open.push_back(TTok::kUntil);
            break;
        case TTok::LParen:
            if (inParens)
                open.push_back(TTok::RParen);
            break;
        case TTok::LBrack:
            if (inParens)
                open.push_back(TTok::RBrack);
            break;
        case TTok::kEnd:
        case TTok::kUntil:
            // a block end closes whatever parentheses were left open inside it
            while (!open.empty() && open.back() != k)
                open.pop_back();
            if (!open.empty())
                open.pop_back();
            break;
        case TTok::RParen:
        case TTok::RBrack:
            if (!open.empty() && open.back() == k)
                open.pop_back();
            break;
        default:
            break;
        }
    }
    FPos = FToks.size() - 1;
}

// After an error in a routine's heading: moves past its local declarations and body ("begin ...
// end;"), nested routines included.
void TCompiler::SkipRoutineBody() {
    int pending = 0; // nested routines whose bodies come first
    std::vector<TTok> open;
    while (!Is(TTok::Eof)) {
        TTok k = Tok().Kind;
        if (open.empty() && (k == TTok::kProcedure || k == TTok::kFunction)) {
            ++pending;
        } else if (open.empty() && k == TTok::Ident && Tok().Lower == "forward") {
            --pending;
        } else if (k == TTok::kBegin || k == TTok::kCase || k == TTok::kTry || k == TTok::kRecord) {
            open.push_back(k);
        } else if (k == TTok::kEnd && !open.empty()) {
            TTok opener = open.back();
            open.pop_back();
            if (open.empty() && opener == TTok::kBegin) {
                if (pending <= 0) {
                    Next();
                    Accept(TTok::Semi);
                    return;
                }
                --pending;
            }
        }
        Next();
    }
}

// ================================================================================ types

TType* TCompiler::ParseTypeId() {
    const TToken& t = ExpectIdent();
    const TSymbol* s = LookupPlain(t.Lower);
    if (!s)
        Unknown(t);
    if (s->Kind != TSymKind::Type)
        Error(t, "Type identifier expected but '" + t.Text + "' found");
    return s->Type;
}

TType* TCompiler::ParseType() {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    switch (at.Kind) {
    case TTok::LParen: { // enumeration
        Next();
        TType* t = FPool.New(TKind::Enum);
        int64_t n = 0;
        do {
            const TToken& id = ExpectIdent();
            TSymbol& s = Declare(id, id.Text, TSymKind::Const);
            s.Type = t;
            s.Value.I = n++;
            t->EnumNames.push_back(id.Text);
            if (n > 65536)
                Error(id, "Too many enumeration values");
        } while (Accept(TTok::Comma));
        Expect(TTok::RParen);
        t->Low = 0;
        t->High = n - 1;
        t->Bits = 0;
        return t;
    }
    case TTok::kRecord:
        Next();
        return ParseRecord("");
    case TTok::kArray:
        return ParseArrayType();
    case TTok::kSet: {
        Next();
        Expect(TTok::kOf);
        const TToken& et = Tok();
        TType* base = ParseType();
        if (!base->IsOrdinal() || base->Low < 0 || base->High > 255)
            Error(et, "Sets may only have at most 256 elements");
        TType* t = FPool.New(TKind::Set);
        t->Elem = base;
        return t;
    }
    case TTok::kClass:
        Error(at, "Class declarations are not supported in scripts");
    case TTok::Caret:
        Error(at, "Pointer types are not supported");
    default:
        break;
    }
    // a type name, or a subrange lo..hi
    if (at.Kind == TTok::Ident && Peek().Kind != TTok::DotDot) {
        const TSymbol* s = LookupPlain(at.Lower);
        if (s && s->Kind == TSymKind::Type) {
            Next();
            return s->Type;
        }
        if (!s)
            Unknown(at);
    }
    TType* lt = nullptr;
    int64_t lo = ConstOrdinal(&lt);
    Expect(TTok::DotDot);
    TType* ht = nullptr;
    const TToken& hiTok = Tok();
    int64_t hi = ConstOrdinal(&ht);
    if (lt->Kind != ht->Kind && !(lt->Kind == TKind::Integer && ht->Kind == TKind::Integer))
        Error(hiTok, "Incompatible types in subrange");
    if (lo > hi)
        Error(hiTok, "Low bound exceeds high bound");
    TType* t = FPool.New(lt->Kind);
    *t = *lt;
    t->Name.clear();
    t->Low = lo;
    t->High = hi;
    if (lt->Kind == TKind::Enum)
        t->Base = lt->Base ? lt->Base : lt;
    if (lt->Kind == TKind::Integer) {
        // storage of a subrange: the smallest of the usual sizes that holds it
        if (lo >= INT32_MIN && hi <= INT32_MAX) {
            t->Bits = 32;
            t->Signed = true;
        } else {
            t->Bits = 64;
            t->Signed = true;
        }
    }
    return t;
}

TType* TCompiler::ParseRecord(const std::string& name) {
    TType* t = FPool.New(TKind::Record, name);
    while (!Is(TTok::kEnd)) {
        if (Is(TTok::kCase))
            Error(Tok(), "Variant records are not supported");
        std::vector<const TToken*> names;
        do {
            names.push_back(&ExpectIdent());
        } while (Accept(TTok::Comma));
        Expect(TTok::Colon);
        TType* ft = ParseType();
        for (auto* n : names) {
            if (t->FieldIndex(n->Lower) >= 0)
                Error(*n, "Duplicate identifier '" + n->Text + "'");
            t->Fields.push_back({n->Text, ft});
        }
        if (!Accept(TTok::Semi))
            break;
    }
    Expect(TTok::kEnd);
    if (t->Fields.size() > 100000)
        Error(Tok(), "Record too large");
    return t;
}

TType* TCompiler::IndexTypeFrom(const TToken& at, TType* t) {
    if (!t->IsOrdinal())
        Error(at, "Ordinal type required");
    if (t->Count() > 100'000'000 || t->Count() <= 0)
        Error(at, "Array too large");
    return t;
}

TType* TCompiler::ParseArrayType() {
    const TToken& at = Expect(TTok::kArray);
    if (Accept(TTok::kOf)) {
        if (Accept(TTok::kConst))
            return tConstArray;
        TType* t = FPool.New(TKind::DynArray);
        t->Elem = ParseType();
        return t;
    }
    Expect(TTok::LBrack);
    std::vector<TType*> idx;
    do {
        const TToken& it = Tok();
        idx.push_back(IndexTypeFrom(it, ParseType()));
    } while (Accept(TTok::Comma));
    Expect(TTok::RBrack);
    Expect(TTok::kOf);
    TType* elem = ParseType();
    for (size_t i = idx.size(); i-- > 0;) {
        TType* t = FPool.New(TKind::StaticArray);
        t->Index = idx[i];
        t->Low = idx[i]->Low;
        t->High = idx[i]->High;
        t->Elem = elem;
        elem = t;
    }
    int64_t total = 1;
    for (TType* t = elem; t && t->Kind == TKind::StaticArray; t = t->Elem) {
        total *= t->Count();
        if (total > 10'000'000)
            Error(at, "Array too large");
    }
    return elem;
}

TExprP TCompiler::ConstExpr() {
    const TToken& at = Tok();
    TExprP e = Fold(ParseExpr());
    if (!e->IsConst)
        Error(at, "Constant expression expected");
    return e;
}

int64_t TCompiler::ConstOrdinal(TType** type) {
    const TToken& at = Tok();
    TExprP e = ConstExpr();
    if (e->Type->Kind == TKind::String) {
        auto* cv = dynamic_cast<TConstV*>(e.get());
        if (cv && StrOf(cv->V).size() == 1) {
            if (type)
                *type = tChar;
            return StrOf(cv->V)[0];
        }
    }
    if (!e->Type->IsOrdinal())
        Error(at, "Ordinal constant expected");
    if (type)
        *type = e->Type;
    return static_cast<TConstI*>(e.get())->V;
}

// ================================================================================ declarations

void TCompiler::ParseDeclSections(bool topLevel) {
    while (true) {
        switch (Tok().Kind) {
        case TTok::kConst:
            Next();
            ParseConstSection();
            break;
        case TTok::kType:
            Next();
            ParseTypeSection();
            break;
        case TTok::kVar:
            Next();
            ParseVarSection();
            break;
        case TTok::kProcedure:
            Next();
            ParseRoutine(false);
            break;
        case TTok::kFunction:
            Next();
            ParseRoutine(true);
            break;
        case TTok::kUses:
            if (topLevel)
                Error(Tok(), "'uses' is not supported");
            return;
        default:
            return;
        }
    }
}

// Stops of a declaration that lost its ";".
#define HV_DECL_STOPS                                                                                        \
    { TTok::kConst, TTok::kType, TTok::kVar, TTok::kProcedure, TTok::kFunction, TTok::kBegin }

// The items of a const, type or var section, each recovered on its own: the names it declares are
// left undeclared (and silent), reading goes on after its ";".
void TCompiler::ParseSectionItems(void (TCompiler::*item)()) {
    while (Is(TTok::Ident)) {
        size_t start = FPos;
        TState st = Save();
        try {
            (this->*item)();
        } catch (ECompile& e) {
            Recover(e, st);
            for (size_t i = start; i < FToks.size() && FToks[i].Kind != TTok::Colon &&
                                   FToks[i].Kind != TTok::Eq && FToks[i].Kind != TTok::Semi;
                 ++i)
                if (FToks[i].Kind == TTok::Ident)
                    FPoisoned.insert(FToks[i].Lower);
            SkipItem(start, e.At, HV_DECL_STOPS, TItem::Declaration);
            Accept(TTok::Semi);
        }
    }
}

void TCompiler::ParseConstSection() {
    ParseSectionItems(&TCompiler::ParseConstItem);
}

void TCompiler::ParseConstItem() {
    {
        const TToken& id = Next();
        if (Accept(TTok::Colon)) {
            TType* t = ParseType();
            Expect(TTok::Eq);
            TValue v = ParseTypedConstValue(t);
            TSymbol& s = Declare(id, id.Text, TSymKind::Const);
            s.Type = t;
            if (t->Kind == TKind::String)
                s.StrValue = StrOf(v);
            else
                s.Value = std::move(v);
        } else {
            Expect(TTok::Eq);
            TExprP e = ConstExpr();
            TSymbol& s = Declare(id, id.Text, TSymKind::Const);
            s.Type = e->Type;
            if (e->Type->IsOrdinal())
                s.Value.I = static_cast<TConstI*>(e.get())->V;
            else if (e->Type->Kind == TKind::Real)
                s.Value.R = static_cast<TConstR*>(e.get())->V;
            else if (e->Type->Kind == TKind::String)
                s.StrValue = StrOf(static_cast<TConstV*>(e.get())->V);
            else
                s.Value = static_cast<TConstV*>(e.get())->V;
        }
        Expect(TTok::Semi);
    }
}

TValue TCompiler::ParseTypedConstValue(TType* t) {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    if (t->Kind == TKind::Record) {
        Expect(TTok::LParen);
        TValue v = ZeroValue(t);
        auto* cell = static_cast<THeapArray*>(v.P.Get());
        while (!Is(TTok::RParen)) {
            const TToken& f = ExpectIdent();
            int idx = t->FieldIndex(f.Lower);
            if (idx < 0)
                Error(f, "Unknown identifier '" + f.Text + "'");
            Expect(TTok::Colon);
            cell->F[size_t(idx)] = ParseTypedConstValue(t->Fields[size_t(idx)].Type);
            if (!Accept(TTok::Semi))
                break;
        }
        Expect(TTok::RParen);
        return v;
    }
    if (t->Kind == TKind::StaticArray) {
        Expect(TTok::LParen);
        TValue v = ZeroValue(t);
        auto* cell = static_cast<THeapArray*>(v.P.Get());
        for (size_t i = 0; i < cell->F.size(); ++i) {
            if (i)
                Expect(TTok::Comma);
            cell->F[i] = ParseTypedConstValue(t->Elem);
        }
        Expect(TTok::RParen);
        return v;
    }
    TExprP e = Coerce(ConstExpr(), t, at);
    e = Fold(std::move(e));
    if (!e->IsConst)
        Error(at, "Constant expression expected");
    TValue v;
    if (t->IsOrdinal())
        v.I = Narrow(static_cast<TConstI*>(e.get())->V, t);
    else if (t->Kind == TKind::Real)
        v.R = StoreReal(static_cast<TConstR*>(e.get())->V, t);
    else if (auto* cv = dynamic_cast<TConstV*>(e.get()))
        v = cv->V;
    else
        Error(at, "Constant expression expected");
    return v;
}

void TCompiler::ParseTypeSection() {
    ParseSectionItems(&TCompiler::ParseTypeItem);
}

void TCompiler::ParseTypeItem() {
    {
        const TToken& id = Next();
        Expect(TTok::Eq);
        TType* t;
        if (Is(TTok::kRecord)) {
            Next();
            t = ParseRecord(id.Text);
        } else {
            t = ParseType();
            if (t->Name.empty())
                t->Name = id.Text;
        }
        TSymbol& s = Declare(id, id.Text, TSymKind::Type);
        s.Type = t;
        Expect(TTok::Semi);
    }
}

void TCompiler::ParseVarSection() {
    ParseSectionItems(&TCompiler::ParseVarItem);
}

void TCompiler::ParseVarItem() {
    {
        std::vector<const TToken*> names;
        do {
            names.push_back(&ExpectIdent());
        } while (Accept(TTok::Comma));
        Expect(TTok::Colon);
        TType* t = ParseType();
        if (t->Kind == TKind::ConstArray)
            Error(*names[0], "'array of const' is only allowed for parameters");
        for (auto* n : names)
            DeclareVar(*n, n->Text, t);
        Expect(TTok::Semi);
    }
}

void TCompiler::ParseParams(std::vector<TParamDecl>& params) {
    if (!Accept(TTok::LParen))
        return;
    if (Accept(TTok::RParen))
        return;
    do {
        TParamMode mode = TParamMode::Value;
        if (Accept(TTok::kConst))
            mode = TParamMode::Const;
        else if (Accept(TTok::kVar))
            mode = TParamMode::Var;
        else if (Is(TTok::Ident) && Tok().Lower == "out" && Peek().Kind == TTok::Ident) {
            Next();
            mode = TParamMode::Out;
        }
        std::vector<const TToken*> names;
        do {
            names.push_back(&ExpectIdent());
        } while (Accept(TTok::Comma));
        Expect(TTok::Colon);
        TType* t;
        if (Is(TTok::kArray)) {
            Next();
            Expect(TTok::kOf);
            if (Accept(TTok::kConst)) {
                t = tConstArray;
            } else {
                t = FPool.New(TKind::DynArray);
                t->Elem = ParseTypeId();
            }
        } else {
            t = ParseTypeId();
        }
        TParamDecl decl;
        decl.Type = t;
        decl.Mode = mode;
        if (Is(TTok::Eq)) {
            const TToken& eq = Next();
            if (decl.ByRef() || names.size() > 1)
                Error(eq, "Default value not allowed for '" + names[0]->Text + "'");
            ParseDefaultValue(decl, Tok());
        } else if (!params.empty() && params.back().HasDefault) {
            Error(*names[0], "Default value required for '" + names[0]->Text + "'");
        }
        for (auto* n : names) {
            decl.Name = n->Text;
            params.push_back(decl);
        }
    } while (Accept(TTok::Semi));
    Expect(TTok::RParen);
}

void TCompiler::ParseDefaultValue(TParamDecl& p, const TToken& at) {
    TType* t = p.Type;
    if (!t->IsOrdinal() && t->Kind != TKind::Real && t->Kind != TKind::String && t->Kind != TKind::Class)
        Error(at, "Default value not allowed for '" + p.Name + "'");
    TExprP e = Fold(Coerce(ConstExpr(), t, at));
    p.HasDefault = true;
    auto* ci = dynamic_cast<TConstI*>(e.get());
    auto* cr = dynamic_cast<TConstR*>(e.get());
    auto* cv = dynamic_cast<TConstV*>(e.get());
    if (t->IsOrdinal() && ci)
        p.Default.I = Narrow(ci->V, t);
    else if (t->Kind == TKind::Real && cr)
        p.Default.R = StoreReal(cr->V, t);
    else if (t->Kind == TKind::String && cv)
        p.DefaultStr = StrOf(cv->V);
    else if (t->Kind != TKind::Class || e->Type->Kind != TKind::Nil) // objects: only nil
        Error(at, "Constant expression expected");
}

TExprP TCompiler::DefaultArg(const TParamDecl& p, const TToken& at) {
    TExprP n;
    if (p.Type->IsOrdinal())
        n = std::make_unique<TConstI>(p.Default.I, p.Type);
    else if (p.Type->Kind == TKind::Real)
        n = std::make_unique<TConstR>(p.Default.R, p.Type);
    else if (p.Type->Kind == TKind::String)
        n = std::make_unique<TConstV>(MakeString(p.DefaultStr), p.Type);
    else
        n = std::make_unique<TConstV>(TValue(), p.Type);
    n->Row = at.Row;
    n->Col = at.Col;
    return n;
}

static bool SameSig(const TRoutineSig& a, const TRoutineSig& b) {
    if (a.Params.size() != b.Params.size() || a.Result != b.Result)
        return false;
    for (size_t i = 0; i < a.Params.size(); ++i)
        if (!SameType(a.Params[i].Type, b.Params[i].Type) || a.Params[i].Mode != b.Params[i].Mode)
            return false;
    return true;
}

void TCompiler::ParseRoutine(bool isFunction) {
    if (!FProg)
        Error(Tok(), "Routines cannot be declared here");
    size_t start = FPos;
    TState st = Save();
    size_t routines = FProg->Routines.size();
    TRoutine* r = nullptr;
    try {
        r = ParseRoutineHeading(isFunction);
    } catch (ECompile& e) {
        // a heading that failed: the routine is left out, its body skipped, its calls silent
        Recover(e, st);
        Settle(routines);
        if (FToks[start].Kind == TTok::Ident) {
            FPoisoned.insert(FToks[start].Lower);
            // the body of a routine declared forward: its own error is the one to show
            auto f = Cur().Syms.find(FToks[start].Lower);
            if (f != Cur().Syms.end() && f->second.Kind == TSymKind::Routine)
                FProg->Routines[size_t(f->second.Index)]->Defined = true;
        }
        SkipItem(start, e.At, {}, TItem::Declaration);
        Accept(TTok::Semi);
        if (Is(TTok::Ident) && Tok().Lower == "forward") {
            Next();
            Accept(TTok::Semi);
            return;
        }
        SkipRoutineBody();
        return;
    }
    if (!r)
        return; // forward
    bool bodyDone = false;
    try {
        ParseRoutineBody(r, bodyDone);
    } catch (ECompile& e) {
        Recover(e, st);
        Settle(routines);
        if (!bodyDone)
            SkipRoutineBody();
    }
}

TRoutine* TCompiler::ParseRoutineHeading(bool isFunction) {
    const TToken& id = ExpectIdent();
    TRoutineSig sig;
    sig.Name = id.Text;
    ParseParams(sig.Params);
    if (isFunction) {
        Expect(TTok::Colon);
        sig.Result = ParseTypeId();
    }
    Expect(TTok::Semi);
    // an earlier forward declaration in this scope?
    TRoutine* r = nullptr;
    auto found = Cur().Syms.find(id.Lower);
    if (found != Cur().Syms.end() && found->second.Kind == TSymKind::Routine) {
        TRoutine* prev = FProg->Routines[size_t(found->second.Index)].get();
        if (prev->Defined)
            Error(id, "Duplicate identifier '" + id.Text + "'");
        if (!SameSig(prev->Sig, sig))
            Error(id, "Declaration of '" + id.Text + "' differs from previous declaration");
        r = prev;
    } else {
        auto nr = std::make_unique<TRoutine>();
        nr->Name = id.Text;
        nr->Sig = sig;
        nr->Level = Level() + 1;
        nr->Row = id.Row;
        nr->Col = id.Col;
        r = nr.get();
        FProg->Routines.push_back(std::move(nr));
        TSymbol& s = Declare(id, id.Text, TSymKind::Routine);
        s.Index = int(FProg->Routines.size()) - 1;
        s.Level = Level();
    }
    if (Is(TTok::Ident) && Tok().Lower == "forward") {
        Next();
        Expect(TTok::Semi);
        return nullptr;
    }
    return r;
}

void TCompiler::ParseRoutineBody(TRoutine* r, bool& bodyDone) {
    TToken id; // where errors about the parameters point: the routine's name
    id.Row = r->Row;
    id.Col = r->Col;
    r->Defined = true;
    // the routine's own scope: parameters, Result, locals
    FScopes.emplace_back();
    Cur().Level = r->Level;
    Cur().Routine = r;
    r->FrameSize = 0;
    r->Aggregates.clear();
    r->HeapSlots = false;
    for (auto& p : r->Sig.Params) {
        TToken fake = id;
        TSymbol& s = DeclareVar(fake, p.Name, p.Type);
        s.Mode = p.Mode;
        if (p.ByRef()) {
            s.Kind = TSymKind::Param;
            r->HeapSlots = true; // the slot keeps the target's container alive
        }
        // by-value aggregates arrive allocated (a copy of the argument)
        if (!p.ByRef() && p.Type->IsValueAggregate())
            r->Aggregates.pop_back();
    }
    if (r->Sig.Result) {
        r->ResultSlot = NewSlot(r->Sig.Result);
        TSymbol& s = Cur().Syms["result"];
        s.Kind = TSymKind::Var;
        s.Name = "Result";
        s.Type = r->Sig.Result;
        s.Level = r->Level;
        s.Index = r->ResultSlot;
    }
    ParseDeclSections(false);
    const TToken& b = Tok();
    if (!Is(TTok::kBegin))
        Error(b, "'begin' expected but " + Shown(b) + " found");
    int loops = FLoops, exc = FExcept;
    FLoops = 0;
    FExcept = 0;
    r->Body = ParseCompound();
    r->Single = nullptr;
    if (auto* b = dynamic_cast<TBlock*>(r->Body.get()); b && b->List.size() == 1)
        r->Single = b->List[0].get();
    bodyDone = true;
    FLoops = loops;
    FExcept = exc;
    FScopes.pop_back();
    Expect(TTok::Semi);
}

// ================================================================================ program

void TCompiler::CompileProgram() {
    if (Accept(TTok::kProgram)) {
        ExpectIdent();
        Expect(TTok::Semi);
    }
    if (Is(TTok::kUses))
        Error(Tok(), "'uses' is not supported");
    ParseDeclSections(true);
    for (auto& r : FProg->Routines)
        if (!r->Defined)
            Report(
                {"Error", r->Row, r->Col, "Unsatisfied forward or external declaration: '" + r->Name + "'"});
    if (!Is(TTok::kBegin))
        Error(Tok(), "'begin' expected but " + Shown(Tok()) + " found");
    FProg->Main = ParseCompound();
    Expect(TTok::Dot);
}

TRoutineSig TCompiler::ParseDeclOnly() {
    TRoutineSig sig;
    bool isFunc = false;
    if (Accept(TTok::kFunction))
        isFunc = true;
    else if (Accept(TTok::kConstructor))
        sig.IsConstructor = true;
    else if (Is(TTok::kClass)) {
        Next();
        if (Accept(TTok::kFunction))
            isFunc = true;
        else
            Expect(TTok::kProcedure);
    } else
        Expect(TTok::kProcedure, "'procedure' or 'function'");
    sig.Name = ExpectIdent().Text;
    ParseParams(sig.Params);
    if (isFunc) {
        Expect(TTok::Colon);
        sig.Result = ParseTypeId();
    }
    Accept(TTok::Semi);
    if (Is(TTok::Ident) && Tok().Lower == "overload") {
        Next();
        Accept(TTok::Semi);
    }
    Expect(TTok::Eof, "end of declaration");
    return sig;
}

THostProperty TCompiler::ParsePropertyOnly() {
    THostProperty p;
    Expect(TTok::kProperty);
    p.Name = ExpectIdent().Text;
    if (Accept(TTok::LBrack)) {
        do {
            TParamMode mode = Accept(TTok::kConst) ? TParamMode::Const : TParamMode::Value;
            std::vector<std::string> names;
            do {
                names.push_back(ExpectIdent().Text);
            } while (Accept(TTok::Comma));
            Expect(TTok::Colon);
            TType* t = ParseTypeId();
            for (auto& n : names) {
                TParamDecl d;
                d.Name = n;
                d.Type = t;
                d.Mode = mode;
                p.Index.push_back(d);
            }
        } while (Accept(TTok::Semi));
        Expect(TTok::RBrack);
    }
    Expect(TTok::Colon);
    p.Type = ParseTypeId();
    while (Is(TTok::Ident)) {
        const TToken& w = Next();
        if (w.Lower == "read")
            p.Reader = ExpectIdent().Lower;
        else if (w.Lower == "write")
            p.Writer = ExpectIdent().Lower;
        else
            Error(w, "'read' or 'write' expected");
    }
    Expect(TTok::Semi);
    if (Is(TTok::Ident) && Tok().Lower == "default") {
        Next();
        p.Default = true;
        Accept(TTok::Semi);
    }
    Expect(TTok::Eof, "end of declaration");
    return p;
}

void TCompiler::ParseDeclarationsOnly() {
    while (!Is(TTok::Eof)) {
        if (Accept(TTok::kType))
            ParseTypeSection();
        else if (Accept(TTok::kConst))
            ParseConstSection();
        else
            Error(Tok(), "'type' or 'const' expected but " + Shown(Tok()) + " found");
    }
}

// ================================================================================ statements

TStmtP TCompiler::ParseCompound() {
    Expect(TTok::kBegin);
    TStmtP s = ParseStatementList(TTok::kEnd);
    if (FProg && IsDeclarationKeyword(Tok().Kind)) {
        // a missing "end": the block ends where the next declaration starts
        Report({"Error", Tok().Row, Tok().Col, "'end' expected but " + Shown(Tok()) + " found"});
        return s;
    }
    Expect(TTok::kEnd);
    return s;
}

TStmtP TCompiler::ParseStatementList(TTok end1, TTok end2, TTok end3) {
    auto b = std::make_unique<TBlock>();
    b->Row = Tok().Row;
    b->Col = Tok().Col;
    while (true) {
        if (Is(end1) || Is(end2) || Is(end3))
            break;
        if (FProg && IsDeclarationKeyword(Tok().Kind))
            break; // a block that lost its "end" (ParseCompound reports it)
        size_t start = FPos;
        TState st = Save();
        try {
            TStmtP s = ParseStatement();
            if (s)
                b->List.push_back(std::move(s));
        } catch (ECompile& e) {
            // the statement is dropped; parsing goes on after it
            Recover(e, st);
            SkipItem(start, e.At, {TTok::kEnd, TTok::kUntil, TTok::kExcept, TTok::kFinally, end1, end2, end3},
                     TItem::Statement);
        }
        if (Is(end1) || Is(end2) || Is(end3))
            break;
        if (!Accept(TTok::Semi)) {
            TMessage m{"Error", Tok().Row, Tok().Col, "';' expected but " + Shown(Tok()) + " found"};
            if (!FProg)
                throw ECompile{m, FPos};
            Report(m);
            // read on as if the ";" were there when a statement follows; else the block ends here
            if (!StartsStatement())
                break;
        }
    }
    return b;
}

TStmtP TCompiler::ParseStatement() {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    TStmtP s;
    switch (at.Kind) {
    case TTok::kBegin:
        s = ParseCompound();
        break;
    case TTok::kIf:
        s = ParseIf();
        break;
    case TTok::kWhile:
        s = ParseWhile();
        break;
    case TTok::kRepeat:
        s = ParseRepeat();
        break;
    case TTok::kFor:
        s = ParseFor();
        break;
    case TTok::kCase:
        s = ParseCase();
        break;
    case TTok::kTry:
        s = ParseTry();
        break;
    case TTok::kRaise:
        s = ParseRaise();
        break;
    case TTok::kWith:
        s = ParseWith();
        break;
    case TTok::Semi:
    case TTok::kEnd:
    case TTok::kElse:
    case TTok::kUntil:
    case TTok::kExcept:
    case TTok::kFinally:
        return nullptr; // empty statement
    default:
        s = ParseSimpleStatement();
        break;
    }
    if (s && !s->Row) {
        s->Row = at.Row;
        s->Col = at.Col;
    }
    return s;
}

TStmtP TCompiler::ParseIf() {
    const TToken& at = Next();
    auto s = std::make_unique<TIf>();
    const TToken& ct = Tok();
    s->Cond = ParseExpr();
    RequireType(s->Cond.get(), s->Cond->Type->Kind == TKind::Boolean, ct, "Boolean");
    Expect(TTok::kThen);
    s->Then = ParseStatement();
    if (Accept(TTok::kElse))
        s->Else = ParseStatement();
    s->Row = at.Row;
    s->Col = at.Col;
    if (auto* k = dynamic_cast<TCmpKShape*>(s->Cond.get()); k && k->Kind != TOpd::Any)
        return IfCmpK(*k, std::move(s));
    return s;
}

// "if" on a plain variable against a constant as one TIfCmpK node.
TStmtP TCompiler::IfCmpK(TCmpKShape& k, std::unique_ptr<TIf> s) {
    return WithCmp(k.Cmp, [&](auto C) {
        return WithOperand(k.Kind, [&](auto KA) -> TStmtP {
            if constexpr (KA.value == TOpd::Any) {
                return std::move(s);
            } else {
                auto n = std::make_unique<TIfCmpK<C.value, KA.value>>();
                n->Row = s->Row;
                n->Col = s->Col;
                n->K = k.K;
                n->SA = k.SA;
                n->A = std::move(k.A);
                n->Then = std::move(s->Then);
                n->Else = std::move(s->Else);
                return n;
            }
        });
    });
}

TStmtP TCompiler::ParseWhile() {
    const TToken& at = Next();
    auto s = std::make_unique<TWhile>();
    const TToken& ct = Tok();
    s->Cond = ParseExpr();
    RequireType(s->Cond.get(), s->Cond->Type->Kind == TKind::Boolean, ct, "Boolean");
    Expect(TTok::kDo);
    ++FLoops;
    s->Body = ParseStatement();
    --FLoops;
    if (!s->Body)
        s->Body = std::make_unique<TEmpty>();
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseRepeat() {
    const TToken& at = Next();
    auto s = std::make_unique<TRepeat>();
    ++FLoops;
    s->Body = ParseStatementList(TTok::kUntil);
    --FLoops;
    Expect(TTok::kUntil);
    const TToken& ct = Tok();
    s->Cond = ParseExpr();
    RequireType(s->Cond.get(), s->Cond->Type->Kind == TKind::Boolean, ct, "Boolean");
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseFor() {
    const TToken& at = Next();
    auto s = std::make_unique<TFor>();
    const TToken& vt = Tok();
    TExprP v = ParseIdentifier();
    if (!v->IsLValue() || !v->Type->IsOrdinal() || dynamic_cast<TFieldNode*>(v.get()) ||
        dynamic_cast<TIndexNode*>(v.get()))
        Error(vt, "Illegal counter variable");
    Expect(TTok::Assign);
    const TToken& ft = Tok();
    s->From = Coerce(ParseExpr(), v->Type, ft);
    if (Accept(TTok::kDownto))
        s->Down = true;
    else
        Expect(TTok::kTo, "'to' or 'downto'");
    const TToken& tt = Tok();
    s->To = Coerce(ParseExpr(), v->Type, tt);
    Expect(TTok::kDo);
    s->Var = std::move(v);
    ++FLoops;
    s->Body = ParseStatement();
    --FLoops;
    if (!s->Body)
        s->Body = std::make_unique<TEmpty>();
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseCase() {
    const TToken& at = Next();
    auto s = std::make_unique<TCase>();
    const TToken& st = Tok();
    s->Sel = ParseExpr();
    TType* selT = s->Sel->Type;
    if (selT->Kind == TKind::String)
        s->IsString = true;
    else if (!selT->IsOrdinal())
        Error(st, "Ordinal type required");
    Expect(TTok::kOf);
    while (!Is(TTok::kElse) && !Is(TTok::kEnd)) {
        TCaseBranch b;
        do {
            const TToken& lt = Tok();
            if (s->IsString) {
                TExprP e = Coerce(ConstExpr(), tString, lt);
                e = Fold(std::move(e));
                b.Strings.emplace_back(StrOf(static_cast<TConstV*>(e.get())->V));
            } else {
                TExprP lo = Fold(Coerce(ConstExpr(), selT, lt));
                int64_t l = static_cast<TConstI*>(lo.get())->V, h = l;
                if (Accept(TTok::DotDot)) {
                    const TToken& ht = Tok();
                    TExprP hi = Fold(Coerce(ConstExpr(), selT, ht));
                    h = static_cast<TConstI*>(hi.get())->V;
                }
                b.Ranges.emplace_back(l, h);
            }
        } while (Accept(TTok::Comma));
        Expect(TTok::Colon);
        b.Body = ParseStatement();
        if (!b.Body)
            b.Body = std::make_unique<TEmpty>();
        s->Branches.push_back(std::move(b));
        if (!Accept(TTok::Semi))
            break;
    }
    if (Accept(TTok::kElse)) {
        s->Else = ParseStatementList(TTok::kEnd);
    }
    Expect(TTok::kEnd);
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseTry() {
    const TToken& at = Next();
    TStmtP body = ParseStatementList(TTok::kExcept, TTok::kFinally);
    if (Accept(TTok::kFinally)) {
        auto s = std::make_unique<TTryFinally>();
        s->Body = std::move(body);
        s->Fin = ParseStatementList(TTok::kEnd);
        Expect(TTok::kEnd);
        s->Row = at.Row;
        s->Col = at.Col;
        return s;
    }
    Expect(TTok::kExcept, "'except' or 'finally'");
    auto s = std::make_unique<TTryExcept>();
    s->Body = std::move(body);
    ++FExcept;
    auto isOn = [&] { return Is(TTok::Ident) && Tok().Lower == "on"; };
    if (isOn()) {
        while (isOn()) {
            Next();
            TOnClause on;
            const TToken& first = ExpectIdent();
            const TToken* clsTok = &first;
            const TToken* varTok = nullptr;
            if (Accept(TTok::Colon)) {
                varTok = &first;
                clsTok = &ExpectIdent();
            }
            const TSymbol* cs = LookupPlain(clsTok->Lower);
            if (!cs)
                Error(*clsTok, "Unknown identifier '" + clsTok->Text + "'");
            if (cs->Kind != TSymKind::Type || cs->Type->Kind != TKind::Class)
                Error(*clsTok, "Class type expected but '" + clsTok->Text + "' found");
            on.Cls = cs->Type->Class;
            Expect(TTok::kDo);
            if (varTok) {
                FScopes.emplace_back();
                Cur().Level = FScopes[FScopes.size() - 2].Level;
                TSymbol& v = DeclareVar(*varTok, varTok->Text, cs->Type);
                on.Var = VarNode(v, *varTok);
                on.Body = ParseStatement();
                FScopes.pop_back();
            } else {
                on.Body = ParseStatement();
            }
            if (!on.Body)
                on.Body = std::make_unique<TEmpty>();
            s->Ons.push_back(std::move(on));
            if (!Accept(TTok::Semi))
                break;
        }
        if (Accept(TTok::kElse))
            s->Else = ParseStatementList(TTok::kEnd);
    } else {
        s->Handler = ParseStatementList(TTok::kEnd);
    }
    --FExcept;
    Expect(TTok::kEnd);
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseRaise() {
    const TToken& at = Next();
    auto s = std::make_unique<TRaise>();
    s->Row = at.Row;
    s->Col = at.Col;
    if (Is(TTok::Semi) || Is(TTok::kEnd) || Is(TTok::kElse) || Is(TTok::kUntil) || Is(TTok::kExcept) ||
        Is(TTok::kFinally)) {
        if (!FExcept)
            Error(at, "Re-raising an exception only allowed in exception handlers");
        return s;
    }
    const TToken& et = Tok();
    s->E = ParseExpr();
    if (s->E->Type->Kind != TKind::Class)
        Error(et, "Incompatible types: exception object expected but " + TypeName(s->E->Type) + " found");
    return s;
}

TStmtP TCompiler::ParseWith() {
    const TToken& at = Next();
    std::vector<std::unique_ptr<TWith>> withs;
    size_t pushed = 0;
    do {
        const TToken& et = Tok();
        TExprP target = ParseExpr();
        TType* t = target->Type;
        if (t->Kind != TKind::Record && t->Kind != TKind::Class)
            Error(et, "Record or object type required");
        auto w = std::make_unique<TWith>();
        w->Row = at.Row;
        w->Col = at.Col;
        w->ByRef = t->Kind == TKind::Record && target->IsLValue();
        TType* slotT = t;
        int slot = NewSlot(w->ByRef ? nullptr : (t->Kind == TKind::Record ? nullptr : slotT));
        int level = CurRoutine() ? Level() : 0;
        w->Slot = SlotNode(slot, level, false, slotT, at);
        w->Target = std::move(target);
        FScopes.emplace_back();
        Cur().Level = FScopes[FScopes.size() - 2].Level;
        Cur().IsWith = true;
        Cur().WithType = t;
        Cur().WithSlot = slot;
        Cur().WithLevel = level;
        Cur().WithByRef = w->ByRef;
        ++pushed;
        withs.push_back(std::move(w));
    } while (Accept(TTok::Comma));
    Expect(TTok::kDo);
    TStmtP body = ParseStatement();
    if (!body)
        body = std::make_unique<TEmpty>();
    for (size_t i = 0; i < pushed; ++i)
        FScopes.pop_back();
    for (size_t i = withs.size(); i-- > 0;) {
        withs[i]->Body = std::move(body);
        body = std::move(withs[i]);
    }
    return body;
}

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

TStmtP TCompiler::MakeAssign(TExprP target, TExprP value, const TToken& at) {
    if (auto* fn = dynamic_cast<TFuncName*>(target.get()))
        target = std::move(fn->ResultVar);
    TType* t = target->Type;
    if (auto* p = dynamic_cast<TPropRead*>(target.get())) {
        if (!p->Setter)
            Error(at, "Cannot assign to a read-only property");
        auto call = Mk<TCallHost>(FHost.StdType("#void"), at);
        call->R = p->Setter;
        call->Self = std::move(p->Get->Self);
        call->Args = std::move(p->Get->Args);
        const TParamDecl& vp = p->Setter->Sig.Params.back();
        if (call->Args.size() + 1 != p->Setter->Sig.Params.size())
            Error(at, "The property's write method does not take the index and the value");
        call->Args.push_back({Coerce(std::move(value), vp.Type, at), vp.Mode, vp.Type});
        auto s = std::make_unique<TExprStmt>();
        s->E = std::move(call);
        return s;
    }
    if (auto* si = dynamic_cast<TStrIndex*>(target.get())) {
        RequireLValue(si->Str.get(), at);
        auto s = std::make_unique<TAssignStrChar>();
        s->Str = std::move(si->Str);
        s->Idx = std::move(si->Idx);
        s->V = Coerce(std::move(value), tChar, at);
        return s;
    }
    if (!target->IsLValue())
        Error(at, "Left side cannot be assigned to");
    if (dynamic_cast<TConstV*>(target.get()) || target->IsConst)
        Error(at, "Left side cannot be assigned to");
    value = Coerce(std::move(value), t, at);
    // fast paths
    if (t->Kind == TKind::Integer)
        if (TStmtP s = MakeUpdate(target, value))
            return s;
    if (int slot; t->IsOrdinal() && OperandKind(target.get(), slot) != TOpd::Any)
        return AssignVar(NarrowOf(t), OperandKind(target.get(), slot), slot, std::move(value));
    if (t->Kind == TKind::String) {
        // s := s + x + y: append in place
        auto* cc = dynamic_cast<TConcat*>(value.get());
        // only a variable (an element or field would be found after the parts, not before)
        bool variable = !dynamic_cast<TIndexNode*>(target.get()) && !dynamic_cast<TFieldNode*>(target.get());
        if (cc && !cc->IsChar[0] && variable && SameLValue(target.get(), cc->Parts[0].get())) {
            auto s = std::make_unique<TAppendStr>();
            for (size_t i = 1; i < cc->Parts.size(); ++i) {
                s->Parts.push_back(std::move(cc->Parts[i]));
                s->IsChar.push_back(cc->IsChar[i]);
            }
            s->Target = std::move(target);
            return s;
        }
    }
    if (t->IsOrdinal()) {
        auto s = std::make_unique<TAssignOrd>();
        s->Target = std::move(target);
        s->V = std::move(value);
        s->T = t;
        return s;
    }
    auto s = std::make_unique<TAssign>();
    s->Target = std::move(target);
    s->V = std::move(value);
    return s;
}

// x := x + y or x - y, where reading x and y has no side effects: one TUpdateI node, or null.
TStmtP TCompiler::MakeUpdate(TExprP& target, TExprP& value) {
    auto* ar = dynamic_cast<TArithShape*>(value.get());
    if (!ar || (ar->Op != '+' && ar->Op != '-') || !SameLValue(target.get(), ar->A.get()) ||
        (ar->B && !ar->B->Simple && !ar->B->IsConst))
        return nullptr;
    int st;
    TOpd kt = OperandKind(target.get(), st);
    auto withOp = [&](auto make) -> TStmtP {
        if (ar->Op == '+')
            return make(TOpAdd{});
        return make(TOpSub{});
    };
    return withOp([&](auto op) {
        using Op = decltype(op);
        return WithWrap(ar->Wrap, [&](auto W) {
            return WithOperand(kt, [&](auto KT) {
                auto build = [&](auto s) -> TStmtP {
                    s->Row = ar->Row;
                    s->Col = ar->Col;
                    s->ST = st;
                    s->K = ar->K;
                    s->B = std::move(ar->B);
                    s->T = target->Type;
                    s->Target = std::move(target);
                    return s;
                };
                if (ar->B)
                    return build(std::make_unique<TUpdateI<Op, W.value, KT.value, false>>());
                return build(std::make_unique<TUpdateI<Op, W.value, KT.value, true>>());
            });
        });
    });
}

TStmtP TCompiler::ParseSimpleStatement() {
    const TToken& at = Tok();
    TExprP e = ParseDesignator();
    if (Is(TTok::Assign)) {
        const TToken& as = Next();
        TExprP v = ParseExpr();
        TStmtP s = MakeAssign(std::move(e), std::move(v), as);
        s->Row = at.Row;
        s->Col = at.Col;
        return s;
    }
    if (Is(TTok::Eq) && e->IsLValue())
        Error(Tok(), "':=' expected but '=' found");
    if (auto* st = dynamic_cast<TStmtHolder*>(e.get()))
        return std::move(st->S);
    if (!dynamic_cast<TCallScript*>(e.get()) && !dynamic_cast<TCallHost*>(e.get()) &&
        !dynamic_cast<TIntrinsic*>(e.get()) && !dynamic_cast<TFreeNode*>(e.get()) &&
        !dynamic_cast<TFuncName*>(e.get()) && !dynamic_cast<TPropRead*>(e.get()))
        Error(at, "Statement expected but expression found");
    auto s = std::make_unique<TExprStmt>();
    s->E = std::move(e);
    return s;
}

// ================================================================================ expressions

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

TExprP TCompiler::Fold(TExprP e) {
    if (!e->IsConst || dynamic_cast<TConstI*>(e.get()) || dynamic_cast<TConstR*>(e.get()) ||
        dynamic_cast<TConstV*>(e.get()))
        return e;
    TScriptLimits limits;
    TSystemClasses sys;
    if (FProg)
        sys = FProg->Sys;
    else {
        sys.Exception = FHost.FindClass("Exception");
        sys.DivByZero = sys.RangeError = sys.IntOverflow = sys.ZeroDivide = sys.InvalidOp = sys.ConvertError =
            sys.InvalidCast = sys.AccessViolation = sys.Exception;
    }
    TRun run(sys, limits);
    TCtx c{nullptr, nullptr, &run};
    TToken at;
    at.Row = e->Row;
    at.Col = e->Col;
    try {
        TType* t = e->Type;
        if (t->IsOrdinal())
            return std::make_unique<TConstI>(e->EvalI(c), t);
        if (t->Kind == TKind::Real)
            return std::make_unique<TConstR>(e->EvalR(c), t);
        return std::make_unique<TConstV>(e->EvalV(c), t);
    } catch (EScriptRaise&) {
        // an expression that fails on constants fails when it runs, as the routine would
        e->IsConst = false;
        return e;
    } catch (EScriptAbort& a) {
        Error(at, a.Message);
    }
}

TWrap TCompiler::WrapOf(TType* a, TType* b, TType** result) {
    bool a64 = a->Bits == 64, b64 = b->Bits == 64;
    bool au = a->Bits == 32 && !a->Signed, bu = b->Bits == 32 && !b->Signed;
    if (a64 || b64 || (au != bu)) {
        *result = tInt64;
        return TWrap::S64;
    }
    if (au && bu) {
        *result = tCardinal;
        return TWrap::U32;
    }
    *result = tInteger;
    return TWrap::S32;
}

TExprP TCompiler::ToReal(TExprP e, const TToken& at) {
    if (e->Type->Kind == TKind::Real)
        return e;
    auto n = Mk<TIntToReal>(tExtended, at);
    n->IsConst = e->IsConst;
    n->A = std::move(e);
    return Fold(std::move(n));
}

bool TCompiler::Assignable(TType* s, TType* t, TExpr* e) {
    if (SameType(s, t))
        return true;
    switch (t->Kind) {
    case TKind::Integer:
        return s->Kind == TKind::Integer;
    case TKind::Enum:
        return s->Kind == TKind::Enum && (s->Base ? s->Base : s) == (t->Base ? t->Base : t);
    case TKind::Char:
        return s->Kind == TKind::Char;
    case TKind::Boolean:
        return s->Kind == TKind::Boolean;
    case TKind::Real:
        return s->Kind == TKind::Real || s->Kind == TKind::Integer;
    case TKind::String:
        return s->Kind == TKind::String || s->Kind == TKind::Char;
    case TKind::Class:
        return s->Kind == TKind::Nil || (s->Kind == TKind::Class && s->Class->InheritsFrom(t->Class));
    case TKind::DynArray:
        return s->Kind == TKind::Nil || (s->Kind == TKind::DynArray && SameType(s->Elem, t->Elem));
    case TKind::Set:
        if (s->Kind != TKind::Set)
            return false;
        if (!s->Elem || !t->Elem)
            return true;
        {
            TType* a = s->Elem->Base ? s->Elem->Base : s->Elem;
            TType* b = t->Elem->Base ? t->Elem->Base : t->Elem;
            return a->Kind == b->Kind && (a->Kind != TKind::Enum || a == b);
        }
    default:
        break;
    }
    (void)e;
    return false;
}

TExprP TCompiler::Coerce(TExprP e, TType* t, const TToken& at) {
    TType* s = e->Type;
    if (!Assignable(s, t, e.get()))
        Error(at, "Incompatible types: '" + TypeName(t) + "' and '" + TypeName(s) + "'");
    if (t->Kind == TKind::Real && s->Kind == TKind::Integer)
        return ToReal(std::move(e), at);
    if (t->Kind == TKind::String && s->Kind == TKind::Char) {
        auto n = Mk<TCharToStr>(tString, at);
        n->IsConst = e->IsConst;
        n->A = std::move(e);
        return Fold(std::move(n));
    }
    return e;
}

TExprP TCompiler::Binary(TTok op, TExprP a, TExprP b, const TToken& at) {
    TType* ta = a->Type;
    TType* tb = b->Type;
    bool isConst = a->IsConst && b->IsConst;
    auto done = [&](TExprP n) {
        n->IsConst = isConst;
        n->Row = at.Row;
        n->Col = at.Col;
        return Fold(std::move(n));
    };
    auto bad = [&]() -> TExprP {
        Error(at, "Incompatible types: '" + TypeName(ta) + "' and '" + TypeName(tb) + "' for operator '" +
                      TokName(op) + "'");
    };
    bool ints = ta->Kind == TKind::Integer && tb->Kind == TKind::Integer;
    bool nums = ta->IsNumeric() && tb->IsNumeric();
    bool strs = (ta->Kind == TKind::String || ta->Kind == TKind::Char) &&
                (tb->Kind == TKind::String || tb->Kind == TKind::Char);
    bool bools = ta->Kind == TKind::Boolean && tb->Kind == TKind::Boolean;
    bool sets = ta->Kind == TKind::Set && tb->Kind == TKind::Set;
    switch (op) {
    case TTok::Plus:
    case TTok::Minus:
    case TTok::Star: {
        if (ints) {
            TType* rt;
            TWrap w = WrapOf(ta, tb, &rt);
            TExprP n;
            if (auto* k = dynamic_cast<TConstI*>(b.get()); k && !a->IsConst) {
                if (op == TTok::Plus)
                    n = ConstRight<TArithIKOf<TOpAdd>::T>(w, rt, at, std::move(a), k->V);
                else if (op == TTok::Minus)
                    n = ConstRight<TArithIKOf<TOpSub>::T>(w, rt, at, std::move(a), k->V);
                else
                    n = ConstRight<TArithIKOf<TOpMul>::T>(w, rt, at, std::move(a), k->V);
            } else if (op == TTok::Plus) {
                n = TwoOperands<TArithIOf<TOpAdd>::T>(w, rt, at, std::move(a), std::move(b));
            } else if (op == TTok::Minus) {
                n = TwoOperands<TArithIOf<TOpSub>::T>(w, rt, at, std::move(a), std::move(b));
            } else {
                n = TwoOperands<TArithIOf<TOpMul>::T>(w, rt, at, std::move(a), std::move(b));
            }
            return done(std::move(n));
        }
        if (nums) {
            auto n = Mk<TArithR>(tExtended, at);
            n->Op = op == TTok::Plus ? TROp::Add : op == TTok::Minus ? TROp::Sub : TROp::Mul;
            n->A = ToReal(std::move(a), at);
            n->B = ToReal(std::move(b), at);
            return done(std::move(n));
        }
        if (op == TTok::Plus && strs) {
            // flatten a + b + c into one concatenation
            if (auto* left = dynamic_cast<TConcat*>(a.get()); left && !left->IsConst && !b->IsConst) {
                left->IsChar.push_back(tb->Kind == TKind::Char);
                left->Parts.push_back(std::move(b));
                return a;
            }
            auto n = Mk<TConcat>(tString, at);
            n->IsChar = {ta->Kind == TKind::Char, tb->Kind == TKind::Char};
            n->Parts.push_back(std::move(a));
            n->Parts.push_back(std::move(b));
            return done(std::move(n));
        }
        if (sets && Assignable(ta, tb, nullptr)) {
            auto n = Mk<TSetArith>(ta->Elem ? ta : tb, at);
            n->Op = op == TTok::Plus ? TSetOp::Union : op == TTok::Minus ? TSetOp::Diff : TSetOp::Inter;
            n->A = std::move(a);
            n->B = std::move(b);
            return done(std::move(n));
        }
        return bad();
    }
    case TTok::Slash: {
        if (!nums)
            return bad();
        auto n = Mk<TArithR>(tExtended, at);
        n->Op = TROp::Div;
        n->A = ToReal(std::move(a), at);
        n->B = ToReal(std::move(b), at);
        return done(std::move(n));
    }
    case TTok::kDiv:
    case TTok::kMod: {
        if (!ints)
            return bad();
        TType* rt;
        TWrap w = WrapOf(ta, tb, &rt);
        if (auto* k = dynamic_cast<TConstI*>(b.get()); k && !a->IsConst && k->V != 0 && k->V != -1) {
            TMagicDivisor kv(k->V);
            if (op == TTok::kMod)
                return ConstRight<TDivIKOf<true>::T>(w, rt, at, std::move(a), kv);
            return ConstRight<TDivIKOf<false>::T>(w, rt, at, std::move(a), kv);
        }
        auto n = Mk<TDivI>(rt, at);
        n->W = w;
        n->Mod = op == TTok::kMod;
        n->A = std::move(a);
        n->B = std::move(b);
        return done(std::move(n));
    }
    case TTok::kAnd:
    case TTok::kOr:
    case TTok::kXor: {
        if (bools) {
            TExprP n;
            if (op == TTok::kAnd) {
                auto x = Mk<TAndB>(tBoolean, at);
                x->A = std::move(a);
                x->B = std::move(b);
                n = std::move(x);
            } else if (op == TTok::kOr) {
                auto x = Mk<TOrB>(tBoolean, at);
                x->A = std::move(a);
                x->B = std::move(b);
                n = std::move(x);
            } else {
                auto x = Mk<TXorB>(tBoolean, at);
                x->A = std::move(a);
                x->B = std::move(b);
                n = std::move(x);
            }
            return done(std::move(n));
        }
        if (!ints)
            return bad();
        TType* rt;
        TWrap w = WrapOf(ta, tb, &rt);
        auto n = Mk<TBitI>(rt, at);
        n->W = w;
        n->Op = op == TTok::kAnd ? TBitOp::And : op == TTok::kOr ? TBitOp::Or : TBitOp::Xor;
        n->A = std::move(a);
        n->B = std::move(b);
        return done(std::move(n));
    }
    case TTok::kShl:
    case TTok::kShr: {
        if (!ints)
            return bad();
        TType* rt = ta->Bits == 64 ? tInt64 : (ta->Bits == 32 && !ta->Signed ? tCardinal : tInteger);
        auto n = Mk<TBitI>(rt, at);
        n->W = rt == tInt64 ? TWrap::S64 : rt == tCardinal ? TWrap::U32 : TWrap::S32;
        n->Op = op == TTok::kShl ? TBitOp::Shl : TBitOp::Shr;
        n->A = std::move(a);
        n->B = std::move(b);
        return done(std::move(n));
    }
    case TTok::Eq:
    case TTok::Ne:
    case TTok::Lt:
    case TTok::Le:
    case TTok::Gt:
    case TTok::Ge: {
        TCmp c = op == TTok::Eq   ? TCmp::Eq
                 : op == TTok::Ne ? TCmp::Ne
                 : op == TTok::Lt ? TCmp::Lt
                 : op == TTok::Le ? TCmp::Le
                 : op == TTok::Gt ? TCmp::Gt
                                  : TCmp::Ge;
        if (nums && (ta->Kind == TKind::Real || tb->Kind == TKind::Real)) {
            auto n = Mk<TCmpR>(tBoolean, at);
            n->Op = c;
            n->A = ToReal(std::move(a), at);
            n->B = ToReal(std::move(b), at);
            return done(std::move(n));
        }
        bool ords = ints || bools || (ta->Kind == TKind::Char && tb->Kind == TKind::Char) ||
                    (ta->Kind == TKind::Enum && Assignable(ta, tb, nullptr));
        if (ords) {
            auto* k = a->IsConst ? nullptr : dynamic_cast<TConstI*>(b.get());
            return done(WithCmp(c, [&](auto C) {
                using N = TCmpIOf<C.value>;
                if (k)
                    return ConstRight<N::template TK>(TWrap::S64, tBoolean, at, std::move(a), k->V);
                return TwoOperands<N::template T>(TWrap::S64, tBoolean, at, std::move(a), std::move(b));
            }));
        }
        if (strs) {
            return WithCmp(c, [&](auto C) {
                auto n = Mk<TCmpS<C.value>>(tBoolean, at);
                n->A = Coerce(std::move(a), tString, at);
                n->B = Coerce(std::move(b), tString, at);
                n->InPlace = n->A->Simple && n->B->Simple;
                n->BSlot.Bind(n->B.get());
                return done(std::move(n));
            });
        }
        bool refs = (ta->Kind == TKind::Class || ta->Kind == TKind::Nil || ta->Kind == TKind::DynArray) &&
                    (tb->Kind == TKind::Class || tb->Kind == TKind::Nil || tb->Kind == TKind::DynArray);
        if (refs && (c == TCmp::Eq || c == TCmp::Ne)) {
            auto n = Mk<TCmpP>(tBoolean, at);
            n->Eq = c == TCmp::Eq;
            n->A = std::move(a);
            n->B = std::move(b);
            return done(std::move(n));
        }
        if (sets && c != TCmp::Lt && c != TCmp::Gt && Assignable(ta, tb, nullptr)) {
            auto n = Mk<TSetCmp>(tBoolean, at);
            n->Op = c;
            n->A = std::move(a);
            n->B = std::move(b);
            return done(std::move(n));
        }
        return bad();
    }
    case TTok::kIn: {
        if (!ta->IsOrdinal() || tb->Kind != TKind::Set)
            return bad();
        auto n = Mk<TInSet>(tBoolean, at);
        n->E = std::move(a);
        n->S = std::move(b);
        return done(std::move(n));
    }
    default:
        return bad();
    }
}

TExprP TCompiler::ParseExpr() {
    TNest nest(*this, Tok());
    TExprP a = ParseSimple();
    while (true) {
        TTok k = Tok().Kind;
        if (k == TTok::kIs) {
            const TToken& at = Next();
            if (a->Type->Kind != TKind::Class)
                Error(at, "Object expected on the left of 'is'");
            TType* t = ParseTypeId();
            if (t->Kind != TKind::Class)
                Error(at, "Class type expected after 'is'");
            auto n = Mk<TIsNode>(tBoolean, at);
            n->E = std::move(a);
            n->Cls = t->Class;
            a = std::move(n);
            continue;
        }
        if (k != TTok::Eq && k != TTok::Ne && k != TTok::Lt && k != TTok::Le && k != TTok::Gt &&
            k != TTok::Ge && k != TTok::kIn)
            return a;
        const TToken& at = Next();
        TExprP b = ParseSimple();
        a = Binary(k, std::move(a), std::move(b), at);
    }
}

TExprP TCompiler::Negate(TExprP t, const TToken& at) {
    if (!t->Type->IsNumeric())
        Error(at, "Numeric operand required");
    if (at.Kind != TTok::Minus)
        return t;
    bool c = t->IsConst;
    TExprP a;
    if (t->Type->Kind == TKind::Real) {
        auto n = Mk<TNegR>(t->Type, at);
        n->A = std::move(t);
        a = std::move(n);
    } else {
        bool wide = t->Type->Bits == 64 || (t->Type->Bits == 32 && !t->Type->Signed);
        // the literal 2147483648 negated is still an Integer
        if (auto* ci = dynamic_cast<TConstI*>(t.get()); ci && ci->V == 2147483648LL)
            wide = false;
        if (wide) {
            auto n = Mk<TNegI<TWrap::S64>>(tInt64, at);
            n->A = std::move(t);
            a = std::move(n);
        } else {
            auto n = Mk<TNegI<TWrap::S32>>(tInteger, at);
            n->A = std::move(t);
            a = std::move(n);
        }
    }
    a->IsConst = c;
    return Fold(std::move(a));
}

TExprP TCompiler::ParseSimple() {
    TExprP a = ParseTerm();
    while (Is(TTok::Plus) || Is(TTok::Minus) || Is(TTok::kOr) || Is(TTok::kXor)) {
        const TToken& at = Next();
        if (at.Kind == TTok::kOr && a->Type->Kind == TKind::Boolean) {
            TExprP b = ParseTerm();
            a = Binary(at.Kind, std::move(a), std::move(b), at);
            continue;
        }
        TExprP b = ParseTerm();
        a = Binary(at.Kind, std::move(a), std::move(b), at);
    }
    return a;
}

TExprP TCompiler::ParseTerm() {
    TExprP a = ParseFactor();
    while (true) {
        TTok k = Tok().Kind;
        if (k == TTok::kAs) {
            const TToken& at = Next();
            if (a->Type->Kind != TKind::Class)
                Error(at, "Object expected on the left of 'as'");
            TType* t = ParseTypeId();
            if (t->Kind != TKind::Class)
                Error(at, "Class type expected after 'as'");
            auto n = Mk<TAsNode>(t, at);
            n->E = std::move(a);
            n->Cls = t->Class;
            a = ParsePostfix(std::move(n));
            continue;
        }
        if (k != TTok::Star && k != TTok::Slash && k != TTok::kDiv && k != TTok::kMod && k != TTok::kAnd &&
            k != TTok::kShl && k != TTok::kShr)
            return a;
        const TToken& at = Next();
        TExprP b = ParseFactor();
        a = Binary(k, std::move(a), std::move(b), at);
    }
}

TExprP TCompiler::ParseFactor() {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    switch (at.Kind) {
    case TTok::kNot: {
        Next();
        TExprP a = ParseFactor();
        bool c = a->IsConst;
        TExprP n;
        if (a->Type->Kind == TKind::Boolean) {
            auto x = Mk<TNotB>(tBoolean, at);
            x->A = std::move(a);
            n = std::move(x);
        } else if (a->Type->Kind == TKind::Integer) {
            TType* rt;
            TWrap w = WrapOf(a->Type, a->Type, &rt);
            auto x = Mk<TNotI>(rt, at);
            x->W = w;
            x->A = std::move(a);
            n = std::move(x);
        } else {
            Error(at, "Incompatible types: 'not' needs a Boolean or an integer");
        }
        n->IsConst = c;
        return Fold(std::move(n));
    }
    case TTok::Minus:
    case TTok::Plus: {
        // a sign binds to its factor: -1 shr 28 is (-1) shr 28
        Next();
        return Negate(ParseFactor(), at);
    }
    case TTok::Int: {
        Next();
        if (at.IntOverflow || at.IntVal > uint64_t(INT64_MAX))
            Error(at, "Integer constant too large");
        int64_t v = int64_t(at.IntVal);
        auto n = std::make_unique<TConstI>(v, v <= 2147483648LL ? tInteger : tInt64);
        // 2147483648 only makes sense negated; keep it Integer-typed for "-2147483648"
        if (v == 2147483648LL)
            n->Type = tInt64;
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::Real: {
        Next();
        auto n = std::make_unique<TConstR>(at.RealVal, tExtended);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::Str: {
        Next();
        TExprP n;
        if (at.Str.size() == 1)
            n = std::make_unique<TConstI>(at.Str[0], tChar);
        else
            n = std::make_unique<TConstV>(MakeString(at.Str), tString);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::kNil: {
        Next();
        auto n = std::make_unique<TConstV>(TValue(), tNil);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::LParen: {
        Next();
        TExprP e = ParseExpr();
        Expect(TTok::RParen);
        return ParsePostfix(std::move(e));
    }
    case TTok::LBrack:
        return ParseSetCtor();
    case TTok::Ident:
        return ParseDesignator();
    case TTok::At:
        Error(at, "Pointers are not supported");
    default:
        Error(at, "Expression expected but " + Shown(at) + " found");
    }
}

TExprP TCompiler::ParseSetCtor() {
    const TToken& at = Expect(TTok::LBrack);
    auto n = Mk<TSetCtor>(nullptr, at);
    TType* elem = nullptr;
    bool allConst = true;
    while (!Is(TTok::RBrack)) {
        const TToken& et = Tok();
        TExprP lo = ParseExpr();
        if (!lo->Type->IsOrdinal())
            Error(et, "Ordinal type required");
        TType* lt = lo->Type;
        if (!elem)
            elem = lt;
        else if (!Assignable(lt, elem, nullptr) && !Assignable(elem, lt, nullptr))
            Error(et, "Incompatible types in set");
        TExprP hi;
        allConst = allConst && lo->IsConst;
        if (Accept(TTok::DotDot)) {
            hi = ParseExpr();
            allConst = allConst && hi->IsConst;
        }
        n->Items.emplace_back(std::move(lo), std::move(hi));
        if (!Accept(TTok::Comma))
            break;
    }
    Expect(TTok::RBrack);
    if (!elem) {
        n->Type = tEmptySet;
    } else {
        TType* st = FPool.New(TKind::Set);
        st->Elem = elem->Kind == TKind::Integer ? tInteger : elem;
        n->Type = st;
    }
    n->IsConst = allConst;
    return Fold(std::move(n));
}

TExprP TCompiler::SlotNode(int slot, int level, bool indirect, TType* t, const TToken& at) {
    TExprP n;
    if (level == 0) {
        if (indirect)
            n = std::make_unique<TGlobalIndirect>(slot, t);
        else
            n = std::make_unique<TGlobalVar>(slot, t);
    } else if (level == Level() && !indirect) {
        n = std::make_unique<TLocalVar>(slot, t);
    } else {
        n = std::make_unique<TFrameVar>(slot, Level() - level, indirect, t);
    }
    n->Row = at.Row;
    n->Col = at.Col;
    return n;
}

TExprP TCompiler::VarNode(const TSymbol& s, const TToken& at) {
    if (!FProg)
        Error(at, "Variables cannot be used here");
    if (s.Level < 0) {
        // a host variable: one global slot per program, bound before each run
        std::string lower = LowerCase(s.Name);
        int slot = -1;
        for (auto& [sl, name] : FProg->HostVars)
            if (name == lower)
                slot = sl;
        if (slot < 0) {
            FProg->GlobalTypes.push_back(s.Type);
            slot = int(FProg->GlobalTypes.size()) - 1;
            FProg->HostVars.emplace_back(slot, lower);
        }
        auto n = std::make_unique<TGlobalVar>(slot, s.Type);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    return SlotNode(s.Index, s.Level, s.Kind == TSymKind::Param, s.Type, at);
}

TExprP TCompiler::ConstNode(const TSymbol& s, const TToken& at) {
    TExprP n;
    TType* t = s.Type;
    if (t->IsOrdinal())
        n = std::make_unique<TConstI>(s.Value.I, t);
    else if (t->Kind == TKind::Real)
        n = std::make_unique<TConstR>(s.Value.R, t);
    else if (t->Kind == TKind::String)
        n = std::make_unique<TConstV>(MakeString(s.StrValue), t);
    else
        n = std::make_unique<TConstV>(CloneDeep(s.Value, t), t);
    n->Row = at.Row;
    n->Col = at.Col;
    return n;
}

TExprP TCompiler::ParseConstArray() {
    const TToken& lb = Expect(TTok::LBrack);
    auto ca = Mk<TConstArrayCtor>(tConstArray, lb);
    while (!Is(TTok::RBrack)) {
        const TToken& et = Tok();
        TExprP e = ParseExpr();
        TVarKind k;
        switch (e->Type->Kind) {
        case TKind::Integer:
            k = e->Type->Bits == 64 ? TVarKind::Int64 : TVarKind::Integer;
            break;
        case TKind::Boolean:
            k = TVarKind::Boolean;
            break;
        case TKind::Char:
            k = TVarKind::Char;
            break;
        case TKind::Real:
            k = TVarKind::Real;
            break;
        case TKind::String:
            k = TVarKind::String;
            break;
        case TKind::Class:
            k = TVarKind::Object;
            break;
        case TKind::Nil:
            k = TVarKind::Nil;
            break;
        case TKind::Enum:
            k = TVarKind::Integer;
            break;
        default:
            Error(et, "Type " + TypeName(e->Type) + " cannot be passed in an array of const");
        }
        ca->Items.push_back(std::move(e));
        ca->Kinds.push_back(k);
        if (!Accept(TTok::Comma))
            break;
    }
    Expect(TTok::RBrack);
    return ca;
}

TCompiler::TRawArgs TCompiler::ParseRawArgs(const std::function<bool(size_t)>& constArrayAt) {
    TRawArgs r;
    if (!Is(TTok::LParen))
        return r;
    r.Parens = true;
    Next();
    if (!Is(TTok::RParen)) {
        do {
            r.Where.push_back(Tok());
            if (constArrayAt(r.Given.size()))
                r.Given.push_back(ParseConstArray());
            else
                r.Given.push_back(ParseExpr());
        } while (Accept(TTok::Comma));
    }
    Expect(TTok::RParen);
    r.After = Tok();
    return r;
}

bool TCompiler::VarCompatible(TType* gt, TType* pt) {
    return SameType(gt, pt) ||
           (gt->Kind == TKind::Integer && pt->Kind == TKind::Integer && gt->Bits == pt->Bits &&
            gt->Signed == pt->Signed) ||
           (gt->Kind == pt->Kind &&
            (gt->Kind == TKind::String || gt->Kind == TKind::Boolean || gt->Kind == TKind::Char)) ||
           (gt->Kind == TKind::Real && pt->Kind == TKind::Real && gt->SinglePrec == pt->SinglePrec &&
            gt->Currency == pt->Currency) ||
           (gt->Kind == TKind::Class && pt->Kind == TKind::Class && gt->Class == pt->Class) ||
           (gt->Kind == TKind::DynArray && pt->Kind == TKind::DynArray && SameType(gt->Elem, pt->Elem));
}

// 0: the arguments do not fit; otherwise the higher, the closer: each argument counts 4 for the
// very type, 3 for the same kind (Byte for Integer), 2 for another assignable value (a subclass,
// nil) and 1 for a conversion (an integer for a real, a Char for a string); an omitted argument
// counts 0.
int TCompiler::Fits(const TRoutineSig& sig, const TRawArgs& raw) {
    const auto& given = raw.Given;
    if (given.size() > sig.Params.size())
        return 0;
    for (size_t i = given.size(); i < sig.Params.size(); ++i)
        if (!sig.Params[i].HasDefault)
            return 0;
    int score = 1;
    for (size_t i = 0; i < given.size(); ++i) {
        const TParamDecl& p = sig.Params[i];
        TType* gt = given[i]->Type;
        bool ok;
        if (p.ByRef())
            ok = given[i]->IsLValue() && !given[i]->IsConst && VarCompatible(gt, p.Type);
        else if (p.Type->Kind == TKind::ConstArray)
            ok = gt == tConstArray;
        else
            ok = Assignable(gt, p.Type, given[i].get());
        if (!ok)
            return 0;
        score += SameType(gt, p.Type)                                    ? 4
                 : gt->Kind == p.Type->Kind                              ? 3
                 : gt->Kind == TKind::Integer || gt->Kind == TKind::Char ? 1
                                                                         : 2;
    }
    return score;
}

std::vector<TArgSpec> TCompiler::MatchArgs(const TRoutineSig& sig, TRawArgs& raw, const TToken& at) {
    auto& given = raw.Given;
    auto& where = raw.Where;
    size_t required = sig.Params.size();
    while (required > 0 && sig.Params[required - 1].HasDefault)
        --required;
    if (given.size() < required)
        Error(raw.Parens ? raw.After : at, "Not enough actual parameters for '" + sig.Name + "'");
    if (given.size() > sig.Params.size())
        Error(where[sig.Params.size()], "Too many actual parameters for '" + sig.Name + "'");
    std::vector<TArgSpec> args;
    for (size_t i = 0; i < sig.Params.size(); ++i) {
        const TParamDecl& p = sig.Params[i];
        TArgSpec a;
        a.Mode = p.Mode;
        a.Type = p.Type;
        if (i >= given.size()) {
            a.E = DefaultArg(p, at);
        } else if (p.ByRef()) {
            if (!given[i]->IsLValue() || given[i]->IsConst)
                Error(where[i], "Variable required for parameter '" + p.Name + "'");
            if (!VarCompatible(given[i]->Type, p.Type))
                Error(where[i], "Types of actual and formal var parameters must be identical");
            a.E = std::move(given[i]);
        } else if (p.Type->Kind == TKind::ConstArray) {
            if (given[i]->Type != tConstArray)
                Error(where[i],
                      "Incompatible types: 'array of const' and '" + TypeName(given[i]->Type) + "'");
            a.E = std::move(given[i]);
        } else {
            a.E = Coerce(std::move(given[i]), p.Type, where[i]);
        }
        args.push_back(std::move(a));
    }
    return args;
}

std::vector<TArgSpec> TCompiler::ParseArgs(const TRoutineSig& sig, const TToken& at) {
    TRawArgs raw = ParseRawArgs(
        [&](size_t i) { return i < sig.Params.size() && sig.Params[i].Type->Kind == TKind::ConstArray; });
    return MatchArgs(sig, raw, at);
}

TExprP TCompiler::CallScript(TRoutine* r, const TToken& at) {
    auto n = Mk<TCallScript>(r->Sig.Result ? r->Sig.Result : FHost.StdType("#void"), at);
    n->R = r;
    n->Args = ParseArgs(r->Sig, at);
    n->Prepare();
    n->Hops = r->Level == 1 ? -1 : Level() - (r->Level - 1);
    return n;
}

TExprP TCompiler::CallHost(const THostRoutine* r, TExprP self, TScriptClass* ctor, const TToken& at) {
    if (r->Next)
        return CallOverloaded(r, at);
    TType* rt = r->Sig.Result ? r->Sig.Result : FHost.StdType("#void");
    if (r->Sig.IsConstructor)
        rt = ctor ? ctor->Type() : rt;
    auto n = Mk<TCallHost>(rt, at);
    n->R = r;
    n->Self = std::move(self);
    n->CtorClass = ctor;
    n->Args = ParseArgs(r->Sig, at);
    return n;
}

// A global function with overloads: the arguments are read first, then the overload that takes
// them most closely is called (the first declared among equals).
TExprP TCompiler::CallOverloaded(const THostRoutine* first, const TToken& at) {
    TRawArgs raw = ParseRawArgs([&](size_t i) {
        if (!Is(TTok::LBrack))
            return false;
        for (const THostRoutine* o = first; o; o = o->Next)
            if (i < o->Sig.Params.size() && o->Sig.Params[i].Type->Kind == TKind::ConstArray)
                return true;
        return false;
    });
    const THostRoutine* best = nullptr;
    int bestScore = 0;
    for (const THostRoutine* o = first; o; o = o->Next)
        if (int score = Fits(o->Sig, raw); score > bestScore) {
            best = o;
            bestScore = score;
        }
    if (!best)
        Error(at, "There is no overloaded version of '" + first->Sig.Name +
                      "' that can be called with these arguments");
    auto n = Mk<TCallHost>(best->Sig.Result ? best->Sig.Result : FHost.StdType("#void"), at);
    n->R = best;
    n->Args = MatchArgs(best->Sig, raw, at);
    return n;
}

TExprP TCompiler::MemberOf(TExprP obj, const TToken& name) {
    TScriptClass* cls = obj->Type->Class;
    if (name.Lower == "free") {
        auto n = Mk<TFreeNode>(FHost.StdType("#void"), name);
        n->E = std::move(obj);
        return n;
    }
    if (name.Lower == "classname") {
        auto n = Mk<TClassNameNode>(tString, name);
        n->E = std::move(obj);
        if (Accept(TTok::LParen))
            Expect(TTok::RParen);
        return n;
    }
    if (const THostRoutine* m = cls->FindMethod(name.Lower)) {
        if (m->Sig.IsConstructor)
            Error(name, "Constructors are called on the class: '" + name.Text + "'");
        return CallHost(m, std::move(obj), nullptr, name);
    }
    if (const THostProperty* p = cls->FindProperty(name.Lower)) {
        std::vector<TExprP> idx;
        if (!p->Index.empty()) {
            Expect(TTok::LBrack);
            for (size_t i = 0; i < p->Index.size(); ++i) {
                if (i)
                    Expect(TTok::Comma);
                const TToken& it = Tok();
                idx.push_back(Coerce(ParseExpr(), p->Index[i].Type, it));
            }
            Expect(TTok::RBrack);
        }
        auto n = Mk<TPropRead>(p->Type, name);
        const THostRoutine* getter = p->Reader.empty() ? nullptr : cls->FindMethod(p->Reader);
        n->Setter = p->Writer.empty() ? nullptr : cls->FindMethod(p->Writer);
        auto call = Mk<TCallHost>(p->Type, name);
        call->R = getter;
        call->Self = std::move(obj);
        for (size_t i = 0; i < idx.size(); ++i)
            call->Args.push_back({std::move(idx[i]), p->Index[i].Mode, p->Index[i].Type});
        n->Get = std::move(call);
        return n;
    }
    Error(name, "Unknown identifier '" + name.Text + "'");
}

TExprP TCompiler::ParsePostfix(TExprP e) {
    while (true) {
        if (Is(TTok::Dot)) {
            Next();
            const TToken& name = ExpectIdent();
            TType* t = e->Type;
            if (t->Kind == TKind::Record) {
                int idx = t->FieldIndex(name.Lower);
                if (idx < 0)
                    Error(name, "Unknown identifier '" + name.Text + "'");
                auto n = Mk<TFieldNode>(t->Fields[size_t(idx)].Type, name);
                n->LV = e->IsLValue();
                n->Simple = e->Simple;
                n->Rec = std::move(e);
                n->Idx = idx;
                n->Bind();
                e = SpecialiseField(std::move(n));
            } else if (t->Kind == TKind::Class) {
                e = MemberOf(std::move(e), name);
            } else {
                Error(name, "Record, object or class type required");
            }
        } else if (Is(TTok::LBrack)) {
            const TToken& at = Next();
            do {
                TType* t = e->Type;
                const TToken& it = Tok();
                if (t->Kind == TKind::String) {
                    auto n = Mk<TStrIndex>(tChar, at);
                    n->Idx = Coerce(ParseExpr(), tInteger, it);
                    n->Str = std::move(e);
                    e = std::move(n);
                } else if (t->Kind == TKind::StaticArray || t->Kind == TKind::DynArray) {
                    auto n = Mk<TIndexNode>(t->Elem, at);
                    TType* idxT = t->Kind == TKind::StaticArray ? t->Index : tInteger;
                    n->Idx = Coerce(ParseExpr(), idxT, it);
                    n->Low = t->Kind == TKind::StaticArray ? t->Low : 0;
                    n->LV = e->IsLValue();
                    n->Simple = e->Simple && n->Idx->Simple;
                    n->Arr = std::move(e);
                    n->Bind();
                    e = SpecialiseIndex(std::move(n));
                } else if (t->Kind == TKind::Class && t->Class->DefaultProperty()) {
                    const THostProperty* p = t->Class->DefaultProperty();
                    TScriptClass* cls = t->Class;
                    std::vector<TExprP> idx;
                    for (size_t i = 0; i < p->Index.size(); ++i) {
                        if (i)
                            Expect(TTok::Comma);
                        const TToken& xt = Tok();
                        idx.push_back(Coerce(ParseExpr(), p->Index[i].Type, xt));
                    }
                    auto n = Mk<TPropRead>(p->Type, at);
                    n->Setter = p->Writer.empty() ? nullptr : cls->FindMethod(p->Writer);
                    auto call = Mk<TCallHost>(p->Type, at);
                    call->R = p->Reader.empty() ? nullptr : cls->FindMethod(p->Reader);
                    call->Self = std::move(e);
                    for (size_t i = 0; i < idx.size(); ++i)
                        call->Args.push_back({std::move(idx[i]), p->Index[i].Mode, p->Index[i].Type});
                    n->Get = std::move(call);
                    e = std::move(n);
                    break;
                } else {
                    Error(at, "Array type required");
                }
            } while (Accept(TTok::Comma));
            Expect(TTok::RBrack);
        } else if (Is(TTok::Caret)) {
            Error(Tok(), "Pointers are not supported");
        } else {
            return e;
        }
    }
}

TExprP TCompiler::ParseDesignator() {
    return ParsePostfix(ParseIdentifier());
}

TExprP TCompiler::TypeCast(TType* t, const TToken& at) {
    Expect(TTok::LParen);
    const TToken& et = Tok();
    TExprP e = ParseExpr();
    Expect(TTok::RParen);
    TType* s = e->Type;
    bool c = e->IsConst;
    if (t->IsOrdinal() && s->IsOrdinal()) {
        auto n = Mk<TRetype>(t, at);
        n->A = std::move(e);
        n->IsConst = c;
        return Fold(std::move(n));
    }
    if (t->Kind == TKind::Real && s->IsNumeric())
        return ToReal(std::move(e), at);
    if (t->Kind == TKind::String && (s->Kind == TKind::String || s->Kind == TKind::Char))
        return Coerce(std::move(e), t, et);
    if (t->Kind == TKind::Class && (s->Kind == TKind::Class || s->Kind == TKind::Nil)) {
        auto n = Mk<TAsNode>(t, at);
        n->E = std::move(e);
        n->Cls = t->Class;
        return n;
    }
    if (SameType(t, s))
        return e;
    Error(at, "Invalid typecast from '" + TypeName(s) + "' to '" + TypeName(t) + "'");
}

TExprP TCompiler::ParseIdentifier() {
    const TToken& id = ExpectIdent();
    const TSymbol* sym = nullptr;
    for (auto it = FScopes.rbegin(); it != FScopes.rend() && !sym; ++it) {
        if (it->IsWith) {
            TType* wt = it->WithType;
            bool member = false;
            if (wt->Kind == TKind::Record)
                member = wt->FieldIndex(id.Lower) >= 0;
            else
                member = id.Lower == "free" || id.Lower == "classname" || wt->Class->FindMethod(id.Lower) ||
                         wt->Class->FindProperty(id.Lower);
            if (member) {
                TExprP base = SlotNode(it->WithSlot, it->WithLevel, it->WithByRef, wt, id);
                if (wt->Kind == TKind::Record) {
                    int idx = wt->FieldIndex(id.Lower);
                    auto n = Mk<TFieldNode>(wt->Fields[size_t(idx)].Type, id);
                    n->LV = true;
                    n->Simple = true;
                    n->Rec = std::move(base);
                    n->Idx = idx;
                    return n;
                }
                return MemberOf(std::move(base), id);
            }
            continue;
        }
        auto f = it->Syms.find(id.Lower);
        if (f != it->Syms.end())
            sym = &f->second;
    }
    if (!sym)
        sym = LookupPlain(id.Lower);
    if (!sym)
        Unknown(id);
    switch (sym->Kind) {
    case TSymKind::Const:
        return ConstNode(*sym, id);
    case TSymKind::Var:
    case TSymKind::Param:
        return VarNode(*sym, id);
    case TSymKind::Type: {
        TType* t = sym->Type;
        if (Is(TTok::LParen))
            return TypeCast(t, id);
        if (t->Kind == TKind::Class && Is(TTok::Dot)) {
            Next();
            const TToken& name = ExpectIdent();
            const THostRoutine* m = t->Class->FindMethod(name.Lower);
            if (!m)
                Error(name, "Unknown identifier '" + name.Text + "'");
            if (!m->Sig.IsConstructor)
                Error(name, "Constructor expected: '" + name.Text + "'");
            return CallHost(m, nullptr, t->Class, name);
        }
        Error(id, "Expression expected but type '" + id.Text + "' found");
    }
    case TSymKind::Routine: {
        TRoutine* r = FProg->Routines[size_t(sym->Index)].get();
        if (Is(TTok::Assign) && r->Sig.Result) {
            for (auto& sc : FScopes)
                if (sc.Routine == r) {
                    auto n = Mk<TFuncName>(r->Sig.Result, id);
                    n->ResultVar = SlotNode(r->ResultSlot, r->Level, false, r->Sig.Result, id);
                    return n;
                }
        }
        return CallScript(r, id);
    }
    case TSymKind::HostFunction:
        return CallHost(sym->Host, nullptr, nullptr, id);
    case TSymKind::Intrinsic:
        return ParseIntrinsic(sym->Index, id);
    default:
        break;
    }
    Error(id, "Unknown identifier '" + id.Text + "'");
}

TExprP TCompiler::ParseIntrinsic(int id, const TToken& at) {
    TType* tVoid = FHost.StdType("#void");
    auto intr = [&](TIntr which, TType* t) {
        auto n = Mk<TIntrinsic>(t, at);
        n->Id = which;
        return n;
    };
    auto holder = [&](TStmtP s) {
        s->Row = at.Row;
        s->Col = at.Col;
        auto h = Mk<TStmtHolder>(tVoid, at);
        h->S = std::move(s);
        return h;
    };
    if (id == iBreak || id == iContinue) {
        if (!FLoops)
            Error(at, "BREAK or CONTINUE outside of loop");
        return holder(std::make_unique<TFlowStmt>(id == iBreak ? TFlow::Break : TFlow::Continue));
    }
    if (id == iExit) {
        auto s = std::make_unique<TExitStmt>();
        if (Accept(TTok::LParen)) {
            if (!Is(TTok::RParen)) {
                TRoutine* r = CurRoutine();
                if (!r || !r->Sig.Result)
                    Error(Tok(), "Exit with a value is only allowed in functions");
                const TToken& vt = Tok();
                TExprP v = ParseExpr();
                s->Assign =
                    MakeAssign(SlotNode(r->ResultSlot, r->Level, false, r->Sig.Result, vt), std::move(v), vt);
            }
            Expect(TTok::RParen);
        }
        return holder(std::move(s));
    }
    // High/Low take a type or a value
    if (id == iHigh || id == iLow) {
        Expect(TTok::LParen);
        TType* t = nullptr;
        TExprP e;
        if (Is(TTok::Ident) && Peek().Kind == TTok::RParen) {
            const TSymbol* s = LookupPlain(Tok().Lower);
            if (s && s->Kind == TSymKind::Type) {
                t = s->Type;
                Next();
            }
        }
        const TToken& et = Tok();
        if (!t) {
            e = ParseExpr();
            t = e->Type;
        }
        Expect(TTok::RParen);
        if (t->IsOrdinal() || t->Kind == TKind::StaticArray) {
            TType* rt = t->Kind == TKind::StaticArray ? t->Index : t;
            if (rt->Kind == TKind::Integer)
                rt = rt->Bits == 64 ? tInt64 : tInteger;
            if (t->Kind == TKind::Integer && t->Bits == 32 && !t->Signed)
                rt = tInt64;
            return std::make_unique<TConstI>(id == iHigh ? t->High : t->Low, rt);
        }
        if (!e)
            Error(et, "Ordinal or array type required");
        if (t->Kind == TKind::DynArray || t->Kind == TKind::String) {
            if (id == iLow)
                return std::make_unique<TConstI>(t->Kind == TKind::String ? 1 : 0, tInteger);
            auto n = intr(t->Kind == TKind::String ? TIntr::Length : TIntr::HighArr, tInteger);
            n->A.push_back(std::move(e));
            return n;
        }
        Error(et, "Ordinal or array type required");
    }
    Expect(TTok::LParen);
    std::vector<TExprP> a;
    std::vector<TToken> where;
    if (!Is(TTok::RParen)) {
        do {
            where.push_back(Tok());
            a.push_back(ParseExpr());
        } while (Accept(TTok::Comma));
    }
    Expect(TTok::RParen);
    auto argc = [&](size_t lo, size_t hi) {
        if (a.size() < lo)
            Error(at, "Not enough actual parameters for '" + at.Text + "'");
        if (a.size() > hi)
            Error(where[hi], "Too many actual parameters for '" + at.Text + "'");
    };
    auto kindOf = [&](size_t i) { return a[i]->Type->Kind; };
    auto needVar = [&](size_t i) {
        if (!a[i]->IsLValue() || a[i]->IsConst)
            Error(where[i], "Variable required");
    };
    auto str = [&](size_t i) { return Coerce(std::move(a[i]), tString, where[i]); };
    auto integer = [&](size_t i) { return Coerce(std::move(a[i]), tInteger, where[i]); };
    auto fin = [&](std::unique_ptr<TIntrinsic> n, bool canFold) -> TExprP {
        bool c = canFold;
        for (auto& x : n->A)
            c = c && x->IsConst;
        n->IsConst = c;
        return Fold(std::move(n));
    };
    switch (id) {
    case iLength: {
        argc(1, 1);
        if (kindOf(0) == TKind::Char)
            return std::make_unique<TConstI>(1, tInteger);
        if (kindOf(0) == TKind::StaticArray)
            return std::make_unique<TConstI>(a[0]->Type->Count(), tInteger);
        TIntr w;
        if (kindOf(0) == TKind::String)
            w = TIntr::Length;
        else if (kindOf(0) == TKind::DynArray)
            w = TIntr::LengthArr;
        else
            Error(where[0], "String or array expected");
        auto n = intr(w, tInteger);
        n->A.push_back(std::move(a[0]));
        return fin(std::move(n), true);
    }
    case iSetLength: {
        argc(2, 2);
        needVar(0);
        TIntr w;
        if (kindOf(0) == TKind::String)
            w = TIntr::SetLengthStr;
        else if (kindOf(0) == TKind::DynArray)
            w = TIntr::SetLengthArr;
        else
            Error(where[0], "String or dynamic array expected");
        auto n = intr(w, tVoid);
        n->ElemType = a[0]->Type->Elem;
        n->A.push_back(std::move(a[0]));
        n->A.push_back(integer(1));
        return n;
    }
    case iCopy: {
        argc(2, 3);
        auto n = intr(TIntr::Copy, tString);
        n->A.push_back(str(0));
        n->A.push_back(integer(1));
        n->A.push_back(a.size() > 2 ? integer(2) : std::make_unique<TConstI>(INT32_MAX, tInteger));
        return fin(std::move(n), true);
    }
    case iPos: {
        argc(2, 2);
        auto n = intr(TIntr::Pos, tInteger);
        n->A.push_back(str(0));
        n->A.push_back(str(1));
        return fin(std::move(n), true);
    }
    case iDelete: {
        argc(3, 3);
        needVar(0);
        if (kindOf(0) != TKind::String)
            Error(where[0], "String variable expected");
        auto n = intr(TIntr::Delete, tVoid);
        n->A.push_back(std::move(a[0]));
        n->A.push_back(integer(1));
        n->A.push_back(integer(2));
        return n;
    }
    case iInsert: {
        argc(3, 3);
        needVar(1);
        if (kindOf(1) != TKind::String)
            Error(where[1], "String variable expected");
        auto n = intr(TIntr::Insert, tVoid);
        n->A.push_back(str(0));
        n->A.push_back(std::move(a[1]));
        n->A.push_back(integer(2));
        return n;
    }
    case iInc:
    case iDec: {
        argc(1, 2);
        needVar(0);
        if (!a[0]->Type->IsOrdinal())
            Error(where[0], "Ordinal type required");
        TExprP by =
            a.size() > 1 ? Coerce(std::move(a[1]), tInt64, where[1]) : std::make_unique<TConstI>(1, tInteger);
        if (a[0]->Type->Kind == TKind::Integer) {
            // Inc(v) on a plain variable is v := v + 1
            TExprP again;
            if (auto* lv = dynamic_cast<TLocalVar*>(a[0].get()))
                again = std::make_unique<TLocalVar>(lv->Slot, lv->Type);
            else if (auto* gv = dynamic_cast<TGlobalVar*>(a[0].get()))
                again = std::make_unique<TGlobalVar>(gv->Slot, gv->Type);
            if (again) {
                TExprP sum =
                    Binary(id == iInc ? TTok::Plus : TTok::Minus, std::move(again), std::move(by), at);
                return holder(MakeAssign(std::move(a[0]), std::move(sum), at));
            }
        }
        auto n = intr(TIntr::IncDec, tVoid);
        n->Sign = id == iInc ? 1 : -1;
        n->A.push_back(std::move(a[0]));
        n->A.push_back(std::move(by));
        return n;
    }
    case iOrd:
    case iChr:
    case iSucc:
    case iPred: {
        argc(1, 1);
        if (!a[0]->Type->IsOrdinal())
            Error(where[0], "Ordinal type required");
        TType* rt = id == iChr   ? tChar
                    : id == iOrd ? (a[0]->Type->Bits == 64 ? tInt64 : tInteger)
                                 : a[0]->Type;
        TExprP src = std::move(a[0]);
        if (id == iSucc || id == iPred) {
            bool c = src->IsConst;
            TType* st = src->Type;
            auto r0 = Mk<TRetype>(st->Bits == 64 ? tInt64 : tInteger, at);
            r0->A = std::move(src);
            r0->IsConst = c;
            TExprP one = std::make_unique<TConstI>(1, tInteger);
            TExprP sum =
                Binary(id == iSucc ? TTok::Plus : TTok::Minus, Fold(std::move(r0)), std::move(one), at);
            auto n = Mk<TRetype>(st->Base ? st->Base : st, at);
            n->IsConst = sum->IsConst;
            n->A = std::move(sum);
            return Fold(std::move(n));
        }
        auto n = Mk<TRetype>(rt, at);
        n->IsConst = src->IsConst;
        n->A = std::move(src);
        return Fold(std::move(n));
    }
    case iInclude:
    case iExclude: {
        argc(2, 2);
        needVar(0);
        if (kindOf(0) != TKind::Set || !a[1]->Type->IsOrdinal())
            Error(where[0], "Set variable and ordinal value expected");
        auto n = intr(id == iInclude ? TIntr::Include : TIntr::Exclude, tVoid);
        n->A.push_back(std::move(a[0]));
        n->A.push_back(std::move(a[1]));
        return n;
    }
    case iAssigned: {
        argc(1, 1);
        if (kindOf(0) != TKind::Class && kindOf(0) != TKind::DynArray && kindOf(0) != TKind::Nil)
            Error(where[0], "Object or dynamic array expected");
        auto n = intr(TIntr::Assigned, tBoolean);
        n->A.push_back(std::move(a[0]));
        return n;
    }
    case iAbs:
    case iSqr: {
        argc(1, 1);
        if (kindOf(0) == TKind::Integer) {
            TType* rt = a[0]->Type->Bits == 64 ? tInt64 : tInteger;
            auto n = intr(id == iAbs ? TIntr::AbsI : TIntr::SqrI, rt);
            n->Bits64 = rt == tInt64;
            n->A.push_back(std::move(a[0]));
            return fin(std::move(n), true);
        }
        if (kindOf(0) != TKind::Real)
            Error(where[0], "Numeric value expected");
        auto n = intr(id == iAbs ? TIntr::AbsR : TIntr::SqrR, tExtended);
        n->A.push_back(std::move(a[0]));
        return fin(std::move(n), true);
    }
    case iSqrt:
    case iFrac:
    case iInt:
    case iTrunc:
    case iRound: {
        argc(1, 1);
        if (!a[0]->Type->IsNumeric())
            Error(where[0], "Numeric value expected");
        TIntr w = id == iSqrt    ? TIntr::Sqrt
                  : id == iFrac  ? TIntr::Frac
                  : id == iInt   ? TIntr::Int
                  : id == iTrunc ? TIntr::Trunc
                                 : TIntr::Round;
        auto n = intr(w, (id == iTrunc || id == iRound) ? tInt64 : tExtended);
        n->A.push_back(ToReal(std::move(a[0]), where[0]));
        return fin(std::move(n), true);
    }
    case iOdd: {
        argc(1, 1);
        if (kindOf(0) != TKind::Integer)
            Error(where[0], "Integer value expected");
        auto n = intr(TIntr::Odd, tBoolean);
        n->A.push_back(std::move(a[0]));
        return fin(std::move(n), true);
    }
    case iIntToStr: {
        argc(1, 1);
        if (kindOf(0) != TKind::Integer)
            Error(where[0], "Incompatible types: 'Integer' and '" + TypeName(a[0]->Type) + "'");
        auto n = intr(TIntr::IntToStr, tString);
        n->A.push_back(std::move(a[0]));
        return fin(std::move(n), true);
    }
    case iStrToInt:
    case iStrToIntDef: {
        argc(id == iStrToInt ? 1 : 2, id == iStrToInt ? 1 : 2);
        auto n = intr(id == iStrToInt ? TIntr::StrToInt : TIntr::StrToIntDef, tInteger);
        n->A.push_back(str(0));
        if (id == iStrToIntDef)
            n->A.push_back(integer(1));
        return fin(std::move(n), true);
    }
    case iUpperCase:
    case iLowerCase:
    case iTrim:
    case iTrimLeft:
    case iTrimRight: {
        argc(1, 1);
        TIntr w = id == iUpperCase   ? TIntr::UpperCase
                  : id == iLowerCase ? TIntr::LowerCase
                  : id == iTrim      ? TIntr::Trim
                  : id == iTrimLeft  ? TIntr::TrimLeft
                                     : TIntr::TrimRight;
        auto n = intr(w, tString);
        n->A.push_back(str(0));
        return fin(std::move(n), true);
    }
    case iStringOfChar: {
        argc(2, 2);
        auto n = intr(TIntr::StringOfChar, tString);
        n->A.push_back(Coerce(std::move(a[0]), tChar, where[0]));
        n->A.push_back(integer(1));
        return fin(std::move(n), true);
    }
    case iIntToHex: {
        argc(2, 2);
        if (kindOf(0) != TKind::Integer)
            Error(where[0], "Integer value expected");
        auto n = intr(TIntr::IntToHex, tString);
        n->Bits64 = a[0]->Type->Bits == 64;
        n->A.push_back(std::move(a[0]));
        n->A.push_back(integer(1));
        return fin(std::move(n), true);
    }
    case iFreeAndNil: {
        argc(1, 1);
        needVar(0);
        if (kindOf(0) != TKind::Class)
            Error(where[0], "Object variable expected");
        auto n = Mk<TFreeNode>(tVoid, at);
        n->AndNil = true;
        n->E = std::move(a[0]);
        return n;
    }
    default:
        break;
    }
    Error(at, "Unknown identifier '" + at.Text + "'");
}

} // namespace

// ================================================================================ entry points

std::unique_ptr<TProgram> CompileProgram(std::shared_ptr<const TScriptHost> host,
                                         const std::u16string& source, std::vector<TMessage>& messages) {
    auto prog = std::make_unique<TProgram>();
    prog->Host = host;
    TCompiler c(*host, prog.get(), prog->Types);
    try {
        c.Load(source);
        c.CompileProgram();
    } catch (ECompile& e) {
        // where nothing recovers (the program's frame, the lexer)
        if (!e.Silent) {
            try {
                c.Report(e.M);
            } catch (ECompileStop&) {
            }
        }
    } catch (ECompileStop&) {
    }
    if (!c.Errors.empty()) {
        messages.insert(messages.end(), c.Errors.begin(), c.Errors.end());
        return nullptr;
    }
    c.ExportGlobals();
    for (auto& h : c.Hints)
        messages.push_back(h);
    for (auto& name : host->VariableNames()) {
        // bound per engine; the compiler gave them no slot, so they get one now
        (void)name;
    }
    return prog;
}

namespace {

// Host declarations are nearly always ASCII: widened directly, without decoding.
std::u16string DeclarationText(const std::string& text) {
    for (unsigned char ch : text)
        if (ch >= 0x80)
            return BindingUtf8ToUtf16(text);
    return std::u16string(text.begin(), text.end());
}

} // namespace

TRoutineSig ParseRoutineDecl(TScriptHost& host, const std::string& text) {
    try {
        TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        return c.ParseDeclOnly();
    } catch (ECompile& e) {
        throw EScriptBinding("Declaration \"" + text + "\" is not valid: " + e.M.Text);
    }
}

THostProperty ParsePropertyDecl(TScriptHost& host, const std::string& text) {
    try {
        TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        return c.ParsePropertyOnly();
    } catch (ECompile& e) {
        throw EScriptBinding("Declaration \"" + text + "\" is not valid: " + e.M.Text);
    }
}

void ParseHostDeclarations(TScriptHost& host, const std::string& text) {
    try {
        TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        c.ParseDeclarationsOnly();
    } catch (ECompile& e) {
        throw EScriptBinding("Declarations are not valid: " + e.M.Text + " (row " + std::to_string(e.M.Row) +
                             ", column " + std::to_string(e.M.Col) + ")");
    }
}

TType* ParseHostType(TScriptHost& host, const std::string& name, const std::string& text) {
    try {
        TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        TType* t = c.ParseTypeOnly();
        (void)name;
        return t;
    } catch (ECompile& e) {
        throw EScriptBinding("Type \"" + text + "\" is not valid: " + e.M.Text);
    }
}

} // namespace hv::script
