// Host declarations in their plain forms, read without the compiler.
//
// The run-time library and the plug-ins declare a few hundred methods, functions and properties
// at start-up and at every compile ("function Add(const S: string): Integer;", "property Count:
// Integer read GetCount;"). Tokenizing each through the lexer and parsing it with a compiler of
// its own was most of what declaring them cost. These plain forms are read here straight from the
// text; anything else (a default value, a comment, a quote, a character past ASCII, a reserved
// word out of place, an unknown type, any error) is declined and left to the compiler, which then
// gives the declaration, or the error, exactly as before.
#include "script/ScriptLexer.h"
#include "script/ScriptProgram.h"

#include <cstdint>
#include <string_view>

namespace hv::script {

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The symbols of the plain forms; any other character leaves the text to the compiler.
bool IsPlainSymbol(char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == ':' || c == ';' || c == ',';
}

std::string Lower(std::string_view w) {
    std::string r(w);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return r;
}

bool SameWord(std::string_view w, std::string_view lower) {
    if (w.size() != lower.size())
        return false;
    for (size_t i = 0; i < w.size(); ++i) {
        const char c = w[i] >= 'A' && w[i] <= 'Z' ? char(w[i] + 32) : w[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// The words and one-character symbols of a declaration, and the reading position among them.
class TDeclScanner {
public:
    explicit TDeclScanner(const TScriptHost& host) : FHost(host) {}
    TDeclScanner(const TDeclScanner&) = delete;
    TDeclScanner& operator=(const TDeclScanner&) = delete;

    // False when the text is not made of words, blanks and the plain symbols only (a word that
    // starts with a digit is a number, which no plain form has).
    bool Split(std::string_view text) {
        FText = text;
        size_t i = 0;
        const size_t n = text.size();
        if (n > UINT16_MAX)
            return false;
        while (i < n) {
            const char c = text[i];
            if (IsBlank(c)) {
                ++i;
                continue;
            }
            if (FCount == MaxTokens || (c >= '0' && c <= '9'))
                return false;
            const size_t start = i++;
            if (IsWordChar(c)) {
                while (i < n && IsWordChar(text[i]))
                    ++i;
            } else if (!IsPlainSymbol(c)) {
                return false;
            }
            TTokenRef& t = FToks[FCount++];
            t.Start = uint16_t(start);
            t.Length = uint16_t(i - start);
            t.Ident = IsWordChar(c) && !IsKeyword(text.substr(start, i - start));
        }
        return true;
    }

    bool AtEnd() const { return FPos == FCount; }

    bool Sym(char c) {
        if (FPos < FCount && FToks[FPos].Length == 1 && FText[FToks[FPos].Start] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    // The word (given in lower case) comes next, in any case, reserved or not: taken.
    bool Word(std::string_view lower) {
        if (FPos < FCount && SameWord(At(FPos), lower)) {
            ++FPos;
            return true;
        }
        return false;
    }

    // An identifier (a word that is not reserved) comes `ahead` tokens from here.
    bool IdentAt(size_t ahead) const {
        const size_t i = FPos + ahead;
        return i < FCount && FToks[i].Ident;
    }

    bool Ident(std::string_view& word) {
        if (!IdentAt(0))
            return false;
        word = At(FPos++);
        return true;
    }

    // A type identifier: what the compiler's type lookup finds (nullptr: none, or not a type).
    TType* TypeId() {
        std::string_view w;
        if (!Ident(w))
            return nullptr;
        // the standard types, which no host can declare again, without a lookup
        const TScriptHost::TStdTypes& std = FHost.StdTypes();
        using namespace std::string_view_literals;
        const std::pair<std::string_view, TType*> standard[] = {
            {"string"sv, std.String}, {"integer"sv, std.Integer},   {"boolean"sv, std.Boolean},
            {"char"sv, std.Char},     {"int64"sv, std.Int64},       {"cardinal"sv, std.Cardinal},
            {"double"sv, std.Double}, {"extended"sv, std.Extended},
        };
        for (const auto& [lower, type] : standard)
            if (SameWord(w, lower))
                return type;
        const TSymbol* s = FHost.Find(Lower(w));
        return s && s->Kind == TSymKind::Type ? s->Type : nullptr;
    }

    // Names, a colon and a type: "A, B: Integer" (the names appended to `params`; the type and
    // mode set on them by the caller). False when the form is not plain.
    bool Names(std::vector<TParamDecl>& params) {
        do {
            std::string_view n;
            if (!Ident(n))
                return false;
            params.emplace_back().Name = n;
        } while (Sym(','));
        return Sym(':');
    }

private:
    const TScriptHost& FHost;
    // a token of FText; not initialised beyond FCount (a scanner is made per declaration)
    struct TTokenRef {
        uint16_t Start, Length;
        bool Ident; // a word that is not reserved
    };
    std::string_view At(size_t i) const { return FText.substr(FToks[i].Start, FToks[i].Length); }

    // host declarations are one line: more tokens than this go to the compiler
    static constexpr size_t MaxTokens = 96;
    std::string_view FText;
    TTokenRef FToks[MaxTokens];
    size_t FCount = 0;
    size_t FPos = 0;
};

} // namespace

bool ScanRoutineDecl(const TScriptHost& host, TTypePool& pool, const std::string& text, TRoutineSig& sig) {
    TDeclScanner s(host);
    if (!s.Split(text))
        return false;
    TRoutineSig r;
    bool isFunction = false;
    if (s.Word("function")) {
        isFunction = true;
    } else if (s.Word("constructor")) {
        r.IsConstructor = true;
    } else if (s.Word("class")) {
        if (s.Word("function"))
            isFunction = true;
        else if (!s.Word("procedure"))
            return false;
    } else if (!s.Word("procedure")) {
        return false;
    }
    std::string_view name;
    if (!s.Ident(name))
        return false;
    r.Name = name;
    // "array of T" groups: their element type, made into a type only once the whole text is read
    struct TArrayGroup {
        size_t First, Last;
        TType* Elem;
    };
    std::vector<TArrayGroup> arrays;
    if (s.Sym('(') && !s.Sym(')')) {
        do {
            TParamMode mode = TParamMode::Value;
            if (s.Word("const"))
                mode = TParamMode::Const;
            else if (s.Word("var"))
                mode = TParamMode::Var;
            else if (s.IdentAt(0) && s.IdentAt(1) && s.Word("out"))
                mode = TParamMode::Out;
            const size_t first = r.Params.size();
            if (!s.Names(r.Params))
                return false;
            TType* type = nullptr;
            if (s.Word("array")) {
                if (!s.Word("of"))
                    return false;
                if (s.Word("const")) {
                    type = host.StdTypes().ConstArray;
                } else {
                    TType* elem = s.TypeId();
                    if (!elem)
                        return false;
                    arrays.push_back({first, r.Params.size(), elem});
                }
            } else if (!(type = s.TypeId())) {
                return false;
            }
            for (size_t i = first; i < r.Params.size(); ++i) {
                r.Params[i].Type = type;
                r.Params[i].Mode = mode;
            }
        } while (s.Sym(';'));
        if (!s.Sym(')'))
            return false;
    }
    if (isFunction && (!s.Sym(':') || !(r.Result = s.TypeId())))
        return false;
    s.Sym(';');
    if (s.Word("overload"))
        s.Sym(';');
    if (!s.AtEnd())
        return false;
    // one dynamic array type for each group, as the compiler makes it
    for (const TArrayGroup& g : arrays) {
        TType* t = pool.New(TKind::DynArray);
        t->Elem = g.Elem;
        for (size_t i = g.First; i < g.Last; ++i)
            r.Params[i].Type = t;
    }
    sig = std::move(r);
    return true;
}

bool ScanPropertyDecl(const TScriptHost& host, const std::string& text, THostProperty& property) {
    TDeclScanner s(host);
    if (!s.Split(text) || !s.Word("property"))
        return false;
    THostProperty p;
    std::string_view name;
    if (!s.Ident(name))
        return false;
    p.Name = name;
    if (s.Sym('[')) {
        do {
            const TParamMode mode = s.Word("const") ? TParamMode::Const : TParamMode::Value;
            const size_t first = p.Index.size();
            if (!s.Names(p.Index))
                return false;
            TType* type = s.TypeId();
            if (!type)
                return false;
            for (size_t i = first; i < p.Index.size(); ++i) {
                p.Index[i].Type = type;
                p.Index[i].Mode = mode;
            }
        } while (s.Sym(';'));
        if (!s.Sym(']'))
            return false;
    }
    if (!s.Sym(':') || !(p.Type = s.TypeId()))
        return false;
    while (s.IdentAt(0)) {
        std::string* target = s.Word("read") ? &p.Reader : s.Word("write") ? &p.Writer : nullptr;
        std::string_view method;
        if (!target || !s.Ident(method))
            return false;
        *target = Lower(method);
    }
    if (!s.Sym(';'))
        return false;
    if (s.Word("default")) {
        p.Default = true;
        s.Sym(';');
    }
    if (!s.AtEnd())
        return false;
    property = std::move(p);
    return true;
}

} // namespace hv::script
