/*
 * Implements the script library's string routines on UTF-16 text with 1-based indexes: slicing,
 * case mapping, trimming, quoting, the ordinal and list comparisons, and conversions from and to
 * booleans and integers. The Ansi case functions go through AnsiLowerChar and AnsiUpperChar, which
 * use a C library locale opened on first use and fall back to Latin-1 rules without it.
 * AnsiCompareText skips equal units without folding and folds only at a difference. AnsiCompareStr
 * breaks its ties, and TCp1252Order gives the same two orders on single-byte text using tables
 * built once from AnsiLowerChar. StrToInt and its relatives share ParseInteger, and TryStrToBool
 * falls back on TryStrToFloat.
 */
#include "script/rtl/SysStrings.h"

#include "foundation/text/Codec.h"
#include "script/rtl/SysNumbers.h"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <limits>
#include <locale.h>

namespace hv::rtl {

namespace {

// Full Unicode case tables come from the C library's UTF-8 locale, opened once; without it only
// Latin-1 letters change case.
locale_t CaseLocale() {
    // The lambda runs once, on the first call. If neither locale name opens, the cached handle
    // stays null, and each caller tests it before use.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool IsBlank(char16_t c) {
    return c <= u' ';
}

[[noreturn]] void InvalidInteger(TStrView s) {
    throw EConvertError(Utf8(InvalidIntegerText(s)));
}

// Parses an integer as the platform's Val does. maxPositive/minNegative bound decimal input;
// hex input may fill 'hexBits' bits and wraps into the signed type.
bool ParseInteger(TStrView s, int hexBits, int64_t minValue, int64_t maxValue, int64_t& value) {
    // Only spaces and tabs lead. Any other unit, trailing blanks included, fails in the digit
    // loops below.
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    // Both '$' and '0x' mark hex, after the sign, so "-$10" gives -16.
    if (i < s.size() && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it ("-", "$", "0x") fails.
    if (i >= s.size())
        return false;
    uint64_t acc = 0;
    if (hex) {
        const uint64_t limit =
            hexBits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << hexBits) - 1;
        for (; i < s.size(); ++i) {
            char16_t c = s[i];
            unsigned d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return false;
            // Checked before the shift, so the value can't pass the limit. For 32 bits, 8 hex
            // digits fill the limit and a ninth significant digit fails. Leading zeros are free
            // because acc stays 0.
            if (acc > (limit >> 4))
                return false;
            acc = (acc << 4) | d;
        }
        // 32-bit hex is read as a signed Integer's bits, so $FFFFFFFF gives -1.
        int64_t v = hexBits == 32 ? int64_t(int32_t(uint32_t(acc))) : int64_t(acc);
        // Negation is done in unsigned arithmetic and then narrowed back to 32 bits. So
        // "-$80000000" gives -2147483648 without signed overflow.
        value = negative ? int64_t(0 - uint64_t(v)) : v;
        if (hexBits == 32)
            value = int32_t(uint32_t(uint64_t(value)));
        return true;
    }
    // A negative number may reach the magnitude of the minimum, one more than the maximum. For
    // Int64 that magnitude only fits unsigned.
    const uint64_t limit = negative ? uint64_t(0) - uint64_t(minValue) : uint64_t(maxValue);
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < u'0' || c > u'9')
            return false;
        unsigned d = c - u'0';
        // This tests acc * 10 + d > limit without overflow. With limit 2147483647 and acc
        // 214748364, d = 7 passes ((2147483640) / 10 = 214748364), and d = 8 fails.
        if (acc > (limit - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    value = negative ? int64_t(0 - acc) : int64_t(acc);
    return true;
}

} // namespace

TStr Str(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

std::string Utf8(TStrView text) {
    return Utf16ToUtf8(text);
}

TStrView CopyView(TStrView s, int64_t index, int64_t count) {
    if (index < 1)
        index = 1;
    const auto len = static_cast<int64_t>(s.size());
    if (index > len || count < 1)
        return {};
    // "abc" from 2 with count 5 clips the count to 3 - 2 + 1 = 2 and gives "bc".
    count = std::min(count, len - index + 1);
    return s.substr(size_t(index - 1), size_t(count));
}

TStr Copy(TStrView s, int64_t index, int64_t count) {
    return TStr(CopyView(s, index, count));
}

int64_t Pos(TStrView sub, TStrView s) {
    if (sub.empty())
        return 0;
    size_t p = s.find(sub);
    return p == TStrView::npos ? 0 : int64_t(p) + 1;
}

void Delete(TStr& s, int64_t index, int64_t count) {
    const auto len = static_cast<int64_t>(s.size());
    if (index < 1 || index > len || count < 1)
        return;
    count = std::min(count, len - index + 1);
    s.erase(size_t(index - 1), size_t(count));
}

void Insert(TStrView source, TStr& s, int64_t index) {
    if (index < 1)
        index = 1;
    const auto len = static_cast<int64_t>(s.size());
    if (index > len + 1)
        index = len + 1;
    s.insert(size_t(index - 1), source);
}

TStr StringOfChar(char16_t c, int64_t count) {
    if (count < 1)
        return {};
    return TStr(size_t(count), c);
}

// Units beyond ASCII pass through unchanged, so the length never changes.
TStr UpperCase(TStrView s) {
    TStr r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    return r;
}

TStr LowerCase(TStrView s) {
    TStr r(s);
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return r;
}

char16_t AnsiUpperChar(char16_t c) {
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    // A lone surrogate half has no case, and mapping by units would not see whole pairs.
    if (IsSurrogate(c))
        return c;
    if (locale_t loc = CaseLocale()) {
        wint_t u = towupper_l(wint_t(c), loc);
        // A mapping is kept only if it fits one non-surrogate unit, so case changes keep the
        // length of a string.
        return u <= 0xFFFF && !IsSurrogate(char16_t(u)) ? char16_t(u) : c;
    }
    // Without the locale, only the Latin-1 letters in 0xE0..0xFE map down by 32, except 0xF7. The
    // one exception is 0xFF, which maps to 0x178.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return char16_t(c - 32);
    return c == 0xFF ? char16_t(0x178) : c;
}

char16_t AnsiLowerChar(char16_t c) {
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (IsSurrogate(c))
        return c;
    if (locale_t loc = CaseLocale()) {
        wint_t u = towlower_l(wint_t(c), loc);
        return u <= 0xFFFF && !IsSurrogate(char16_t(u)) ? char16_t(u) : c;
    }
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 32);
    return c == 0x178 ? char16_t(0xFF) : c;
}

TStr AnsiUpperCase(TStrView s) {
    TStr r(s);
    for (auto& c : r)
        c = AnsiUpperChar(c);
    return r;
}

TStr AnsiLowerCase(TStrView s) {
    TStr r(s);
    for (auto& c : r)
        c = AnsiLowerChar(c);
    return r;
}

TStr Trim(TStrView s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    // The test e > b stops at b, so an all-blank string gives '' and nothing is scanned twice.
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return TStr(s.substr(b, e - b));
}

TStr TrimLeft(TStrView s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b]))
        ++b;
    return TStr(s.substr(b));
}

TStr TrimRight(TStrView s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1]))
        --e;
    return TStr(s.substr(0, e));
}

TStr AnsiQuotedStr(TStrView s, char16_t quote) {
    TStr r;
    // Room for every unit, one extra for each quote that gets doubled, and the two delimiters:
    // it's becomes 'it''s'.
    r.reserve(s.size() + size_t(std::count(s.begin(), s.end(), quote)) + 2);
    r += quote;
    for (char16_t c : s) {
        r += c;
        if (c == quote)
            r += c;
    }
    r += quote;
    return r;
}

TStr QuotedStr(TStrView s) {
    return AnsiQuotedStr(s, u'\'');
}

TStr AnsiExtractQuotedStr(TStrView s, size_t& pos, char16_t quote) {
    TStr r;
    // If pos isn't at a quote, the result is '' and pos is not moved.
    if (pos >= s.size() || s[pos] != quote)
        return r;
    ++pos;
    while (pos < s.size()) {
        if (s[pos] == quote) {
            // A doubled quote is text, not the end. For 'a''b'x read from 0, the result is a'b,
            // with pos left at x.
            if (pos + 1 < s.size() && s[pos + 1] == quote) {
                r += quote;
                pos += 2;
                continue;
            }
            ++pos;
            return r;
        }
        r += s[pos++];
    }
    return r;
}

int CompareStr(TStrView a, TStrView b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
    return int(int64_t(a.size()) - int64_t(b.size()));
}

int CompareText(TStrView a, TStrView b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = a[i], y = b[i];
        // This folds to upper case, unlike the Ansi comparisons. So '_' (0x5F) sorts after 'a'
        // here, as 'A' (0x41), but before it in AnsiCompareText.
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return x - y;
    }
    return int(int64_t(a.size()) - int64_t(b.size()));
}

bool SameText(TStrView a, TStrView b) {
    // A length check first gives false without a scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

namespace {

// The rest of a list comparison from a unit beyond ASCII on, every unit through the case tables;
// apart, so that the common path saves no registers for the calls.
[[gnu::noinline]] int AnsiCompareTextFrom(TStrView a, TStrView b, size_t i) {
    for (const size_t n = std::min(a.size(), b.size()); i < n; ++i) {
        const char16_t x = AnsiLowerChar(a[i]), y = AnsiLowerChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The result is -1, 0 or 1, not a difference, as AnsiCompareText returns. When one text is a
    // prefix of the other, the shorter one comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

int AnsiCompareText(TStrView a, TStrView b) {
    const size_t n = std::min(a.size(), b.size());
    const char16_t* x = a.data();
    const char16_t* y = b.data();
    size_t i = 0;
    while (i < n) {
        // Equal units need no folding: runs of four are passed eight bytes at a time, and the
        // first unit that differs is found from the bits that differ.
        while (i + 4 <= n) {
            uint64_t u, v;
            // memcpy makes unaligned eight-byte loads of four units.
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, y + i, sizeof v);
            if (u != v) {
                if constexpr (std::endian::native == std::endian::little)
                    i += size_t(std::countr_zero(u ^ v) >> 4);
                break;
            }
            i += 4;
        }
        while (i < n && x[i] == y[i])
            ++i;
        if (i == n)
            break;
        char16_t p = x[i], q = y[i];
        // ASCII folds inline; only other characters go through the case tables
        if ((p | q) >= 0x80)
            return AnsiCompareTextFrom(a, b, i);
        // The unsigned subtraction tests 'A'..'Z' in one comparison. Letters fold to lower case,
        // as AnsiLowerChar does.
        p = char16_t(p + (unsigned(p - u'A') < 26u ? 32 : 0));
        q = char16_t(q + (unsigned(q - u'A') < 26u ? 32 : 0));
        if (p != q)
            return p < q ? -1 : 1;
        ++i;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int AnsiCompareStr(TStrView a, TStrView b) {
    // Zero here means equal lengths and every unit folding alike, so a.size() also bounds b.
    if (int r = AnsiCompareText(a, b))
        return r;
    // The lower-case letter first; two that fold alike and are both not lower case (K and the
    // Kelvin sign, I and the dotted capital I) by their code, so that the order stays one order
    // and a sorted list's search finds what it holds.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            // A unit that is its own lower fold counts as lower case: "a" comes before "A".
            if (AnsiLowerChar(a[i]) == a[i])
                return -1;
            if (AnsiLowerChar(b[i]) == b[i])
                return 1;
            return a[i] < b[i] ? -1 : 1;
        }
    return 0;
}

namespace {

// The first place from i on where x and y differ (n when none), eight bytes at a time.
size_t FirstByteDifference(const unsigned char* x, const unsigned char* y, size_t i, size_t n) {
    if constexpr (std::endian::native == std::endian::little)
        for (; i + 8 <= n; i += 8) {
            uint64_t u, v;
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, y + i, sizeof v);
            if (u != v)
                return i + size_t(std::countr_zero(u ^ v) >> 3);
        }
    while (i < n && x[i] == y[i])
        ++i;
    return i;
}

} // namespace

TCp1252Order::TCp1252Order() {
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        // Each byte is decoded on its own. Its folded unit comes from AnsiLowerChar, so byte order
        // matches AnsiCompareText on the decoded text.
        Cp1252ToUtf16Into(std::string_view(&byte, 1), &FUnit[b]);
        FFolded[b] = AnsiLowerChar(FUnit[b]);
    }
}

const TCp1252Order& TCp1252Order::Get() {
    // The tables are built on the first call and shared by every later one.
    static const TCp1252Order order;
    return order;
}

int TCp1252Order::CompareText(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    // bytes decode one to one, so equal bytes are equal units and need no folding
    for (size_t i = FirstByteDifference(x, y, 0, n); i < n; i = FirstByteDifference(x, y, i + 1, n)) {
        const char16_t p = FFolded[x[i]], q = FFolded[y[i]];
        if (p != q)
            return p < q ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int TCp1252Order::CompareStr(std::string_view a, std::string_view b) const {
    if (int r = CompareText(a, b))
        return r;
    // the tie broken as AnsiCompareStr breaks it
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    // CompareText returned 0, so both lengths are equal and a.size() bounds y as well.
    const size_t i = FirstByteDifference(x, y, 0, a.size());
    if (i == a.size())
        return 0;
    if (FFolded[x[i]] == FUnit[x[i]])
        return -1;
    if (FFolded[y[i]] == FUnit[y[i]])
        return 1;
    return FUnit[x[i]] < FUnit[y[i]] ? -1 : 1;
}

bool AnsiSameText(TStrView a, TStrView b) {
    // folding keeps the length, so texts of two lengths never match
    return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

TStr BoolToStr(bool value, bool useBoolStrs) {
    if (useBoolStrs)
        return value ? u"True" : u"False";
    // Without the names, True is written as "-1".
    return value ? u"-1" : u"0";
}

bool TryStrToBool(TStrView s, bool& value) {
    // SameText folds ASCII only, so "TRUE" and "true" both match.
    if (SameText(s, u"True")) {
        value = true;
        return true;
    }
    if (SameText(s, u"False")) {
        value = false;
        return true;
    }
    // Any number: zero is False.
    double d;
    if (!TryStrToFloat(s, d))
        return false;
    // "0" and "0.0" give False, and " 2.5 " gives True. Text that is neither a name nor a number
    // fails.
    value = d != 0;
    return true;
}

bool StrToBool(TStrView s) {
    bool v;
    if (!TryStrToBool(s, v))
        throw EConvertError("'" + Utf8(s) + "' is not a valid boolean value");
    return v;
}

TIntChars IntToChars(int64_t value) {
    TIntChars r;
    // digits from the end of the buffer; the magnitude as unsigned so the lowest Int64 fits
    uint64_t v = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // The do-while writes one digit even for 0. The longest case, the Int64 minimum, takes 19
    // digits and a sign, all 20 units.
    do {
        r.Buf[--r.Start] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        r.Buf[--r.Start] = u'-';
    return r;
}

TStr IntToStr(int64_t value) {
    return TStr(IntToChars(value));
}

TStr IntToHex64(int64_t value, int digits) {
    static const char16_t hexDigits[] = u"0123456789ABCDEF";
    uint64_t v = static_cast<uint64_t>(value);
    TStr r;
    do {
        // Digits go in lowest first and are reversed at the end, so padding appended here lands in
        // front. With value 255 and digits 4, "FF" becomes "FF00", then "00FF".
        r += hexDigits[v & 15];
        v >>= 4;
    } while (v);
    // 32 units cap the padding. A negative value always shows its full 16 hex digits of two's
    // complement.
    if (digits > 32)
        digits = 32;
    while (int(r.size()) < digits)
        r += u'0';
    std::reverse(r.begin(), r.end());
    return r;
}

TStr IntToHex(int32_t value, int digits) {
    // Going through uint32 keeps -1 to "FFFFFFFF" rather than sixteen F's.
    return IntToHex64(int64_t(uint32_t(value)), digits);
}

bool TryStrToInt(TStrView s, int32_t& value) {
    int64_t v;
    if (!ParseInteger(s, 32, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
        return false;
    // ParseInteger has bounded decimal input and wrapped hex input to 32 bits, so v fits without
    // loss.
    value = int32_t(v);
    return true;
}

bool TryStrToInt64(TStrView s, int64_t& value) {
    return ParseInteger(s, 64, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                        value);
}

TStr InvalidIntegerText(TStrView s) {
    static constexpr std::u16string_view tail = u"' is not a valid integer value";
    TStr r;
    r.reserve(s.size() + 1 + tail.size());
    r += u'\'';
    r += s;
    r += tail;
    return r;
}

int32_t StrToInt(TStrView s) {
    int32_t v;
    if (!TryStrToInt(s, v))
        InvalidInteger(s);
    return v;
}

int32_t StrToIntDef(TStrView s, int32_t def) {
    int32_t v;
    // Any failure, whether bad text or overflow, gives def.
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64(TStrView s) {
    int64_t v;
    if (!TryStrToInt64(s, v))
        InvalidInteger(s);
    return v;
}

int64_t StrToInt64Def(TStrView s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

} // namespace hv::rtl
