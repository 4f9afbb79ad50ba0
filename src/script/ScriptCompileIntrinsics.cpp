// The compiler: the intrinsic routines (Length, Inc, Copy, Exit, ...).
#include "script/ScriptCompiler.h"

namespace hv::script::compiler {

// Turns a call of a built-in routine into an expression node. id selects the routine, and at is
// its name token, which gives the node its position and error messages their place. Most routines
// become a TIntrinsic node whose A list holds the converted arguments. Some fold to a constant at
// once. Statement-like ones come back wrapped in a void TStmtHolder.
TExprP TCompiler::ParseIntrinsic(int id, const TToken& at) {
    TType* tVoid = FHost.StdType("#void");
    // Builds a TIntrinsic of result type t at the name token with no arguments yet; each case
    // pushes its arguments onto A itself.
    auto intr = [&](TIntr which, TType* t) {
        auto n = Mk<TIntrinsic>(t, at);
        n->Id = which;
        return n;
    };
    // Wraps a statement so it can be returned as an expression of type #void. The statement takes
    // the name token's row and column so its position is the call's.
    auto holder = [&](TStmtP s) {
        s->Row = at.Row;
        s->Col = at.Col;
        auto h = Mk<TStmtHolder>(tVoid, at);
        h->S = std::move(s);
        return h;
    };
    if (id == iBreak || id == iContinue) {
        // FLoops counts the enclosing loops. ParseRoutineBody zeroes it for each routine, so Break
        // in a routine declared inside a loop body is still rejected.
        if (!FLoops)
            Error(at, "BREAK or CONTINUE outside of loop");
        return holder(std::make_unique<TFlowStmt>(id == iBreak ? TFlow::Break : TFlow::Continue));
    }
    if (id == iExit) {
        auto s = std::make_unique<TExitStmt>();
        // Exit, Exit() and Exit(v) are all accepted, and only Exit(v) assigns. For a function
        // returning Integer, Exit(5) stores 5 into the routine's Result slot before leaving.
        if (Accept(TTok::LParen)) {
            if (!Is(TTok::RParen)) {
                TRoutine* r = CurRoutine();
                if (!r || !r->Sig.Result)
                    Error(Tok(), "Exit with a value is only allowed in functions");
                // Taken before the value is parsed, so the assignment's errors point at the
                // value's first token.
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
        // A lone identifier followed by ')' may name a type, as in High(Byte). If it is not a type
        // name, or anything else follows, the argument is parsed as an ordinary expression, so
        // High(x) for a variable x also comes through here.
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
        // Ordinal types and static arrays give a constant from the type's High or Low field, typed
        // as the ordinal itself or as the array's index type. Integer results widen to Integer or
        // Int64. An unsigned 32-bit type given directly gets Int64, since its high bound
        // 4294967295 does not fit a signed 32-bit Integer.
        if (t->IsOrdinal() || t->Kind == TKind::StaticArray) {
            TType* rt = t->Kind == TKind::StaticArray ? t->Index : t;
            if (rt->Kind == TKind::Integer)
                rt = rt->Bits == 64 ? tInt64 : tInteger;
            if (t->Kind == TKind::Integer && t->Bits == 32 && !t->Signed)
                rt = tInt64;
            return std::make_unique<TConstI>(id == iHigh ? t->High : t->Low, rt);
        }
        // With no expression, a named type that is neither ordinal nor a static array was given;
        // only values of strings and dynamic arrays have bounds found at run time.
        if (!e)
            Error(et, "Ordinal or array type required");
        // Low is a constant here: 1 for strings and 0 for dynamic arrays. High is computed at run
        // time, as the string's Length or through HighArr on the array.
        if (t->Kind == TKind::DynArray || t->Kind == TKind::String) {
            if (id == iLow)
                return std::make_unique<TConstI>(t->Kind == TKind::String ? 1 : 0, tInteger);
            auto n = intr(t->Kind == TKind::String ? TIntr::Length : TIntr::HighArr, tInteger);
            n->A.push_back(std::move(e));
            return n;
        }
        Error(et, "Ordinal or array type required");
    }
    // Every other routine takes a parenthesized list of plain expressions. where[i] keeps the
    // first token of argument i for error positions.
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
    // An excess is reported at the first extra argument, where[hi], so Copy(s, 1, 2, 3) points at
    // the 3.
    auto argc = [&](size_t lo, size_t hi) {
        if (a.size() < lo)
            Error(at, "Not enough actual parameters for '" + at.Text + "'");
        if (a.size() > hi)
            Error(where[hi], "Too many actual parameters for '" + at.Text + "'");
    };
    auto kindOf = [&](size_t i) { return a[i]->Type->Kind; };
    // The routine writes to this argument, so it must be an assignable location and not a
    // constant.
    auto needVar = [&](size_t i) {
        if (!a[i]->IsLValue() || a[i]->IsConst)
            Error(where[i], "Variable required");
    };
    auto str = [&](size_t i) { return Coerce(std::move(a[i]), tString, where[i]); };
    auto integer = [&](size_t i) { return Coerce(std::move(a[i]), tInteger, where[i]); };
    // Marks the node constant only when canFold is set and every argument is constant, then passes
    // it to Fold, which may return a constant in its place.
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
        // A Char has length 1 and a static array its element count; both are known at compile
        // time, so no node is built.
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
        // Read before a[0] is moved into the node.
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
        // With two arguments the count is INT32_MAX, so Copy(s, 3) takes everything from position
        // 3 on.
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
        // The string being changed is the second argument, Insert(source, target, index). The
        // source is only read and may be any string expression.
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
        // The step is coerced to Int64, so a 64-bit amount is accepted; without a step it is the
        // constant 1.
        TExprP by =
            a.size() > 1 ? Coerce(std::move(a[1]), tInt64, where[1]) : std::make_unique<TConstI>(1, tInteger);
        // An integer variable that is a plain TLocalVar or TGlobalVar is rewritten as v := v + by,
        // or minus for Dec. A second node for the same slot is built because a[0] is moved into
        // the assignment's target. Any other target, such as an enum or Char variable or one that
        // is neither node kind, uses the IncDec intrinsic with Sign +1 or -1.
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
        // Chr gives a Char. Ord gives an Integer, or Int64 for a 64-bit ordinal. Succ and Pred
        // start from the argument's own type.
        TType* rt = id == iChr   ? tChar
                    : id == iOrd ? (a[0]->Type->Bits == 64 ? tInt64 : tInteger)
                                 : a[0]->Type;
        TExprP src = std::move(a[0]);
        // The value is retyped to Integer or Int64, has 1 added or subtracted, and is retyped to
        // the base type when there is one. So Pred of a Byte constant 5 becomes integer 5, then 4,
        // then a Byte 4. Each retype carries constness, so a constant argument folds to a
        // constant.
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
        // Ord and Chr need no arithmetic: the value is only retyped, and Fold turns a constant
        // argument into a constant.
        auto n = Mk<TRetype>(rt, at);
        n->IsConst = src->IsConst;
        n->A = std::move(src);
        return Fold(std::move(n));
    }
    case iInclude:
    case iExclude: {
        argc(2, 2);
        needVar(0);
        // Either failure, a non-set target or a non-ordinal element, is reported at the first
        // argument.
        if (kindOf(0) != TKind::Set || !a[1]->Type->IsOrdinal())
            Error(where[0], "Set variable and ordinal value expected");
        auto n = intr(id == iInclude ? TIntr::Include : TIntr::Exclude, tVoid);
        n->A.push_back(std::move(a[0]));
        n->A.push_back(std::move(a[1]));
        return n;
    }
    case iAssigned: {
        argc(1, 1);
        // nil is accepted, so Assigned(nil) compiles. The node is returned without fin, so it is
        // never folded.
        if (kindOf(0) != TKind::Class && kindOf(0) != TKind::DynArray && kindOf(0) != TKind::Nil)
            Error(where[0], "Object or dynamic array expected");
        auto n = intr(TIntr::Assigned, tBoolean);
        n->A.push_back(std::move(a[0]));
        return n;
    }
    case iAbs:
    case iSqr: {
        argc(1, 1);
        // Integer arguments keep their width: Abs of an Int64 gives an Int64, and Bits64 records
        // that. A Real goes through AbsR or SqrR and yields Extended.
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
        // Trunc and Round yield Int64 and the others Extended. The argument is converted with
        // ToReal first, so Sqrt(4) with an integer argument is accepted.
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
        // StrToInt takes exactly the string. StrToIntDef takes exactly two arguments, the string
        // and an Integer default.
        argc(id == iStrToInt ? 1 : 2, id == iStrToInt ? 1 : 2);
        auto n = intr(id == iStrToInt ? TIntr::StrToInt : TIntr::StrToIntDef, tInteger);
        n->A.push_back(str(0));
        // StrToInt(Copy(s, i, n)) reads the part of s where it stands, without a string of its own
        if (auto* copy = dynamic_cast<TIntrinsic*>(n->A[0].get()); copy && copy->Id == TIntr::Copy)
            n->CopyArg = true;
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
        // The first argument is coerced to Char and the count to Integer.
        n->A.push_back(Coerce(std::move(a[0]), tChar, where[0]));
        n->A.push_back(integer(1));
        return fin(std::move(n), true);
    }
    case iIntToHex: {
        argc(2, 2);
        if (kindOf(0) != TKind::Integer)
            Error(where[0], "Integer value expected");
        auto n = intr(TIntr::IntToHex, tString);
        // Records whether the value has a 64-bit type, read before a[0] is moved.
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
        // FreeAndNil builds a TFreeNode with AndNil set instead of an intrinsic, holding the
        // object variable in E.
        auto n = Mk<TFreeNode>(tVoid, at);
        n->AndNil = true;
        n->E = std::move(a[0]);
        return n;
    }
    default:
        break;
    }
    // Any id not handled above lands here and is reported as an unknown identifier.
    Error(at, "Unknown identifier '" + at.Text + "'");
}

} // namespace hv::script::compiler
