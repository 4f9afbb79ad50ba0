#pragma once
// Internal: the nodes of the compiled tree. Expressions evaluate along the kind of their type
// (EvalI for ordinals, EvalR for reals, EvalV for the rest), so running needs no type tests.
#include "script/ScriptDivision.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace hv::script {

struct TRoutine;

// A script exception that reached a statement as a C++ exception (from an expression: a division
// by zero, a range error, a host routine, a function call) goes on as TFlow::Raise from there, so
// that it is thrown once, not again at every enclosing statement. Carries the statement's position
// when it has none yet.
[[gnu::noinline, gnu::cold]] TFlow PendRaise(TCtx& c, EScriptRaise& e, const TStmt* s);
// The exception in flight thrown as a C++ exception: where a routine's body ended by a raise inside
// an expression (a function call), which has no flow to return.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowPending(TRun& run);

// Ends a statement by the exception in TRun::Pending (made where a call failed), with the statement's
// position when it has none yet, as PendRaise gives one that was thrown.
[[gnu::noinline, gnu::cold]] TFlow RaisedAt(TCtx& c, const TStmt* s);

// Runs one child statement: the cancel hook, and the position of the statement for errors that
// carry none yet. Always inlined: it is around every statement, and small.
[[gnu::always_inline]] inline TFlow RunStmt(TStmt* s, TCtx& c) {
    try {
        c.Run->Tick();
        return s->Exec(c);
    } catch (EScriptRaise& e) {
        return PendRaise(c, e, s);
    } catch (EScriptAbort& e) {
        if (!e.Row) {
            e.Row = s->Row;
            e.Col = s->Col;
        }
        throw;
    }
}

// What a loop does with its body's flow other than Normal: true to leave the loop with `out`
// (Exit and Raise go on to the caller, Break ends the loop), false to go on (Continue).
inline bool LeaveLoop(TFlow f, TFlow& out) {
    if (f == TFlow::Continue)
        return false;
    out = f == TFlow::Break ? TFlow::Normal : f;
    return true;
}

// ---- constants ---------------------------------------------------------------------------

struct TConstI final : TExpr {
    int64_t V;
    explicit TConstI(int64_t v, TType* t) : V(v) {
        Type = t;
        IsConst = true;
    }
    int64_t EvalI(TCtx&) override { return V; }
    TValue EvalV(TCtx&) override {
        TValue r;
        r.I = V;
        return r;
    }
};

struct TConstR final : TExpr {
    double V;
    explicit TConstR(double v, TType* t) : V(v) {
        Type = t;
        IsConst = true;
    }
    double EvalR(TCtx&) override { return V; }
    TValue EvalV(TCtx&) override {
        TValue r;
        r.R = V;
        return r;
    }
};

struct TConstV final : TExpr {
    TValue V;
    TConstV(TValue v, TType* t) : V(std::move(v)) {
        Type = t;
        IsConst = true;
        Simple = true;
    }
    TValue EvalV(TCtx&) override { return V; }
    const TValue* Peek(TCtx&) override { return &V; }
};

// ---- variables -----------------------------------------------------------------------------

struct TGlobalVar final : TExpr {
    int Slot;
    TGlobalVar(int slot, TType* t) : Slot(slot) {
        Type = t;
        Simple = true;
    }
    TValue* Addr(TCtx& c) override { return &c.G[Slot]; }
    const TValue* Peek(TCtx& c) override { return &c.G[Slot]; }
    int64_t EvalI(TCtx& c) override { return c.G[Slot].I; }
    double EvalR(TCtx& c) override { return c.G[Slot].R; }
    TValue EvalV(TCtx& c) override { return c.G[Slot]; }
    TValue* Ref(TCtx& c, TRef<THeap>&) override { return &c.G[Slot]; }
    bool IsLValue() const override { return true; }
};

struct TLocalVar final : TExpr {
    int Slot;
    TLocalVar(int slot, TType* t) : Slot(slot) {
        Type = t;
        Simple = true;
    }
    TValue* Addr(TCtx& c) override { return &c.F->Slots[Slot]; }
    const TValue* Peek(TCtx& c) override { return &c.F->Slots[Slot]; }
    int64_t EvalI(TCtx& c) override { return c.F->Slots[Slot].I; }
    double EvalR(TCtx& c) override { return c.F->Slots[Slot].R; }
    TValue EvalV(TCtx& c) override { return c.F->Slots[Slot]; }
    TValue* Ref(TCtx& c, TRef<THeap>&) override { return &c.F->Slots[Slot]; }
    bool IsLValue() const override { return true; }
};

// Operands that are plain variables are read straight from their slot; the kind is a template
// argument so that the common shapes (s + i, i * 7, i < n) cost one virtual call, not three.
enum class TOpd : uint8_t { Any, Local, Global };
inline TOpd OperandKind(TExpr* e, int& slot) {
    if (auto* g = dynamic_cast<TGlobalVar*>(e)) {
        slot = g->Slot;
        return TOpd::Global;
    }
    if (auto* l = dynamic_cast<TLocalVar*>(e)) {
        slot = l->Slot;
        return TOpd::Local;
    }
    slot = -1;
    return TOpd::Any;
}
template <TOpd K> [[gnu::always_inline]] inline int64_t ReadI(TCtx& c, TExpr* e, int slot) {
    if constexpr (K == TOpd::Local)
        return c.F->Slots[slot].I;
    else if constexpr (K == TOpd::Global)
        return c.G[slot].I;
    else
        return e->EvalI(c);
}

// Where a node's operand is a plain variable, its slot is read directly (no virtual call): the
// common case of a[i] and r.X in loops.
struct TVarSlot {
    int Global = -1, Local = -1;
    void Bind(TExpr* e) {
        int slot;
        switch (OperandKind(e, slot)) {
        case TOpd::Global:
            Global = slot;
            break;
        case TOpd::Local:
            Local = slot;
            break;
        default:
            break;
        }
    }
    TValue* Addr(TCtx& c, TExpr* e) const {
        return Global >= 0 ? &c.G[Global] : Local >= 0 ? &c.F->Slots[Local] : e->Addr(c);
    }
    int64_t EvalI(TCtx& c, TExpr* e) const {
        return Global >= 0 ? c.G[Global].I : Local >= 0 ? c.F->Slots[Local].I : e->EvalI(c);
    }
};

// A variable of an enclosing routine, or a var parameter (its slot holds the target's address).
struct TFrameVar final : TExpr {
    int Slot, Hops;
    bool Indirect;
    TFrameVar(int slot, int hops, bool indirect, TType* t) : Slot(slot), Hops(hops), Indirect(indirect) {
        Type = t;
    }
    TValue* Addr(TCtx& c) override {
        TFrame* f = c.F;
        for (int i = 0; i < Hops; ++i)
            f = f->Outer;
        TValue* v = &f->Slots[Slot];
        return Indirect ? reinterpret_cast<TValue*>(v->I) : v;
    }
    int64_t EvalI(TCtx& c) override { return Addr(c)->I; }
    double EvalR(TCtx& c) override { return Addr(c)->R; }
    TValue EvalV(TCtx& c) override { return *Addr(c); }
    TValue* Ref(TCtx& c, TRef<THeap>&) override { return Addr(c); }
    bool IsLValue() const override { return true; }
};

// A var parameter slot in a global (the hidden target of a "with" in the main block).
struct TGlobalIndirect final : TExpr {
    int Slot;
    TGlobalIndirect(int slot, TType* t) : Slot(slot) {
        Type = t;
        Simple = true;
    }
    TValue* Addr(TCtx& c) override { return reinterpret_cast<TValue*>(c.G[Slot].I); }
    int64_t EvalI(TCtx& c) override { return Addr(c)->I; }
    double EvalR(TCtx& c) override { return Addr(c)->R; }
    TValue EvalV(TCtx& c) override { return *Addr(c); }
    TValue* Ref(TCtx& c, TRef<THeap>&) override { return Addr(c); }
    bool IsLValue() const override { return true; }
};

// ---- integer arithmetic --------------------------------------------------------------------

enum class TWrap : uint8_t { S32, U32, S64 };
inline int64_t WrapTo(uint64_t v, TWrap w) {
    switch (w) {
    case TWrap::S32:
        return int64_t(int32_t(uint32_t(v)));
    case TWrap::U32:
        return int64_t(uint32_t(v));
    default:
        return int64_t(v);
    }
}

struct TOpAdd {
    static constexpr char Ch = '+';
    static uint64_t Do(uint64_t a, uint64_t b) { return a + b; }
};
struct TOpSub {
    static constexpr char Ch = '-';
    static uint64_t Do(uint64_t a, uint64_t b) { return a - b; }
};
struct TOpMul {
    static constexpr char Ch = '*';
    static uint64_t Do(uint64_t a, uint64_t b) { return a * b; }
};

// What the compiler needs to know of an integer +, - or * node (to turn x := x + y into one node).
struct TArithShape : TExpr {
    TExprP A, B; // B is null when the right operand is the constant K
    int SA = -1, SB = -1;
    int64_t K = 0;
    char Op = 0;
    TWrap Wrap = TWrap::S64;
};

// a + b, a - b, a * b of integers, wrapped to the result type.
template <class Op, TWrap W, TOpd KA, TOpd KB> struct TArithI final : TArithShape {
    TArithI() {
        this->Op = Op::Ch;
        this->Wrap = W;
    }
    int64_t EvalI(TCtx& c) override {
        int64_t a = ReadI<KA>(c, A.get(), SA); // left to right: the right side may be a call
        int64_t b = ReadI<KB>(c, B.get(), SB);
        return WrapTo(Op::Do(uint64_t(a), uint64_t(b)), W);
    }
};
template <TWrap W> struct TNegI final : TExpr {
    TExprP A;
    int64_t EvalI(TCtx& c) override { return WrapTo(0 - uint64_t(A->EvalI(c)), W); }
};

// The same with a constant right operand (i + 1, i * 7).
template <class Op, TWrap W, TOpd KA> struct TArithIK final : TArithShape {
    TArithIK() {
        this->Op = Op::Ch;
        this->Wrap = W;
    }
    int64_t EvalI(TCtx& c) override {
        return WrapTo(Op::Do(uint64_t(ReadI<KA>(c, A.get(), SA)), uint64_t(K)), W);
    }
};

// div and mod by a constant other than 0 and -1: nothing to check, and a multiplication in place
// of the hardware division.
template <bool Mod, TWrap W, TOpd KA> struct TDivIK final : TExpr {
    TExprP A;
    TMagicDivisor K;
    int SA = -1;
    int64_t EvalI(TCtx& c) override {
        int64_t a = ReadI<KA>(c, A.get(), SA);
        int64_t q = K.Quotient(a);
        return WrapTo(Mod ? uint64_t(a) - uint64_t(q) * uint64_t(K.D) : uint64_t(q), W);
    }
};

struct TDivI final : TExpr {
    TExprP A, B;
    TWrap W = TWrap::S32;
    bool Mod = false;
    int64_t EvalI(TCtx& c) override {
        int64_t a = A->EvalI(c), b = B->EvalI(c);
        if (b == 0)
            c.Run->Raise(c.Run->Sys.DivByZero, "Division by zero");
        if (b == -1) // the one quotient that does not fit
            return Mod ? 0 : WrapTo(0 - uint64_t(a), W);
        return WrapTo(uint64_t(Mod ? a % b : a / b), W);
    }
};

enum class TBitOp : uint8_t { And, Or, Xor, Shl, Shr };
struct TBitI final : TExpr {
    TExprP A, B;
    TBitOp Op;
    TWrap W;
    int64_t EvalI(TCtx& c) override {
        uint64_t a = uint64_t(A->EvalI(c)), b = uint64_t(B->EvalI(c));
        switch (Op) {
        case TBitOp::And:
            return WrapTo(a & b, W);
        case TBitOp::Or:
            return WrapTo(a | b, W);
        case TBitOp::Xor:
            return WrapTo(a ^ b, W);
        case TBitOp::Shl:
            return W == TWrap::S64 ? int64_t(a << (b & 63)) : WrapTo(uint32_t(a) << (b & 31), W);
        case TBitOp::Shr:
            return W == TWrap::S64 ? int64_t(a >> (b & 63)) : WrapTo(uint32_t(a) >> (b & 31), W);
        }
        return 0;
    }
};

struct TNotI final : TExpr {
    TExprP A;
    TWrap W;
    int64_t EvalI(TCtx& c) override { return WrapTo(~uint64_t(A->EvalI(c)), W); }
};

enum class TCmp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
template <class V> inline bool Compare(TCmp op, const V& a, const V& b) {
    switch (op) {
    case TCmp::Eq:
        return a == b;
    case TCmp::Ne:
        return a != b;
    case TCmp::Lt:
        return a < b;
    case TCmp::Le:
        return a <= b;
    case TCmp::Gt:
        return a > b;
    case TCmp::Ge:
        return a >= b;
    }
    return false;
}

// Ordinal comparison of UTF-16 code units, eight bytes at a time until the first difference.
inline int CompareUnits(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size()), i = 0;
    const char16_t* pa = a.data();
    const char16_t* pb = b.data();
    for (; i + 4 <= n; i += 4) {
        uint64_t x, y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y)
            break;
    }
    for (; i < n; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
inline bool CompareStr(TCmp op, std::u16string_view a, std::u16string_view b) {
    if (op == TCmp::Eq || op == TCmp::Ne)
        return (a.size() == b.size() && CompareUnits(a, b) == 0) == (op == TCmp::Eq);
    return Compare(op, CompareUnits(a, b), 0);
}

template <TCmp Op, TOpd KA, TOpd KB> struct TCmpI final : TExpr {
    TExprP A, B;
    int SA = -1, SB = -1;
    int64_t EvalI(TCtx& c) override {
        int64_t a = ReadI<KA>(c, A.get(), SA);
        int64_t b = ReadI<KB>(c, B.get(), SB);
        return Compare(Op, a, b);
    }
};
// The same against a constant (n < 2, x > 10000).
struct TCmpKShape : TExpr {
    TExprP A;
    int64_t K = 0;
    int SA = -1;
    TCmp Cmp = TCmp::Eq;
    TOpd Kind = TOpd::Any;
};
template <TCmp Op, TOpd KA> struct TCmpIK final : TCmpKShape {
    TCmpIK() {
        Cmp = Op;
        Kind = KA;
    }
    int64_t EvalI(TCtx& c) override { return Compare(Op, ReadI<KA>(c, A.get(), SA), K); }
};
template <TCmp Op> struct TCmpS final : TExpr {
    TExprP A, B;
    bool InPlace = false; // both sides are simple: nothing can run between the two reads
    TVarSlot BSlot;
    int64_t EvalI(TCtx& c) override {
        if (InPlace) {
            const TValue* pa = A->Peek(c);
            const TValue* pb = !pa                 ? nullptr
                               : BSlot.Global >= 0 ? &c.G[BSlot.Global]
                               : BSlot.Local >= 0  ? &c.F->Slots[BSlot.Local]
                                                   : B->Peek(c);
            if (pb) {
                if (pa->P.Get() == pb->P.Get()) // one cell (a copy): equal without reading it
                    return Compare(Op, 0, 0);
                return CompareStr(Op, StrOf(*pa), StrOf(*pb));
            }
        }
        TValue a = A->EvalV(c), b = B->EvalV(c);
        return CompareStr(Op, StrOf(a), StrOf(b));
    }
};
// Objects, nil, dynamic arrays: identity.
struct TCmpP final : TExpr {
    TExprP A, B;
    bool Eq;
    int64_t EvalI(TCtx& c) override {
        TValue a = A->EvalV(c), b = B->EvalV(c);
        return (a.P.Get() == b.P.Get()) == Eq;
    }
};

// ---- Booleans ------------------------------------------------------------------------------

struct TAndB final : TExpr {
    TExprP A, B;
    int64_t EvalI(TCtx& c) override { return A->EvalI(c) && B->EvalI(c); }
};
struct TOrB final : TExpr {
    TExprP A, B;
    int64_t EvalI(TCtx& c) override { return A->EvalI(c) || B->EvalI(c); }
};
struct TXorB final : TExpr {
    TExprP A, B;
    int64_t EvalI(TCtx& c) override {
        bool a = A->EvalI(c) != 0;
        return a != (B->EvalI(c) != 0);
    }
};
struct TNotB final : TExpr {
    TExprP A;
    int64_t EvalI(TCtx& c) override { return !A->EvalI(c); }
};

// ---- reals ---------------------------------------------------------------------------------

struct TIntToReal : TExpr {
    TExprP A;
    double EvalR(TCtx& c) override { return double(A->EvalI(c)); }
    TValue EvalV(TCtx& c) override {
        TValue v;
        v.R = EvalR(c);
        return v;
    }
};
// The same of a plain integer variable, read from its slot (Result := n, x * i).
template <TOpd K> struct TIntToRealOf final : TIntToReal {
    int SA = -1;
    double EvalR(TCtx& c) override { return double(ReadI<K>(c, A.get(), SA)); }
};

// Operands of real operations, as TOpd is for integers: a plain variable of a real type, or a
// real constant, read without a virtual call.
enum class TRd : uint8_t { Any, Local, Global, Const };
inline TRd RealOperandKind(TExpr* e, int& slot, double& k) {
    slot = -1;
    k = 0;
    if (auto* kr = dynamic_cast<TConstR*>(e)) {
        k = kr->V;
        return TRd::Const;
    }
    if (!e->Type || e->Type->Kind != TKind::Real)
        return TRd::Any;
    switch (OperandKind(e, slot)) {
    case TOpd::Local:
        return TRd::Local;
    case TOpd::Global:
        return TRd::Global;
    default:
        return TRd::Any;
    }
}
template <TRd K> [[gnu::always_inline]] inline double ReadR(TCtx& c, TExpr* e, int slot, double k) {
    if constexpr (K == TRd::Local)
        return c.F->Slots[slot].R;
    else if constexpr (K == TRd::Global)
        return c.G[slot].R;
    else if constexpr (K == TRd::Const)
        return k;
    else
        return e->EvalR(c);
}

enum class TROp : uint8_t { Add, Sub, Mul, Div };
[[noreturn, gnu::noinline, gnu::cold]] void RealDivideByZero(TCtx& c, double a);
[[noreturn, gnu::noinline, gnu::cold]] void RealOverflow(TCtx& c);
// a op b with the checks of the language: x / 0 raises (EZeroDivide, or EInvalidOp for 0 / 0), and
// a finite result that became infinite raises EInvalidOp; NaN and infinite operands go through.
template <TROp Op> [[gnu::always_inline]] inline double RealOp(TCtx& c, double a, double b) {
    double r;
    if constexpr (Op == TROp::Add)
        r = a + b;
    else if constexpr (Op == TROp::Sub)
        r = a - b;
    else if constexpr (Op == TROp::Mul)
        r = a * b;
    else {
        if (b == 0) [[unlikely]]
            RealDivideByZero(c, a);
        r = a / b;
    }
    if (std::isinf(r) && !std::isinf(a) && !std::isinf(b)) [[unlikely]]
        RealOverflow(c);
    return r;
}

// What the compiler needs to know of a real +, -, * or / node (to turn x := x + y into one node).
struct TArithRShape : TExpr {
    TExprP A, B;
    int SA = -1, SB = -1;
    double KA = 0, KB = 0; // constant operands
    TROp Op = TROp::Add;
    TValue EvalV(TCtx& c) override {
        TValue v;
        v.R = EvalR(c);
        return v;
    }
};
template <TROp O, TRd RA, TRd RB> struct TArithR final : TArithRShape {
    TArithR() { this->Op = O; }
    double EvalR(TCtx& c) override {
        double a = ReadR<RA>(c, A.get(), SA, KA); // left to right: the right side may be a call
        double b = ReadR<RB>(c, B.get(), SB, KB);
        return RealOp<O>(c, a, b);
    }
};

template <TCmp Op, TRd RA, TRd RB> struct TCmpR final : TExpr {
    TExprP A, B;
    int SA = -1, SB = -1;
    double KA = 0, KB = 0;
    int64_t EvalI(TCtx& c) override {
        double a = ReadR<RA>(c, A.get(), SA, KA);
        double b = ReadR<RB>(c, B.get(), SB, KB);
        return Compare(Op, a, b);
    }
};
struct TNegR final : TExpr {
    TExprP A;
    double EvalR(TCtx& c) override { return -A->EvalR(c); }
    TValue EvalV(TCtx& c) override {
        TValue v;
        v.R = EvalR(c);
        return v;
    }
};

// ---- strings -------------------------------------------------------------------------------

struct TCharToStr final : TExpr {
    TExprP A;
    TValue EvalV(TCtx& c) override {
        TValue v;
        *NewString(v, 1) = char16_t(A->EvalI(c));
        return v;
    }
};

// Slots for a handful of values on the stack, more on the heap; only the n in use are made.
template <size_t N> class TSmallValues {
public:
    explicit TSmallValues(size_t n) : FN(n) {
        if (n > N) {
            FHeap = std::make_unique<TValue[]>(n);
            FP = FHeap.get();
        } else {
            std::uninitialized_value_construct_n(reinterpret_cast<TValue*>(FLocal), n);
            FP = std::launder(reinterpret_cast<TValue*>(FLocal));
        }
    }
    ~TSmallValues() {
        if (!FHeap)
            std::destroy_n(FP, FN);
    }
    TSmallValues(const TSmallValues&) = delete;
    TSmallValues& operator=(const TSmallValues&) = delete;
    TValue& operator[](size_t i) { return FP[i]; }

private:
    alignas(TValue) unsigned char FLocal[N * sizeof(TValue)];
    size_t FN;
    TValue* FP;
    std::unique_ptr<TValue[]> FHeap;
};

// a + b + c of strings and characters, built once in a cell of the exact length.
struct TConcat final : TExpr {
    std::vector<TExprP> Parts;   // strings or chars
    std::vector<uint8_t> IsChar; // (bytes: read on every evaluation)
    TValue EvalV(TCtx& c) override {
        TSmallValues<6> vals(Parts.size());
        size_t len = 0;
        for (size_t i = 0; i < Parts.size(); ++i) {
            if (IsChar[i]) {
                vals[i].I = Parts[i]->EvalI(c);
                ++len;
            } else {
                vals[i] = Parts[i]->EvalV(c);
                len += StrOf(vals[i]).size();
            }
        }
        TValue r;
        if (len == 0)
            return r;
        c.Run->CheckString(len);
        char16_t* w = NewString(r, len);
        for (size_t i = 0; i < Parts.size(); ++i)
            w = AppendPart(w, vals[i], IsChar[i]);
        return r;
    }
    static char16_t* AppendPart(char16_t* w, const TValue& v, bool isChar) {
        if (isChar) {
            *w = char16_t(v.I);
            return w + 1;
        }
        std::u16string_view s = StrOf(v);
        if (!s.empty())
            std::memcpy(w, s.data(), s.size() * sizeof(char16_t));
        return w + s.size();
    }
};

// ---- long chains of operators ----------------------------------------------------------------

// A long left-nested chain of operators (a + b + c + ..., p and q and r, x * y * z, s = t = u) as one
// node, so that evaluating and freeing it take no native recursion however long it is: each step is
// the node of one operator whose left operand is a TChainValue, the value of the steps before. The
// compiler builds short chains as nested nodes (one call less per operator).
struct TChain final : TExpr {
    TExprP First;
    std::vector<TExprP> Steps;
    // The value so far of the evaluation in progress: a step may call a routine that evaluates this
    // chain again, which keeps its own and gives this one back when it ends.
    TValue* Value = nullptr;
    TValue Run(TCtx& c);
    int64_t EvalI(TCtx& c) override { return Run(c).I; }
    double EvalR(TCtx& c) override { return Run(c).R; }
    TValue EvalV(TCtx& c) override { return Run(c); }
};

struct TChainValue final : TExpr {
    const TChain* Chain = nullptr;
    int64_t EvalI(TCtx&) override { return Chain->Value->I; }
    double EvalR(TCtx&) override { return Chain->Value->R; }
    TValue EvalV(TCtx&) override { return *Chain->Value; }
};

// ---- statements ----------------------------------------------------------------------------

struct TBlock final : TStmt {
    std::vector<TStmtP> List;
    TFlow Exec(TCtx& c) override {
        for (auto& s : List) {
            TFlow f = RunStmt(s.get(), c);
            if (f != TFlow::Normal)
                return f;
        }
        return TFlow::Normal;
    }
};

struct TEmpty final : TStmt {
    TFlow Exec(TCtx&) override { return TFlow::Normal; }
};

struct TFlowStmt final : TStmt {
    TFlow F;
    explicit TFlowStmt(TFlow f) : F(f) {}
    TFlow Exec(TCtx&) override { return F; }
};

struct TExprStmt final : TStmt {
    TExprP E;
    TFlow Exec(TCtx& c) override {
        if (E->Type && E->Type->IsOrdinal())
            (void)E->EvalI(c);
        else if (E->Type && E->Type->Kind == TKind::Real)
            (void)E->EvalR(c);
        else
            (void)E->EvalV(c);
        return TFlow::Normal;
    }
};

// Assignment of an ordinal to a plain local or global variable: the hot path of loops and of
// function results. The narrowing to the variable's type is fixed when compiling.
// KV: the value is itself a plain variable (Result := n), read from its slot.
template <TNarrow N, TOpd K, TOpd KV> struct TAssignVarI final : TStmt {
    int Slot, SV = -1;
    TExprP V;
    TFlow Exec(TCtx& c) override {
        int64_t v = NarrowTo<N>(ReadI<KV>(c, V.get(), SV));
        (K == TOpd::Local ? c.F->Slots[Slot] : c.G[Slot]).I = v;
        return TFlow::Normal;
    }
};

// Assignment of an ordinal to any other variable, field or element.
struct TAssignOrd final : TStmt {
    TExprP Target, V;
    const TType* T;
    TFlow Exec(TCtx& c) override {
        int64_t v = V->EvalI(c);
        Target->Addr(c)->I = Narrow(v, T);
        return TFlow::Normal;
    }
};

// x := x + y and x := x - y (Inc and Dec too) where y has no side effects: x is found once.
// KT: x is a plain local or global variable, or any other lvalue; BK: y is the constant K.
template <class Op, TWrap W, TOpd KT, bool BK> struct TUpdateI final : TStmt {
    TExprP Target, B;
    int ST = -1;
    int64_t K = 0;
    const TType* T;
    TFlow Exec(TCtx& c) override {
        TValue* t = KT == TOpd::Local ? &c.F->Slots[ST] : KT == TOpd::Global ? &c.G[ST] : Target->Addr(c);
        int64_t b = BK ? K : B->EvalI(c);
        t->I = Narrow(WrapTo(Op::Do(uint64_t(t->I), uint64_t(b)), W), T);
        return TFlow::Normal;
    }
};

double StoreReal(double v, const TType* t);

// Stores of reals. Round: the target is a Single or a Currency, rounded on store (StoreReal);
// Double and Extended store as they are.
template <bool Round> [[gnu::always_inline]] inline double StoreRealAs(double v, const TType* t) {
    if constexpr (Round)
        return StoreReal(v, t);
    else
        return v;
}

// A real stored into a plain local or global variable; KV: the value is a real variable or
// constant, read from its slot.
template <TOpd K, TRd KV, bool Round> struct TAssignVarR final : TStmt {
    int Slot = -1, SV = -1;
    double KK = 0;
    const TType* T = nullptr;
    TExprP V;
    TFlow Exec(TCtx& c) override {
        double v = StoreRealAs<Round>(ReadR<KV>(c, V.get(), SV, KK), T);
        (K == TOpd::Local ? c.F->Slots[Slot] : c.G[Slot]).R = v;
        return TFlow::Normal;
    }
};

// A real stored into any other variable, field or element (the value first, then the place).
template <bool Round> struct TAssignR final : TStmt {
    TExprP Target, V;
    const TType* T = nullptr;
    TFlow Exec(TCtx& c) override {
        double v = StoreRealAs<Round>(V->EvalR(c), T);
        Target->Addr(c)->R = v;
        return TFlow::Normal;
    }
};

// x := x op y for a plain real variable x: x is read, then y evaluated (it may be a call that
// changes x: the value read first counts, as in x + y), then the result stored.
template <TROp Op, TOpd K, bool Round> struct TUpdateVarR final : TStmt {
    int Slot = -1;
    const TType* T = nullptr;
    TExprP B;
    TFlow Exec(TCtx& c) override {
        double a = (K == TOpd::Local ? c.F->Slots[Slot] : c.G[Slot]).R;
        double b = B->EvalR(c);
        double v = StoreRealAs<Round>(RealOp<Op>(c, a, b), T);
        (K == TOpd::Local ? c.F->Slots[Slot] : c.G[Slot]).R = v;
        return TFlow::Normal;
    }
};

struct TAssign final : TStmt {
    TExprP Target, V;
    TFlow Exec(TCtx& c) override {
        const TType* t = Target->Type;
        switch (t->Kind) {
        case TKind::Boolean:
        case TKind::Integer:
        case TKind::Char:
        case TKind::Enum: {
            int64_t v = V->EvalI(c);
            Target->Addr(c)->I = Narrow(v, t);
            break;
        }
        case TKind::Real: {
            double v = StoreReal(V->EvalR(c), t);
            Target->Addr(c)->R = v;
            break;
        }
        case TKind::Record:
        case TKind::StaticArray: {
            TValue v = V->EvalV(c);
            if (v.P && v.P->RefCount > 1)
                v = CopyAggregate(v, t);
            Target->Addr(c)->P = std::move(v.P);
            break;
        }
        default: {
            TValue v = V->EvalV(c);
            Target->Addr(c)->P = std::move(v.P);
            break;
        }
        }
        return TFlow::Normal;
    }
};

// An assignment whose value is a call (of a script routine, a host routine, or a run-time library
// routine that can fail): a failure of the call ends the statement as TFlow::Raise, with nothing
// stored, instead of a C++ exception thrown through the statements up to the handler. As every
// assignment: the value first, then the target's place. IntToReal: an integer call stored into a
// real.
struct TAssignCall final : TStmt {
    TExprP Target, V;
    const TType* T = nullptr;
    bool IntToReal = false;
    TFlow Exec(TCtx& c) override {
        bool raised = false;
        TValue v = V->TryEval(c, raised);
        if (raised) [[unlikely]]
            return RaisedAt(c, this);
        switch (T->Kind) {
        case TKind::Boolean:
        case TKind::Integer:
        case TKind::Char:
        case TKind::Enum:
            Target->Addr(c)->I = Narrow(v.I, T);
            break;
        case TKind::Real: {
            double r = StoreReal(IntToReal ? double(v.I) : v.R, T);
            Target->Addr(c)->R = r;
            break;
        }
        case TKind::Record:
        case TKind::StaticArray:
            if (v.P && v.P->RefCount > 1)
                v = CopyAggregate(v, T);
            Target->Addr(c)->P = std::move(v.P);
            break;
        default:
            Target->Addr(c)->P = std::move(v.P);
            break;
        }
        return TFlow::Normal;
    }
};

struct TIf final : TStmt {
    TExprP Cond;
    TStmtP Then, Else;
    TFlow Exec(TCtx& c) override {
        if (Cond->EvalI(c))
            return Then ? RunStmt(Then.get(), c) : TFlow::Normal;
        return Else ? RunStmt(Else.get(), c) : TFlow::Normal;
    }
};

// if v < K then ... with v a plain variable: the test without a node of its own (if n < 2 ...).
template <TCmp Op, TOpd KA> struct TIfCmpK final : TStmt {
    TExprP A;
    int64_t K = 0;
    int SA = -1;
    TStmtP Then, Else;
    TFlow Exec(TCtx& c) override {
        if (Compare(Op, ReadI<KA>(c, A.get(), SA), K))
            return Then ? RunStmt(Then.get(), c) : TFlow::Normal;
        return Else ? RunStmt(Else.get(), c) : TFlow::Normal;
    }
};

struct TWhile final : TStmt {
    TExprP Cond;
    TStmtP Body;
    TFlow Exec(TCtx& c) override {
        while (Cond->EvalI(c)) {
            TFlow f = RunStmt(Body.get(), c), out;
            if (f != TFlow::Normal && LeaveLoop(f, out))
                return out;
        }
        return TFlow::Normal;
    }
};

struct TRepeat final : TStmt {
    TExprP Cond;
    TStmtP Body;
    TFlow Exec(TCtx& c) override {
        do {
            TFlow f = RunStmt(Body.get(), c), out;
            if (f != TFlow::Normal && LeaveLoop(f, out))
                return out;
        } while (!Cond->EvalI(c));
        return TFlow::Normal;
    }
};

struct TFor final : TStmt {
    TExprP Var, From, To;
    TStmtP Body;
    bool Down = false;
    TFlow Exec(TCtx& c) override {
        int64_t lo = From->EvalI(c), hi = To->EvalI(c);
        if (Down ? lo < hi : lo > hi)
            return TFlow::Normal;
        TRef<THeap> keep;
        TValue* v = Var->Ref(c, keep);
        for (int64_t i = lo;; Down ? --i : ++i) {
            v->I = i;
            TFlow f = RunStmt(Body.get(), c), out;
            if (f != TFlow::Normal && LeaveLoop(f, out))
                return out;
            if (i == hi)
                break;
        }
        return TFlow::Normal;
    }
};

} // namespace hv::script
