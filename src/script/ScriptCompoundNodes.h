#pragma once
// Internal: nodes for calls, aggregates, sets, objects and structured statements.
#include "script/ScriptProgram.h"

namespace hv::script {

// How a call of a script routine stores an argument, fixed when compiling: value and const
// parameters of ordinal and real types go straight into their slot (narrowed as the parameter's
// type needs); the rest takes BindArg.
enum class TArgStore : uint8_t { Bind, I64, S32, U32, S16, U16, S8, U8, Bool, Real, RealRounded };

struct TArgSpec {
    TExprP E;
    TParamMode Mode = TParamMode::Value;
    TType* Type = nullptr;
    TArgStore Store = TArgStore::Bind;
};

// Puts one argument into its slot in the callee's frame (or the host call's argument block).
[[gnu::always_inline]] inline void BindArg(TCtx& c, const TArgSpec& a, TValue& slot) {
    if (a.Mode == TParamMode::Var || a.Mode == TParamMode::Out) {
        TRef<THeap> keep;
        TValue* p = a.E->Ref(c, keep);
        if (a.Mode == TParamMode::Out)
            ClearOut(*p, a.Type);
        slot.I = int64_t(reinterpret_cast<intptr_t>(p));
        slot.P = std::move(keep);
        return;
    }
    switch (a.Type->Kind) {
    case TKind::Boolean:
    case TKind::Integer:
    case TKind::Char:
    case TKind::Enum:
        slot.I = Narrow(a.E->EvalI(c), a.Type);
        break;
    case TKind::Real:
        slot.R = StoreReal(a.E->EvalR(c), a.Type);
        break;
    case TKind::Record:
    case TKind::StaticArray: {
        TValue v = a.E->EvalV(c);
        if (a.Mode == TParamMode::Value && v.P && v.P->RefCount > 1)
            v = CopyAggregate(v, a.Type);
        slot.P = std::move(v.P);
        break;
    }
    default:
        slot.P = a.E->EvalV(c).P;
        break;
    }
}

struct TStackGuard {
    TRun& Run;
    TValue* Slots;
    size_t N;
    bool Counted;
    TStackGuard(TRun& run, size_t n, bool counted) : Run(run), N(n), Counted(counted) {
        if (Counted && ++Run.Depth > Run.MaxDepth) [[unlikely]]
            Run.TooDeep();
        Slots = Run.Stack.Push(n);
    }
    ~TStackGuard() {
        Run.Stack.Pop(Slots, N);
        if (Counted)
            --Run.Depth;
    }
};

// How far the stack has grown at the calling function: the address of one of its locals (it is on
// the stack, so this costs nothing), or where the address sanitizer may keep locals apart from the
// stack, the function's frame address.
#if defined(__SANITIZE_ADDRESS__)
#define HV_SCRIPT_FRAME_ADDRESS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_SCRIPT_FRAME_ADDRESS 1
#endif
#endif
template <class T> [[gnu::always_inline]] inline uintptr_t StackHere(const T& local) {
#ifdef HV_SCRIPT_FRAME_ADDRESS
    (void)local;
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#else
    return reinterpret_cast<uintptr_t>(&local);
#endif
}

TArgStore ArgStoreOf(TParamMode mode, const TType* t);
[[gnu::noinline]] void BindArgOutOfLine(TCtx& c, const TArgSpec& a, TValue& slot);

struct TCallScript final : TExpr {
    TRoutine* R = nullptr;
    std::vector<TArgSpec> Args;
    int Hops = -1; // static link: frames to walk from the caller's frame; -1: none
    // Sets how each argument is stored (after Args are in place).
    void Prepare() {
        for (auto& a : Args)
            a.Store = ArgStoreOf(a.Mode, a.Type);
    }
    // The frame of one call: the depth count and the slots (its size is read again from the
    // routine, so that little has to be kept across the call).
    struct TCallFrame {
        TRun& Run;
        const TRoutine* R;
        TValue* Slots;
        TCallFrame(TRun& run, const TRoutine* r) : Run(run), R(r) {
            if (++Run.Depth > Run.MaxDepth) [[unlikely]]
                Run.TooDeep();
            Slots = Run.Stack.Push(size_t(r->FrameSize));
        }
        ~TCallFrame() {
            if (R->HeapSlots)
                Run.Stack.Pop(Slots, size_t(R->FrameSize));
            else
                Run.Stack.PopPlain(Slots, size_t(R->FrameSize));
            --Run.Depth;
        }
    };
    // Runs the routine; `take` reads the result from its frame before the frame goes. An exception
    // that ends the body is thrown, or with `raised` given (a call statement, an assignment)
    // reported there.
    template <class F> auto Call(TCtx& c, F take, bool* raised = nullptr) {
        const TRoutine* r = R;
        TCallFrame g(*c.Run, r);
        TValue* slot = g.Slots;
        for (const TArgSpec& a : Args) {
            switch (a.Store) {
            case TArgStore::I64:
                slot->I = a.E->EvalI(c);
                break;
            case TArgStore::S32:
                slot->I = int32_t(a.E->EvalI(c));
                break;
            case TArgStore::U32:
                slot->I = uint32_t(a.E->EvalI(c));
                break;
            case TArgStore::S16:
                slot->I = int16_t(a.E->EvalI(c));
                break;
            case TArgStore::U16:
                slot->I = uint16_t(a.E->EvalI(c));
                break;
            case TArgStore::S8:
                slot->I = int8_t(a.E->EvalI(c));
                break;
            case TArgStore::U8:
                slot->I = uint8_t(a.E->EvalI(c));
                break;
            case TArgStore::Bool:
                slot->I = a.E->EvalI(c) != 0;
                break;
            case TArgStore::Real:
                slot->R = a.E->EvalR(c);
                break;
            case TArgStore::RealRounded:
                slot->R = StoreReal(a.E->EvalR(c), a.Type);
                break;
            case TArgStore::Bind:
                BindArgOutOfLine(c, a, *slot);
                break;
            default:
                __builtin_unreachable(); // every kind is handled (no range check before the jump)
            }
            ++slot;
        }
        if (!r->Aggregates.empty()) [[unlikely]]
            for (auto& [i, t] : r->Aggregates)
                g.Slots[i] = ZeroValue(t);
        TFrame f;
        if (StackHere(f) < c.Run->StackFloor) [[unlikely]]
            c.Run->StackUsedUp();
        f.Slots = g.Slots;
        f.Outer = nullptr;
        if (Hops >= 0) {
            TFrame* o = c.F;
            for (int h = 0; h < Hops; ++h)
                o = o->Outer;
            f.Outer = o;
        }
        TCtx nc{&f, c.G, c.Run};
        // r->Single: what the body's block would do for its one statement
        TFlow flow = r->Single ? RunStmt(r->Single, nc) : r->Body->Exec(nc);
        if (flow == TFlow::Raise) [[unlikely]] {
            if (!raised)
                ThrowPending(*c.Run);
            *raised = true;
        }
        return take(g.Slots, r->ResultSlot);
    }
    // The result slot is -1 for a procedure.
    int64_t EvalI(TCtx& c) override {
        return Call(c, [](TValue* s, int i) { return i >= 0 ? s[i].I : 0; });
    }
    double EvalR(TCtx& c) override {
        return Call(c, [](TValue* s, int i) { return i >= 0 ? s[i].R : 0.0; });
    }
    TValue EvalV(TCtx& c) override {
        return Call(c, [](TValue* s, int i) { return i >= 0 ? std::move(s[i]) : TValue(); });
    }
    TValue TryEval(TCtx& c, bool& raised) override {
        return Call(
            c, [](TValue* s, int i) { return i >= 0 ? std::move(s[i]) : TValue(); }, &raised);
    }
};

// A call of a script routine as a statement: an exception that ends the routine goes on as the
// statement's flow, without a C++ throw.
struct TCallStmt final : TStmt {
    std::unique_ptr<TCallScript> Call;
    TFlow Exec(TCtx& c) override {
        bool raised = false;
        Call->Call(
            c, [](TValue*, int) { return 0; }, &raised);
        return raised ? TFlow::Raise : TFlow::Normal;
    }
};

struct TCallHost final : TExpr {
    const THostRoutine* R = nullptr;
    TExprP Self;                       // methods: the object (set through SetSelf)
    TVarSlot SelfSlot;                 // a plain variable as the object is read from its slot
    TScriptClass* CtorClass = nullptr; // constructors: the class called
    std::vector<TArgSpec> Args;
    void SetSelf(TExprP e) {
        Self = std::move(e);
        SelfSlot = {};
        if (Self)
            SelfSlot.Bind(Self.get());
    }
    // A failure of the routine is left pending and reported in `raised`; inside an expression it is
    // thrown once the call's frame is gone, as TCallScript does.
    TValue Call(TCtx& c, bool& raised);
    int64_t EvalI(TCtx& c) override { return EvalV(c).I; }
    double EvalR(TCtx& c) override { return EvalV(c).R; }
    TValue EvalV(TCtx& c) override {
        bool raised = false;
        TValue v = Call(c, raised);
        if (raised) [[unlikely]]
            ThrowPending(*c.Run);
        return v;
    }
    TValue TryEval(TCtx& c, bool& raised) override { return Call(c, raised); }
};

// A call of a host routine as a statement (a property's write method too): a failure ends the
// statement as TFlow::Raise, as TAssignCall does.
struct TCallHostStmt final : TStmt {
    std::unique_ptr<TCallHost> Call;
    TFlow Exec(TCtx& c) override {
        bool raised = false;
        (void)Call->Call(c, raised);
        return raised ? RaisedAt(c, this) : TFlow::Normal;
    }
};

// Element of a static or dynamic array.
struct TIndexNode : TExpr {
    TExprP Arr, Idx;
    int64_t Low = 0;
    bool LV = false; // set by the compiler: Arr is an lvalue
    TVarSlot ArrSlot, IdxSlot;
    void Bind() {
        ArrSlot.Bind(Arr.get());
        IdxSlot.Bind(Idx.get());
    }
    TValue* Elem(TCtx& c, const TValue* base, int64_t i) { return ElemAt(c, base, i, Low); }
    // Element i of the array in `base` whose first index is `low`; a range error past its ends.
    [[gnu::always_inline]] static TValue* ElemAt(TCtx& c, const TValue* base, int64_t i, int64_t low) {
        auto* a = static_cast<THeapArray*>(base->P.Get());
        uint64_t k = uint64_t(i) - uint64_t(low); // below low: past the size as unsigned
        if (!a || k >= a->F.size()) [[unlikely]]
            c.Run->RangeError();
        return &a->F[size_t(k)];
    }
    TValue* Ref(TCtx& c, TRef<THeap>& keep) override {
        int64_t i = Idx->EvalI(c);
        TValue* base = Arr->Ref(c, keep);
        TValue* e = Elem(c, base, i);
        keep = base->P;
        return e;
    }
    TValue* Addr(TCtx& c) override {
        int64_t i = IdxSlot.EvalI(c, Idx.get());
        return Elem(c, ArrSlot.Addr(c, Arr.get()), i);
    }
    const TValue* Peek(TCtx& c) override { return LV ? Addr(c) : nullptr; }
    bool IsLValue() const override { return LV; }
    TValue EvalV(TCtx& c) override {
        if (LV)
            return *Addr(c);
        int64_t i = Idx->EvalI(c);
        TValue v = Arr->EvalV(c);
        return *Elem(c, &v, i);
    }
    int64_t EvalI(TCtx& c) override { return LV ? Addr(c)->I : EvalV(c).I; }
    double EvalR(TCtx& c) override { return LV ? Addr(c)->R : EvalV(c).R; }
};

// a[i] where a is a plain variable: no virtual call to reach the array, nor the index when that is
// a plain variable too (the inner loops of sorts and table scans).
template <TOpd KA, TOpd KI> struct TIndexOf final : TIndexNode {
    int SA = -1, SI = -1;
    [[gnu::always_inline]] TValue* Fast(TCtx& c) {
        int64_t i = ReadI<KI>(c, Idx.get(), SI);
        const TValue* base = KA == TOpd::Local ? &c.F->Slots[SA] : &c.G[SA];
        return Elem(c, base, i);
    }
    TValue* Addr(TCtx& c) override { return Fast(c); }
    const TValue* Peek(TCtx& c) override { return Fast(c); }
    TValue EvalV(TCtx& c) override { return *Fast(c); }
    int64_t EvalI(TCtx& c) override { return Fast(c)->I; }
    double EvalR(TCtx& c) override { return Fast(c)->R; }
};

// a[i][j] (and a[i, j]) where a is a plain variable holding arrays of arrays, static or dynamic:
// both elements found in one call. Arr is the a[i] node, kept for the general paths (Ref).
template <TOpd KA, TOpd KI, TOpd KJ> struct TIndex2Of final : TIndexNode {
    int SA = -1, SI = -1, SJ = -1;
    int64_t Low1 = 0; // a's first index (Low is the row's)
    TExpr* I = nullptr;
    [[gnu::always_inline]] TValue* Fast(TCtx& c) {
        int64_t j = ReadI<KJ>(c, Idx.get(), SJ); // in the order of the general a[i][j]
        int64_t i = ReadI<KI>(c, I, SI);
        const TValue* base = KA == TOpd::Local ? &c.F->Slots[SA] : &c.G[SA];
        return ElemAt(c, ElemAt(c, base, i, Low1), j, Low);
    }
    TValue* Addr(TCtx& c) override { return Fast(c); }
    const TValue* Peek(TCtx& c) override { return Fast(c); }
    TValue EvalV(TCtx& c) override { return *Fast(c); }
    int64_t EvalI(TCtx& c) override { return Fast(c)->I; }
    double EvalR(TCtx& c) override { return Fast(c)->R; }
};

// Record field; works on lvalues (by reference) and on values (a record returned by a call).
struct TFieldNode : TExpr {
    TExprP Rec;
    int Idx = 0;
    bool LV = false; // set by the compiler: Rec is an lvalue
    TVarSlot RecSlot;
    TIndexNode* Elem = nullptr; // Rec is an element of an array variable: called directly (a[i].X)
    void Bind() {
        RecSlot.Bind(Rec.get());
        Elem = dynamic_cast<TIndexNode*>(Rec.get());
        if (Elem && !Elem->LV)
            Elem = nullptr;
    }
    static THeapArray* Cell(TCtx& c, const TValue* v) {
        auto* a = static_cast<THeapArray*>(v->P.Get());
        if (!a)
            c.Run->Raise(c.Run->Sys.AccessViolation, "Access violation: record is not allocated");
        return a;
    }
    TValue* Ref(TCtx& c, TRef<THeap>& keep) override {
        TValue* r = Rec->Ref(c, keep);
        THeapArray* a = Cell(c, r);
        keep = r->P;
        return &a->F[size_t(Idx)];
    }
    TValue* Addr(TCtx& c) override {
        TValue* r = Elem ? Elem->TIndexNode::Addr(c) : RecSlot.Addr(c, Rec.get());
        return &Cell(c, r)->F[size_t(Idx)];
    }
    const TValue* Peek(TCtx& c) override { return LV ? Addr(c) : nullptr; }
    bool IsLValue() const override { return LV; }
    TValue EvalV(TCtx& c) override {
        if (LV)
            return *Addr(c);
        TValue v = Rec->EvalV(c);
        return Cell(c, &v)->F[size_t(Idx)];
    }
    int64_t EvalI(TCtx& c) override { return LV ? Addr(c)->I : EvalV(c).I; }
    double EvalR(TCtx& c) override { return LV ? Addr(c)->R : EvalV(c).R; }
};

// a[i].X where a is a plain variable holding records.
template <TOpd KA, TOpd KI> struct TElemFieldOf final : TFieldNode {
    int SA = -1, SI = -1;
    [[gnu::always_inline]] TValue* Fast(TCtx& c) {
        int64_t i = ReadI<KI>(c, Elem->Idx.get(), SI);
        const TValue* base = KA == TOpd::Local ? &c.F->Slots[SA] : &c.G[SA];
        return &Cell(c, Elem->Elem(c, base, i))->F[size_t(Idx)];
    }
    TValue* Addr(TCtx& c) override { return Fast(c); }
    const TValue* Peek(TCtx& c) override { return Fast(c); }
    TValue EvalV(TCtx& c) override { return *Fast(c); }
    int64_t EvalI(TCtx& c) override { return Fast(c)->I; }
    double EvalR(TCtx& c) override { return Fast(c)->R; }
};

// s[i] of a string.
struct TStrIndex final : TExpr {
    TExprP Str, Idx;
    int64_t EvalI(TCtx& c) override {
        int64_t i = Idx->EvalI(c);
        if (Str->IsLValue()) {
            std::u16string_view s = StrOf(*Str->Addr(c));
            if (i < 1 || i > int64_t(s.size()))
                c.Run->RangeError();
            return s[size_t(i - 1)];
        }
        TValue v = Str->EvalV(c);
        std::u16string_view s = StrOf(v);
        if (i < 1 || i > int64_t(s.size()))
            c.Run->RangeError();
        return s[size_t(i - 1)];
    }
};

struct TAssignStrChar final : TStmt {
    TExprP Str, Idx, V;
    TFlow Exec(TCtx& c) override {
        int64_t ch = V->EvalI(c);
        int64_t i = Idx->EvalI(c);
        TRef<THeap> keep;
        TValue* p = Str->Ref(c, keep);
        size_t len = StrOf(*p).size();
        if (i < 1 || i > int64_t(len))
            c.Run->RangeError();
        ResizeString(p, len)->Data()[i - 1] = char16_t(ch);
        return TFlow::Normal;
    }
};

// s := s + x, appended in place when the string is not shared and its cell has room.
struct TAppendStr final : TStmt {
    TExprP Target;
    std::vector<TExprP> Parts;
    std::vector<uint8_t> IsChar;
    TFlow Exec(TCtx& c) override {
        // the parts hold their strings, so a part that is the target itself (s := s + s) stays
        // readable when the target's cell moves
        TSmallValues<6> vals(Parts.size());
        size_t add = 0;
        for (size_t i = 0; i < Parts.size(); ++i) {
            if (IsChar[i]) {
                vals[i].I = Parts[i]->EvalI(c);
                ++add;
            } else {
                vals[i] = Parts[i]->EvalV(c);
                add += StrOf(vals[i]).size();
            }
        }
        TRef<THeap> keep;
        TValue* p = Target->Ref(c, keep);
        size_t old = StrOf(*p).size();
        c.Run->CheckString(old + add);
        if (add == 0)
            return TFlow::Normal;
        char16_t* w = ResizeString(p, old + add)->Data() + old;
        for (size_t i = 0; i < Parts.size(); ++i)
            w = TConcat::AppendPart(w, vals[i], IsChar[i]);
        return TFlow::Normal;
    }
};

// ---- sets ------------------------------------------------------------------------------

inline const std::bitset<256>& SetOf(const TValue& v) {
    static const std::bitset<256> empty;
    return v.P ? static_cast<THeapSet*>(v.P.Get())->B : empty;
}
inline TValue MakeSet(const std::bitset<256>& b) {
    TValue v;
    if (b.any()) {
        auto* s = new THeapSet;
        s->B = b;
        v.P = TRef<THeap>(s);
    }
    return v;
}

struct TSetCtor final : TExpr {
    std::vector<std::pair<TExprP, TExprP>> Items; // second: upper bound of a range, or null
    TValue EvalV(TCtx& c) override {
        std::bitset<256> b;
        for (auto& [lo, hi] : Items) {
            int64_t a = lo->EvalI(c);
            int64_t z = hi ? hi->EvalI(c) : a;
            if (a > z)
                continue;
            if (a < 0 || z > 255)
                c.Run->RangeError();
            for (int64_t i = a; i <= z; ++i)
                b.set(size_t(i));
        }
        return MakeSet(b);
    }
};

enum class TSetOp : uint8_t { Union, Diff, Inter };
struct TSetArith final : TExpr {
    TExprP A, B;
    TSetOp Op;
    TValue EvalV(TCtx& c) override {
        TValue a = A->EvalV(c), b = B->EvalV(c);
        switch (Op) {
        case TSetOp::Union:
            return MakeSet(SetOf(a) | SetOf(b));
        case TSetOp::Diff:
            return MakeSet(SetOf(a) & ~SetOf(b));
        default:
            return MakeSet(SetOf(a) & SetOf(b));
        }
    }
};
struct TSetCmp final : TExpr {
    TExprP A, B;
    TCmp Op; // Eq, Ne, Le (subset), Ge (superset)
    int64_t EvalI(TCtx& c) override {
        TValue a = A->EvalV(c), b = B->EvalV(c);
        const auto &x = SetOf(a), &y = SetOf(b);
        switch (Op) {
        case TCmp::Eq:
            return x == y;
        case TCmp::Ne:
            return x != y;
        case TCmp::Le:
            return (x & ~y).none();
        default:
            return (y & ~x).none();
        }
    }
};
struct TInSet final : TExpr {
    TExprP E, S;
    int64_t EvalI(TCtx& c) override {
        int64_t e = E->EvalI(c);
        TValue s = S->EvalV(c);
        return e >= 0 && e < 256 && SetOf(s).test(size_t(e));
    }
};

// ---- objects -------------------------------------------------------------------------------

THeapObject* LiveObject(TCtx& c, const TValue& v);

struct TIsNode final : TExpr {
    TExprP E;
    TScriptClass* Cls = nullptr;
    int64_t EvalI(TCtx& c) override {
        TValue v = E->EvalV(c);
        auto* o = static_cast<THeapObject*>(v.P.Get());
        return o && o->Class->InheritsFrom(Cls);
    }
};
struct TAsNode final : TExpr {
    TExprP E;
    TScriptClass* Cls = nullptr;
    TValue EvalV(TCtx& c) override {
        TValue v = E->EvalV(c);
        auto* o = static_cast<THeapObject*>(v.P.Get());
        if (o && !o->Class->InheritsFrom(Cls))
            c.Run->Raise(c.Run->Sys.InvalidCast, "Invalid class typecast");
        return v;
    }
};
struct TFreeNode final : TExpr {
    TExprP E;
    bool AndNil = false;
    TValue EvalV(TCtx& c) override;
};
struct TClassNameNode final : TExpr {
    TExprP E;
    TValue EvalV(TCtx& c) override;
};

// "array of const" argument: [a, b, c].
struct TConstArrayCtor final : TExpr {
    std::vector<TExprP> Items;
    std::vector<TVarKind> Kinds;
    TValue EvalV(TCtx& c) override {
        auto* a = new THeapConstArray;
        TValue r;
        r.P = TRef<THeap>(a);
        for (size_t i = 0; i < Items.size(); ++i) {
            TValue v;
            switch (Kinds[i]) {
            case TVarKind::Real:
                v.R = Items[i]->EvalR(c);
                break;
            case TVarKind::String:
            case TVarKind::Object:
            case TVarKind::Nil:
                v = Items[i]->EvalV(c);
                break;
            default:
                v.I = Items[i]->EvalI(c);
                break;
            }
            a->V.push_back(std::move(v));
            a->K.push_back(Kinds[i]);
        }
        return r;
    }
};

// ---- structured statements -----------------------------------------------------------------

struct TCaseBranch {
    std::vector<std::pair<int64_t, int64_t>> Ranges;
    std::vector<std::u16string> Strings;
    TStmtP Body;
};
struct TCase final : TStmt {
    TExprP Sel;
    bool IsString = false;
    std::vector<TCaseBranch> Branches;
    TStmtP Else;
    TFlow Exec(TCtx& c) override {
        if (IsString) {
            TValue v = Sel->EvalV(c);
            std::u16string_view s = StrOf(v);
            for (auto& b : Branches)
                for (auto& x : b.Strings)
                    if (x == s)
                        return RunStmt(b.Body.get(), c);
        } else {
            int64_t v = Sel->EvalI(c);
            for (auto& b : Branches)
                for (auto& [lo, hi] : b.Ranges)
                    if (v >= lo && v <= hi)
                        return RunStmt(b.Body.get(), c);
        }
        return Else ? RunStmt(Else.get(), c) : TFlow::Normal;
    }
};

struct TOnClause {
    TScriptClass* Cls = nullptr;
    TExprP Var; // the E of "on E: X do", or null
    TStmtP Body;
};
struct TTryExcept final : TStmt {
    TStmtP Body;
    std::vector<TOnClause> Ons;
    TStmtP Else;    // "else" after the on clauses
    TStmtP Handler; // a plain except part
    TFlow Exec(TCtx& c) override;
};
struct TTryFinally final : TStmt {
    TStmtP Body, Fin;
    TFlow Exec(TCtx& c) override;
};
// The program's main block: an exception that nothing handled leaves the run as a C++ exception.
struct TMainBlock final : TStmt {
    TStmtP Body;
    TFlow Exec(TCtx& c) override {
        TFlow f = Body->Exec(c);
        if (f == TFlow::Raise)
            ThrowPending(*c.Run);
        return f;
    }
};
struct TRaise final : TStmt {
    TExprP E; // null: raise the exception being handled again
    TFlow Exec(TCtx& c) override;
};
struct TWith final : TStmt {
    TExprP Target; // lvalue records are bound by reference, the rest by value
    TExprP Slot;   // the hidden slot (as an lvalue)
    bool ByRef = false;
    TStmtP Body;
    TFlow Exec(TCtx& c) override {
        TRef<THeap> keep;
        TValue* s = Slot->Ref(c, keep);
        if (ByRef) {
            TRef<THeap> k2;
            TValue* p = Target->Ref(c, k2);
            s->I = int64_t(reinterpret_cast<intptr_t>(p));
            s->P = std::move(k2);
        } else {
            TValue v = Target->EvalV(c);
            s->P = std::move(v.P);
        }
        return RunStmt(Body.get(), c);
    }
};

// Intrinsic routines that need the compiler's type knowledge.
enum class TIntr : uint8_t {
    Length,
    LengthArr,
    SetLengthStr,
    SetLengthArr,
    Copy,
    Pos,
    Delete,
    Insert,
    IncDec,
    Chr,
    Assigned,
    AbsI,
    AbsR,
    SqrI,
    SqrR,
    Sqrt,
    Trunc,
    Round,
    Frac,
    Int,
    Odd,
    IntToStr,
    StrToInt,
    StrToIntDef,
    UpperCase,
    LowerCase,
    Trim,
    TrimLeft,
    TrimRight,
    StringOfChar,
    IntToHex,
    Include,
    Exclude,
    HighArr,
    SetResultExit,
};
struct TIntrinsic final : TExpr {
    TIntr Id;
    std::vector<TExprP> A;
    TType* ElemType = nullptr; // SetLength of arrays
    int64_t Sign = 1;          // Inc: +1, Dec: -1
    int Bits64 = 0;            // IntToHex of Int64
    bool CopyArg = false;      // StrToInt, StrToIntDef: the string is a Copy, read in place
    int64_t EvalI(TCtx& c) override;
    double EvalR(TCtx& c) override;
    TValue EvalV(TCtx& c) override;
    TValue TryEval(TCtx& c, bool& raised) override;
    // StrToInt, Trunc, Round and Sqrt: the ones that can fail.
    bool CanFail() const {
        return Id == TIntr::StrToInt || Id == TIntr::Trunc || Id == TIntr::Round || Id == TIntr::Sqrt;
    }
};

// s := Copy(t, i, n): the part is written into the string s holds when s alone holds it and it has
// room (the string is the variable's own, so nothing else sees it change); else a new string.
struct TAssignCopy final : TStmt {
    TExprP Target;
    std::unique_ptr<TIntrinsic> V;
    TFlow Exec(TCtx& c) override;
};

struct TExitStmt final : TStmt {
    TStmtP Assign; // Exit(value): the assignment to Result
    TFlow Exec(TCtx& c) override {
        // the assignment has no position of its own: a call that fails there reports the Exit's
        if (Assign && Assign->Exec(c) == TFlow::Raise) [[unlikely]]
            return RaisedAt(c, this);
        return TFlow::Exit;
    }
};

} // namespace hv::script
