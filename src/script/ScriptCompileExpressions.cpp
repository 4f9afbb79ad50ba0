// The compiler: expressions, operators, constants and designators.
#include "script/ScriptCompiler.h"

namespace hv::script::compiler {

// ================================================================================ expressions

TExprP TCompiler::Fold(TExprP e) {
    // Only a non-constant node or a node that is already a constant leaf (TConstI, TConstR,
    // TConstV) comes back unchanged, so folding a folded node again costs nothing.
    if (!e->IsConst || dynamic_cast<TConstI*>(e.get()) || dynamic_cast<TConstR*>(e.get()) ||
        dynamic_cast<TConstV*>(e.get()))
        return e;
    TScriptLimits limits;
    TSystemClasses sys;
    // With a program, its exception classes are used; without one, every system exception slot
    // points at the host's "Exception" class, so a raise during folding still has a class to
    // raise.
    if (FProg)
        sys = FProg->Sys;
    else {
        sys.Exception = FHost.FindClass("Exception");
        sys.DivByZero = sys.RangeError = sys.IntOverflow = sys.ZeroDivide = sys.InvalidOp = sys.ConvertError =
            sys.InvalidCast = sys.AccessViolation = sys.Exception;
    }
    // The run gets fresh default limits, and the context carries only that run; its first two
    // fields are null.
    TRun run(sys, limits);
    TCtx c{nullptr, nullptr, &run};
    // The fold account is sized once, on the first fold, from the default limits; later folds
    // reuse that account with whatever state it already holds.
    if (FFoldAccount.Limit == 0) {
        FFoldAccount.Limit = limits.MaxMemory;
        FFoldAccount.MaxStringLength = limits.MaxStringLength;
    }
    // Folding charges memory to the fold account; TRestore's destructor puts the previous account
    // back on every exit from this method, including the returns inside the try and a thrown
    // Error.
    TMemoryAccount* previous = CurrentAccount();
    CurrentAccount() = &FFoldAccount;
    struct TRestore {
        TMemoryAccount* P;
        ~TRestore() { CurrentAccount() = P; }
    } restore{previous};
    // This token exists only to give Error the expression's row and column.
    TToken at;
    at.Row = e->Row;
    at.Col = e->Col;
    try {
        TType* t = e->Type;
        // Ordinal types fold to a TConstI, reals to a TConstR, and every other type to a TConstV
        // holding the evaluated value.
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
        // An abort during folding becomes a compile error with the abort's message, at the
        // position of the expression being folded.
        Error(at, a.Message);
    }
}

// Picks the common width for two integer operands: any 64-bit operand, or a mix of Cardinal with a
// non-Cardinal, gives Int64 (S64); two Cardinals give Cardinal (U32); everything else gives
// Integer (S32). For example, Integer + Cardinal widens to Int64, and Byte + Word stays Integer.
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

// A real is returned untouched; any other numeric is wrapped in an int-to-real node typed
// Extended, and the node copies e's constness so Fold turns a constant integer straight into a
// TConstR.
TExprP TCompiler::ToReal(TExprP e, const TToken& at) {
    if (e->Type->Kind == TKind::Real)
        return e;
    // IntToRealNode sees e before e is moved into the new node's operand.
    auto n = IntToRealNode(e.get());
    n->Type = tExtended;
    n->Row = at.Row;
    n->Col = at.Col;
    n->IsConst = e->IsConst;
    n->A = std::move(e);
    return Fold(std::move(n));
}

// Decides whether a value of type s may be stored where type t is expected. Integers of any width
// are mutually assignable, Real also takes integers, String also takes Char, and class and dynamic
// array targets take nil.
bool TCompiler::Assignable(TType* s, TType* t, TExpr* e) {
    if (SameType(s, t))
        return true;
    switch (t->Kind) {
    case TKind::Integer:
        return s->Kind == TKind::Integer;
    case TKind::Enum:
        // Enums match when they share the same base enum, so a subrange is assignable to and from
        // its parent enum.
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
        // A class value is assignable to its own class or to any ancestor class.
        return s->Kind == TKind::Nil || (s->Kind == TKind::Class && s->Class->InheritsFrom(t->Class));
    case TKind::DynArray:
        return s->Kind == TKind::Nil || (s->Kind == TKind::DynArray && SameType(s->Elem, t->Elem));
    case TKind::Set:
        if (s->Kind != TKind::Set)
            return false;
        // A set type with no element type on either side matches any set.
        if (!s->Elem || !t->Elem)
            return true;
        {
            // Element types are compared through their base types: two integer-element or
            // char-element sets always match, but enum-element sets must share the same enum.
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

// Reports an error when s is not assignable to t, naming the target type first; otherwise it
// inserts a conversion only for integer to real and Char to String, and any other assignable pair
// passes through unchanged.
TExprP TCompiler::Coerce(TExprP e, TType* t, const TToken& at) {
    TType* s = e->Type;
    if (!Assignable(s, t, e.get()))
        Error(at, "Incompatible types: '" + TypeName(t) + "' and '" + TypeName(s) + "'");
    if (t->Kind == TKind::Real && s->Kind == TKind::Integer)
        return ToReal(std::move(e), at);
    if (t->Kind == TKind::String && s->Kind == TKind::Char) {
        // The Char-to-String node keeps the operand's constness, so a constant character folds to
        // a constant string.
        auto n = Mk<TCharToStr>(tString, at);
        n->IsConst = e->IsConst;
        n->A = std::move(e);
        return Fold(std::move(n));
    }
    return e;
}

// Builds the typed node for one binary operator, choosing node kinds by the operand types and
// reporting an error when no rule fits; every built node passes through done.
TExprP TCompiler::Binary(TTok op, TExprP a, TExprP b, const TToken& at) {
    TType* ta = a->Type;
    TType* tb = b->Type;
    bool isConst = a->IsConst && b->IsConst;
    // done gives each new node the combined constness of both operands and the operator's
    // position, then folds it, so an operator with two constant operands becomes a single constant
    // leaf.
    auto done = [&](TExprP n) {
        n->IsConst = isConst;
        n->Row = at.Row;
        n->Col = at.Col;
        return Fold(std::move(n));
    };
    // Error does not return, so bad needs no return statement; the message names both operand
    // types and the operator.
    auto bad = [&]() -> TExprP {
        Error(at, "Incompatible types: '" + TypeName(ta) + "' and '" + TypeName(tb) + "' for operator '" +
                      TokName(op) + "'");
    };
    bool ints = ta->Kind == TKind::Integer && tb->Kind == TKind::Integer;
    // nums also holds when both operands are integers, so the integer branches must be tested
    // before it.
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
            // With a constant integer on the right and a non-constant left, ConstRight stores the
            // constant inside the node; when both sides are constant, the two-operand node is used
            // and done folds it away.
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
        // A mix of integer and real, or two reals, is computed in Extended after both operands are
        // converted.
        if (nums) {
            TROp rop = op == TTok::Plus ? TROp::Add : op == TTok::Minus ? TROp::Sub : TROp::Mul;
            TExprP ra = ToReal(std::move(a), at);
            return done(RealArith(rop, tExtended, at, std::move(ra), ToReal(std::move(b), at)));
        }
        if (op == TTok::Plus && strs) {
            // flatten a + b + c into one concatenation
            if (auto* left = dynamic_cast<TConcat*>(a.get()); left && !left->IsConst) {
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
            // The result takes whichever set type has an element type, so [] + S has the type of
            // S.
            auto n = Mk<TSetArith>(ta->Elem ? ta : tb, at);
            n->Op = op == TTok::Plus ? TSetOp::Union : op == TTok::Minus ? TSetOp::Diff : TSetOp::Inter;
            n->A = std::move(a);
            n->B = std::move(b);
            return done(std::move(n));
        }
        return bad();
    }
    // '/' always gives an Extended result, even for two integers: 7 / 2 is 3.5.
    case TTok::Slash: {
        if (!nums)
            return bad();
        TExprP ra = ToReal(std::move(a), at);
        return done(RealArith(TROp::Div, tExtended, at, std::move(ra), ToReal(std::move(b), at)));
    }
    case TTok::kDiv:
    case TTok::kMod: {
        if (!ints)
            return bad();
        TType* rt;
        TWrap w = WrapOf(ta, tb, &rt);
        // A constant divisor precomputes a TMagicDivisor for the node, except 0 and -1, which go
        // to the general TDivI node instead; a constant left operand also takes TDivI, so done can
        // fold it.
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
        // Boolean and, or and xor each get their own node kind; integer operands fall through to
        // the bitwise node below.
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
        // A shift takes its width from the left operand alone, so Integer shl an Int64 count is
        // still Integer, and Cardinal shr n stays Cardinal.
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
        // A comparison with at least one real operand converts both sides to Extended.
        if (nums && (ta->Kind == TKind::Real || tb->Kind == TKind::Real)) {
            TExprP ra = ToReal(std::move(a), at);
            return done(RealCompare(c, tBoolean, at, std::move(ra), ToReal(std::move(b), at)));
        }
        // Integers, booleans, chars and compatible enums all compare with the 64-bit signed wrap,
        // so mixed widths such as Cardinal against Integer need no common type.
        bool ords = ints || bools || (ta->Kind == TKind::Char && tb->Kind == TKind::Char) ||
                    (ta->Kind == TKind::Enum && Assignable(ta, tb, nullptr));
        if (ords) {
            // The constant-right form is used only when the left side is not constant; two
            // constants use the two-operand node and fold.
            auto* k = a->IsConst ? nullptr : dynamic_cast<TConstI*>(b.get());
            return done(WithCmp(c, [&](auto C) {
                using N = TCmpIOf<C.value>;
                if (k)
                    return ConstRight<N::template TK>(TWrap::S64, tBoolean, at, std::move(a), k->V);
                return TwoOperands<N::template T>(TWrap::S64, tBoolean, at, std::move(a), std::move(b));
            }));
        }
        if (strs) {
            // Both sides are coerced to String, so a Char is compared as a one-character string;
            // InPlace is set only when both coerced operands are Simple.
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
        // Object, nil and dynamic array operands compare by reference, and only with = and <>.
        if (refs && (c == TCmp::Eq || c == TCmp::Ne)) {
            auto n = Mk<TCmpP>(tBoolean, at);
            n->Eq = c == TCmp::Eq;
            n->A = std::move(a);
            n->B = std::move(b);
            return done(std::move(n));
        }
        // Sets accept =, <>, <= and >=; < and > are rejected.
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
        // The left operand must be ordinal and the right a set; the element types are not compared
        // here.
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

// ================================================================================ operator chains

TExprP TCompiler::TLeftChain::ValueSoFar() const {
    // Makes a leaf that stands for the value of the current chain node, taking its type and
    // position.
    auto v = std::make_unique<TChainValue>();
    v->Chain = FChain;
    v->Type = FChain->Type;
    v->Row = FChain->Row;
    v->Col = FChain->Col;
    return v;
}

// Counts how deep the left-leaning tree has grown since it was last a constant; once FNested
// reaches MaxNestedOperators, the tree so far becomes the First of a new TChain, FChain is set to
// that chain, and a is replaced by it.
void TCompiler::TLeftChain::Grown(TExprP& a, const TExpr* left) {
    // A result that folded to a constant resets the count; a result that is the same node as the
    // left operand, such as a concatenation that took another part, adds no depth.
    if (a->IsConst)
        FNested = 0;          // folded: a constant again
    else if (a.get() != left) // (a concatenation that took one more part is one node still)
        ++FNested;
    if (FNested < MaxNestedOperators)
        return;
    auto c = std::make_unique<TChain>();
    c->Type = a->Type;
    c->Row = a->Row;
    c->Col = a->Col;
    c->First = std::move(a);
    FChain = c.get();
    a = std::move(c);
}

// Parses the relational level: simple expressions joined left to right by =, <>, <, <=, >, >=, in
// and is, stopping at the first other token.
TExprP TCompiler::ParseExpr() {
    TNest nest(*this, Tok());
    TExprP a = ParseSimple();
    TLeftChain chain;
    while (true) {
        TTok k = Tok().Kind;
        if (k == TTok::kIs) {
            // at refers to the token Next just consumed, and it is used as the position of the
            // node.
            const TToken& at = Next();
            if (a->Type->Kind != TKind::Class)
                Error(at, "Object expected on the left of 'is'");
            TType* t = ParseTypeId();
            if (t->Kind != TKind::Class)
                Error(at, "Class type expected after 'is'");
            // 'is' goes through the same chain as the other operators, so it counts toward the
            // nesting limit.
            chain.Apply(a, [&](TExprP l) {
                auto n = Mk<TIsNode>(tBoolean, at);
                n->E = std::move(l);
                n->Cls = t->Class;
                return TExprP(std::move(n));
            });
            continue;
        }
        if (k != TTok::Eq && k != TTok::Ne && k != TTok::Lt && k != TTok::Le && k != TTok::Gt &&
            k != TTok::Ge && k != TTok::kIn)
            return a;
        const TToken& at = Next();
        TExprP b = ParseSimple();
        chain.Apply(a, [&](TExprP l) { return Binary(k, std::move(l), std::move(b), at); });
    }
}

// A unary '+' only checks that the operand is numeric and returns it unchanged; '-' builds a
// negation node and folds it.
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
        // Negating an Int64 or a Cardinal gives Int64, so -c for a Cardinal c cannot lose its
        // sign; every narrower integer negates as Integer.
        bool wide = t->Type->Bits == 64 || (t->Type->Bits == 32 && !t->Type->Signed);
        // the literal 2147483648 negated is still an Integer
        if (auto* ci = dynamic_cast<TConstI*>(t.get()); ci && ci->V == 2147483648LL)
            wide = false;
        // The literal 2147483648 is typed Int64 by ParseFactor, and it is sent here to the 32-bit
        // path so that -2147483648 comes out as an Integer constant.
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

// Parses the additive level: terms joined left to right by +, -, or and xor, each through one
// chain.
TExprP TCompiler::ParseSimple() {
    TExprP a = ParseTerm();
    TLeftChain chain;
    while (Is(TTok::Plus) || Is(TTok::Minus) || Is(TTok::kOr) || Is(TTok::kXor)) {
        const TToken& at = Next();
        TExprP b = ParseTerm();
        chain.Apply(a, [&](TExprP l) { return Binary(at.Kind, std::move(l), std::move(b), at); });
    }
    return a;
}

// Parses the multiplicative level: factors joined by *, /, div, mod, and, shl and shr, plus 'as',
// which applies postfix steps to its result so that x as TFoo.Bar reads Bar from the cast object.
TExprP TCompiler::ParseTerm() {
    TExprP a = ParseFactor();
    TLeftChain chain;
    while (true) {
        TTok k = Tok().Kind;
        if (k == TTok::kAs) {
            const TToken& at = Next();
            if (a->Type->Kind != TKind::Class)
                Error(at, "Object expected on the left of 'as'");
            TType* t = ParseTypeId();
            if (t->Kind != TKind::Class)
                Error(at, "Class type expected after 'as'");
            chain.Apply(a, [&](TExprP l) {
                auto n = Mk<TAsNode>(t, at);
                n->E = std::move(l);
                n->Cls = t->Class;
                return ParsePostfix(std::move(n));
            });
            continue;
        }
        if (k != TTok::Star && k != TTok::Slash && k != TTok::kDiv && k != TTok::kMod && k != TTok::kAnd &&
            k != TTok::kShl && k != TTok::kShr)
            return a;
        const TToken& at = Next();
        TExprP b = ParseFactor();
        chain.Apply(a, [&](TExprP l) { return Binary(k, std::move(l), std::move(b), at); });
    }
}

// Parses one factor by its first token: unary operators, literals, nil, a parenthesised
// expression, a set constructor or a designator; any other token is an error.
TExprP TCompiler::ParseFactor() {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    switch (at.Kind) {
    case TTok::kNot: {
        Next();
        TExprP a = ParseFactor();
        bool c = a->IsConst;
        TExprP n;
        // Boolean 'not' is logical, and integer 'not' is bitwise at the width WrapOf gives an
        // operand paired with itself, so not applied to a Byte yields an Integer.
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
        // n is always set here, because the error branch does not return.
        n->IsConst = c;
        return Fold(std::move(n));
    }
    case TTok::Minus:
    case TTok::Plus: {
        // a sign binds to its factor: -1 shr 28 is (-1) shr 28
        Next();
        // The sign applies to the following factor alone, which is parsed here again, so -x * y
        // negates x before multiplying.
        return Negate(ParseFactor(), at);
    }
    case TTok::Int: {
        Next();
        // A literal that overflowed while being scanned, or that exceeds INT64_MAX, is rejected.
        if (at.IntOverflow || at.IntVal > uint64_t(INT64_MAX))
            Error(at, "Integer constant too large");
        int64_t v = int64_t(at.IntVal);
        // Values up to 2147483648 get Integer and larger ones Int64; the next step then moves
        // 2147483648 itself to Int64, and Negate brings its negation back to Integer.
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
        // A literal of exactly one code unit becomes a Char constant holding that unit; a literal
        // of any other length becomes a String constant.
        const std::u16string& text = FLiterals[at.StrIndex];
        if (text.size() == 1)
            n = std::make_unique<TConstI>(text[0], tChar);
        else
            n = std::make_unique<TConstV>(MakeString(text), tString);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::kNil: {
        Next();
        // nil is an empty TValue typed tNil, which Assignable accepts for class and dynamic array
        // targets.
        auto n = std::make_unique<TConstV>(TValue(), tNil);
        n->Row = at.Row;
        n->Col = at.Col;
        return n;
    }
    case TTok::LParen: {
        Next();
        TExprP e = ParseExpr();
        Expect(TTok::RParen);
        // A parenthesised expression may be followed by fields, members or indexes, as in (a).b.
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

// Parses [a, b..c, ...] into a set constructor; an empty [] gets tEmptySet, and any other
// constructor gets a new set type from the pool.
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
        // The first item fixes the element type, and each later item must be assignable in at
        // least one direction, so [1, 'a'] is an error but [1, 300] and a mix of integer widths
        // are accepted.
        if (!elem)
            elem = lt;
        else if (!Assignable(lt, elem, nullptr) && !Assignable(elem, lt, nullptr))
            Error(et, "Incompatible types in set");
        TExprP hi;
        // The constructor folds to a constant only when every lower and upper bound is constant.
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
        // Integer element types are widened to Integer, so [b] for a Byte b and [1..5] have
        // matching element types.
        st->Elem = elem->Kind == TKind::Integer ? tInteger : elem;
        n->Type = st;
    }
    n->IsConst = allConst;
    return Fold(std::move(n));
}

// Level 0 means a global, direct or indirect; a direct slot at the current level is a local;
// anything else, including any indirect slot at the current level, is a frame variable with
// distance Level() - level, where 0 is the current frame.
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
    // Without a program there are no slots to address, so any variable reference is an error.
    if (!FProg)
        Error(at, "Variables cannot be used here");
    // A negative level marks a host variable; its slot is looked up by lower-cased name, and a new
    // global slot is appended only when none exists, so every use of one host variable shares one
    // slot.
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
    // Parameters are passed as indirect, so even a parameter of the current routine becomes a
    // frame variable rather than a local.
    return SlotNode(s.Index, s.Level, s.Kind == TSymKind::Param, s.Type, at);
}

TExprP TCompiler::ConstNode(const TSymbol& s, const TToken& at) {
    TExprP n;
    TType* t = s.Type;
    // Ordinals and reals become leaves from the stored value, strings are rebuilt from StrValue,
    // and any other constant is deep-cloned for each use.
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

// Parses an array of const: each item keeps its own type, with a matching kind recorded beside it;
// enums are passed as Integer, integers are Int64 only when 64 bits wide, and any type not listed
// is an error.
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

// ================================================================================ designators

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
        // ClassName may be written with or without an empty pair of parentheses.
        if (Accept(TTok::LParen))
            Expect(TTok::RParen);
        return n;
    }
    if (const THostRoutine* m = cls->FindMethod(name.Lower)) {
        // Constructors can be called only on the class name, as ParseIdentifier handles, never on
        // an instance.
        if (m->Sig.IsConstructor)
            Error(name, "Constructors are called on the class: '" + name.Text + "'");
        return CallHost(m, std::move(obj), nullptr, name);
    }
    if (const THostProperty* p = cls->FindProperty(name.Lower)) {
        std::vector<TExprP> idx;
        // An indexed property reads its index arguments in brackets, one per declared index and
        // separated by commas, each coerced to that index's type.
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
        // The read node holds the getter call, with the object as self and the indexes as
        // arguments, and it also keeps the setter found by the writer's name.
        auto n = Mk<TPropRead>(p->Type, name);
        const THostRoutine* getter = p->Reader.empty() ? nullptr : cls->FindMethod(p->Reader);
        n->Setter = p->Writer.empty() ? nullptr : cls->FindMethod(p->Writer);
        auto call = Mk<TCallHost>(p->Type, name);
        call->R = getter;
        call->SetSelf(std::move(obj));
        for (size_t i = 0; i < idx.size(); ++i)
            call->Args.push_back({std::move(idx[i]), p->Index[i].Mode, p->Index[i].Type});
        n->Get = std::move(call);
        return n;
    }
    Error(name, "Unknown identifier '" + name.Text + "'");
}

// Applies field, member and index steps to e from left to right until a token that starts none of
// them.
TExprP TCompiler::ParsePostfix(TExprP e) {
    // each step (a field, a member, an index) after the first is one node more above the ones before
    TNestSteps nest(*this);
    bool first = true;
    // Each step after the first is reported to nest at the current token; step always returns true
    // so it can sit in the comma condition below, where a[i, j] counts as two steps.
    auto step = [&] {
        if (!first)
            nest.Add(Tok());
        first = false;
        return true;
    };
    while (true) {
        if (Is(TTok::Dot) || Is(TTok::LBrack))
            step();
        if (Is(TTok::Dot)) {
            Next();
            const TToken& name = ExpectIdent();
            TType* t = e->Type;
            if (t->Kind == TKind::Record) {
                int idx = t->FieldIndex(name.Lower);
                if (idx < 0)
                    Error(name, "Unknown identifier '" + name.Text + "'");
                auto n = Mk<TFieldNode>(t->Fields[size_t(idx)].Type, name);
                // A field is an lvalue exactly when its record is, and it inherits the record's
                // Simple flag; it is bound before SpecialiseField may replace it.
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
                    // Indexing a string yields a Char, with the index coerced to Integer.
                    n->Idx = Coerce(ParseExpr(), tInteger, it);
                    n->Str = std::move(e);
                    e = std::move(n);
                } else if (t->Kind == TKind::StaticArray || t->Kind == TKind::DynArray) {
                    auto n = Mk<TIndexNode>(t->Elem, at);
                    // A static array's index is coerced to its declared index type and offset by
                    // its Low bound; a dynamic array always has an Integer index and a lower bound
                    // of 0.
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
                    call->SetSelf(std::move(e));
                    for (size_t i = 0; i < idx.size(); ++i)
                        call->Args.push_back({std::move(idx[i]), p->Index[i].Mode, p->Index[i].Type});
                    n->Get = std::move(call);
                    e = std::move(n);
                    break;
                } else {
                    Error(at, "Array type required");
                }
            } while (Accept(TTok::Comma) && step());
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

// Parses the parenthesised operand of a cast to t: ordinal to ordinal retypes the value, as in
// Char(65); any numeric to Real converts; String or Char to String coerces; class or nil to class
// becomes a checked 'as' node; identical types pass through; anything else, such as Real to
// Integer, is an error.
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

// Looks the identifier up from the innermost scope outward; a 'with' scope claims the name when
// its record has that field or its class has that member, and the first ordinary scope that
// declares the name wins.
TExprP TCompiler::ParseIdentifier() {
    const TToken& id = ExpectIdent();
    const TSymbol* sym = nullptr;
    for (auto it = FScopes.rbegin(); it != FScopes.rend() && !sym; ++it) {
        if (it->IsWith) {
            TType* wt = it->WithType;
            bool member = false;
            // A 'with' type that is not a record is treated as a class here.
            if (wt->Kind == TKind::Record)
                member = wt->FieldIndex(id.Lower) >= 0;
            else
                member = id.Lower == "free" || id.Lower == "classname" || wt->Class->FindMethod(id.Lower) ||
                         wt->Class->FindProperty(id.Lower);
            if (member) {
                // The with-expression's value sits in its own slot, and each member use reads that
                // slot; record fields reached this way are always lvalues and Simple.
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
    // Names not found in any open scope fall back to LookupPlain, and then to Unknown.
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
        // A type name followed by '(' is a cast; a class name followed by '.' must name a
        // constructor; any other use of a type is an error.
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
        // Inside a function, or inside any routine nested in it, 'Name :=' assigns the result slot
        // instead of calling the function; outside those scopes the name is always a call.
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
        return CallHost(FHost.HostRoutine(*sym), nullptr, nullptr, id);
    case TSymKind::Intrinsic:
        return ParseIntrinsic(sym->Index, id);
    default:
        break;
    }
    Error(id, "Unknown identifier '" + id.Text + "'");
}

} // namespace hv::script::compiler
