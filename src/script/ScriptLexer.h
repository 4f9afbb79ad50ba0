#pragma once
// Tokens of the script language. Identifiers and keywords are case-insensitive; positions are
// 1-based rows and columns in the compiled text (columns count UTF-16 code units).
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace hv::script {

enum class TTok : uint8_t {
    Eof,
    Ident,
    Int,
    Real,
    Str, // one or more joined pieces: 'a'#13'b'
    // symbols
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Dot,
    DotDot,
    Comma,
    Semi,
    Colon,
    Assign,
    Caret,
    At,
    // keywords
    kAnd,
    kArray,
    kAs,
    kBegin,
    kCase,
    kClass,
    kConst,
    kConstructor,
    kDestructor,
    kDiv,
    kDo,
    kDownto,
    kElse,
    kEnd,
    kExcept,
    kFinally,
    kFor,
    kForward,
    kFunction,
    kIf,
    kIn,
    kIs,
    kMod,
    kNil,
    kNot,
    kOf,
    kOn,
    kOr,
    kOut,
    kProcedure,
    kProgram,
    kProperty,
    kRaise,
    kRecord,
    kRepeat,
    kSet,
    kShl,
    kShr,
    kThen,
    kTo,
    kTry,
    kType,
    kUntil,
    kUses,
    kVar,
    kWhile,
    kWith,
    kXor,
    Bad, // a character the language does not know
};

// A long script is held as millions of these while it compiles: kept small, in a list that grows
// without copying (a std::deque), so that a list near the memory limit is not held twice.
struct TToken {
    TTok Kind = TTok::Eof;
    bool IntOverflow = false;
    int Row = 1;
    int Col = 1;
    uint32_t Index = UINT32_MAX; // its place in the list the lexer made
    union {
        uint64_t IntVal = 0;
        double RealVal;
        size_t StrIndex; // string literals: the index of their text in the list of literals
    };
    std::string Text;  // identifiers as written (UTF-8), keywords as written
    std::string Lower; // identifiers in lower case
};

struct TLexError {
    int Row, Col;
    std::string Text;
};

// The most tokens a script may have, and the longest text (UTF-16 code units) the compiler reads:
// two code units a token, as in "a+b", so that a text within it can reach the token bound.
constexpr size_t MaxTokens = 4'000'000;
constexpr size_t MaxScriptUnits = 2 * MaxTokens;
inline constexpr const char* ScriptTooLongMessage = "Script is too long";

// Splits the whole text at once; a lexical error ends the list with a Bad token and the error.
class TLexer {
public:
    static bool Tokenize(const std::u16string& text, std::deque<TToken>& out,
                         std::vector<std::u16string>& literals, TLexError& err);
};

const char* TokName(TTok t);
// True for a reserved word (in any case), which the lexer never makes an identifier.
bool IsKeyword(std::string_view word);

} // namespace hv::script
