#pragma once
// The platform's Currency: a 64-bit integer of ten-thousandths, so that amounts are exact
// (0.29 x 100 is 29, never 28.999...). Texts use '.' as the decimal separator whatever the
// locale, so that a record reads the same on every machine.
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::records {

struct Currency {
    static constexpr int64_t Scale = 10000;
    int64_t Value = 0; // ten-thousandths

    static constexpr Currency FromUnits(int64_t units) { return Currency{units * Scale}; }
    // Rounded half away from zero to four decimals.
    static Currency FromDouble(double value);
    double ToDouble() const { return static_cast<double>(Value) / Scale; }

    friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};

// "[-+]digits[.digits]" with optional surrounding blanks; more than four decimals round half away
// from zero. False for any other text, the empty one included, and for amounts out of range.
bool TryStrToCurr(std::string_view text, Currency& value);

// FormatFloat's picture rules for the common pictures: '0' a required digit, '#' an optional one,
// '.' the decimal point, ',' anywhere before it asks for thousands separators; text before the first
// and after the last placeholder is copied. Rounds half away from zero. "0.00" gives "12.50".
std::string FormatCurr(std::string_view format, Currency value);

} // namespace hv::records
