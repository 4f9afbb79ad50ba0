// Number routines against the values Free Pascal (Delphi mode) gives; where Free Pascal departs
// from the original platform the platform's value is used and the case says so.
#include "script/rtl/SysNumbers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace hv::rtl;

namespace {

TEST(SysNumbers, FloatToStr) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"}, // below 1E-4 the exponent form, as Delphi (Free Pascal: "0.00001")
        {0.000099, "9.9E-5"},
        {-0.00005, "-5E-5"},
        {0.00009999999999999999, "0.0001"}, // rounds up to 1E-4 at 15 digits
        {0.000001, "1E-6"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {1e15, "1E15"},
        {1e16, "1E16"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e-10, "1E-10"},
        {123.456, "123.456"},
        {-0.000123, "-0.000123"},
        {1e100, "1E100"},
        {0.30000000000000004, "0.3"},
        {100, "100"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& [v, s] : cases)
        EXPECT_EQ(Utf8(FloatToStr(v)), s) << v;
}

// The fifteen significant digits every real text starts from: the correctly rounded digits of
// the value, as the C library's %.14e prints them, over random bit patterns, fractions and
// values that end in an exact half at the last digit.
TEST(SysNumbers, DecimalDigitsAreTheCorrectlyRoundedOnes) {
    auto check = [](double v) {
        if (!std::isfinite(v) || v == 0)
            return;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
        std::string digits;
        const char* p = buf;
        for (; *p != 'e'; ++p)
            if (*p != '.')
                digits += *p;
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        const TFloatRec rec = FloatToDecimal(v, 15, 9999);
        ASSERT_EQ(rec.Digits, digits) << buf;
        ASSERT_EQ(rec.Exponent, std::atoi(p + 1) + 1) << buf;
        ASSERT_EQ(rec.Negative, v < 0);
    };
    std::mt19937_64 rng(26);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        check(v);
        check(double(int64_t(rng() % 2000001) - 1000000) / 7);
        // an odd 53-bit mantissa over a power of two: fifteen-digit ties exist among these
        check(std::ldexp(double((rng() >> 11) | 1), -int(rng() % 60)));
    }
    for (double v : {0.5, 1.0, 1e15, 123456789012345.5, 0.1, 1e-300, 5e-324, 1.7976931348623157e308})
        check(v);
}

TEST(SysNumbers, StrToFloat) {
    const std::pair<const char*, double> good[] = {{" 1.5 ", 1.5}, {"1e3", 1000},   {"-.5", -0.5},
                                                   {"5.", 5},      {"+1E-2", 0.01}, {"1e-400", 0}};
    for (const auto& [s, v] : good)
        EXPECT_DOUBLE_EQ(StrToFloat(Str(s)), v) << s;
    for (const char* bad : {"1,5", "", "1e", "abc", ".", "1e400", "1.5x", "INF", "0x10", "1 5"})
        EXPECT_THROW(StrToFloat(Str(bad)), hv::EConvertError) << bad;
    try {
        StrToFloat(u"1,5");
    } catch (const hv::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
    }
    EXPECT_DOUBLE_EQ(StrToFloatDef(u"x", 2.5), 2.5);
}

// Plain decimals (the common shape in files) are read to the same double as the C library reads
// them: random digits of up to 17 in all, either side of the point, with a sign or none, and the
// ties and powers of ten where a conversion by steps would round twice.
TEST(SysNumbers, StrToFloatOfPlainDecimalsIsCorrectlyRounded) {
    auto check = [](const std::string& text) {
        const double expected = std::strtod(text.c_str(), nullptr);
        double v = -1;
        ASSERT_TRUE(TryStrToFloat(Str(text), v)) << text;
        ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << text << ": " << v << " against " << expected;
    };
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        const size_t digits = 1 + rng() % 17;
        std::string t;
        const unsigned sign = rng() % 3;
        if (sign)
            t += sign == 1 ? '-' : '+';
        const size_t point = rng() % (digits + 1);
        for (size_t k = 0; k < digits; ++k) {
            if (k == point)
                t += '.';
            t += char('0' + rng() % 10);
        }
        check(t);
    }
    for (const char* t : {"0.1", "0.3", "-0", "-0.0", "0.000000000000001", "999999999999999", "9999999999999999",
                          "123456789012345.6", "4503599627370497.5", ".5", "5.", "+.25", "0.1000000000000000055511"})
        check(t);
}

TEST(SysNumbers, RoundingFamily) {
    const std::pair<double, int64_t> rounds[] = {
        {2.5, 2}, {3.5, 4},     {-2.5, -2}, {-3.5, -4},  {0.5, 0},
        {1.5, 2}, {2.50001, 3}, {-0.5, 0},  {-0.51, -1}, {4503599627370497.0, 4503599627370497}};
    for (const auto& [v, r] : rounds)
        EXPECT_EQ(Round(v), r) << v;
    EXPECT_EQ(Trunc(-2.7), -2);
    EXPECT_EQ(Trunc(2.7), 2);
    EXPECT_EQ(Utf8(FloatToStr(Int(-2.7))), "-2");
    EXPECT_EQ(Utf8(FloatToStr(Frac(-2.75))), "-0.75");
    EXPECT_THROW(Round(1e300), EInvalidOp);
    EXPECT_THROW(Trunc(std::nan("")), EInvalidOp);
    EXPECT_THROW(Sqrt(-1), EInvalidOp);
    EXPECT_DOUBLE_EQ(Power(2, 10), 1024);
    EXPECT_THROW(Power(-8, 1.0 / 3), EInvalidOp);
}

TEST(SysNumbers, FormatFloat) {
    struct TCase {
        const char* Format;
        double Value;
        const char* Expected;
    } cases[] = {
        {"0.00", 1.005, "1.01"},
        {"0.00", 0.125, "0.13"}, // half away from zero
        {"0.00", 2.675, "2.68"},
        {"0.00", 0.135, "0.14"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {"#.##", 0, ""},
        {"#.##", 0.5, ".5"},
        {"#.##", 1234, "1234"},
        {"0.###", 1.5, "1.5"},
        {"0.00;(0.00);zero", -5.5, "(5.50)"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"0.00;;zero", -5.5, "-5.50"}, // an empty negative section uses the first with a minus
        {"#,##0.00;;Zero", 0, "Zero"},
        {"0.000E+00", 12345.678, "1.235E+04"},
        {"0.000E+00", 0.5, "5.000E-01"},
        {"0.###E-0", 0.00012345, "1.235E-4"},
        {"#.###E-0", 1234, "1.234E3"},
        {"#.###E-0", 0.5, "5E-1"},
        {"#.###E-0", 0, "0E0"},
        {"0E+0", 0, "0E+0"},
        {"0.00E+00", -1234.5, "-1.23E+03"},
        {"##0.0E+0", 12345, "123.5E+2"},
        {"00000", 123, "00123"},
        {"#", 0.4, ""},
        {"#", 0.6, "1"},
        {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
        {"'abc'0", 5, "abc5"},
        {"", 1234.5, "1234.5"},
        {"0", -0.4, "0"}, // never "-0"
        {"0.0", -0.04, "0.0"},
        {"#,##0", 1000, "1,000"},
        {"#,##0", 100, "100"},
        {"0,000", 1, "0,001"},
        {"x0y", 1, "x1y"},
        {"0.00%", 12.345, "12.35%"},
        {"0.00", 1e20, "1E20"},
        {"#,##0.00", 1e20, "1E20"},
        {"0", 2.5, "3"},
        {"0", 3.5, "4"},
        {"0.0", 0.05, "0.1"},
        {".00", 12.5, "12.50"},
        {"0.0#", 1.2, "1.2"},
        {"0.0#", 1.234, "1.23"},
        {"0", 123456789, "123456789"},
        {"#,##0.00", 999.999, "1,000.00"},
        {"0;0;'nil'", 0.2, "nil"}, // rounds to zero: the zero section
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(FormatFloat(Str(c.Format), c.Value)), c.Expected) << c.Format << " " << c.Value;
}

TEST(SysNumbers, FloatToStrF) {
    EXPECT_EQ(Utf8(FloatToStrF(1234.5, TFloatFormat::ffFixed, 15, 2)), "1234.50");
    EXPECT_EQ(Utf8(FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 2)), "1,234.50");
    EXPECT_EQ(Utf8(FloatToStrF(-1234.5, TFloatFormat::ffCurrency, 15, 2)), "-$1,234.50");
    EXPECT_EQ(Utf8(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2)), "1.235E+03");
}

TEST(SysNumbers, RandomIsThePlatformGenerator) {
    TRandom r;
    r.SetSeed(0);
    EXPECT_EQ(r.Next(100), 0); // seed 1 * 100 >> 32
    EXPECT_EQ(r.Seed(), 1u);
    r.SetSeed(12345);
    uint32_t expectedSeed = 12345u * 0x08088405u + 1;
    int32_t v = r.Next(1000);
    EXPECT_EQ(r.Seed(), expectedSeed);
    EXPECT_EQ(v, int32_t((uint64_t(expectedSeed) * 1000) >> 32));
    for (int i = 0; i < 1000; ++i) {
        double d = r.Next();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
}

} // namespace
