// The compiler: routine declarations and bodies, and calls (arguments, overloads).
#include "script/ScriptCompiler.h"

namespace hv::script::compiler {

// Reads an optional parenthesized parameter list: groups separated by ';', each with an optional
// mode, comma-separated names, ':' and a type, then an optional default. Each name in a group gets
// its own copy of the group's TParamDecl, with only Name changed.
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
        // 'array of T' creates a new dynamic-array type each time it is written. 'array of const'
        // uses the shared tConstArray.
        if (Is(TTok::kArray)) {
            Next();
            Expect(TTok::kOf);
            if (Accept(TTok::kConst)) {
                t = tConstArray;
            } else {
                const TToken& et = Tok();
                t = FPool.New(TKind::DynArray);
                t->Elem = ParseTypeId();
                CheckTypeDepth(t, et);
            }
        } else {
            t = ParseTypeId();
        }
        TParamDecl decl;
        decl.Type = t;
        decl.Mode = mode;
        if (Is(TTok::Eq)) {
            const TToken& eq = Next();
            // A default is refused for ByRef parameters and for a group of several names, such as
            // a, b: Integer = 0. The error points at the '='.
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

// Parses the constant after '=', coerces it to the parameter's type and folds it, then stores it
// by kind in Default.I, Default.R or DefaultStr. Only ordinal, real, string and class parameters
// may have a default, and a class parameter only nil, which stores nothing but HasDefault.
void TCompiler::ParseDefaultValue(TParamDecl& p, const TToken& at) {
    TType* t = p.Type;
    if (!t->IsOrdinal() && t->Kind != TKind::Real && t->Kind != TKind::String && t->Kind != TKind::Class)
        Error(at, "Default value not allowed for '" + p.Name + "'");
    TExprP e = Fold(Coerce(ConstExpr(), t, at));
    p.HasDefault = true;
    auto* ci = dynamic_cast<TConstI*>(e.get());
    auto* cr = dynamic_cast<TConstR*>(e.get());
    auto* cv = dynamic_cast<TConstV*>(e.get());
    // An integer goes through Narrow with the parameter type, and a real through StoreReal, before
    // being stored.
    if (t->IsOrdinal() && ci)
        p.Default.I = Narrow(ci->V, t);
    else if (t->Kind == TKind::Real && cr)
        p.Default.R = StoreReal(cr->V, t);
    else if (t->Kind == TKind::String && cv)
        p.DefaultStr = StrOf(cv->V);
    else if (t->Kind != TKind::Class || e->Type->Kind != TKind::Nil) // objects: only nil
        Error(at, "Constant expression expected");
}

// Rebuilds the stored default as a constant node for an omitted argument, positioned at the call's
// token. A class parameter gets a default-constructed TValue.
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

// Compares parameter count, result type, and each parameter's type (by SameType) and mode. Names
// and defaults are not compared, so a later heading may rename the parameters of a forward one.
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
    // The token position, saved state and routine count taken here let a failed heading be
    // recovered and then skipped from its first token.
    size_t start = FPos;
    TState st = Save();
    size_t routines = FProg->Routines.size();
    TRoutine* r = nullptr;
    try {
        // a routine inside routines is one level of nesting more: one too deep is left out as a
        // heading that failed (with its body and what it declares)
        TNest nest(*this, Tok());
        r = ParseRoutineHeading(isFunction);
    } catch (ECompile& e) {
        // a heading that failed: the routine is left out, its body skipped, its calls silent
        Recover(e, st);
        Settle(routines);
        // The routine's name, when one was read, is recorded in FPoisoned.
        if (FToks[start].Kind == TTok::Ident) {
            FPoisoned.insert(FToks[start].Lower);
            // the body of a routine declared forward: its own error is the one to show
            auto f = Cur().Syms.find(FToks[start].Lower);
            if (f != Cur().Syms.end() && f->second.Kind == TSymKind::Routine)
                FProg->Routines[size_t(f->second.Index)]->Defined = true;
        }
        // A 'forward' after the failed heading means there is no body to skip; otherwise the body
        // is skipped too.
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
    // ParseRoutineHeading returns null for a forward declaration; the body comes later with a
    // second heading.
    if (!r)
        return; // forward
    // the body at the routine's level (there is room: the heading had it)
    TNest nest(*this, Tok());
    // State is saved again inside the new nesting level, so a failing body recovers to this point.
    // bodyDone is true once the body block was parsed; it is then not skipped, even if the closing
    // ';' fails.
    st = Save();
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

// Reads the name, parameters, result type and ';'. A name already declared as a routine in the
// current scope must be undefined and have an identical signature, and it is then reused.
// Otherwise a new TRoutine, one level deeper than the scope, is appended to FProg->Routines and
// declared with its index. Returns null when 'forward' follows.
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
        // The earlier routine is reused as it stands, so this heading's parameter names are
        // dropped and the body sees the forward declaration's names.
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

// Opens the routine's scope, declares the parameters and Result, parses the declarations and the
// begin...end block, then closes the scope. Defined is set first, so a later heading with the same
// name is reported as a duplicate.
void TCompiler::ParseRoutineBody(TRoutine* r, bool& bodyDone) {
    TToken id; // where errors about the parameters point: the routine's name
    id.Row = r->Row;
    id.Col = r->Col;
    r->Defined = true;
    // the routine's own scope: parameters, Result, locals
    FScopes.emplace_back();
    Cur().Level = r->Level;
    Cur().Routine = r;
    // Frame size, aggregate list and HeapSlots start from empty before the parameters and Result
    // claim their slots.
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
        // a parameter's slot is filled by the call: a by-value aggregate arrives allocated (a copy
        // of the argument), a var, out or const one holds the target's address; allocating a fresh
        // value there on entry would wipe the address
        if (p.Type->IsValueAggregate())
            r->Aggregates.pop_back();
    }
    if (r->Sig.Result) {
        r->ResultSlot = NewSlot(r->Sig.Result);
        // Result is entered directly under the key "result", pointing at the slot from NewSlot.
        // Exit(v) assigns to this same slot through ResultSlot.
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
    // The enclosing code's loop and except counts are saved and zeroed, so Break in this body
    // cannot reach a loop around the declaration. They are restored after the block.
    int loops = FLoops, exc = FExcept;
    FLoops = 0;
    FExcept = 0;
    r->Body = ParseCompound();
    // Single points at the body's only statement when the block holds exactly one, and is null
    // otherwise.
    r->Single = nullptr;
    if (auto* b = dynamic_cast<TBlock*>(r->Body.get()); b && b->List.size() == 1)
        r->Single = b->List[0].get();
    bodyDone = true;
    FLoops = loops;
    FExcept = exc;
    FScopes.pop_back();
    Expect(TTok::Semi);
}

// ================================================================================ calls

TCompiler::TRawArgs TCompiler::ParseRawArgs(const std::function<bool(size_t)>& constArrayAt) {
    // Reads a parenthesized argument list without matching it to a routine. constArrayAt(i)
    // chooses whether argument i is read as a constant array instead of an expression. Parens
    // records whether '(' was there. After keeps the token following ')'.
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

// Stricter than assignment, for by-reference parameters. The types must be the same, or: integers
// of equal width and signedness; two strings, booleans or chars; reals with matching SinglePrec
// and Currency; the same class exactly, with no subclass; or dynamic arrays with the same element
// type.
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
    // Starts at 1 so that a fitting call with no arguments still beats 0. For f(b) with a Byte b,
    // (x: Byte) scores 1+4 = 5, (x: Integer) 1+3 = 4 and (x: Real) 1+1 = 2, so the Byte overload
    // wins.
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

// Checks the count, where required is the number of parameters before the trailing run of
// defaults. It then builds one TArgSpec per parameter: an omitted one gets its default, and a
// by-reference one takes the expression unchanged after the lvalue and VarCompatible checks. An
// array of const parameter takes only a constant array, and the rest are coerced. Arguments are
// moved out of raw.Given.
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
    // With a single signature, argument i is read as a constant array exactly when parameter i is
    // array of const.
    TRawArgs raw = ParseRawArgs(
        [&](size_t i) { return i < sig.Params.size() && sig.Params[i].Type->Kind == TKind::ConstArray; });
    return MatchArgs(sig, raw, at);
}

TExprP TCompiler::CallScript(TRoutine* r, const TToken& at) {
    auto n = Mk<TCallScript>(r->Sig.Result ? r->Sig.Result : FHost.StdType("#void"), at);
    n->R = r;
    n->Args = ParseArgs(r->Sig, at);
    n->Prepare();
    // Hops is -1 for a level-1 routine. Otherwise it is the current level minus the routine's
    // enclosing level, so a level-3 routine called from level 4 gives 4 - 2 = 2.
    n->Hops = r->Level == 1 ? -1 : Level() - (r->Level - 1);
    return n;
}

TExprP TCompiler::CallHost(const THostRoutine* r, TExprP self, TScriptClass* ctor, const TToken& at) {
    // A host routine with a Next chain is resolved by CallOverloaded, which takes neither self nor
    // ctor.
    if (r->Next)
        return CallOverloaded(r, at);
    TType* rt = r->Sig.Result ? r->Sig.Result : FHost.StdType("#void");
    // A constructor called with ctor gets the type of that script class as its result.
    if (r->Sig.IsConstructor)
        rt = ctor ? ctor->Type() : rt;
    auto n = Mk<TCallHost>(rt, at);
    n->R = r;
    n->SetSelf(std::move(self));
    n->CtorClass = ctor;
    n->Args = ParseArgs(r->Sig, at);
    return n;
}

// A global function with overloads: the arguments are read first, then the overload that takes
// them most closely is called (the first declared among equals).
TExprP TCompiler::CallOverloaded(const THostRoutine* first, const TToken& at) {
    // The overload is not known while reading, so an argument is read as a constant array when it
    // starts with '[' and any overload has array of const at that position.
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
    // The strict > keeps the first declared overload among equal scores.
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
    // MatchArgs runs the full checks again and coerces the raw arguments for the chosen overload.
    n->Args = MatchArgs(best->Sig, raw, at);
    return n;
}

} // namespace hv::script::compiler
