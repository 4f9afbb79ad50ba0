// The compiler's frame: error recovery, the program, host declarations and the entry points. The
// parts of the language are compiled in the ScriptCompile*.cpp files (see ScriptCompiler.h).
#include "script/ScriptCompiler.h"
#include "script/ScriptHeapCharge.h"

namespace hv::script {
namespace compiler {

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
    auto main = std::make_unique<TMainBlock>();
    main->Body = ParseCompound();
    FProg->Main = std::move(main);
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

} // namespace compiler

// ================================================================================ entry points

std::string CompileMemoryMessage(int64_t limit) {
    const std::string bound =
        limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes";
    return "Script compile exceeds its memory limit (" + bound + ")";
}

std::unique_ptr<TProgram> CompileProgram(std::shared_ptr<const TScriptHost> host,
                                         const std::u16string& source, std::vector<TMessage>& messages) {
    auto prog = std::make_unique<TProgram>();
    prog->Host = host;
    compiler::TCompiler c(*host, prog.get(), prog->Types);
    try {
        c.Load(source);
        c.CompileProgram();
    } catch (compiler::ECompile& e) {
        // where nothing recovers (the program's frame, the lexer)
        if (!e.Silent) {
            try {
                c.Report(e.M);
            } catch (compiler::ECompileStop&) {
            }
        }
    } catch (compiler::ECompileStop&) {
    } catch (EHeapChargeRefused& e) {
        // the compile ends where it was; its message is made outside the charge
        THeapCharge::TPause pause;
        try {
            c.Report(c.AtLastName(CompileMemoryMessage(e.Limit)));
        } catch (compiler::ECompileStop&) {
        }
    } catch (EScriptBinding& e) {
        // a host's declarations read at their first use (a plug-in's class members, a library
        // routine) that cannot be read or bound: this compile fails where the script names them,
        // and says why; the next compile that names them tries again
        try {
            c.Report(c.AtLastName(e.Message()));
        } catch (compiler::ECompileStop&) {
        }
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
    TRoutineSig sig;
    if (ScanRoutineDecl(host, host.Types(), text, sig))
        return sig;
    try {
        compiler::TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        return c.ParseDeclOnly();
    } catch (compiler::ECompile& e) {
        throw EScriptBinding("Declaration \"" + text + "\" is not valid: " + e.M.Text);
    }
}

THostProperty ParsePropertyDecl(TScriptHost& host, const std::string& text) {
    THostProperty property;
    if (ScanPropertyDecl(host, text, property))
        return property;
    try {
        compiler::TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        return c.ParsePropertyOnly();
    } catch (compiler::ECompile& e) {
        throw EScriptBinding("Declaration \"" + text + "\" is not valid: " + e.M.Text);
    }
}

void ParseHostDeclarations(TScriptHost& host, const std::string& text) {
    try {
        compiler::TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        c.ParseDeclarationsOnly();
    } catch (compiler::ECompile& e) {
        throw EScriptBinding("Declarations are not valid: " + e.M.Text + " (row " + std::to_string(e.M.Row) +
                             ", column " + std::to_string(e.M.Col) + ")");
    }
}

TType* ParseHostType(TScriptHost& host, const std::string& name, const std::string& text) {
    try {
        compiler::TCompiler c(host, nullptr, host.Types());
        c.SetHostMode(&host);
        c.Load(DeclarationText(text));
        TType* t = c.ParseTypeOnly();
        (void)name;
        return t;
    } catch (compiler::ECompile& e) {
        throw EScriptBinding("Type \"" + text + "\" is not valid: " + e.M.Text);
    }
}

} // namespace hv::script
