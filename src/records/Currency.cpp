/*
 * Converts Currency's ten-thousandths to and from doubles and text. FromDouble scales and rounds
 * half away from zero. TryStrToCurr builds the integer digit by digit, without a double, so no
 * decimal text loses precision. FormatCurr reads a FormatFloat-like picture, cuts the value to the
 * picture's decimals with RoundDrop, then splits the digits into whole and fractional parts,
 * trims, pads and groups them.
 */
#include "records/Currency.h"

#include <cmath>
#include <limits>

namespace hv::records {

Currency Currency::FromDouble(double value) {
    double scaled = value * Scale;
    // Rounding goes away from zero on both signs, so 1.23456 gives 12346 and -1.23456 gives
    // -12346.
    scaled = scaled < 0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5);
    return Currency{static_cast<int64_t>(scaled)};
}

namespace {

bool IsBlankChar(char c) {
    // Every byte up to space, control characters included, is blank. Bytes above 127 are not,
    // since the cast makes them large rather than negative.
    return static_cast<unsigned char>(c) <= ' ';
}

// Divides by 10^drop, rounding half away from zero.
int64_t RoundDrop(int64_t v, int drop) {
    if (drop <= 0)
        return v;
    int64_t div = 1;
    for (int i = 0; i < drop; ++i)
        div *= 10;
    // C++ division truncates toward zero and r takes v's sign, so each sign has its own test. With
    // drop 2, 125 gives 1 (r 25), 150 gives 2 (r 50), and -150 gives -2 (r -50).
    int64_t q = v / div, r = v % div;
    if (r >= div / 2 + (div % 2))
        ++q;
    else if (-r >= div / 2 + (div % 2))
        --q;
    return q;
}

} // namespace

bool TryStrToCurr(std::string_view text, Currency& value) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlankChar(text[b]))
        ++b;
    while (e > b && IsBlankChar(text[e - 1]))
        --e;
    text = text.substr(b, e - b);
    // An all-blank text is refused, like the empty one.
    if (text.empty())
        return false;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // Accumulate as a negative number so that the most negative amount fits.
    constexpr int64_t minValue = std::numeric_limits<int64_t>::min();
    int64_t acc = 0;
    int digits = 0, decimals = 0;
    bool point = false, roundUp = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // Only the first '.' is a decimal point; a second one falls to the digit test and fails.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        // Dropped decimals count as digits too, so '.00001' is a valid text.
        ++digits;
        int d = c - '0';
        if (point && decimals >= 4) {
            // the fifth decimal rounds, later ones are dropped
            if (decimals == 4)
                roundUp = d >= 5;
            decimals = 5;
            continue;
        }
        // This is acc*10 - d >= min solved for acc. Division toward zero rounds this negative
        // bound up, which is exactly the least acc allowed.
        if (acc < (minValue + d) / 10)
            return false;
        acc = acc * 10 - d;
        if (point)
            ++decimals;
    }
    if (digits == 0)
        return false;
    // Pads the value to four decimals: '12.5' leaves acc -125 with one decimal, and three steps
    // give -125000, which is 12.5000.
    for (int k = std::min(decimals, 4); k < 4; ++k) {
        if (acc < minValue / 10)
            return false;
        acc *= 10;
    }
    // One step further from zero for either sign: '0.00005' ends as acc -1 and then 1.
    if (roundUp) {
        if (acc == minValue)
            return false;
        acc -= 1;
    }
    if (!negative) {
        // Only the positive side can overflow, since -min has no int64 value.
        // '-922337203685477.5808' is accepted; the same without '-' is refused.
        if (acc == minValue)
            return false;
        acc = -acc;
    }
    value.Value = acc;
    return true;
}

std::string FormatCurr(std::string_view format, Currency value) {
    size_t first = format.find_first_of("0#"), last = format.find_last_of("0#");
    if (first == std::string_view::npos)
        return std::string(format);
    std::string_view prefix = format.substr(0, first), suffix = format.substr(last + 1);
    std::string_view picture = format.substr(first, last - first + 1);
    size_t point = picture.find('.');
    std::string_view intPart = picture.substr(0, point);
    std::string_view fracPart =
        point == std::string_view::npos ? std::string_view() : picture.substr(point + 1);
    bool thousands = intPart.find(',') != std::string_view::npos;
    int minInt = 0, maxFrac = 0, minFrac = 0;
    for (char c : intPart)
        minInt += c == '0';
    // A '0' makes every decimal up to it required. '0.0#0' gives 3 and 3; '0.0##' gives 3 decimals
    // allowed and 1 required.
    for (char c : fracPart) {
        if (c == '0') {
            ++maxFrac;
            minFrac = maxFrac;
        } else if (c == '#')
            ++maxFrac;
    }
    // Currency holds only four decimals, so further places add nothing.
    if (maxFrac > 4) {
        minFrac = std::min(minFrac, 4);
        maxFrac = 4;
    }
    // Example: 12.345 is 123450. With '0.00', two digits go: 1234 remainder 50 rounds to 1235,
    // which prints '12.35'.
    int64_t scaled = RoundDrop(value.Value, 4 - maxFrac);
    bool negative = scaled < 0;
    // Computed unsigned, so the most negative amount has a magnitude too.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string digits = std::to_string(mag);
    // Pads to at least one whole digit: 5 with two decimals becomes '005', giving whole '0' and
    // fraction '05'.
    if (static_cast<int>(digits.size()) < maxFrac + 1)
        digits.insert(0, maxFrac + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - maxFrac);
    std::string frac = digits.substr(digits.size() - maxFrac);
    // Drops optional decimals that are zero, but never required ones.
    while (static_cast<int>(frac.size()) > minFrac && frac.back() == '0')
        frac.pop_back();
    // leading zeros of the whole part beyond the picture's minimum go away ("#.##" of 0.5 is ".5")
    size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
    if (static_cast<int>(whole.size()) < minInt)
        whole.insert(0, minInt - whole.size(), '0');
    // Example: '1234567' has lead 1, so commas go before indexes 1 and 4: '1,234,567'. With lead
    // 0, the k != 0 test keeps a comma off the front.
    if (thousands && whole.size() > 3) {
        std::string grouped;
        size_t lead = whole.size() % 3;
        for (size_t k = 0; k < whole.size(); ++k) {
            if (k != 0 && (k - lead) % 3 == 0 && k >= lead)
                grouped += ',';
            grouped += whole[k];
        }
        whole = grouped;
    }
    std::string out(prefix);
    // The sign comes after the prefix: '$0.00' with -5 gives '$-5.00'.
    if (negative && (whole.find_first_not_of("0,") != std::string::npos ||
                     frac.find_first_not_of('0') != std::string::npos))
        out += '-';
    out += whole;
    if (!frac.empty()) {
        out += '.';
        out += frac;
    }
    out += suffix;
    return out;
}

} // namespace hv::records
