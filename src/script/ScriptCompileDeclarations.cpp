// The compiler: types and the const, type and var sections.
#include "script/ScriptCompiler.h"

namespace hv::script::compiler {

// ================================================================================ types

namespace {
// The slots of one value of a record or static array, nested ones included: a value past this
// bound is refused when it is declared.
constexpr int64_t MaxValueElements = 10'000'000;
constexpr size_t MaxRecordFields = 100'000;

// Counts the slots one value of t takes: a type whose IsValueAggregate holds gives its Elements
// (at least 1), any other type gives one. For example, a record of an Integer and an array[1..10]
// of Integer counts 1 + 10 = 11.
int64_t ElementsOf(const TType* t) {
    return t->IsValueAggregate() ? std::max<int64_t>(t->Elements, 1) : 1;
}
} // namespace

// Resolves an identifier that must name a type; a known symbol of another kind, such as a constant
// or variable, is refused with an error.
TType* TCompiler::ParseTypeId() {
    const TToken& t = ExpectIdent();
    const TSymbol* s = LookupPlain(t.Lower);
    if (!s)
        Unknown(t);
    if (s->Kind != TSymKind::Type)
        Error(t, "Type identifier expected but '" + t.Text + "' found");
    return s->Type;
}

// How many levels of records and arrays the type is made of (0 for the rest), up to one past
// MaxNesting: every type a program declares is checked against that bound (CheckTypeDepth), so that
// zeroing, copying and freeing a value of it never recurse deeper. `room`: the levels left to look
// into, so that this walk is bounded too; what it found is kept, so shared parts are walked once.
int TCompiler::TypeDepth(const TType* t, int room) {
    // Only records and static or dynamic arrays add levels, so a string or class field ends the
    // walk at depth 0.
    if (!t || (t->Kind != TKind::Record && t->Kind != TKind::StaticArray && t->Kind != TKind::DynArray))
        return 0;
    if (auto f = FTypeDepth.find(t); f != FTypeDepth.end())
        return f->second;
    // Running out of room reports one past the bound, so the caller refuses the type without
    // walking further.
    if (room <= 0)
        return MaxNesting + 1;
    int d = 0;
    if (t->Kind == TKind::Record) {
        for (const TField& f : t->Fields)
            d = std::max(d, TypeDepth(f.Type, room - 1));
    } else {
        d = TypeDepth(t->Elem, room - 1);
    }
    // Only exact depths are cached; a result clamped to MaxNesting + 1 is not stored. For example,
    // array of array of Integer gives 1 for the inner array and 2 for the outer.
    d = std::min(d + 1, MaxNesting + 1);
    if (d <= MaxNesting)
        FTypeDepth[t] = d;
    return d;
}

TType* TCompiler::ParseType() {
    TNest nest(*this, Tok());
    const TToken& at = Tok();
    switch (at.Kind) {
    case TTok::LParen: { // enumeration
        Next();
        // Each name becomes a constant of the new enumeration with ordinals 0, 1, 2, …. The check
        // follows the push, so the 65537th name is the one refused. Low and High are then 0 and n
        // - 1.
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
        // The base must be ordinal with bounds inside 0..255, so each member fits one of 256
        // positions.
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
    // Both bounds must be of the same kind, or both integers; 'a'..5 is refused.
    if (lt->Kind != ht->Kind && !(lt->Kind == TKind::Integer && ht->Kind == TKind::Integer))
        Error(hiTok, "Incompatible types in subrange");
    if (lo > hi)
        Error(hiTok, "Low bound exceeds high bound");
    // The subrange starts as a copy of its low bound's type with no name and the new bounds. An
    // enumeration subrange keeps a Base that points to the root enumeration, never to another
    // subrange.
    TType* t = FPool.New(lt->Kind);
    *t = *lt;
    t->Name.clear();
    t->Low = lo;
    t->High = hi;
    if (lt->Kind == TKind::Enum)
        t->Base = lt->Base ? lt->Base : lt;
    // For example, 0..255 is stored as a signed 32-bit value and 0..5000000000 as a signed 64-bit
    // one.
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

// Fields are read in groups that share one type, as in a, b: Integer. A missing ';' before end is
// allowed because the loop stops when no ';' follows a group.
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
            // refused as the field comes, not after a record of any length was read
            if (t->Fields.size() >= MaxRecordFields)
                Error(*n, "Record too large");
            if (!t->AddField({n->Text, ft}))
                Error(*n, "Duplicate identifier '" + n->Text + "'");
        }
        if (!Accept(TTok::Semi))
            break;
    }
    const TToken& end = Expect(TTok::kEnd);
    // The slot total is taken only after end, then bounded as a whole and checked for nesting
    // depth.
    for (const TField& f : t->Fields)
        t->Elements += ElementsOf(f.Type);
    if (t->Elements > MaxValueElements)
        Error(Tok(), "Record too large");
    CheckTypeDepth(t, end);
    return t;
}

TType* TCompiler::IndexTypeFrom(const TToken& at, TType* t) {
    if (!t->IsOrdinal())
        Error(at, "Ordinal type required");
    // An index type whose value count lies outside 1..100,000,000 is refused before any array is
    // built on it.
    if (t->Count() > 100'000'000 || t->Count() <= 0)
        Error(at, "Array too large");
    return t;
}

TType* TCompiler::ParseArrayType() {
    const TToken& at = Expect(TTok::kArray);
    // array of const yields the one shared tConstArray type; array of T yields a new dynamic array
    // type.
    if (Accept(TTok::kOf)) {
        if (Accept(TTok::kConst))
            return tConstArray;
        TType* t = FPool.New(TKind::DynArray);
        t->Elem = ParseType();
        CheckTypeDepth(t, at);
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
    // each index range is one level more (array[1..2, 1..2] is an array of arrays)
    if (TypeDepth(elem) + int(std::min(idx.size(), size_t(MaxNesting + 1))) > MaxNesting)
        Error(at, "Nesting too deep");
    // Built from the last index inward, so array[1..2, 'a'..'c'] of T becomes array[1..2] of
    // array['a'..'c'] of T.
    for (size_t i = idx.size(); i-- > 0;) {
        TType* t = FPool.New(TKind::StaticArray);
        t->Index = idx[i];
        t->Low = idx[i]->Low;
        t->High = idx[i]->High;
        t->Elem = elem;
        elem = t;
    }
    // from the innermost out, so that each product stays within the bound before the next
    for (size_t i = idx.size(); i-- > 0;) {
        TType* t = elem;
        for (size_t k = 0; k < i; ++k)
            t = t->Elem;
        const int64_t each = ElementsOf(t->Elem);
        // The division form avoids overflowing the product. For example, with array[1..1000,
        // 1..1000] of a 20-field record, the inner level gets 1000 * 20 = 20000. At the outer
        // level 20000 > 10,000,000 / 1000, so the type is refused.
        if (each > MaxValueElements / t->Count())
            Error(at, "Array too large");
        t->Elements = t->Count() * each;
    }
    return elem;
}

// Folds the parsed expression first, so 2 * 3 becomes a constant; anything still not constant is
// an error.
TExprP TCompiler::ConstExpr() {
    const TToken& at = Tok();
    TExprP e = Fold(ParseExpr());
    if (!e->IsConst)
        Error(at, "Constant expression expected");
    return e;
}

// A one-character string constant counts as a Char, so 'A' gives 65 with type tChar. Any other
// constant must be ordinal, and is then read as a TConstI.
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
    // Sections may come in any order and may repeat. The loop returns at the first token that
    // opens none of them; a 'uses' is refused only at top level and is otherwise left to the
    // caller.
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
            // The identifiers from the failed item's start up to its first ':', '=' or ';' are the
            // names it would have declared. For example, in a, b: Foo; with Foo unknown, both a
            // and b are poisoned.
            for (size_t i = start; i < FToks.size() && FToks[i].Kind != TTok::Colon &&
                                   FToks[i].Kind != TTok::Eq && FToks[i].Kind != TTok::Semi;
                 ++i)
                if (FToks[i].Kind == TTok::Ident)
                    FPoisoned.insert(FToks[i].Lower);
            // Skips to the next declaration keyword or begin, then past an optional ';', so the
            // next item starts cleanly.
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
        // The name is declared only after its value is parsed, so a constant cannot refer to
        // itself. String constants go to StrValue and all others to Value.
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
    // A record constant starts zeroed, and fields are set by name in any order. Fields left
    // unnamed keep zero; an unknown name is refused.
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
        // A static array needs exactly as many values as it has slots. A multi-index array nests
        // parentheses per level, as in ((1, 2), (3, 4)).
        for (size_t i = 0; i < cell->F.size(); ++i) {
            if (i)
                Expect(TTok::Comma);
            cell->F[i] = ParseTypedConstValue(t->Elem);
        }
        Expect(TTok::RParen);
        return v;
    }
    // The value is coerced to the declared type before folding. Ordinals are then narrowed to that
    // type and reals stored in its form.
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
        // A record receives the declared name when it is made. Any other type is named only if it
        // has no name yet, so TMy = Integer leaves Integer's name alone.
        if (Is(TTok::kRecord)) {
            Next();
            t = ParseRecord(id.Text);
        } else {
            t = ParseType();
            if (t->Name.empty())
                t->Name = id.Text;
        }
        // The name is declared after its type is parsed, so a type cannot refer to itself.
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
        // Every name in the group shares the same type object. An array of const is refused here
        // because it is only allowed for parameters.
        if (t->Kind == TKind::ConstArray)
            Error(*names[0], "'array of const' is only allowed for parameters");
        for (auto* n : names)
            DeclareVar(*n, n->Text, t);
        Expect(TTok::Semi);
    }
}

} // namespace hv::script::compiler
