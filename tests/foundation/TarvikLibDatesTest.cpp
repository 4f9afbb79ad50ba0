/*
 * Table-driven checks of the TarvikLib date and time helpers. They cover parsing typed times
 * against a workday window, rounding of minute and month differences, age strings, and the
 * calendar limits. Each row pairs an input with its expected result. Hhmm reduces a TDateTime to
 * "HH:MM" text so that a failing row prints readably next to its input.
 */
#include "foundation/TarvikLib.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace TarvikLib;

// Keeps only hours and minutes, so seconds and milliseconds never affect a comparison; 0.5 of a
// day gives "12:00".
std::string Hhmm(TDateTime t) {
    int h, m, s, ms;
    DecodeTime(t, h, m, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
    return buf;
}

// With the 08:00–18:00 window, an hour given without AM/PM takes whichever reading falls inside.
// "130" is 13:30 because 01:30 lies before 08:00, and "5:59" is 17:59, while "6:01" stays 06:01
// since 18:01 lies outside too. An explicit A or P, before or after the digits, overrides the
// window.
TEST(TarvikLibDates, ConvertStringToTimeInAWorkdayWindow) {
    const TDateTime start = EncodeTime(8, 0, 0, 0), end = EncodeTime(18, 0, 0, 0);
    struct Case {
        const char* in;
        const char* out; // nullptr: false
    } cases[] = {
        {"930", "09:30"},
        {"130", "13:30"},
        {"130A", "01:30"},
        {"12", "12:00"},
        {"12AM", "00:00"},
        {"12PM", "12:00"},
        {"1:30p", "13:30"},
        {"17:45", "17:45"},
        {"9:75", nullptr},
        {"25", nullptr},
        {"", nullptr},
        {"1:2:3", nullptr},
        {"9.30p", "21:30"},
        {"9 pm", "21:00"},
        {" 21:30 ", "21:30"},
        {"1230", "12:30"},
        {"2400", nullptr},
        {"100", nullptr},
        {"7", "07:00"},
        {"7a", "07:00"},
        {"P7", "19:00"},
        {"13PM", "13:00"},
        {"8", "08:00"},
        {"5:59", "17:59"},
        {"6:01", "06:01"},
        {"9\"30", nullptr},
        {"9\t30", nullptr},
        {"9~30", nullptr},
        {"9\u00B730", nullptr},
        {"at 930", "09:30"},
        {"-5", "17:00"},
        {"x", nullptr},
        {"PM", nullptr},
        {"123456789012345678901234567890", nullptr}, // never overflows
        {"1:123456789012345678901234567890", nullptr},
        {"99999", nullptr},
    };
    for (const auto& c : cases) {
        // 0.75 (18:00) is a marker: rows that must fail check it is still there, showing that a
        // failed parse leaves the output alone.
        TDateTime result = 0.75;
        bool ok = ConvertStringToTime(c.in, start, end, result);
        if (c.out) {
            EXPECT_TRUE(ok) << c.in;
            EXPECT_EQ(Hhmm(result), c.out) << c.in;
            EXPECT_LT(result, 1.0) << c.in; // a time of day, no date
        } else {
            EXPECT_FALSE(ok) << c.in;
            EXPECT_EQ(result, 0.75) << c.in; // untouched on false
        }
    }
}

// A zero-length window, with start equal to end, does not steer AM/PM, so "130" stays 01:30 and a
// bare "12" reads as midnight.
TEST(TarvikLibDates, ConvertStringToTimeWithAnOpenWindow) {
    TDateTime result = 0;
    ASSERT_TRUE(ConvertStringToTime("130", 0, 0, result));
    EXPECT_EQ(Hhmm(result), "01:30");
    ASSERT_TRUE(ConvertStringToTime("12", 0, 0, result));
    EXPECT_EQ(Hhmm(result), "00:00");
    // A window whose start lies after its end also takes every time.
    ASSERT_TRUE(ConvertStringToTime("130", EncodeTime(20, 0, 0, 0), EncodeTime(6, 0, 0, 0), result));
    EXPECT_EQ(Hhmm(result), "01:30");
    // Only the time of day of the window counts.
    ASSERT_TRUE(
        ConvertStringToTime("130", 45000 + EncodeTime(8, 0, 0, 0), 45001 + EncodeTime(18, 0, 0, 0), result));
    EXPECT_EQ(Hhmm(result), "13:30");
}

// Both orders give the same count, and halves go to the even minute: 30 s gives 0, 90 s gives 2
// and 150 s gives 2, while 89 s gives 1 and 91 s gives 2.
TEST(TarvikLibDates, MinutesBetweenRoundsAndIsSymmetric) {
    const TDateTime base = EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 0, 0);
    struct Case {
        int seconds;
        int minutes;
    } cases[] = {{89, 1}, {91, 2}, {0, 0}, {29, 0}, {31, 1}, {30, 0}, {90, 2}, {150, 2}, {86400, 1440}};
    for (const auto& c : cases) {
        TDateTime later = base + c.seconds / double(SecsPerDay);
        EXPECT_EQ(MinutesBetween(base, later), c.minutes) << c.seconds;
        EXPECT_EQ(MinutesBetween(later, base), c.minutes) << c.seconds;
    }
    // A span too large for an int count of minutes is capped at INT_MAX rather than wrapping.
    EXPECT_EQ(MinutesBetween(DateTimeLow(), 1e12), INT_MAX);
}

// Only completed months count, in either order: 31 Jan to 28 Feb is 0, to 1 Mar is 1, and 29 Feb
// 2020 reaches 12 only on 1 Mar 2021.
TEST(TarvikLibDates, MonthsBetween) {
    struct Case {
        int y1, m1, d1, y2, m2, d2, months;
    } cases[] = {
        {2023, 1, 31, 2023, 2, 28, 0}, {2023, 1, 31, 2023, 3, 1, 1}, {2020, 2, 29, 2021, 2, 28, 11},
        {2020, 2, 29, 2021, 3, 1, 12}, {2023, 5, 5, 2023, 5, 5, 0},  {1899, 11, 15, 1900, 1, 15, 2},
    };
    for (const auto& c : cases) {
        TDateTime a = EncodeDate(c.y1, c.m1, c.d1), b = EncodeDate(c.y2, c.m2, c.d2);
        EXPECT_EQ(MonthsBetween(a, b), c.months);
        EXPECT_EQ(MonthsBetween(b, a), c.months);
    }
}

// Ages below one month are shown in days, below two years in months (23 on 14 Jun 2022, 12 at the
// first birthday), and in years from then on. The short form says dys/mos/yrs, the long form "N
// day/month/year old". A fractional day is not rounded up, so 29.9 days stays "29 dys".
TEST(TarvikLibDates, AgeStrings) {
    const TDateTime birth = EncodeDate(2020, 6, 15);
    struct Case {
        TDateTime on;
        bool shortForm;
        const char* text;
    } cases[] = {
        {EncodeDate(2022, 6, 14), true, "23 mos"},       {EncodeDate(2022, 6, 15), true, "2 yrs"},
        {EncodeDate(2022, 6, 15), false, "2 year old"},  {EncodeDate(2020, 6, 25), true, "10 dys"},
        {EncodeDate(2020, 6, 25), false, "10 day old"},  {EncodeDate(2021, 6, 15), false, "12 month old"},
        {EncodeDate(2020, 6, 15), true, "0 dys"},        {EncodeDate(2065, 6, 14), true, "44 yrs"},
        {EncodeDate(2020, 7, 14) + 0.9, true, "29 dys"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcAgeStringOnDate(birth, c.on, c.shortForm), c.text);
    // A zero birth date yields an empty string.
    EXPECT_EQ(CalcAgeStringOnDate(0, EncodeDate(2020, 1, 1), true), "");
    // CalcAgeString measures against today's Date().
    EXPECT_EQ(CalcAgeString(Date() - 10, true), "10 dys");
}

TEST(TarvikLibDates, LimitsAndDaysInMonth) {
    int y, m, d;
    DecodeDate(DateTimeLow(), y, m, d);
    // Packs year, month and day into one number so one comparison checks all three: 1 Jan 1850 is
    // 18500101.
    EXPECT_EQ(y * 10000 + m * 100 + d, 18500101);
    DecodeDate(DateTimeHigh(), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 30000101);
    EXPECT_EQ(GetDaysInMonth(2024, 2), 29);
    // 1900 is a century year not divisible by 400, so its February has 28 days.
    EXPECT_EQ(GetDaysInMonth(1900, 2), 28);
    EXPECT_EQ(GetDaysInMonth(2023, 12), 31);
    // Months outside 1..12 raise EConvertError instead of returning a count.
    EXPECT_THROW(GetDaysInMonth(2023, 13), EConvertError);
    EXPECT_THROW(GetDaysInMonth(2023, 0), EConvertError);
}

} // namespace
} // namespace hv
