/*
 * Turns a UTF-16 script text into a list of tokens in one pass. Tokens are appended to a caller's
 * deque, and the text of each string literal goes into a separate list that the token refers to by
 * index. Tokenize skips blanks and the three comment forms, then reads one identifier, keyword,
 * number, string or symbol per round, tracking row and column as it goes. The list ends with an
 * Eof token on success, or with a Bad token and a filled TLexError at the first error. A keyword
 * table built on first use is shared by the lexer, by IsKeyword (a case-insensitive check that
 * allocates nothing) and by TokName (the spellings used in messages).
 */
#include "script/ScriptLexer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace hv::script {

namespace {

// Built on first call and kept for the life of the program. The keys are lowercase, so lookups
// must use the lowered spelling, and TokName returns pointers into these keys.
const std::unordered_map<std::string, TTok>& Keywords() {
    static const std::unordered_map<std::string, TTok> k = {
        {"and", TTok::kAnd},
        {"array", TTok::kArray},
        {"as", TTok::kAs},
        {"begin", TTok::kBegin},
        {"case", TTok::kCase},
        {"class", TTok::kClass},
        {"const", TTok::kConst},
        {"constructor", TTok::kConstructor},
        {"destructor", TTok::kDestructor},
        {"div", TTok::kDiv},
        {"do", TTok::kDo},
        {"downto", TTok::kDownto},
        {"else", TTok::kElse},
        {"end", TTok::kEnd},
        {"except", TTok::kExcept},
        {"finally", TTok::kFinally},
        {"for", TTok::kFor},
        {"function", TTok::kFunction},
        {"if", TTok::kIf},
        {"in", TTok::kIn},
        {"is", TTok::kIs},
        {"mod", TTok::kMod},
        {"nil", TTok::kNil},
        {"not", TTok::kNot},
        {"of", TTok::kOf},
        {"or", TTok::kOr},
        {"procedure", TTok::kProcedure},
        {"program", TTok::kProgram},
        {"property", TTok::kProperty},
        {"raise", TTok::kRaise},
        {"record", TTok::kRecord},
        {"repeat", TTok::kRepeat},
        {"set", TTok::kSet},
        {"shl", TTok::kShl},
        {"shr", TTok::kShr},
        {"then", TTok::kThen},
        {"to", TTok::kTo},
        {"try", TTok::kTry},
        {"type", TTok::kType},
        {"until", TTok::kUntil},
        {"uses", TTok::kUses},
        {"var", TTok::kVar},
        {"while", TTok::kWhile},
        {"with", TTok::kWith},
        {"xor", TTok::kXor},
    };
    return k;
}

// Only ASCII letters and underscore start an identifier; any other letter, non-ASCII ones
// included, reaches the default case of Tokenize and is reported as an invalid character.
bool IsIdStart(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char16_t c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for characters that pass IsHex: OR-ing with 0x20 folds 'A'..'F' onto 'a'..'f', so 'B'
// gives 'b' - 'a' + 10 = 11.
int HexVal(char16_t c) {
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

// Appends to out rather than clearing it, so each Index is the token's place in the whole deque.
// On error it fills err, appends a Bad token at the error position and returns false.
bool TLexer::Tokenize(const std::u16string& s, std::deque<TToken>& out, std::vector<std::u16string>& literals,
                      TLexError& err) {
    // Oversized input is refused before any scanning, with the error placed at row 1, column 1.
    if (s.size() > MaxScriptUnits) {
        err = {1, 1, ScriptTooLongMessage};
        out.emplace_back().Kind = TTok::Bad;
        out.back().Index = uint32_t(out.size() - 1);
        return false;
    }
    size_t i = 0;
    const size_t n = s.size();
    int row = 1;
    size_t lineStart = 0;
    auto col = [&](size_t pos) { return int(pos - lineStart) + 1; };
    bool building = false; // the last token of `out` is being filled in
    // Ends scanning with an error at pos: a half-built token is dropped first, so the Bad token
    // takes its place and the list holds no partly filled entry.
    auto fail = [&](size_t pos, std::string text) {
        err = {row, col(pos), std::move(text)};
        if (building)
            out.pop_back();
        TToken t;
        t.Kind = TTok::Bad;
        t.Row = row;
        t.Col = col(pos);
        out.push_back(std::move(t));
        out.back().Index = uint32_t(out.size() - 1);
        return false;
    };
    auto newline = [&](size_t pos) {
        // pos is the index of a line break character; CR LF counts once
        if (s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n')
            return;
        // A lone CR, a lone LF or the LF of a CR LF each start a new row, and the column base
        // moves just past the break.
        ++row;
        lineStart = pos + 1;
    };
    while (true) {
        // blanks and comments
        while (i < n) {
            char16_t c = s[i];
            if (c == '\n' || c == '\r') {
                newline(i);
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xFEFF) {
                ++i;
            } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
                // A line comment stops before the break, so the next round of the loop counts the
                // new row.
                while (i < n && s[i] != '\n' && s[i] != '\r')
                    ++i;
            } else if (c == '{') {
                // Brace comments do not nest: the first '}' closes them. Rows inside are still
                // counted so that later positions stay right.
                size_t start = i;
                int startRow = row, startCol = col(i);
                ++i;
                while (i < n && s[i] != '}') {
                    if (s[i] == '\n' || s[i] == '\r')
                        newline(i);
                    ++i;
                }
                // An unterminated comment is reported where it began, not at the end of input.
                if (i >= n) {
                    err = {startRow, startCol, "Unterminated comment"};
                    (void)start;
                    TToken t;
                    t.Kind = TTok::Bad;
                    t.Row = startRow;
                    t.Col = startCol;
                    out.push_back(t);
                    out.back().Index = uint32_t(out.size() - 1);
                    return false;
                }
                ++i;
            } else if (c == '(' && i + 1 < n && s[i + 1] == '*') {
                int startRow = row, startCol = col(i);
                i += 2;
                // Ends at the first '*)'; rows inside are counted as for brace comments.
                while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == ')')) {
                    if (s[i] == '\n' || s[i] == '\r')
                        newline(i);
                    ++i;
                }
                if (i >= n) {
                    err = {startRow, startCol, "Unterminated comment"};
                    TToken t;
                    t.Kind = TTok::Bad;
                    t.Row = startRow;
                    t.Col = startCol;
                    out.push_back(t);
                    out.back().Index = uint32_t(out.size() - 1);
                    return false;
                }
                i += 2;
            } else {
                break;
            }
        }
        // The limit is checked before a new token is added, so building is false here and fail
        // removes nothing.
        if (out.size() >= MaxTokens)
            return fail(i, ScriptTooLongMessage);
        // built in place in the list (no copy of its strings)
        TToken& t = out.emplace_back();
        t.Index = uint32_t(out.size() - 1);
        building = true;
        t.Row = row;
        t.Col = col(i);
        // Only blanks and comments were left, so the Eof token gets the position just past the
        // last character read.
        if (i >= n) {
            t.Kind = TTok::Eof;
            return true;
        }
        char16_t c = s[i];
        if (IsIdStart(c)) {
            size_t st = i;
            while (i < n && (IsIdStart(s[i]) || IsDigit(s[i])))
                ++i;
            // identifiers are ASCII: both spellings are built at their full length at once
            t.Text.resize(i - st);
            t.Lower.resize(i - st);
            for (size_t k = st; k < i; ++k) {
                // The narrowing is exact because every character accepted here is ASCII. Example:
                // 'BEGIN' keeps Text 'BEGIN', gets Lower 'begin' and kind kBegin.
                char ch = char(s[k]);
                t.Text[k - st] = ch;
                t.Lower[k - st] = (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
            }
            const auto& keywords = Keywords();
            auto it = i - st <= 11 ? keywords.find(t.Lower) : keywords.end(); // "constructor" is the longest
            t.Kind = it == keywords.end() ? TTok::Ident : it->second;
        } else if (IsDigit(c) || (c == '$' && i + 1 < n && IsHex(s[i + 1]))) {
            // '$' starts a number only when a hex digit follows; a bare '$' falls through to the
            // symbol switch and is reported as an invalid character.
            if (c == '$') {
                ++i;
                uint64_t v = 0;
                while (i < n && IsHex(s[i])) {
                    // If any of the top four bits is set, the shift pushes them out, so the token
                    // is marked; the value keeps the low 64 bits.
                    if (v >> 60)
                        t.IntOverflow = true;
                    v = (v << 4) | uint64_t(HexVal(s[i]));
                    ++i;
                }
                t.Kind = TTok::Int;
                t.IntVal = v;
            } else {
                size_t st = i;
                while (i < n && IsDigit(s[i]))
                    ++i;
                bool isReal = false;
                // A fraction needs a digit after the dot, so '1..5' gives Int 1, DotDot, Int 5,
                // and '1.' gives Int then Dot.
                if (i + 1 < n && s[i] == '.' && IsDigit(s[i + 1])) {
                    isReal = true;
                    ++i;
                    while (i < n && IsDigit(s[i]))
                        ++i;
                }
                // An exponent is taken only when digits follow the optional sign; in '2e+' the
                // number ends at 2 and 'e' starts an identifier.
                if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                    size_t j = i + 1;
                    if (j < n && (s[j] == '+' || s[j] == '-'))
                        ++j;
                    if (j < n && IsDigit(s[j])) {
                        isReal = true;
                        i = j;
                        while (i < n && IsDigit(s[i]))
                            ++i;
                    }
                }
                std::string txt;
                for (size_t k = st; k < i; ++k)
                    txt += char(s[k]);
                t.Text = txt;
                if (isReal) {
                    t.Kind = TTok::Real;
                    t.RealVal = std::strtod(txt.c_str(), nullptr);
                } else {
                    t.Kind = TTok::Int;
                    uint64_t v = 0;
                    for (char ch : txt) {
                        // Checked before each digit: once v exceeds (UINT64_MAX - 9) / 10, v * 10
                        // + 9 may not fit, so the token is marked, while the value itself keeps
                        // wrapping modulo 2^64.
                        if (v > (UINT64_MAX - 9) / 10)
                            t.IntOverflow = true;
                        v = v * 10 + uint64_t(ch - '0');
                    }
                    t.IntVal = v;
                }
            }
        } else if (c == '\'' || c == '#') {
            // Adjacent quoted pieces and # codes join into one literal, as in 'a'#13'b'. The token
            // holds the literal's index, taken just before the literal is appended.
            t.Kind = TTok::Str;
            t.StrIndex = literals.size();
            std::u16string& str = literals.emplace_back();
            while (i < n && (s[i] == '\'' || s[i] == '#')) {
                if (s[i] == '\'') {
                    ++i;
                    while (true) {
                        // A quoted piece may not span lines; the error is placed at the break or
                        // at the end of input.
                        if (i >= n || s[i] == '\n' || s[i] == '\r')
                            return fail(i, "Unterminated string");
                        if (s[i] == '\'') {
                            // Two quotes in a row inside the quotes stand for one quote character.
                            if (i + 1 < n && s[i + 1] == '\'') {
                                str += u'\'';
                                i += 2;
                                continue;
                            }
                            ++i;
                            break;
                        }
                        str += s[i++];
                    }
                } else {
                    ++i;
                    uint32_t v = 0;
                    // '#$' takes hex digits and '#' alone takes decimal ones. At least one digit
                    // is required, and a code above 0xFFFF fails as soon as the running value
                    // passes it, e.g. #65536 fails on its last digit.
                    if (i < n && s[i] == '$') {
                        ++i;
                        if (i >= n || !IsHex(s[i]))
                            return fail(i, "Invalid character code");
                        while (i < n && IsHex(s[i])) {
                            v = v * 16 + uint32_t(HexVal(s[i]));
                            if (v > 0xFFFF)
                                return fail(i, "Invalid character code");
                            ++i;
                        }
                    } else {
                        if (i >= n || !IsDigit(s[i]))
                            return fail(i, "Invalid character code");
                        while (i < n && IsDigit(s[i])) {
                            v = v * 10 + uint32_t(s[i] - '0');
                            if (v > 0xFFFF)
                                return fail(i, "Invalid character code");
                            ++i;
                        }
                    }
                    str += char16_t(v);
                }
            }
        } else {
            ++i;
            // d is the next character, or 0 at the end of input, which matches none of the
            // two-character forms.
            char16_t d = i < n ? s[i] : 0;
            switch (c) {
            case '+':
                t.Kind = TTok::Plus;
                break;
            case '-':
                t.Kind = TTok::Minus;
                break;
            case '*':
                t.Kind = TTok::Star;
                break;
            case '/':
                t.Kind = TTok::Slash;
                break;
            case '=':
                t.Kind = TTok::Eq;
                break;
            case '(':
                t.Kind = TTok::LParen;
                break;
            case ')':
                t.Kind = TTok::RParen;
                break;
            case '[':
                t.Kind = TTok::LBrack;
                break;
            case ']':
                t.Kind = TTok::RBrack;
                break;
            case ',':
                t.Kind = TTok::Comma;
                break;
            case ';':
                t.Kind = TTok::Semi;
                break;
            case '^':
                t.Kind = TTok::Caret;
                break;
            case '@':
                t.Kind = TTok::At;
                break;
            case '<':
                if (d == '=') {
                    t.Kind = TTok::Le;
                    ++i;
                } else if (d == '>') {
                    t.Kind = TTok::Ne;
                    ++i;
                } else {
                    t.Kind = TTok::Lt;
                }
                break;
            case '>':
                if (d == '=') {
                    t.Kind = TTok::Ge;
                    ++i;
                } else {
                    t.Kind = TTok::Gt;
                }
                break;
            case ':':
                if (d == '=') {
                    t.Kind = TTok::Assign;
                    ++i;
                } else {
                    t.Kind = TTok::Colon;
                }
                break;
            case '.':
                if (d == '.') {
                    t.Kind = TTok::DotDot;
                    ++i;
                } else {
                    t.Kind = TTok::Dot;
                }
                break;
            default: {
                // Printable ASCII is shown as itself and other code units as '#' with their
                // decimal value, e.g. U+00E9 as #233. The position is i - 1 because i has already
                // moved past c.
                std::string shown;
                if (c >= 32 && c < 127)
                    shown = std::string(1, char(c));
                else {
                    char buf[16];
                    snprintf(buf, sizeof buf, "#%u", unsigned(c));
                    shown = buf;
                }
                return fail(i - 1, "Invalid character '" + shown + "'");
            }
            }
        }
        // The token is complete, so a later failure must not remove it.
        building = false;
    }
}

bool IsKeyword(std::string_view word) {
    // the reserved words by length ("constructor" is the longest): a word is compared with the
    // few of its length, without a string made for a lookup
    static const std::array<std::vector<std::string_view>, 12> byLength = [] {
        std::array<std::vector<std::string_view>, 12> lists;
        for (auto& [name, tok] : Keywords())
            lists[name.size()].push_back(name);
        return lists;
    }();
    const size_t n = word.size();
    // Words longer than any keyword are rejected here, which also keeps n within the array.
    if (n >= byLength.size())
        return false;
    // Each keyword of the same length is compared with word, lowering its ASCII letters on the
    // fly. Example: 'Begin' is checked against the five-letter keywords and matches 'begin'.
    for (std::string_view k : byLength[n]) {
        size_t i = 0;
        while (i < n && k[i] == (word[i] >= 'A' && word[i] <= 'Z' ? char(word[i] + 32) : word[i]))
            ++i;
        // i reaches n only when every character matched.
        if (i == n)
            return true;
    }
    return false;
}

// Symbols and token classes have fixed names. A keyword kind is found by scanning the keyword
// table and gives its lowercase spelling, which lives as long as the program. A kind with no entry
// there gives '?'.
const char* TokName(TTok t) {
    switch (t) {
    case TTok::Eof:
        return "end of file";
    case TTok::Ident:
        return "identifier";
    case TTok::Int:
        return "integer";
    case TTok::Real:
        return "real number";
    case TTok::Str:
        return "string";
    case TTok::Plus:
        return "+";
    case TTok::Minus:
        return "-";
    case TTok::Star:
        return "*";
    case TTok::Slash:
        return "/";
    case TTok::Eq:
        return "=";
    case TTok::Ne:
        return "<>";
    case TTok::Lt:
        return "<";
    case TTok::Le:
        return "<=";
    case TTok::Gt:
        return ">";
    case TTok::Ge:
        return ">=";
    case TTok::LParen:
        return "(";
    case TTok::RParen:
        return ")";
    case TTok::LBrack:
        return "[";
    case TTok::RBrack:
        return "]";
    case TTok::Dot:
        return ".";
    case TTok::DotDot:
        return "..";
    case TTok::Comma:
        return ",";
    case TTok::Semi:
        return ";";
    case TTok::Colon:
        return ":";
    case TTok::Assign:
        return ":=";
    case TTok::Caret:
        return "^";
    case TTok::At:
        return "@";
    case TTok::Bad:
        return "invalid character";
    default:
        break;
    }
    for (auto& [name, tok] : Keywords())
        if (tok == t)
            return name.c_str();
    return "?";
}

} // namespace hv::script
