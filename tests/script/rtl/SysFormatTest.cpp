// Format against the values Free Pascal (Delphi mode) gives; where Free Pascal departs from the
// original platform (default precision of %e and %g, unknown types) the platform's rule is used.
#include "script/rtl/SysFormat.h"

#include <gtest/gtest.h>

using namespace hv::rtl;

namespace {

using A = TFormatArg;

// Runs Format on the converted string and returns UTF-8, so each expectation can be a plain narrow
// literal.
std::string F(const char* format, std::vector<TFormatArg> args) {
    return Utf8(Format(Str(format), args));
}

TEST(SysFormat, TypesWidthsAndPrecisions) {
    EXPECT_EQ(F("%s|%5s|%-5s|%.2s|%5.1s", {A::String(u"abc"), A::String(u"abc"), A::String(u"abc"),
                                           A::String(u"abc"), A::String(u"abc")}),
              "abc|  abc|abc  |ab|    a");
    // Precision pads only the digits with zeros and the sign stands outside them, so -42 at %5.3d
    // is "-042" padded to five.
    EXPECT_EQ(F("%d|%5d|%-5d|%.5d|%5.3d|%d", {A::Integer(42), A::Integer(42), A::Integer(42), A::Integer(42),
                                              A::Integer(-42), A::Int64(-9223372036854775807LL)}),
              "42|   42|42   |00042| -042|-9223372036854775807");
    // Hex digits come out in upper case for %x and %X alike.
    EXPECT_EQ(F("%u|%x|%X|%8x|%.8x|%-8x|", {A::Integer(42), A::Integer(255), A::Integer(255), A::Integer(255),
                                            A::Integer(255), A::Integer(255)}),
              "42|FF|FF|      FF|000000FF|FF      |");
    // a width of nine digits and more (leading zeros) is read whole
    EXPECT_EQ(
        F("%000000005d|%0000000000005d|%.0000000000003d", {A::Integer(7), A::Integer(7), A::Integer(7)}),
        "    7|    7|007");
    EXPECT_EQ(F("%s|%3s|%-3s|", {A::Char(u'z'), A::Char(u'z'), A::Char(u'z')}), "z|  z|z  |");
    // A negative Integer is read as 32 unsigned bits and an Int64 as 64, so -1 gives 8 or 16 F's
    // and %u gives 4294967295.
    EXPECT_EQ(F("%x", {A::Integer(-1)}), "FFFFFFFF");
    EXPECT_EQ(F("%x", {A::Int64(-1)}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(F("%u", {A::Integer(-1)}), "4294967295");
    EXPECT_EQ(F("%d", {A::Int64(int64_t(1) << 40)}), "1099511627776");
    // A leading 0 is no zero-pad flag but part of the width digits, so %03d is width 3 with
    // blanks.
    EXPECT_EQ(F("%.3d|%03d", {A::Integer(-5), A::Integer(5)}), "-005|  5");
    EXPECT_EQ(F("%s", {A::Char(u'z')}), "z");
}

TEST(SysFormat, Reals) {
    // With no precision %e shows 15 significant digits; the precision counts significant digits,
    // not decimals, and the exponent always has a sign and at least three digits.
    EXPECT_EQ(F("%e|%.3e|%10.2e|%e", {A::Real(1.5), A::Real(1234.5), A::Real(-0.00123), A::Real(0)}),
              "1.50000000000000E+000|1.23E+003| -1.2E-003|0.00000000000000E+000");
    // %f defaults to two decimals, and 2.5 at %.0f gives 3, so a half rounds up rather than to
    // even.
    EXPECT_EQ(F("%f|%.0f|%8.2f|%-8.2f|", {A::Real(1.5), A::Real(2.5), A::Real(3.14159), A::Real(3.14159)}),
              "1.50|3|    3.14|3.14    |");
    // %g drops trailing zeros and writes the exponent bare; 0.0001 stays plain while 0.00001
    // becomes 1E-5, and 1234.5 at precision 3 needs an exponent (1.23E3).
    EXPECT_EQ(F("%g|%.3g|%g|%g|%g|%g|%.2g", {A::Real(1.5), A::Real(1234.5), A::Real(1e20), A::Real(0.0001),
                                             A::Real(0.00001), A::Real(0.000001), A::Real(0.000012345)}),
              "1.5|1.23E3|1E20|0.0001|1E-5|1E-6|1.2E-5");
    EXPECT_EQ(F("%g", {A::Real(123456789012345678.0)}), "1.23456789012346E17");
    // %n is %f with "," between each three integer digits; the minus stays in front.
    EXPECT_EQ(
        F("%n|%.0n|%.3n|%n", {A::Real(1234567.891), A::Real(1234567.5), A::Real(-1234.5), A::Real(0.5)}),
        "1,234,567.89|1,234,568|-1,234.500|0.50");
    // %m puts "$" before the digits and the minus before the "$", with two decimals unless a
    // precision is given.
    EXPECT_EQ(F("%m|%.0m|%m", {A::Real(1234.5), A::Real(1234.5), A::Real(-1234.5)}),
              "$1,234.50|$1,235|-$1,234.50");
    // The written decimal is rounded half up even where its nearest double lies just below it, as
    // 1.005 does, giving 1.01.
    EXPECT_EQ(F("%.1f|%.2f|%.2f|%.2e", {A::Real(0.05), A::Real(1.005), A::Real(0.125), A::Real(0.125)}),
              "0.1|1.01|0.13|1.3E-001");
    EXPECT_EQ(F("%e|%e", {A::Real(1e100), A::Real(-1e-100)}), "1.00000000000000E+100|-1.00000000000000E-100");
    // A value as large as 1e16 still prints in full at %f, with no exponent.
    EXPECT_EQ(F("%.2f", {A::Real(1e16)}), "10000000000000000.00");
}

TEST(SysFormat, IndexesStarsAndPercent) {
    // After an explicit index, a plain %s takes the next argument after it: %0:s is followed by
    // index 1, "b".
    EXPECT_EQ(F("%%|%1:s %0:s|%s", {A::String(u"a"), A::String(u"b"), A::String(u"c")}), "%|b a|b");
    // Each * takes its number from the next argument before the value is read: 5 then 42, and 2
    // then 3.14159.
    EXPECT_EQ(F("%*d|%-*d|%.*f", {A::Integer(5), A::Integer(42), A::Integer(5), A::Integer(42), A::Integer(2),
                                  A::Real(3.14159)}),
              "   42|42   |3.14");
    EXPECT_EQ(F("%2:s %s", {A::String(u"a"), A::String(u"b"), A::String(u"c"), A::String(u"d")}), "c d");
    // %5% pads the percent sign to width 5 and takes no argument.
    EXPECT_EQ(F("%5%", {}), "    %");
    // widths are honoured in full, however large (outside a run nothing bounds them)
    EXPECT_EQ(F("%250000d", {A::Integer(7)}), std::string(249999, ' ') + "7");
    EXPECT_EQ(F("%.150000d", {A::Integer(-7)}), "-" + std::string(149999, '0') + "7");
    EXPECT_EQ(F("no args", {}), "no args");
}

// Every error raises EConvertError quoting the whole format string; a type mismatch is never
// converted, so an Integer for %f or a Boolean for %d is refused, and "+" is no flag.
TEST(SysFormat, MismatchesRaise) {
    struct TCase {
        const char* Format;
        std::vector<TFormatArg> Args;
        const char* Message;
    } cases[] = {
        {"%d", {A::String(u"x")}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {}, "No argument for format '%d'"},
        {"%s", {A::Integer(1)}, "Format '%s' invalid or incompatible with argument"},
        {"%f", {A::Integer(5)}, "Format '%f' invalid or incompatible with argument"},
        {"%y", {A::Integer(1)}, "Format '%y' invalid or incompatible with argument"},
        {"%", {A::Integer(1)}, "Format '%' invalid or incompatible with argument"},
        {"%-+5d", {A::Integer(5)}, "Format '%-+5d' invalid or incompatible with argument"},
        {"%d %d", {A::Integer(5)}, "No argument for format '%d %d'"},
        {"%d", {A::Boolean(true)}, "Format '%d' invalid or incompatible with argument"},
        // a width or precision past the Integer range is refused, never read as a smaller one
        {"%2147483648d",
         {A::Integer(1)},
         "Format '%2147483648d' has a width or precision out of range (2147483648)"},
        {"%.99999999999s",
         {A::String(u"x")},
         "Format '%.99999999999s' has a width or precision out of range (99999999999)"},
        {"%*d",
         {A::Int64(int64_t(1) << 32), A::Integer(1)},
         "Format '%*d' has a width or precision out of range (4294967296)"},
    };
    for (const auto& c : cases) {
        try {
            Format(Str(c.Format), c.Args);
            // ADD_FAILURE marks the format that did not raise and lets the loop go on to the
            // remaining cases.
            ADD_FAILURE() << c.Format;
        } catch (const hv::EConvertError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

} // namespace
