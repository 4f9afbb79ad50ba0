/*
 * Text helpers for record fields: byte-level blank tests and trimming, ASCII and code page 1252
 * upper-casing, a strict decimal integer parser, byte-order-mark decoding into code page 1252, and
 * a matching pair of date-time routines. The formatter and the parser walk one pattern with Run,
 * which groups a repeated letter into one field. Both read an 'm' run as minutes when it follows
 * an 'h' run and as month otherwise. No state is shared; each function works only on its
 * arguments.
 */
#include "records/RecordText.h"

#include "foundation/text/Codec.h"

#include <cctype>
#include <cstdio>

namespace hv::records {

namespace {

// Only 'a' to 'z' are shifted; bytes above 127 pass through unchanged.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

} // namespace

// Different lengths never match, even when one is a prefix of the other.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

// Any byte at or below the space code, control characters included, counts as blank; an empty view
// is blank.
bool IsBlankBytes(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// An all-blank input yields an empty string, because the second loop stops at b.
std::string TrimBytes(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCaseCp1252(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            c -= 32;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) // s, oe, z with caron / ligature
            c -= 0x10;
        else if (c == 0xFF) // y with diaeresis
            c = 0x9F;
        else if (c >= 0xE0 && c != 0xF7) // Latin-1 small letters, not the division sign
            c -= 0x20;
        ch = static_cast<char>(c);
    }
    return out;
}

// Accepts one optional sign and then one or more digits: no spaces, no empty string, no bare sign.
// value is written only on success.
bool TryStrToIntStrict(std::string_view s, int& value) {
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size())
        return false;
    int64_t acc = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        acc = acc * 10 + (s[i] - '0');
        // The cap is one above the int maximum so that "-2147483648" survives the loop; it also
        // bounds acc on long digit runs.
        if (acc > 2147483648ll)
            return false;
    }
    if (negative)
        acc = -acc;
    // Example: "2147483648" passes the loop at the cap but fails here, while "-2147483648" is
    // accepted.
    if (acc > 2147483647ll || acc < -2147483648ll)
        return false;
    value = static_cast<int>(acc);
    return true;
}

// Input without a recognised mark is returned byte for byte.
std::string DecodeWithByteOrderMark(std::string_view bytes) {
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    if (starts("\xEF\xBB\xBF"))
        return Utf8ToCp1252(bytes.substr(3));
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool little = bytes[0] == '\xFF';
        std::u16string text;
        text.reserve((bytes.size() - 2) / 2);
        // Units are read in pairs after the mark; an odd trailing byte is dropped. Little-endian
        // bytes 41 00 give unit 0x0041.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
            auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
            text.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        return Utf16ToCp1252(text);
    }
    return std::string(bytes);
}

namespace {

// Length of the run of one letter (case-insensitive) at i.
size_t Run(std::string_view f, size_t i) {
    // tolower folds case so "MM" and "mm" form one run; for non-letters it counts repeated
    // identical bytes.
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    size_t n = 0;
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
        ++n;
    return n;
}

// Zero-pads to at least width digits but never truncates.
void Num(std::string& out, int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

} // namespace

// Each run of a pattern letter becomes one numeric field and any other run is copied verbatim;
// month 3 prints "3" for "m" and "03" for "mm".
std::string FormatRecordDateTime(std::string_view format, TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        // A missing closing quote copies the rest of the pattern.
        if (format[i] == '"' || format[i] == '\'') {
            size_t close = format.find(format[i], i + 1);
            if (close == std::string_view::npos)
                close = format.size();
            out += format.substr(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        size_t n = Run(format, i);
        switch (c) {
        case 'y':
            // Year 2007 prints "2007" for "yyy" or longer and "07" for "yy".
            if (n >= 3)
                Num(out, y, 4);
            else
                Num(out, y % 100, 2);
            break;
        case 'm':
            // Only literal, 'n', 's' or 'z' runs may sit between the 'h' run and this one for it
            // to print minutes, so "hh:mm" shows hour and minute.
            Num(out, afterHour ? mi : mo, n >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case 'd':
            Num(out, d, n >= 2 ? 2 : 1);
            break;
        case 'h':
            Num(out, h, n >= 2 ? 2 : 1);
            afterHour = true;
            i += n;
            continue;
        case 'n':
            Num(out, mi, n >= 2 ? 2 : 1);
            break;
        case 's':
            Num(out, s, n >= 2 ? 2 : 1);
            break;
        case 'z':
            Num(out, ms, n >= 3 ? 3 : 1);
            break;
        default:
            out.append(format.substr(i, n));
            i += n;
            continue;
        }
        // A day or year run cancels the hour context; literal runs skip this through their
        // continue and keep it.
        if (c != 'm')
            afterHour = afterHour && (c != 'd' && c != 'y');
        i += n;
    }
    return out;
}

// value is written only when the whole text is consumed and the parts encode to a valid date and
// time.
bool TryParseRecordDateTime(std::string_view format, std::string_view text, TDateTime& value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    bool haveDate = false, afterHour = false;
    size_t t = 0;
    auto digits = [&](size_t width, int& out) {
        // a run of "m", "d", "h" ... of width 1 takes one or two digits
        size_t maxw = width == 1 ? 2 : width;
        // Wider runs demand exactly that many digits, e.g. "yyyy" four and "zzz" three.
        size_t n = 0;
        int v = 0;
        while (n < maxw && t + n < text.size() && text[t + n] >= '0' && text[t + n] <= '9')
            v = v * 10 + (text[t + n++] - '0');
        if (n == 0 || (width > 1 && n != width))
            return false;
        t += n;
        out = v;
        return true;
    };
    for (size_t i = 0; i < format.size();) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        size_t n = Run(format, i);
        bool ok = true;
        switch (c) {
        case 'y':
            ok = digits(n >= 3 ? 4 : 2, y);
            // Two-digit years land in 2000 to 2099, so "07" gives 2007.
            if (ok && n < 3)
                y += 2000;
            haveDate = true;
            break;
        case 'm':
            // Only this case clears the hour context; unlike the formatter, day and year runs
            // leave it set.
            ok = digits(n >= 2 ? 2 : 1, afterHour ? mi : mo);
            if (!afterHour)
                haveDate = true;
            afterHour = false;
            break;
        case 'd':
            ok = digits(n >= 2 ? 2 : 1, d);
            haveDate = true;
            break;
        case 'h':
            ok = digits(n >= 2 ? 2 : 1, h);
            afterHour = true;
            i += n;
            if (!ok)
                return false;
            continue;
        case 'n':
            ok = digits(n >= 2 ? 2 : 1, mi);
            break;
        case 's':
            ok = digits(n >= 2 ? 2 : 1, s);
            break;
        case 'z':
            ok = digits(n >= 3 ? 3 : 1, ms);
            break;
        default:
            // Literal runs, quote characters included, must match byte for byte.
            if (text.substr(t, n) != format.substr(i, n))
                return false;
            t += n;
            break;
        }
        if (!ok)
            return false;
        i += n;
    }
    if (t != text.size())
        return false;
    TDateTime date = 0, time = 0;
    // Without a y, m or d field the date part stays 0; the time is always validated, with absent
    // parts at 0.
    if (haveDate && !TryEncodeDate(y, mo, d, date))
        return false;
    if (!TryEncodeTime(h, mi, s, ms, time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

} // namespace hv::records
