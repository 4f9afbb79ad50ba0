#pragma once
// Internal: how the compiler picks the specialised node for an operation (the wrap of integer
// arithmetic, the kind of each operand, the comparison, the narrowing of a store) so that the run
// time needs no tests for them.
#include "script/ScriptCompoundNodes.h"

namespace hv::script::compiler {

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
inline TStmtP AssignVar(TNarrow n, TOpd k, int slot, TExprP value) {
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
inline bool SameLValue(TExpr* a, TExpr* b) {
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
// a[i][j] on a plain variable a holding arrays (inner is the a[i] node): one TIndex2Of, or null.
inline TExprP SpecialiseIndex2(std::unique_ptr<TIndexNode>& n) {
    auto* inner = dynamic_cast<TIndexNode*>(n->Arr.get());
    if (!inner || !inner->LV)
        return nullptr;
    int sa, si, sj;
    TOpd ka = OperandKind(inner->Arr.get(), sa), ki = OperandKind(inner->Idx.get(), si),
         kj = OperandKind(n->Idx.get(), sj);
    if (ka == TOpd::Any)
        return nullptr;
    return WithOperand(ka, [&](auto KA) {
        return WithOperand(ki, [&](auto KI) {
            return WithOperand(kj, [&](auto KJ) -> TExprP {
                if constexpr (KA.value == TOpd::Any) {
                    return nullptr;
                } else {
                    auto f = std::make_unique<TIndex2Of<KA.value, KI.value, KJ.value>>();
                    f->Type = n->Type;
                    f->Row = n->Row;
                    f->Col = n->Col;
                    f->IsConst = n->IsConst;
                    f->Simple = n->Simple;
                    f->LV = n->LV;
                    f->Low = n->Low;
                    f->Low1 = inner->Low;
                    f->I = inner->Idx.get();
                    f->Arr = std::move(n->Arr);
                    f->Idx = std::move(n->Idx);
                    f->Bind();
                    f->SA = sa;
                    f->SI = si;
                    f->SJ = sj;
                    return f;
                }
            });
        });
    });
}

inline TExprP SpecialiseIndex(std::unique_ptr<TIndexNode> n) {
    if (!n->LV)
        return n;
    if (TExprP two = SpecialiseIndex2(n))
        return two;
    TExpr* arr = n->Arr.get();
    TExpr* idx = n->Idx.get();
    return ForArrayVariable<TIndexOf>(arr, idx, std::move(n), [](TIndexNode& f, TIndexNode& o) {
        f.Arr = std::move(o.Arr);
        f.Idx = std::move(o.Idx);
        f.Low = o.Low;
    });
}
inline TExprP SpecialiseField(std::unique_ptr<TFieldNode> n) {
    if (!n->LV || !n->Elem)
        return n;
    TExpr* arr = n->Elem->Arr.get();
    TExpr* idx = n->Elem->Idx.get();
    return ForArrayVariable<TElemFieldOf>(arr, idx, std::move(n), [](TFieldNode& f, TFieldNode& o) {
        f.Rec = std::move(o.Rec);
        f.Idx = o.Idx;
    });
}

// Calls make(K) with K a compile-time constant for the kind of a real operand (see TRd).
template <class F> auto WithRealOperand(TRd k, F make) {
    switch (k) {
    case TRd::Local:
        return make(std::integral_constant<TRd, TRd::Local>{});
    case TRd::Global:
        return make(std::integral_constant<TRd, TRd::Global>{});
    case TRd::Const:
        return make(std::integral_constant<TRd, TRd::Const>{});
    default:
        return make(std::integral_constant<TRd, TRd::Any>{});
    }
}
template <class F> auto WithRealOp(TROp op, F make) {
    switch (op) {
    case TROp::Add:
        return make(std::integral_constant<TROp, TROp::Add>{});
    case TROp::Sub:
        return make(std::integral_constant<TROp, TROp::Sub>{});
    case TROp::Mul:
        return make(std::integral_constant<TROp, TROp::Mul>{});
    default:
        return make(std::integral_constant<TROp, TROp::Div>{});
    }
}

// A real operation on two real operands: N<RA, RB> has A, SA, KA, B, SB, KB.
template <template <TRd, TRd> class N> TExprP RealOperands(TType* rt, const TToken& at, TExprP a, TExprP b) {
    int sa, sb;
    double ka, kb;
    TRd ra = RealOperandKind(a.get(), sa, ka), rb = RealOperandKind(b.get(), sb, kb);
    return WithRealOperand(ra, [&](auto RA) {
        return WithRealOperand(rb, [&](auto RB) -> TExprP {
            auto n = Mk<N<RA.value, RB.value>>(rt, at);
            n->A = std::move(a);
            n->B = std::move(b);
            n->SA = sa;
            n->SB = sb;
            n->KA = ka;
            n->KB = kb;
            return n;
        });
    });
}
template <TROp Op> struct TArithROf { template <TRd RA, TRd RB> using T = TArithR<Op, RA, RB>; };
template <TCmp C> struct TCmpROf { template <TRd RA, TRd RB> using T = TCmpR<C, RA, RB>; };
inline TExprP RealArith(TROp op, TType* rt, const TToken& at, TExprP a, TExprP b) {
    return WithRealOp(op, [&](auto Op) {
        return RealOperands<TArithROf<Op.value>::template T>(rt, at, std::move(a), std::move(b));
    });
}
inline TExprP RealCompare(TCmp cmp, TType* rt, const TToken& at, TExprP a, TExprP b) {
    return WithCmp(cmp, [&](auto C) {
        return RealOperands<TCmpROf<C.value>::template T>(rt, at, std::move(a), std::move(b));
    });
}

// An integer read as a real: from its slot when it is a plain variable.
inline std::unique_ptr<TIntToReal> IntToRealNode(TExpr* a) {
    int sa;
    return WithOperand(OperandKind(a, sa), [&](auto K) -> std::unique_ptr<TIntToReal> {
        if constexpr (K.value == TOpd::Any) {
            return std::make_unique<TIntToReal>();
        } else {
            auto n = std::make_unique<TIntToRealOf<K.value>>();
            n->SA = sa;
            return n;
        }
    });
}

// A real stored into a plain local or global variable (k is Local or Global).
inline TStmtP AssignVarR(TOpd k, int slot, const TType* t, TExprP value) {
    int sv;
    double kv;
    TRd rv = RealOperandKind(value.get(), sv, kv);
    bool round = t->SinglePrec || t->Currency;
    return WithRealOperand(rv, [&](auto KV) -> TStmtP {
        auto make = [&](auto s) -> TStmtP {
            s->Slot = slot;
            s->SV = sv;
            s->KK = kv;
            s->T = t;
            s->V = std::move(value);
            return s;
        };
        if (k == TOpd::Local)
            return round ? make(std::make_unique<TAssignVarR<TOpd::Local, KV.value, true>>())
                         : make(std::make_unique<TAssignVarR<TOpd::Local, KV.value, false>>());
        return round ? make(std::make_unique<TAssignVarR<TOpd::Global, KV.value, true>>())
                     : make(std::make_unique<TAssignVarR<TOpd::Global, KV.value, false>>());
    });
}

// x := x op y for a plain real variable x (k is Local or Global): one TUpdateVarR, or null.
inline TStmtP UpdateVarR(TOpd k, int slot, const TType* t, TExprP& value) {
    auto* ar = dynamic_cast<TArithRShape*>(value.get());
    int sa;
    double ka;
    if (!ar || RealOperandKind(ar->A.get(), sa, ka) != (k == TOpd::Local ? TRd::Local : TRd::Global) ||
        sa != slot)
        return nullptr;
    bool round = t->SinglePrec || t->Currency;
    return WithRealOp(ar->Op, [&](auto Op) {
        auto make = [&](auto s) -> TStmtP {
            s->Row = ar->Row;
            s->Col = ar->Col;
            s->Slot = slot;
            s->T = t;
            s->B = std::move(ar->B);
            return s;
        };
        if (k == TOpd::Local)
            return round ? make(std::make_unique<TUpdateVarR<Op.value, TOpd::Local, true>>())
                         : make(std::make_unique<TUpdateVarR<Op.value, TOpd::Local, false>>());
        return round ? make(std::make_unique<TUpdateVarR<Op.value, TOpd::Global, true>>())
                     : make(std::make_unique<TUpdateVarR<Op.value, TOpd::Global, false>>());
    });
}

// A real stored into any other variable, field or element.
inline TStmtP AssignR(const TType* t, TExprP target, TExprP value) {
    auto make = [&](auto s) -> TStmtP {
        s->T = t;
        s->Target = std::move(target);
        s->V = std::move(value);
        return s;
    };
    if (t->SinglePrec || t->Currency)
        return make(std::make_unique<TAssignR<true>>());
    return make(std::make_unique<TAssignR<false>>());
}

} // namespace hv::script::compiler
