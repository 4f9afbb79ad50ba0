/*
 * Tests the serial date form. Whole days count from 1899-12-30 as 0, and the time of day is the
 * fraction. The tests check known dates both ways, refusal of invalid parts, time of day on
 * negative serials, millisecond rounding, weekdays, leap years, Unix seconds and Now.
 */
#include "foundation/text/DateTime.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(DateTime, SerialsOfKnownDates) {
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 29, -1},   {1900, 1, 1, 2},    {1970, 1, 1, 25569},
        {2000, 1, 1, 36526},  {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
        {1850, 1, 1, -18260}, {3000, 1, 1, 401769},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        // Packing year, month and day into one yyyymmdd number makes a failure print a readable
        // date.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(DateTime, InvalidPartsAreRefused) {
    // out starts at 7 so the test can check that each refused Try call leaves it untouched.
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, out));
    EXPECT_FALSE(TryEncodeDate(2000, 13, 1, out));
    // Years 0 and 10000 fall outside the accepted range 1..9999.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, out));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, out));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, out));
    EXPECT_EQ(out, 7);
    EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(-1, 0, 0, 0), EConvertError);
}

// On a negative serial the time of day adds to the magnitude. Day -1 at 06:00 is -1 - 0.25 =
// -1.25, not -0.75. Decoding -0.5 gives an integer part of 0, which is 1899-12-30, at 12:00.
TEST(DateTime, NegativeSerialsCarryTheTimeAsMagnitude) {
    TDateTime v = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    EXPECT_EQ(v, -1.25);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(v, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(mi + s + ms, 0);
    DecodeDateTime(-0.5, y, mo, d, h, mi, s, ms); // day 0, noon
    EXPECT_EQ(y * 10000 + mo * 100 + d, 18991230);
    EXPECT_EQ(h, 12);
}

TEST(DateTime, TimeDecodesRoundToTheMillisecond) {
    int h, m, s, ms;
    DecodeTime(EncodeTime(23, 59, 59, 999), h, m, s, ms);
    EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 235959999);
    // This is 0.4 ms before midnight after 2000-01-01. Rounding to the nearest millisecond reaches
    // the next midnight, so the date decodes as the 2nd and the time as 00:00:00.000.
    TDateTime almost = 36526 + (MSecsPerDay - 0.4) / MSecsPerDay;
    int y, mo, d;
    DecodeDate(almost, y, mo, d);
    EXPECT_EQ(d, 2); // rounds into the next day
    DecodeTime(almost, h, m, s, ms);
    EXPECT_EQ(h + m + s + ms, 0);
}

TEST(DateTime, DayOfWeekAndLeapYears) {
    // DayOfWeek numbers Sunday as 1 through Saturday as 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);   // Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1); // Sunday, negative serial
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    // An invalid month gives 0 days rather than an exception.
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateTime, UnixConversions) {
    EXPECT_EQ(DateTimeToUnix(25569), 0);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2001, 9, 9) + EncodeTime(1, 46, 40, 0)), 1000000000);
    EXPECT_EQ(UnixToDateTime(1000000000), EncodeDate(2001, 9, 9) + EncodeTime(1, 46, 40, 0));
    EXPECT_EQ(UnixToDateTime(-86400), 25568);
    // Before 1899-12-30 the time counts forward within the day, as the encoding says.
    TDateTime early = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    // Serial -1.25 is 1899-12-29 at 06:00. That day lies 25569 + 1 = 25570 days before 1970-01-01,
    // and its 6 hours are added going forward.
    EXPECT_EQ(DateTimeToUnix(early), (-25570LL) * 86400 + 6 * 3600);
    EXPECT_EQ(UnixToDateTime(DateTimeToUnix(early)), early);
}

TEST(DateTime, NowIsToday) {
    TDateTime n = Now();
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    int y, m, d;
    DecodeDate(n, y, m, d);
    // Tolerate a midnight roll-over between the two readings.
    EXPECT_LE(std::abs(DateOf(n) - EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)), 1);
}

} // namespace
} // namespace hv
