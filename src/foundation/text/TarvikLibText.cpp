/*
 * Text helpers of TarvikLib: trimming and ASCII case, the shared ExtractStrings splitter,
 * character filters, a wildcard matcher, value and name formatting, phone parsing and Luhn checks.
 * Functions that count or filter characters decode UTF-8 to code points with the Codec helpers.
 * Trimming, case and splitting work on bytes and change only ASCII. ExtractStrings with
 * NumberGroupSeparators underlies PhraseToWords, ParsePhoneNum and the time parser of
 * TarvikLibDates.
 */
#include "foundation/text/TarvikLibText.h"

#include "foundation/text/Codec.h"
#include "foundation/Exception.h"
#include "foundation/text/TarvikSharedResourceConsts.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace hv::TarvikLib {

namespace {

bool IsTrimmed(char c) {
    // Every byte up to and including the space is trimmed, control characters too. Bytes of
    // multi-byte UTF-8 characters are above 0x7F and never trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

char32_t LowerAscii(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool Contains(std::u32string_view set, char32_t c) {
    return set.find(c) != std::u32string_view::npos;
}

std::string Filter(std::string_view s, std::u32string_view set, bool keepMembers) {
    std::string out;
    // Works on code points, so a multi-byte character is kept or dropped as a whole.
    for (char32_t c : Utf8ToUtf32(s))
        if (Contains(set, c) == keepMembers)
            AppendUtf8(out, c);
    return out;
}

bool HasOutside(std::string_view s, std::u32string_view valid) {
    for (char32_t c : Utf8ToUtf32(s))
        if (!Contains(valid, c))
            return true;
    return false;
}

} // namespace

std::string Trim(std::string_view s) {
    return TrimLeft(TrimRight(s));
}

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsTrimmed(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsTrimmed(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    // Only ASCII a..z change; bytes of non-ASCII characters are left as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

size_t CharLength(std::string_view s) {
    // Every byte that is not a UTF-8 continuation byte starts a character.
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The platform's string-splitting rule, as used by PhraseToWords, ParsePhoneNum and
// ConvertStringToTime:
//  - The text ends at its first NUL character.
//  - CR and LF always count as separators and as white space; the quotation marks ' and " always
//    count as separators.
//  - At the start of each group, white-space characters are skipped.
//  - The group then runs up to the next separator. A quotation mark does not end it: it opens a
//    quoted part (the mark stays in the group) that runs to the same mark or the end of the text,
//    and inside which no separator splits; after the closing mark the group goes on.
//  - A group is kept when it is not empty; the separator after it is consumed.
// Separators and white space are ASCII, so working on UTF-8 bytes equals working on characters.
std::vector<std::string> ExtractStrings(std::string_view separators, std::string_view whiteSpace,
                                        std::string_view content) {
    std::vector<std::string> out;
    // Text after the first NUL is dropped before any splitting.
    size_t nul = content.find('\0');
    if (nul != std::string_view::npos)
        content = content.substr(0, nul);
    auto isWhite = [&](char c) {
        return c == '\r' || c == '\n' || whiteSpace.find(c) != std::string_view::npos;
    };
    auto isSep = [&](char c) {
        return c == '\r' || c == '\n' || c == '\'' || c == '"' ||
               separators.find(c) != std::string_view::npos;
    };
    if (content.empty())
        return out;
    size_t tail = 0;
    char quote = 0;
    for (;;) {
        // White space before a group is skipped; if the group then starts with a separator, it
        // stays empty and is not kept.
        while (tail < content.size() && isWhite(content[tail]))
            ++tail;
        size_t head = tail;
        for (;;) {
            // Inside a quote the scan stops only at the same mark or the end; outside a quote it
            // stops at any separator, quotation marks included.
            while (tail < content.size() &&
                   ((quote != 0 && content[tail] != quote) || (quote == 0 && !isSep(content[tail]))))
                ++tail;
            // A quotation mark never ends the group: the matching mark closes the quote, an
            // unquoted mark opens one, and the scan goes on. With separator " ", the text say "hi
            // there" now gives say, then "hi there" with its marks, then now.
            if (tail < content.size() && (content[tail] == '\'' || content[tail] == '"')) {
                if (quote == content[tail])
                    quote = 0;
                else if (quote == 0)
                    quote = content[tail];
                ++tail;
            } else {
                break;
            }
        }
        bool end = tail >= content.size();
        // Empty groups are dropped: with separator ",", "a,,b" gives "a" and "b", and "a," gives
        // only "a".
        if (tail > head)
            out.emplace_back(content.substr(head, tail - head));
        if (end)
            break;
        // Consumes the separator that ended the group.
        ++tail;
    }
    return out;
}

bool IsBlank(std::string_view someStr) {
    // An empty string counts as blank.
    return std::all_of(someStr.begin(), someStr.end(), IsTrimmed);
}

std::string IfBlank(std::string_view someStr, std::string_view strIfBlank) {
    // Unlike IsBlank, only an empty string is replaced here; "  " is returned as it is.
    return std::string(someStr.empty() ? strIfBlank : someStr);
}

int IfThen(bool condition, int trueVal, int falseVal) {
    return condition ? trueVal : falseVal;
}

std::string IfThen(bool condition, std::string_view trueVal, std::string_view falseVal) {
    return std::string(condition ? trueVal : falseVal);
}

bool InStr(std::string_view subStr, std::string_view str) {
    // An empty substring is never found.
    return !subStr.empty() && str.find(subStr) != std::string_view::npos;
}

bool InStr(std::initializer_list<std::string_view> subStrs, std::string_view str) {
    // Every substring must occur; an empty list yields true.
    return std::all_of(subStrs.begin(), subStrs.end(), [&](std::string_view s) { return InStr(s, str); });
}

bool InStr(const std::vector<std::string>& subStrs, std::string_view str) {
    return std::all_of(subStrs.begin(), subStrs.end(), [&](const std::string& s) { return InStr(s, str); });
}

bool StrIn(std::string_view value, std::initializer_list<std::string_view> strings) {
    // An exact, case-sensitive comparison.
    return std::find(strings.begin(), strings.end(), value) != strings.end();
}

bool StrIn(std::string_view value, const std::vector<std::string>& strings) {
    return std::find(strings.begin(), strings.end(), value) != strings.end();
}

std::string CRLF(int count) {
    if (count < 1)
        throw Exception("Count should be 1 or greater");
    std::string out;
    out.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i)
        out += "\r\n";
    return out;
}

std::string PadMinimumLength(std::string_view someStr, int minLen, char32_t padWith) {
    if (minLen < 1)
        throw Exception("MinLen must be greater than 0");
    if (padWith == 0)
        throw Exception("PadWith must be specified");
    std::string out(someStr);
    // Length is counted in characters and padWith is appended as UTF-8: "ab" with minLen 4 and '0'
    // gives "ab00", while "éé" with minLen 2 stays unchanged.
    for (size_t len = CharLength(someStr); len < static_cast<size_t>(minLen); ++len)
        AppendUtf8(out, padWith);
    return out;
}

std::string RemoveChars(std::string_view someStr, std::string_view chars) {
    return Filter(someStr, Utf8ToUtf32(chars), false);
}

std::string RemoveChars(std::string_view someStr, std::initializer_list<char32_t> chars) {
    return Filter(someStr, std::u32string(chars), false);
}

std::string LeaveChars(std::string_view someStr, std::string_view chars) {
    return Filter(someStr, Utf8ToUtf32(chars), true);
}

std::string LeaveChars(std::string_view someStr, std::initializer_list<char32_t> chars) {
    return Filter(someStr, std::u32string(chars), true);
}

bool HasInvalidChars(std::string_view someString, std::string_view validChars) {
    return HasOutside(someString, Utf8ToUtf32(validChars));
}

bool HasInvalidChars(std::string_view someString, std::initializer_list<char32_t> validChars) {
    return HasOutside(someString, std::u32string(validChars));
}

std::string RemoveTrailingCRLF(std::string_view someStr) {
    // Only whole CR LF pairs are removed: "x\r\n\r\n" becomes "x", and "x\n" is unchanged.
    while (someStr.size() >= 2 && someStr.substr(someStr.size() - 2) == "\r\n")
        someStr.remove_suffix(2);
    return std::string(someStr);
}

std::string ExpandAmpersand(std::string_view someStr) {
    std::string out;
    out.reserve(someStr.size());
    for (char c : someStr) {
        out.push_back(c);
        // Each ampersand is doubled: "A&B" becomes "A&&B".
        if (c == '&')
            out.push_back('&');
    }
    return out;
}

std::string HumanReadableNonPrintable(std::string_view someStr) {
    std::string out;
    for (char32_t c : Utf8ToUtf32(someStr)) {
        // Code points below 32 or above 126 become their decimal value in angle brackets: a tab
        // gives "<9>" and "é" gives "<233>".
        if (c < 32 || c > 126)
            out += "<" + std::to_string(static_cast<uint32_t>(c)) + ">";
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

std::vector<std::string> PhraseToWords(std::string_view phrase) {
    // Splits at spaces, CR and LF; a quoted phrase stays one word, marks included.
    return ExtractStrings(" ", "", phrase);
}

namespace {

// One element of a compiled pattern: each matches exactly one character, except a star.
struct TPatternToken {
    // Kind decides which other fields count: Ch for Literal, and Negated with Ranges for Set.
    enum { Star, Any, Literal, Set } Kind;
    char32_t Ch = 0;
    bool Negated = false;
    std::vector<std::pair<char32_t, char32_t>> Ranges;

    bool Matches(char32_t c) const {
        if (Kind == Any)
            return true;
        if (Kind == Literal)
            return c == Ch;
        bool in = std::any_of(Ranges.begin(), Ranges.end(),
                              [c](const auto& r) { return r.first <= c && c <= r.second; });
        // A negated set matches every character outside its ranges.
        return in != Negated;
    }
};

// Compiles the pattern. False when it holds a set that can never match: "[" followed by "[", "]"
// or the end of the pattern, or a set without its closing "]" (nothing past the end is read).
bool CompilePattern(const std::u32string& p, std::vector<TPatternToken>& tokens) {
    for (size_t i = 0; i < p.size();) {
        TPatternToken t;
        char32_t c = p[i];
        if (c == '*') {
            t.Kind = TPatternToken::Star;
            ++i;
            if (!tokens.empty() && tokens.back().Kind == TPatternToken::Star)
                continue; // "**" is "*"
        } else if (c == '?') {
            t.Kind = TPatternToken::Any;
            ++i;
        } else if (c == '[') {
            t.Kind = TPatternToken::Set;
            ++i;
            if (i >= p.size() || p[i] == '[' || p[i] == ']')
                return false;
            // A "^" first in the set negates it, so "[^0-9]" matches any non-digit.
            if (p[i] == '^') {
                t.Negated = true;
                ++i;
            }
            for (;;) {
                if (i >= p.size())
                    return false; // unclosed set
                if (p[i] == ']') {
                    ++i;
                    break;
                }
                char32_t lo = p[i++];
                char32_t hi = lo;
                // A "-" right before the closing "]" is a member of its own, not a range.
                if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
                    hi = p[i + 1];
                    i += 2;
                } else if (i + 1 >= p.size() && i < p.size() && p[i] == '-') {
                    return false; // range cut off by the end of the pattern
                }
                // "[a-z]" stores one range 'a'..'z'; a single character is stored as a range from
                // itself to itself, so "[ab-]" holds 'a', 'b' and '-'.
                t.Ranges.emplace_back(lo, hi);
            }
        } else {
            t.Kind = TPatternToken::Literal;
            t.Ch = c;
            ++i;
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

} // namespace

// Every token but "*" consumes exactly one character, so the answer of the left-to-right search
// with full backtracking equals that of backtracking only to the most recent "*": an earlier star
// could only hand characters to a later one. That keeps the cost at O(pattern x text), where the
// naive search is exponential on patterns such as *a*a*a*a*b.
bool MatchesPattern(std::string_view testStr, std::string_view testPattern, bool caseSensitive) {
    std::u32string text = Utf8ToUtf32(testStr);
    std::u32string pattern = Utf8ToUtf32(testPattern);
    // Only ASCII letters are folded, in both the text and the pattern.
    if (!caseSensitive) {
        for (auto& c : text)
            c = LowerAscii(c);
        for (auto& c : pattern)
            c = LowerAscii(c);
    }
    std::vector<TPatternToken> tokens;
    // A pattern that cannot compile matches nothing, not even empty text.
    if (!CompilePattern(pattern, tokens))
        return false;
    size_t t = 0, k = 0;
    // SIZE_MAX means no star has been seen yet; starText is where the last star's share of the
    // text currently ends.
    size_t starToken = SIZE_MAX, starText = 0;
    while (t < text.size()) {
        if (k < tokens.size() && tokens[k].Kind == TPatternToken::Star) {
            starToken = k++;
            starText = t;
        } else if (k < tokens.size() && tokens[k].Matches(text[t])) {
            ++k;
            ++t;
        } else if (starToken != SIZE_MAX) {
            k = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "abc*" matches "abc"; any other leftover
    // token means the text ran out too early.
    while (k < tokens.size() && tokens[k].Kind == TPatternToken::Star)
        ++k;
    return k == tokens.size();
}

std::string BoolToStr(bool value) {
    return value ? "T" : "F";
}
bool StrToBool(std::string_view value) {
    // Only the exact text "T" is true; "t", "True" and "" are false.
    return value == "T";
}
std::string BoolToYesNo(bool value) {
    return value ? rsYes : rsNo;
}

std::string GetOrdinalSuffix(int64_t aNumber) {
    if (aNumber < 0)
        return "";
    // 11, 12 and 13 of every hundred take "th": 111 gives "th", and 22 gives "nd".
    int64_t h = aNumber % 100;
    if (h >= 11 && h <= 13)
        return "th";
    switch (aNumber % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

// Integer arithmetic: the floating-point form gave 28 for 29 of 100.
int CalcPercent(uint32_t current, uint32_t total) {
    if (total == 0)
        return 0;
    // The product is formed in 64 bits, so current * 100 cannot overflow. The result truncates,
    // and a current above total gives more than 100.
    uint64_t p = uint64_t(current) * 100 / total;
    return p > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(p);
}

bool IsNumeric(char32_t key) {
    return key >= '0' && key <= '9';
}

bool IsValidNumber(char32_t key, bool allowPeriods, bool allowMinus, bool allowCommas) {
    // Character code 8 is accepted whatever the flags.
    return IsNumeric(key) || key == 8 || (allowPeriods && key == '.') || (allowMinus && key == '-') ||
           (allowCommas && key == ',');
}

namespace {

[[noreturn]] void VarCastError(const char* from) {
    throw EConvertError(std::string("Could not convert variant of type (") + from + ") into type (Integer)");
}

int RoundToInt(double d, const char* from) {
    double r = std::nearbyint(d); // ties to even, as the platform rounds
    // 2.5 rounds to 2 and 3.5 to 4; NaN, infinities and results outside int raise.
    if (!std::isfinite(r) || r < INT_MIN || r > INT_MAX)
        VarCastError(from);
    return static_cast<int>(r);
}

} // namespace

int VarToInt(const TVarValue& someVar) {
    if (std::holds_alternative<std::monostate>(someVar))
        return 0;
    if (auto b = std::get_if<bool>(&someVar))
        return *b ? -1 : 0; // the platform's True is -1
    if (auto i = std::get_if<int64_t>(&someVar)) {
        if (*i < INT_MIN || *i > INT_MAX)
            VarCastError("Int64");
        return static_cast<int>(*i);
    }
    if (auto d = std::get_if<double>(&someVar))
        return RoundToInt(*d, "Double");
    // The remaining case is text, which is read after trimming.
    std::string s = Trim(std::get<std::string>(someVar));
    int value = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // One leading '+' is skipped because std::from_chars does not accept it; a '-' is left for
    // from_chars.
    if (!s.empty() && s[0] == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole text must be consumed: " +7 " gives 7, while "7x" fails both parses and raises.
    if (ec == std::errc() && ptr == last && first != last)
        return value;
    // Text that is a floating-point number is rounded like a Double.
    double d = 0;
    auto [dptr, dec] = std::from_chars(first, last, d);
    // "2.5" gives 2. "3000000000" is out of range for the integer parse, so it reaches RoundToInt
    // and raises there.
    if (dec == std::errc() && dptr == last && first != last)
        return RoundToInt(d, "String");
    VarCastError("String");
}

std::string HumanReadableByteCount(int64_t sizeInBytes) {
    // Negative sizes land here too: -5 gives "-5 B".
    if (sizeInBytes < 1024)
        return std::to_string(sizeInBytes) + " B";
    // The exponent is found in integers: ln(x)/ln(1024) in floating point lands just below
    // a whole number for exact powers of 1024.
    int e = 0;
    double unit = 1;
    // Each step divides by 1024, up to 6 steps: 1536 gives e 1 and "1.50 kB", and 1048576 gives e
    // 2 and "1.00 MB".
    for (int64_t rest = sizeInBytes; rest >= 1024 && e < 6; rest /= 1024) {
        ++e;
        unit *= 1024;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %cB", static_cast<double>(sizeInBytes) / unit, "kMGTPE"[e - 1]);
    return buf;
}

std::string StoreIntInString(int32_t intValue) {
    auto u = static_cast<uint32_t>(intValue);
    std::string out;
    // Each byte, least significant first, becomes one character with that code point. Values
    // 0x80..0xFF take two UTF-8 bytes and zero bytes become NUL characters: 321 gives 'A', U+0001
    // and two NULs.
    for (int i = 0; i < 4; ++i)
        AppendUtf8(out, (u >> (8 * i)) & 0xFF);
    return out;
}

int32_t UnstoreIntInString(std::string_view strValue) {
    uint32_t u = 0;
    // Only the low 8 bits of each character count; an empty string gives 0.
    std::u32string chars = Utf8ToUtf32(strValue);
    // The last character is the most significant byte; bytes beyond four fall off the top.
    for (size_t i = chars.size(); i-- > 0;)
        u = (u << 8) | (chars[i] & 0xFF);
    return static_cast<int32_t>(u);
}

TGUID CreateGUID() {
    return NewGUID();
}
std::string CreateGUIDAsString(bool removeDashes) {
    return GUIDToCleanString(NewGUID(), removeDashes);
}
std::string GUIDAsString(const TGUID& guid, bool removeDashes) {
    return GUIDToCleanString(guid, removeDashes);
}

std::string CleanGUIDString(std::string_view strGUID, bool removeDashes) {
    std::string out;
    // Braces and dashes are removed wherever they occur; the rest is not checked to be a GUID.
    for (char c : strGUID)
        if (c != '{' && c != '}' && !(removeDashes && c == '-'))
            out.push_back(c);
    return out;
}

TGUID EmptyGUID() {
    return TGUID{};
}
bool IsEmptyGUID(const TGUID& guid) {
    return guid == TGUID{};
}

std::string BuildName(std::string_view firstName, std::string_view middleName, std::string_view lastName,
                      std::string_view goByName) {
    // Last "Lee", first "Ann" and go-by "Annie" give "Lee, Ann (Annie)"; a blank last name leaves
    // no comma.
    std::string result = Trim(lastName);
    if (!result.empty())
        result += ",";
    for (std::string_view part : {firstName, middleName}) {
        if (IsBlank(part))
            continue;
        if (!result.empty())
            result += " ";
        result += Trim(part);
    }
    if (!IsBlank(goByName)) {
        if (!result.empty())
            result += " ";
        result += "(" + Trim(goByName) + ")";
    }
    return result;
}

std::string BuildPrettyName(std::string_view namePrefix, std::string_view firstName,
                            std::string_view middleName, std::string_view lastName,
                            std::string_view nameSuffix) {
    std::string result;
    if (!IsBlank(namePrefix))
        result.append(namePrefix).append(" ");
    result.append(firstName);
    if (!IsBlank(middleName))
        result.append(" ").append(middleName);
    // First and last names are always appended untrimmed, so a blank last name leaves a trailing
    // space. "Dr.", "Ann", "B", "Lee", "Jr." give "Dr. Ann B Lee, Jr.".
    result.append(" ").append(lastName);
    if (!IsBlank(nameSuffix))
        result.append(", ").append(nameSuffix);
    return result;
}

std::string BuildPrettyName(std::string_view firstName, std::string_view middleName,
                            std::string_view lastName) {
    return BuildPrettyName("", firstName, middleName, lastName, "");
}

std::string BuildPrettyUserName(std::string_view userName, std::string_view firstName,
                                std::string_view lastName) {
    if (firstName.empty() && lastName.empty())
        return std::string(userName);
    std::string result(firstName);
    if (!lastName.empty())
        result.append(" ").append(lastName);
    if (!userName.empty())
        result.append(" (").append(userName).append(")");
    // Trim removes the leading space when only a last name is given: last "Lee" with user "al"
    // gives "Lee (al)".
    return Trim(result);
}

std::string BuildCSZ(std::string_view city, std::string_view state, std::string_view zipcode) {
    // The comma and space are written even when city, state or zipcode is empty.
    return std::string(city) + ", " + std::string(state) + " " + std::string(zipcode);
}

std::string BuildSingleLineAddress(std::string_view street, std::string_view street2, std::string_view city,
                                   std::string_view state, std::string_view zipcode) {
    std::string result;
    if (!street.empty())
        result.append(street).append(", ");
    if (!street2.empty())
        result.append(street2).append(", ");
    return result + BuildCSZ(city, state, zipcode);
}

std::string BuildAddressWithLineFeeds(std::string_view street, std::string_view street2,
                                      std::string_view city, std::string_view state,
                                      std::string_view zipcode) {
    std::string result(street);
    if (!street2.empty())
        result.append("\r\n").append(street2);
    // The street is always the first line, so an empty street makes the text start with CR LF.
    return result + "\r\n" + BuildCSZ(city, state, zipcode);
}

const std::string& NumberGroupSeparators() {
    static const std::string seps = [] {
        std::string s;
        // The space and every printable ASCII character except the digits and '~'.
        for (char c = ' '; c <= '/'; ++c)
            s.push_back(c);
        for (char c = ':'; c <= '}'; ++c)
            s.push_back(c);
        return s;
    }();
    return seps;
}

bool ParsePhoneNum(std::string_view phoneNumber, std::string& country, std::string& areaCode,
                   std::string& prefix, std::string& number) {
    // The outputs are cleared first, so they are all empty whenever false is returned.
    country.clear();
    areaCode.clear();
    prefix.clear();
    number.clear();
    if (phoneNumber.empty())
        return false;
    std::string joined;
    // The groups are joined without the separators, so "(555) 123-4567" becomes "5551234567". Only
    // the length of the joined text is checked below, not its characters.
    for (const auto& g : ExtractStrings(NumberGroupSeparators(), "", phoneNumber))
        joined += g;
    std::u32string chars = Utf8ToUtf32(joined);
    // Seven- and ten-character numbers are padded on the left to the 11-character layout, and
    // trimming each part turns the padding into empty fields. "5551234567" gives country "", area
    // code "555", prefix "123" and number "4567".
    if (chars.size() == 7)
        chars.insert(0, U"    ");
    else if (chars.size() == 10)
        chars.insert(0, U" ");
    else if (chars.size() != 11)
        return false;
    auto part = [&](size_t from, size_t len) { return Trim(Utf32ToUtf8(chars.substr(from, len))); };
    country = part(0, 1);
    areaCode = part(1, 3);
    prefix = part(4, 3);
    number = part(7, 4);
    return true;
}

bool LuhnChecksum(std::string_view digits) {
    if (digits.empty())
        return false;
    int sum = 0;
    bool doubled = false;
    // From the rightmost digit, every second digit is doubled, less 9 when above 9: "18" gives 8 +
    // 2 = 10, which is 0 mod 10, so true.
    for (size_t i = digits.size(); i-- > 0;) {
        char c = digits[i];
        // Non-digits raise; an empty string has already returned false.
        if (c < '0' || c > '9')
            throw Exception("LuhnChecksum: invalid input.  Param must contain only numeric characters.");
        int v = c - '0';
        if (doubled) {
            v *= 2;
            if (v > 9)
                v -= 9;
        }
        sum = (sum + v) % 10;
        doubled = !doubled;
    }
    return sum == 0;
}

bool LuhnChecksum(int digits) {
    // The '-' of a negative number raises in the string form.
    return LuhnChecksum(std::to_string(digits));
}

bool LuhnChecksumNPI(std::string_view npi) {
    // The fixed digits 80840 are prefixed before the check.
    return LuhnChecksum("80840" + std::string(npi));
}

} // namespace hv::TarvikLib
