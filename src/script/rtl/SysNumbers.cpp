/*
 * Converts doubles to and from text, rounds them, wraps a few math calls and runs a pseudo-random
 * generator for the script run-time. FloatToDecimal turns a double into a TFloatRec of significant
 * digits and a decimal exponent, rounded to a digit count and to a number of decimals. The
 * general, exponent and fixed forms and FormatFloat's sections each lay out those digits.
 * FormatFloat splits its format into up to three sections, scans each into placeholder counts,
 * picks one by the sign and rounded value, and writes it character by character. TryStrToFloat
 * tries an exact fast path before a checked from_chars. Round, Trunc, Sqrt and Power raise
 * EInvalidOp where their Try forms fail.
 */
#include "script/rtl/SysNumbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace hv::rtl {

namespace {

// The most significant digits any conversion here keeps from a double.
constexpr int MaxDoubleDigits = 15;
// Beyond this many integer digits the fixed forms switch to the general form.
constexpr int MaxFixedIntegerDigits = 18;

[[noreturn]] void InvalidOp() {
    throw EInvalidOp(Utf8(InvalidOpText));
}

std::string SpecialText(const TFloatRec& rec) {
    // Special recs hold "NAN" or "INF" in Digits. Only the infinity case sets Negative, so
    // negative infinity prints "-INF".
    return rec.Negative ? "-" + rec.Digits : rec.Digits;
}

void StripTrailingZeros(std::string& digits) {
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
    // Example: (-5, 3, true) gives "-005", and (12, 0, false) gives "12".
    std::string n = std::to_string(exponent < 0 ? -exponent : exponent);
    if (int(n.size()) < minDigits)
        n.insert(0, size_t(minDigits) - n.size(), '0');
    if (exponent < 0)
        return "-" + n;
    return plusSign ? "+" + n : n;
}

// Digit i of the rec (0 beyond the digits kept).
char DigitAt(const TFloatRec& rec, int i) {
    // Positions past the kept digits read as '0', because trailing zeros were stripped. Negative
    // positions also read as '0', which gives the leading zeros of fractions.
    return i >= 0 && i < int(rec.Digits.size()) ? rec.Digits[size_t(i)] : '0';
}

std::string GeneralText(double value, int precision, int expDigits) {
    precision = std::clamp(precision, 1, MaxDoubleDigits);
    // Decimals of 9999 leave only the precision to limit the digits.
    TFloatRec rec = FloatToDecimal(value, precision, 9999);
    if (rec.Special)
        return SpecialText(rec);
    // No digits means the value is zero or rounded away.
    if (rec.Digits.empty())
        return "0";
    std::string out = rec.Negative ? "-" : "";
    // fixed from 1E-4 up (Delphi's behaviour; its help text, and Free Pascal, say from 1E-5)
    if (rec.Exponent <= precision && rec.Exponent >= -3) {
        if (rec.Exponent <= 0) {
            out += "0.";
            out.append(size_t(-rec.Exponent), '0');
            out += rec.Digits;
        } else {
            // Example: 123.45 has digits "12345" and Exponent 3, so "123" is written, then ".45".
            for (int i = 0; i < rec.Exponent; ++i)
                out += DigitAt(rec, i);
            if (int(rec.Digits.size()) > rec.Exponent) {
                out += '.';
                out.append(rec.Digits, size_t(rec.Exponent));
            }
        }
        return out;
    }
    out += rec.Digits[0];
    if (rec.Digits.size() > 1) {
        out += '.';
        out.append(rec.Digits, 1);
    }
    return out + "E" + ExponentText(rec.Exponent - 1, expDigits, false);
}

std::string ExponentFormText(double value, int precision, int expDigits) {
    // Up to 18 digits may be shown but only 15 come from the value; DigitAt pads the rest with
    // '0'. 1.5 at precision 4 with 3 exponent digits gives "1.500E+000".
    precision = std::clamp(precision, 1, 18);
    TFloatRec rec = FloatToDecimal(value, std::min(precision, MaxDoubleDigits), 9999);
    if (rec.Special)
        return SpecialText(rec);
    std::string out = rec.Negative ? "-" : "";
    out += rec.Digits.empty() ? '0' : rec.Digits[0];
    if (precision > 1) {
        out += '.';
        for (int i = 1; i < precision; ++i)
            out += DigitAt(rec, i);
    }
    // Zero has no digits and is written with exponent 0, e.g. "0.000E+000".
    int exponent = rec.Digits.empty() ? 0 : rec.Exponent - 1;
    return out + "E" + ExponentText(exponent, expDigits, true);
}

// Integer and fraction digits of a fixed form; thousands groups when asked.
std::string FixedDigits(const TFloatRec& rec, int decimals, bool thousands) {
    std::string intPart;
    // An Exponent of zero or less means no integer digits, so the integer part is "0".
    if (rec.Exponent > 0)
        for (int i = 0; i < rec.Exponent; ++i)
            intPart += DigitAt(rec, i);
    else
        intPart = "0";
    if (thousands)
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(size_t(i), 1, ',');
    if (decimals > 0) {
        intPart += '.';
        for (int i = 0; i < decimals; ++i)
            intPart += DigitAt(rec, rec.Exponent + i);
    }
    return intPart;
}

std::string FixedText(double value, TFloatFormat format, int precision, int decimals) {
    decimals = std::clamp(decimals, 0, 18);
    precision = std::clamp(precision, 1, MaxFixedIntegerDigits);
    // Rounds to the asked decimals, within 15 significant digits.
    TFloatRec rec = FloatToDecimal(value, MaxDoubleDigits, decimals);
    if (rec.Special)
        return SpecialText(rec);
    // Here precision is the integer-digit limit. Beyond it the general form is used: 1E20 has
    // Exponent 21, which is over 18, so it gives "1E20".
    if (rec.Exponent > precision)
        return GeneralText(value, precision, 0);
    std::string digits = FixedDigits(rec, decimals, format != TFloatFormat::ffFixed);
    if (format == TFloatFormat::ffCurrency)
        return (rec.Negative ? "-$" : "$") + digits;
    return (rec.Negative ? "-" : "") + digits;
}

// One section of a FormatFloat format, scanned.
struct TSection {
    TStrView Text;
    int IntPlaceholders = 0; // '0' and '#' before the decimal point
    int FracZeros = 0;       // '0' after the point
    int FracPlaceholders = 0;
    bool HasPoint = false;
    bool Thousands = false;
    bool Scientific = false;
    bool Empty() const { return Text.empty(); }
};

// Always returns one to three views. Semicolons inside single or double quotes do not split. After
// two splits the loop stops, and the third section runs to the next unquoted ';' or to the end.
// Example: "0.00;(0.00);'zero'" gives three sections.
std::vector<TStrView> SplitSections(TStrView format) {
    std::vector<TStrView> sections;
    size_t start = 0;
    char16_t quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
            if (sections.size() == 2)
                break;
        }
    }
    if (sections.size() < 3) {
        TStrView rest = format.substr(std::min(start, format.size()));
        size_t stop = rest.size();
        char16_t q = 0;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (q) {
                if (rest[i] == q)
                    q = 0;
            } else if (rest[i] == u'\'' || rest[i] == u'"') {
                q = rest[i];
            } else if (rest[i] == u';') {
                stop = i;
                break;
            }
        }
        sections.push_back(rest.substr(0, stop));
    }
    return sections;
}

bool IsExponentAt(TStrView t, size_t i) {
    // An 'E' or 'e' counts as an exponent only when a sign follows; otherwise it is literal text.
    return (t[i] == u'E' || t[i] == u'e') && i + 1 < t.size() && (t[i + 1] == u'+' || t[i + 1] == u'-');
}

TSection ScanSection(TStrView text) {
    TSection s;
    s.Text = text;
    char16_t quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (s.HasPoint) {
                ++s.FracPlaceholders;
                // FracZeros ends as the position of the last '0' among the fraction placeholders,
                // the fewest fraction digits written. ".0#0#" gives FracPlaceholders 4 and
                // FracZeros 3.
                if (c == u'0')
                    s.FracZeros = s.FracPlaceholders;
            } else {
                ++s.IntPlaceholders;
            }
        } else if (c == u'.') {
            s.HasPoint = true;
        } else if (c == u',') {
            // A ',' after the point sets nothing.
            if (!s.HasPoint)
                s.Thousands = true;
        } else if (IsExponentAt(text, i)) {
            s.Scientific = true;
            break; // the placeholders after E give the exponent's width
        }
    }
    return s;
}

std::string ApplySection(const TSection& s, double value, bool withMinus) {
    TFloatRec rec;
    int exponentValue = 0;
    if (s.Scientific) {
        // A scientific section takes all placeholders as significant digits and sets the exponent
        // so that IntPlaceholders digits stand before the point. "0.00E+00" on 1234.5 rounds to
        // "123" with Exponent 4. That gives exponentValue 3 and "1.23E+03".
        int digits = std::max(1, s.IntPlaceholders + s.FracPlaceholders);
        rec = FloatToDecimal(value, std::min(digits, MaxDoubleDigits), 9999);
        if (!rec.Digits.empty()) {
            exponentValue = rec.Exponent - s.IntPlaceholders;
            rec.Exponent = s.IntPlaceholders;
        }
        // The sign is supplied by withMinus or by the chosen section, never by the rec.
        rec.Negative = false;
    } else {
        // A fixed section rounds the magnitude to as many decimals as it has fraction
        // placeholders.
        rec = FloatToDecimal(std::fabs(value), MaxDoubleDigits, s.FracPlaceholders);
    }
    // Integer digits of the value, and where each placeholder takes its digit from.
    std::string intDigits;
    for (int i = 0; i < rec.Exponent; ++i)
        intDigits += DigitAt(rec, i);
    const int intLen = int(intDigits.size());
    std::string fracDigits;
    for (int i = 0; i < s.FracPlaceholders; ++i)
        fracDigits += DigitAt(rec, rec.Exponent + i);
    int fracSignificant = int(fracDigits.size());
    // Trailing fraction zeros are dropped down to FracZeros: "0.0#" on 1.5 gives fracDigits "50"
    // but writes "1.5".
    while (fracSignificant > s.FracZeros && fracDigits[size_t(fracSignificant) - 1] == '0')
        --fracSignificant;

    std::string out = withMinus ? "-" : "";
    TStrView t = s.Text;
    int intPlace = 0;  // integer placeholders seen
    int fracPlace = 0; // fraction placeholders seen
    int emittedInt = 0;
    // Total integer digits that will be written (value digits or '0' placeholders beyond them).
    int zerosBeyond = 0;
    {
        int placeholderIndex = 0;
        for (size_t i = 0; i < t.size() && placeholderIndex < s.IntPlaceholders; ++i) {
            if (t[i] == u'0' || t[i] == u'#') {
                // Placeholders line up with the value's digits from the right. Four placeholders
                // on a 2-digit value give the first two a negative index.
                int digitIndex = placeholderIndex - (s.IntPlaceholders - intLen);
                if (digitIndex < 0 && t[i] == u'0')
                    ++zerosBeyond;
                ++placeholderIndex;
            } else if (t[i] == u'\'' || t[i] == u'"') {
                char16_t q = t[i];
                while (++i < t.size() && t[i] != q) {
                }
            } else if (t[i] == u'.' || IsExponentAt(t, i)) {
                break;
            }
        }
    }
    // A '#' before a '0' placeholder still writes a zero when the '0' forces leading zeros.
    const int totalInt = std::max(intLen, 0) + zerosBeyond;
    bool pointDone = false;
    auto emitIntDigit = [&](char d) {
        out += d;
        ++emittedInt;
        int remaining = totalInt - emittedInt;
        // A comma follows whenever the digits still to come are a positive multiple of 3. For 7
        // digits this gives "1,234,567".
        if (s.Thousands && remaining > 0 && remaining % 3 == 0)
            out += ',';
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c == u'\'' || c == u'"') {
            size_t j = i + 1;
            while (j < t.size() && t[j] != c)
                out += Utf8(t.substr(j++, 1));
            i = j;
            continue;
        }
        if (IsExponentAt(t, i)) {
            // Mantissa done; the exponent: sign and as many digits as the '0's that follow.
            int width = 0;
            size_t j = i + 2;
            while (j < t.size() && t[j] == u'0') {
                ++width;
                ++j;
            }
            out += char(t[i]);
            if (exponentValue < 0)
                out += '-';
            else if (t[i + 1] == u'+')
                out += '+';
            std::string n = std::to_string(std::abs(exponentValue));
            if (int(n.size()) < width)
                n.insert(0, size_t(width) - n.size(), '0');
            out += n;
            i = j - 1;
            continue;
        }
        if ((c == u'0' || c == u'#') && !pointDone) {
            int digitIndex = intPlace - (s.IntPlaceholders - intLen);
            // When the value has more integer digits than placeholders, the first placeholder
            // writes the extra ones. "#" on 1234 gives digitIndex 3 and writes "1234".
            if (intPlace == 0 && digitIndex > 0) {
                for (int k = 0; k <= digitIndex; ++k)
                    emitIntDigit(intDigits[size_t(k)]);
            } else if (digitIndex >= 0) {
                emitIntDigit(intDigits[size_t(digitIndex)]);
            } else if (c == u'0') {
                emitIntDigit('0');
            }
            ++intPlace;
            // A scientific mantissa with no integer digit written gets a '0'.
            if (intPlace == s.IntPlaceholders && s.Scientific && emittedInt == 0)
                emitIntDigit('0');
            continue;
        }
        if ((c == u'0' || c == u'#') && pointDone) {
            if (fracPlace < fracSignificant) {
                // The point is written only before a fraction digit, so "0.##" on 3 prints "3".
                if (fracPlace == 0)
                    out += '.';
                out += fracDigits[size_t(fracPlace)];
            }
            ++fracPlace;
            continue;
        }
        if (c == u'.') {
            // With no integer placeholders, the value's integer digits are written at the point:
            // ".00" on 12.5 gives "12.50".
            if (!pointDone && s.IntPlaceholders == 0 && intLen > 0)
                for (char d : intDigits)
                    emitIntDigit(d);
            pointDone = true;
            continue;
        }
        // Commas only set Thousands; emitIntDigit places the separators.
        if (c == u',')
            continue;
        // Any other character is copied as literal text.
        out += Utf8(t.substr(i, 1));
    }
    return out;
}

} // namespace

TFloatRec FloatToDecimal(double value, int precision, int decimals) {
    TFloatRec rec;
    if (std::isnan(value)) {
        rec.Special = true;
        rec.Digits = "NAN";
        return rec;
    }
    if (std::isinf(value)) {
        rec.Special = true;
        rec.Negative = value < 0;
        rec.Digits = "INF";
        return rec;
    }
    // Zero returns the rec as constructed, with no digits, which every caller reads as zero.
    if (value == 0)
        return rec;
    precision = std::clamp(precision, 1, MaxDoubleDigits);
    // the correctly rounded digits, as printf's %.14e gives them, without printf's big-number
    // arithmetic
    char buf[64];
    // Scientific notation with 14 fraction digits gives 15 significant digits. 1234.5 becomes
    // "1.23450000000000e+03", and the loop below keeps only the digits.
    char* end = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific,
                              MaxDoubleDigits - 1)
                    .ptr;
    *end = '\0';
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    // Adding 1 turns d.ddd×10^e into 0.ddd×10^(e+1), so "e+03" gives Exponent 4.
    int exponent = *p == 'e' ? std::atoi(p + 1) + 1 : 1;
    StripTrailingZeros(digits);
    // keep is the smaller of precision and the digits reaching `decimals` places after the point.
    // 0.004 with 2 decimals has Exponent -2 and keep 0; its dropped '4' rounds it to zero. 0.006
    // rounds up to "1" with Exponent -1, which is 0.01.
    long keep = std::min<long>(precision, long(exponent) + decimals);
    // A negative keep means the first digit lies more than one place past the last decimal, so the
    // value rounds to zero.
    if (keep < 0) {
        return rec;
    }
    if (keep < long(digits.size())) {
        // Rounds half up on the first dropped digit of the 15-digit string.
        bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            int i = int(digits.size()) - 1;
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                // A carry through all nines grows the number by one digit: 9.996 to 3 digits gives
                // "1" with Exponent 2, which is 10.
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    StripTrailingZeros(digits);
    if (digits.empty())
        return rec;
    // Only non-zero results carry a sign, so a value rounded to zero is never negative.
    rec.Negative = value < 0;
    rec.Exponent = exponent;
    rec.Digits = digits;
    return rec;
}

TStr FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    switch (format) {
    case TFloatFormat::ffGeneral:
        // The exponent's minimum digit count is clamped to 0..4.
        return Ascii(GeneralText(value, precision, std::clamp(digits, 0, 4)));
    case TFloatFormat::ffExponent:
        return Ascii(ExponentFormText(value, precision, std::clamp(digits, 0, 4)));
    default:
        return Ascii(FixedText(value, format, precision, digits));
    }
}

TStr FloatToStr(double value) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, MaxDoubleDigits, 0);
}

TStr FormatFloat(TStrView format, double value) {
    // NaN, infinities and an empty format take the general form.
    if (std::isnan(value) || std::isinf(value) || format.empty())
        return FloatToStr(value);
    std::vector<TStrView> parts = SplitSections(format);
    TSection sections[3];
    // Sections with no part keep empty Text, which the Empty() tests below rely on.
    for (size_t i = 0; i < parts.size() && i < 3; ++i)
        sections[i] = ScanSection(parts[i]);
    const TSection& first = sections[0];

    // Too large for a fixed form: the general form, as the platform does.
    if (!first.Scientific) {
        TFloatRec whole = FloatToDecimal(value, MaxDoubleDigits, first.FracPlaceholders);
        // The size test uses the first section's decimals; more than 18 integer digits falls back
        // to the general form.
        if (whole.Exponent > MaxFixedIntegerDigits)
            return FloatToStr(value);
    }
    // The section is chosen by the value as the first section rounds it; a value that rounds to
    // zero is zero (never "-0").
    int digitsOfFirst = first.Scientific ? std::max(1, first.IntPlaceholders + first.FracPlaceholders) : 0;
    TFloatRec rounded = first.Scientific
                            ? FloatToDecimal(value, std::min(digitsOfFirst, MaxDoubleDigits), 9999)
                            : FloatToDecimal(value, MaxDoubleDigits, first.FracPlaceholders);
    const bool isZero = rounded.Digits.empty();
    const bool negative = !isZero && value < 0;
    // The zero section is used only when a third section exists and is not empty; otherwise zero
    // goes to the first section.
    if (isZero && parts.size() >= 3 && !sections[2].Empty())
        return Str(ApplySection(sections[2], 0, false));
    if (negative && parts.size() >= 2 && !sections[1].Empty())
        return Str(ApplySection(sections[1], -value, false));
    // A value that the first section rounds to zero is passed as 0, so no "-0" is written.
    return Str(ApplySection(first, negative ? -value : (isZero ? 0 : value), negative));
}

bool TryStrToFloat(TStrView s, double& value) {
    size_t b = 0, e = s.size();
    // Characters up to and including space are trimmed from both ends.
    while (b < e && s[b] <= u' ')
        ++b;
    while (e > b && s[e - 1] <= u' ')
        --e;
    {
        // [sign] digits [. digits] of at most 15 digits in all, the common case: the digits as a
        // whole number and a power of ten are held exactly, so one division rounds as the full
        // conversion below does
        static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // Up to 15 digits fit exactly in the mantissa and in a double, and 10^fraction is exact.
        // So one IEEE division gives the correctly rounded result: "12.5" is 125 / 10.
        size_t i = b;
        const bool negative = i < e && s[i] == u'-';
        if (i < e && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        uint64_t mantissa = 0;
        size_t digits = 0, fraction = 0;
        bool dot = false;
        for (; i < e; ++i) {
            const char16_t c = s[i];
            if (c >= u'0' && c <= u'9') {
                mantissa = mantissa * 10 + unsigned(c - u'0');
                ++digits;
                fraction += dot;
            } else if (c == u'.' && !dot) {
                dot = true;
            } else {
                break;
            }
            // A sixteenth digit leaves the fast path for the full conversion.
            if (digits > 15)
                break;
        }
        // The fast path answers only when it consumed every character. Input such as "1e3" falls
        // through, and so does a lone "." with no digits.
        if (i == e && digits > 0 && digits <= 15) {
            const double v = double(mantissa) / powers[fraction];
            value = negative ? -v : v;
            return true;
        }
    }
    std::string a;
    for (size_t i = b; i < e; ++i) {
        // Any non-ASCII character fails at once.
        if (s[i] > 0x7F)
            return false;
        a += char(s[i]);
    }
    // Shape: [sign] digits [. digits] [(E|e) [sign] digits], at least one mantissa digit.
    size_t i = 0;
    if (i < a.size() && (a[i] == '+' || a[i] == '-'))
        ++i;
    size_t mantissaDigits = 0;
    while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) {
        ++i;
        ++mantissaDigits;
    }
    if (i < a.size() && a[i] == '.') {
        ++i;
        while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    bool negativeExponent = false;
    if (i < a.size() && (a[i] == 'e' || a[i] == 'E')) {
        ++i;
        if (i < a.size() && (a[i] == '+' || a[i] == '-'))
            negativeExponent = a[i++] == '-';
        size_t expDigits = 0;
        while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != a.size())
        return false;
    const char* first = a.data();
    // from_chars rejects a leading '+', so it is skipped.
    if (*first == '+')
        ++first;
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, a.data() + a.size(), v);
    // Out of range means overflow unless the exponent is negative. "1e400" fails, and "1e-400"
    // reads as 0.
    if (ec == std::errc::result_out_of_range) {
        if (!negativeExponent)
            return false; // overflow
        v = 0;            // underflow reads as zero
    } else if (ec != std::errc() || ptr != a.data() + a.size()) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(TStrView s) {
    double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError("'" + Utf8(s) + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(TStrView s, double def) {
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

namespace {

// The whole numbers that an Int64 holds: -2^63 <= r < 2^63 (NaN fails both tests).
bool ToInt64(double r, int64_t& result) {
    // Both bounds are exact doubles (2^63), and the half-open range is exactly what an int64_t
    // cast can hold.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return false;
    result = static_cast<int64_t>(r);
    return true;
}

} // namespace

bool TryRound(double value, int64_t& result) {
    double f = std::floor(value);
    double diff = value - f;
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 (floor -3 is
    // odd).
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0))
        f += 1;
    // NaN, infinities and values of 2^63 or more fail here.
    return ToInt64(f, result);
}

bool TryTrunc(double value, int64_t& result) {
    return ToInt64(std::trunc(value), result);
}

int64_t Round(double value) {
    int64_t r;
    if (!TryRound(value, r))
        InvalidOp();
    return r;
}

int64_t Trunc(double value) {
    int64_t r;
    if (!TryTrunc(value, r))
        InvalidOp();
    return r;
}

double Int(double value) {
    return std::trunc(value);
}

double Frac(double value) {
    // The sign is kept: -1.25 gives -0.25.
    return value - std::trunc(value);
}

bool TrySqrt(double value, double& result) {
    // Only values below zero fail; a NaN passes through as NaN.
    if (value < 0)
        return false;
    result = std::sqrt(value);
    return true;
}

double Sqrt(double value) {
    double r;
    if (!TrySqrt(value, r))
        InvalidOp();
    return r;
}

double Power(double base, double exponent) {
    double r = std::pow(base, exponent);
    // Raises only when NaN comes from non-NaN inputs, as with Power(-8, 1/3); a NaN input just
    // propagates.
    if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent))
        InvalidOp();
    return r;
}

void TRandom::Randomize() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // The seed is the milliseconds since the epoch, cut to 32 bits.
    FSeed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

double TRandom::Next() {
    // A linear congruential step modulo 2^32 through unsigned wraparound; dividing by 2^32 gives a
    // value in [0, 1).
    FSeed = FSeed * 0x08088405u + 1;
    return static_cast<double>(FSeed) * (1.0 / 4294967296.0);
}

int32_t TRandom::Next(int32_t range) {
    FSeed = FSeed * 0x08088405u + 1;
    // The seed advances even when the range is zero or negative, which answers 0.
    if (range <= 0)
        return 0;
    // Multiplying the 32-bit seed by range and keeping the high 32 bits maps it into [0, range).
    return static_cast<int32_t>((static_cast<uint64_t>(FSeed) * static_cast<uint64_t>(range)) >> 32);
}

} // namespace hv::rtl
