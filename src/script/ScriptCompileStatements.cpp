// The compiler: statements.
#include "script/ScriptCompiler.h"

#include <iterator>
#include <map>

namespace hv::script::compiler {

// ================================================================================ statements

TStmtP TCompiler::ParseCompound() {
    // Consumes "begin", then the statements up to "end". When a program is compiled (FProg set), a
    // list that stopped at a declaration keyword is reported as a missing "end" rather than
    // thrown. The declaration keyword is left unconsumed so the declaration sections can go on
    // from it.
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

// Parses statements separated by ";" until one of up to three end tokens, which is left unconsumed
// for the caller to expect. Empty statements add nothing, so "begin ; ; end" gives an empty block.
TStmtP TCompiler::ParseStatementList(TTok end1, TTok end2, TTok end3) {
    // The block takes the position of the list's first token. ParseStatement keeps that position
    // because Row is already nonzero.
    auto b = std::make_unique<TBlock>();
    b->Row = Tok().Row;
    b->Col = Tok().Col;
    while (true) {
        if (Is(end1) || Is(end2) || Is(end3))
            break;
        if (FProg && IsDeclarationKeyword(Tok().Kind))
            break; // a block that lost its "end" (ParseCompound reports it)
        // The token index and the saved state mark where the statement began. A failed statement
        // can then be rolled back and skipped as a whole.
        size_t start = FPos;
        TState st = Save();
        try {
            TStmtP s = ParseStatement();
            if (s)
                b->List.push_back(std::move(s));
        } catch (ECompile& e) {
            // the statement is dropped; parsing goes on after it
            Recover(e, st);
            // SkipItem moves to the first ";" or stop token at the statement's own level, at or
            // after the error position. The list's own end tokens are among the stops, so the
            // break check below sees them.
            SkipItem(start, e.At, {TTok::kEnd, TTok::kUntil, TTok::kExcept, TTok::kFinally, end1, end2, end3},
                     TItem::Statement);
        }
        if (Is(end1) || Is(end2) || Is(end3))
            break;
        // Without a ";" between statements, host-mode compiles (FProg null) stop at the first
        // error by throwing. Program compiles report it and go on.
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

// Dispatches on the first token. Each branch returns with that token consumed and the whole
// statement parsed.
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
        // These tokens can only follow a statement, so nothing is consumed. Callers turn the null
        // into TEmpty where a body is required.
        return nullptr; // empty statement
    default:
        s = ParseSimpleStatement();
        break;
    }
    // Row 0 means unset. A compound statement keeps the position of its first inner token, set by
    // ParseStatementList.
    if (s && !s->Row) {
        s->Row = at.Row;
        s->Col = at.Col;
    }
    return s;
}

// Next returns the consumed "if", whose position becomes the node's. ct marks the condition's
// start for the type error.
TStmtP TCompiler::ParseIf() {
    const TToken& at = Next();
    auto s = std::make_unique<TIf>();
    const TToken& ct = Tok();
    s->Cond = ParseExpr();
    RequireType(s->Cond.get(), s->Cond->Type->Kind == TKind::Boolean, ct, "Boolean");
    Expect(TTok::kThen);
    s->Then = ParseStatement();
    // A nested "if" without its own else takes this "else" first. In "if a then if b then x else
    // y", the else belongs to "if b".
    if (Accept(TTok::kElse))
        s->Else = ParseStatement();
    s->Row = at.Row;
    s->Col = at.Col;
    // A condition that parsed into a compare-with-constant shape on a known operand kind is
    // rebuilt as a specialised node.
    if (auto* k = dynamic_cast<TCmpKShape*>(s->Cond.get()); k && k->Kind != TOpd::Any)
        return IfCmpK(*k, std::move(s));
    return s;
}

// "if" on a plain variable against a constant as one TIfCmpK node.
TStmtP TCompiler::IfCmpK(TCmpKShape& k, std::unique_ptr<TIf> s) {
    // WithCmp and WithOperand turn the comparison and the operand kind into compile-time
    // constants. Each combination instantiates its own TIfCmpK.
    return WithCmp(k.Cmp, [&](auto C) {
        return WithOperand(k.Kind, [&](auto KA) -> TStmtP {
            // The Any instantiation must still compile. It returns the generic TIf unchanged.
            if constexpr (KA.value == TOpd::Any) {
                return std::move(s);
            } else {
                auto n = std::make_unique<TIfCmpK<C.value, KA.value>>();
                n->Row = s->Row;
                n->Col = s->Col;
                n->K = k.K;
                n->SA = k.SA;
                // k lives inside s->Cond, so its parts are moved out before s is destroyed on
                // return.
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
    // FLoops counts the loops around the statement being parsed. It is raised only for the body,
    // not for the condition.
    ++FLoops;
    s->Body = ParseStatement();
    --FLoops;
    // "while c do ;" yields a null body. TEmpty keeps Body non-null.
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
    // A repeat body is a statement list ended by "until", so it needs no begin/end.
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
    // The counter must be an assignable ordinal that is neither a record field nor an indexed
    // element.
    if (!v->IsLValue() || !v->Type->IsOrdinal() || dynamic_cast<TFieldNode*>(v.get()) ||
        dynamic_cast<TIndexNode*>(v.get()))
        Error(vt, "Illegal counter variable");
    Expect(TTok::Assign);
    const TToken& ft = Tok();
    // Both bounds are coerced to the counter's type, read from v before v is moved into the node.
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
    // String selectors are accepted besides ordinals. Their labels are kept as text in Strings
    // instead of integer ranges.
    if (selT->Kind == TKind::String)
        s->IsString = true;
    else if (!selT->IsOrdinal())
        Error(st, "Ordinal type required");
    Expect(TTok::kOf);
    // labels so far, over every branch: a value may stand in one label only. Kept as disjoint
    // ranges by their low end, so that a long list of labels is checked in time n log n.
    std::map<int64_t, int64_t> seen;
    std::set<std::u16string> seenStrings;
    while (!Is(TTok::kElse) && !Is(TTok::kEnd)) {
        TCaseBranch b;
        do {
            const TToken& lt = Tok();
            if (s->IsString) {
                // Each label is folded to a constant. seenStrings spans all branches, so a string
                // repeated in another branch is also a duplicate.
                TExprP e = Coerce(ConstExpr(), tString, lt);
                e = Fold(std::move(e));
                std::u16string label(StrOf(static_cast<TConstV*>(e.get())->V));
                if (!seenStrings.insert(label).second)
                    Error(lt, "Duplicate case label");
                b.Strings.push_back(std::move(label));
            } else {
                // A single label l is stored as the range [l, l].
                TExprP lo = Fold(Coerce(ConstExpr(), selT, lt));
                int64_t l = static_cast<TConstI*>(lo.get())->V, h = l;
                if (Accept(TTok::DotDot)) {
                    const TToken& ht = Tok();
                    TExprP hi = Fold(Coerce(ConstExpr(), selT, ht));
                    h = static_cast<TConstI*>(hi.get())->V;
                    if (l > h)
                        Error(ht, "Low bound exceeds high bound");
                }
                // the one range that can meet [l, h]: the last that starts at or before h
                auto next = seen.upper_bound(h);
                // With seen {1:3, 7:9}, label 4..6 finds 7:9 via upper_bound(6). Its predecessor
                // 1:3 ends at 3 < 4, so it is accepted. Label 2..8 then finds 7:9 as predecessor,
                // and 9 >= 2 flags a duplicate. Earlier disjoint ranges end before that one
                // starts, so checking it is enough.
                if (next != seen.begin() && std::prev(next)->second >= l)
                    Error(lt, "Duplicate case label");
                // next is where the new range belongs in key order, so the hint places it
                // directly.
                seen.emplace_hint(next, l, h);
                b.Ranges.emplace_back(l, h);
            }
        } while (Accept(TTok::Comma));
        Expect(TTok::Colon);
        b.Body = ParseStatement();
        if (!b.Body)
            b.Body = std::make_unique<TEmpty>();
        s->Branches.push_back(std::move(b));
        // Branches are separated by ";". A branch without one must be followed by "else" or "end".
        if (!Accept(TTok::Semi))
            break;
    }
    if (Accept(TTok::kElse)) {
        // The else part is a statement list, so several statements need no begin/end.
        s->Else = ParseStatementList(TTok::kEnd);
    }
    Expect(TTok::kEnd);
    s->Row = at.Row;
    s->Col = at.Col;
    return s;
}

TStmtP TCompiler::ParseTry() {
    const TToken& at = Next();
    // The protected part ends at whichever of "except" or "finally" comes first. That token picks
    // the node built.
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
    // FExcept counts the except parts being parsed. ParseRaise allows a bare "raise" only while it
    // is nonzero, including inside "on" bodies and the else part.
    ++FExcept;
    // "on" is an identifier, not a keyword, compared in lower case.
    auto isOn = [&] { return Is(TTok::Ident) && Tok().Lower == "on"; };
    if (isOn()) {
        while (isOn()) {
            Next();
            TOnClause on;
            const TToken& first = ExpectIdent();
            const TToken* clsTok = &first;
            const TToken* varTok = nullptr;
            // In "on E: EFoo do", the first identifier is the variable and the second is the
            // class. With no colon, the single identifier is the class.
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
                // The variable gets its own scope at the enclosing scope's Level. It is visible
                // only in this handler's body and is popped right after.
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
        // Without "on" clauses, the whole except part is one handler list.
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
    // A bare "raise" is recognised by a following token that can end a statement, the same set
    // ParseStatement treats as empty.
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
    TNestSteps nest(*this); // with a, b do S is with a do with b do S
    do {
        const TToken& et = Tok();
        // Every target after the first is recorded as a further nesting step.
        if (!withs.empty())
            nest.Add(et);
        // The target is parsed after the scopes of earlier targets are pushed. In "with a, b do",
        // b may therefore name a's members.
        TExprP target = ParseExpr();
        TType* t = target->Type;
        if (t->Kind != TKind::Record && t->Kind != TKind::Class)
            Error(et, "Record or object type required");
        auto w = std::make_unique<TWith>();
        w->Row = at.Row;
        w->Col = at.Col;
        // An assignable record is reached by reference. A record value or a class reference is
        // held in the slot.
        w->ByRef = t->Kind == TKind::Record && target->IsLValue();
        TType* slotT = t;
        // The slot is typed only for class targets; record targets get null whether by reference
        // or not.
        int slot = NewSlot(w->ByRef ? nullptr : (t->Kind == TKind::Record ? nullptr : slotT));
        int level = CurRoutine() ? Level() : 0;
        w->Slot = SlotNode(slot, level, false, slotT, at);
        w->Target = std::move(target);
        // The with-scope records type, slot, level and mode so names in later targets and the body
        // resolve through it.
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
    // All scopes pushed for the targets are removed after the body, before the nodes are linked.
    for (size_t i = 0; i < pushed; ++i)
        FScopes.pop_back();
    // Nodes are linked from the innermost outward. "with a, b do S" becomes TWith(a) holding
    // TWith(b) holding S.
    for (size_t i = withs.size(); i-- > 0;) {
        withs[i]->Body = std::move(body);
        body = std::move(withs[i]);
    }
    return body;
}

TStmtP TCompiler::MakeAssign(TExprP target, TExprP value, const TToken& at) {
    // Assigning to the function's own name writes its result variable.
    if (auto* fn = dynamic_cast<TFuncName*>(target.get()))
        target = std::move(fn->ResultVar);
    TType* t = target->Type;
    // A property write becomes a call to its setter. The call reuses the getter's Self and index
    // arguments and adds the value as the last argument.
    if (auto* p = dynamic_cast<TPropRead*>(target.get())) {
        if (!p->Setter)
            Error(at, "Cannot assign to a read-only property");
        auto call = Mk<TCallHost>(FHost.StdType("#void"), at);
        call->R = p->Setter;
        call->SetSelf(std::move(p->Get->Self));
        call->Args = std::move(p->Get->Args);
        const TParamDecl& vp = p->Setter->Sig.Params.back();
        // For property Items[i: Integer], the getter has one argument, so the setter must have
        // exactly two parameters.
        if (call->Args.size() + 1 != p->Setter->Sig.Params.size())
            Error(at, "The property's write method does not take the index and the value");
        call->Args.push_back({Coerce(std::move(value), vp.Type, at), vp.Mode, vp.Type});
        auto s = std::make_unique<TCallHostStmt>();
        s->Call = std::move(call);
        return s;
    }
    // s[i] := c is its own node. The string must be assignable, and the value is coerced to Char.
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
    // Calls that can fail are handled first. MakeAssignCall and MakeUpdate take target and value
    // by reference and move them only when they return a node.
    if (TStmtP s = MakeAssignCall(target, value))
        return s;
    // fast paths
    if (t->Kind == TKind::Integer)
        if (TStmtP s = MakeUpdate(target, value))
            return s;
    // Ordinal targets that OperandKind resolves to a slot are assigned through it directly.
    if (int slot; t->IsOrdinal() && OperandKind(target.get(), slot) != TOpd::Any)
        return AssignVar(NarrowOf(t), OperandKind(target.get(), slot), slot, std::move(value));
    if (t->Kind == TKind::Real) {
        int slot;
        if (TOpd k = OperandKind(target.get(), slot); k != TOpd::Any) {
            // For real targets reached by slot, an update form is tried before a plain slot
            // assignment; other real targets take AssignR.
            if (TStmtP s = UpdateVarR(k, slot, t, value))
                return s;
            return AssignVarR(k, slot, t, std::move(value));
        }
        return AssignR(t, std::move(target), std::move(value));
    }
    if (t->Kind == TKind::String) {
        // s := s + x + y: append in place
        auto* cc = dynamic_cast<TConcat*>(value.get());
        // only a variable (an element or field would be found after the parts, not before)
        bool variable = !dynamic_cast<TIndexNode*>(target.get()) && !dynamic_cast<TFieldNode*>(target.get());
        // The first part must be the target itself as a string, not a Char. The remaining parts
        // are appended in order.
        if (cc && !cc->IsChar[0] && variable && SameLValue(target.get(), cc->Parts[0].get())) {
            auto s = std::make_unique<TAppendStr>();
            for (size_t i = 1; i < cc->Parts.size(); ++i) {
                s->Parts.push_back(std::move(cc->Parts[i]));
                s->IsChar.push_back(cc->IsChar[i]);
            }
            s->Target = std::move(target);
            return s;
        }
        // A Copy intrinsic assigned to a string gets its own node holding the intrinsic.
        if (auto* copy = dynamic_cast<TIntrinsic*>(value.get()); copy && copy->Id == TIntr::Copy) {
            auto s = std::make_unique<TAssignCopy>();
            s->Target = std::move(target);
            s->V.reset(static_cast<TIntrinsic*>(value.release()));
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

// x := F(...) where F is a call that can fail: one TAssignCall node, or null.
TStmtP TCompiler::MakeAssignCall(TExprP& target, TExprP& value) {
    TExprP* call = &value;
    // An integer call assigned to a real target arrives wrapped in TIntToReal. The call inside is
    // examined instead, and IntToReal records the conversion.
    auto* toReal = dynamic_cast<TIntToReal*>(value.get());
    if (toReal && target->Type->Kind == TKind::Real && toReal->A)
        call = &toReal->A;
    else
        toReal = nullptr;
    auto* intr = dynamic_cast<TIntrinsic*>(call->get());
    if (!dynamic_cast<TCallScript*>(call->get()) && !dynamic_cast<TCallHost*>(call->get()) &&
        !(intr && intr->CanFail()))
        return nullptr;
    auto s = std::make_unique<TAssignCall>();
    s->T = target->Type;
    s->IntToReal = toReal != nullptr;
    // The call is moved out of value, or out of the wrapper. The caller returns this node at once
    // and does not use value again.
    s->V = std::move(*call);
    s->Target = std::move(target);
    return s;
}

// x := x + y or x - y, where reading x and y has no side effects: one TUpdateI node, or null.
TStmtP TCompiler::MakeUpdate(TExprP& target, TExprP& value) {
    auto* ar = dynamic_cast<TArithShape*>(value.get());
    // B must be Simple or constant so it can be read without side effects. A null B is allowed,
    // and the node then carries only K.
    if (!ar || (ar->Op != '+' && ar->Op != '-') || !SameLValue(target.get(), ar->A.get()) ||
        (ar->B && !ar->B->Simple && !ar->B->IsConst))
        return nullptr;
    int st;
    // st receives the target's slot when OperandKind finds one. kt may be Any, which still gets
    // its own instantiation here.
    TOpd kt = OperandKind(target.get(), st);
    // The operator becomes a type tag. Together with wrap, operand kind and whether B exists, this
    // selects one TUpdateI instantiation.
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
        // The statement's position is the start of the designator, overriding what MakeAssign set.
        const TToken& as = Next();
        TExprP v = ParseExpr();
        TStmtP s = MakeAssign(std::move(e), std::move(v), as);
        s->Row = at.Row;
        s->Col = at.Col;
        return s;
    }
    // Catches "x = 1" written as a statement when x is assignable.
    if (Is(TTok::Eq) && e->IsLValue())
        Error(Tok(), "':=' expected but '=' found");
    // A designator that already parsed into a statement is returned as that statement.
    if (auto* st = dynamic_cast<TStmtHolder*>(e.get()))
        return std::move(st->S);
    // Only calls, intrinsics, free nodes, function names and property reads may stand alone as
    // statements.
    if (!dynamic_cast<TCallScript*>(e.get()) && !dynamic_cast<TCallHost*>(e.get()) &&
        !dynamic_cast<TIntrinsic*>(e.get()) && !dynamic_cast<TFreeNode*>(e.get()) &&
        !dynamic_cast<TFuncName*>(e.get()) && !dynamic_cast<TPropRead*>(e.get()))
        Error(at, "Statement expected but expression found");
    // Script and host calls are moved into their statement nodes by releasing ownership from e.
    if (dynamic_cast<TCallScript*>(e.get())) {
        auto s = std::make_unique<TCallStmt>();
        s->Call.reset(static_cast<TCallScript*>(e.release()));
        return s;
    }
    if (dynamic_cast<TCallHost*>(e.get())) {
        auto s = std::make_unique<TCallHostStmt>();
        s->Call.reset(static_cast<TCallHost*>(e.release()));
        return s;
    }
    auto s = std::make_unique<TExprStmt>();
    s->E = std::move(e);
    return s;
}

} // namespace hv::script::compiler
