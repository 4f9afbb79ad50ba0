// Date utilities against the values Free Pascal (Delphi mode) gives with the fixed formats.
#include "script/rtl/DateUtils.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace hv;
using namespace hv::rtl;

namespace {

// Formats through the library's own string type and back to UTF-8, so every check compares plain
// std::string text.
std::string FD(const char* format, TDateTime value) {
    return Utf8(FormatDateTime(Str(format), value));
}

// Friday 2024-02-09 07:05:03.045: hour 7, minute 5 and month 2 all differ, so each case shows
// whether m was read as a minute or a month and whether it was padded.
const TDateTime Sample = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 45);

// An m or mm that follows an h token, with only separators or quoted text between, prints minutes.
// It prints months when it comes first or when another letter token stands between, as in "hh yy
// mm" giving 02.
TEST(DateUtils, FormatDateTimeMinutesAfterHours) {
    const std::pair<const char*, const char*> cases[] = {
        {"yyyymmddhhmmss", "20240209070503"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-02-09 07:05:03.045"},
        {"h:m:s", "7:5:3"},
        {"hh mm", "07 05"},
        {"mm hh", "02 07"},
        {"hh:mm:ss", "07:05:03"},
        {"h\"x\"m", "7x5"},
        {"hh/mm", "07/05"},
        {"hh yy mm", "07 24 02"}, // another letter between: months again
        {"hh dd mm", "07 09 02"},
        {"ss mm", "03 02"},
        {"hh:nn:mm", "07:05:02"},
        {"h:mmmm", "7:05"},
        {"hh' 'mm", "07 05"},
    };
    // The format is streamed on failure to name the case.
    for (const auto& [f, e] : cases)
        EXPECT_EQ(FD(f, Sample), e) << f;
}

TEST(DateUtils, FormatDateTimeTokens) {
    const std::pair<const char*, const char*> cases[] = {
        {"d dd ddd dddd", "9 09 Fri Friday"},
        {"m mm mmm mmmm", "2 02 Feb February"},
        {"yy yyyy y yyy", "24 2024 24 2024"},
        {"c", "2/9/2024 7:05:03 AM"},
        {"", "2/9/2024 7:05:03 AM"},
        {"ddddd", "2/9/2024"},
        {"dddddd", "Friday, February 9, 2024"},
        {"t", "7:05 AM"},
        {"tt", "7:05:03 AM"},
        {"am/pm a/p ampm AM/PM A/P", "am a AM AM A"},
        {"z zzz", "45 045"},
        {"'lit' \"q\" [x]", "lit q [x]"},
        {"nn:ss", "05:03"},
    };
    for (const auto& [f, e] : cases)
        EXPECT_EQ(FD(f, Sample), e) << f;
    // Adding 0.5 moves 07:05 to 19:05, and am/pm switches h to the 12-hour clock: 7 pm.
    EXPECT_EQ(FD("h am/pm", Sample + 0.5), "7 pm");
    // Midnight shows as 12 on the 12-hour clock and as 00 without am/pm.
    EXPECT_EQ(FD("hh:nn a/p", EncodeTime(0, 5, 0, 0)), "12:05 a");
    EXPECT_EQ(FD("hh:nn", EncodeTime(0, 5, 0, 0)), "00:05");
    // "c" leaves out a zero time, but still prints day 0 (1899-12-30) when only a time is given.
    EXPECT_EQ(FD("c", EncodeDate(2024, 2, 9)), "2/9/2024");
    EXPECT_EQ(FD("c", EncodeTime(1, 2, 3, 0)), "12/30/1899 1:02:03 AM");
    // beyond any calendar: an error, never day 0 (1899)
    for (double v : {1e300, -1e300, 1e14, std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The explicit format and the default one both raise on these values.
        EXPECT_THROW(FD("yyyy", v), EConvertError) << v;
        EXPECT_THROW(FD("", v), EConvertError) << v;
    }
    // Dates before 1899-12-30: the whole part is the date, the fraction's magnitude the time.
    EXPECT_EQ(FD("yyyy-mm-dd hh:nn:ss", -1.25), "1899-12-29 06:00:00");
    // -0.25 has whole part 0, so the date stays 1899-12-30, and its fraction's magnitude 0.25
    // gives 06:00.
    EXPECT_EQ(FD("yyyy-mm-dd hh:nn:ss", -0.25), "1899-12-30 06:00:00");
    // numbers are padded to their token's width, never cut
    EXPECT_EQ(FD("yyyy yy m/d h:n:s z", EncodeDate(5, 1, 2)), "0005 05 1/2 0:0:0 0");
    // The last millisecond of 9999 still formats as 9999 and does not roll into a fifth digit.
    EXPECT_EQ(FD("yyyy yy mm", EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999)), "9999 99 12");
}

TEST(DateUtils, ToStrAndBack) {
    EXPECT_EQ(Utf8(DateToStr(Sample)), "2/9/2024");
    EXPECT_EQ(Utf8(TimeToStr(Sample)), "7:05:03 AM");
    EXPECT_EQ(Utf8(DateTimeToStr(Sample)), "2/9/2024 7:05:03 AM");
    // A value with no fraction prints its date alone.
    EXPECT_EQ(Utf8(DateTimeToStr(EncodeDate(2024, 2, 9))), "2/9/2024");
    EXPECT_EQ(Utf8(DateTimeToStr(0)), "12/30/1899");
    EXPECT_EQ(Utf8(TimeToStr(0)), "12:00:00 AM");

    const char* iso = "yyyy-mm-dd hh:nn:ss.zzz";
    EXPECT_EQ(FD(iso, StrToDate(u"2/9/2024")), "2024-02-09 00:00:00.000");
    EXPECT_EQ(FD(iso, StrToDateTime(u"2/9/2024 7:05:03 PM")), "2024-02-09 19:05:03.000");
    EXPECT_EQ(FD(iso, StrToDateTime(u"2/9/2024")), "2024-02-09 00:00:00.000");
    EXPECT_EQ(FD(iso, StrToDateTime(u"19:05")), "1899-12-30 19:05:00.000");
    EXPECT_EQ(FD(iso, StrToTime(u"7:05 PM")), "1899-12-30 19:05:00.000");
    // 12 AM is midnight, so 12:30 am reads as 00:30.
    EXPECT_EQ(FD(iso, StrToTime(u"12:30 am")), "1899-12-30 00:30:00.000");
    EXPECT_EQ(FD(iso, StrToTime(u"19:05:03.250")), "1899-12-30 19:05:03.250");
    EXPECT_EQ(FD(iso, StrToDate(u" 2 / 9 / 2024 ")), "2024-02-09 00:00:00.000");
    // A round trip of the system's own text.
    EXPECT_EQ(FD(iso, StrToDateTime(DateTimeToStr(Sample))), "2024-02-09 07:05:03.000");
}

TEST(DateUtils, TwoDigitYearsAndCurrentYear) {
    // Fixing the clock at 2026-06-01 places two-digit years in 1976..2075: 76 gives 1976 and 75
    // gives 2075. A missing year takes 2026.
    SetClock([] { return EncodeDate(2026, 6, 1); });
    EXPECT_EQ(FD("yyyy-mm-dd", StrToDate(u"2/9/24")), "2024-02-09");
    EXPECT_EQ(FD("yyyy-mm-dd", StrToDate(u"2/9/76")), "1976-02-09");
    EXPECT_EQ(FD("yyyy-mm-dd", StrToDate(u"2/9/75")), "2075-02-09");
    EXPECT_EQ(FD("yyyy-mm-dd", StrToDate(u"2/9")), "2026-02-09");
    EXPECT_EQ(FD("yyyy-mm-dd", StrToDate(u"2/9/0024")), "0024-02-09");
    EXPECT_EQ(ClockDate(), EncodeDate(2026, 6, 1));
    // Clears the fixed clock so later tests do not see it.
    SetClock(nullptr);
}

TEST(DateUtils, BadTextRaises) {
    struct TCase {
        TDateTime (*Fn)(TStrView);
        const char* Text;
        const char* Message;
    } cases[] = {
        {StrToDate, "13/1/2024", "'13/1/2024' is not a valid date"},
        {StrToDate, "2/9/2024 7:05", "'2/9/2024 7:05' is not a valid date"},
        {StrToDate, "2", "'2' is not a valid date"},
        {StrToTime, "25:00", "'25:00' is not a valid time"},
        {StrToTime, "13:00 PM", "'13:00 PM' is not a valid time"},
        {StrToTime, "0:10 AM", "'0:10 AM' is not a valid time"},
        {StrToDateTime, "x", "'x' is not a valid date and time"},
        {StrToDateTime, "2/30/2024 1:00", "'2/30/2024 1:00' is not a valid date and time"},
    };
    for (const auto& c : cases) {
        try {
            c.Fn(Str(c.Text));
            ADD_FAILURE() << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(DateUtils, Arithmetic) {
    const char* f = "yyyy-mm-dd hh:nn";
    // IncMonth clamps the day to the target month's last day: Jan 31 plus one month gives Feb 29
    // in 2024.
    EXPECT_EQ(FD("yyyy-mm-dd", IncMonth(EncodeDate(2024, 1, 31), 1)), "2024-02-29");
    EXPECT_EQ(FD("yyyy-mm-dd", IncMonth(EncodeDate(2024, 3, 31), -13)), "2023-02-28");
    EXPECT_EQ(FD(f, IncMonth(Sample, 12)), "2025-02-09 07:05");
    EXPECT_EQ(FD(f, IncDay(Sample, -10)), "2024-01-30 07:05");
    EXPECT_EQ(FD(f, IncHour(Sample, 30)), "2024-02-10 13:05");
    // 500 minutes back is 8 h 20 min: 07:05 becomes 22:45 on the day before.
    EXPECT_EQ(FD(f, IncMinute(Sample, -500)), "2024-02-08 22:45");
    // Across 1899-12-30, where serials carry the time as magnitude.
    EXPECT_EQ(FD(f, IncHour(EncodeDate(1899, 12, 30) + EncodeTime(3, 0, 0, 0), -6)), "1899-12-29 21:00");
    // -1.25 is Dec 29 06:00, and two days on gives Dec 31 06:00. Adding 2 to the raw serial would
    // give 0.75, which is Dec 30 18:00.
    EXPECT_EQ(FD(f, IncDay(-1.25, 2)), "1899-12-31 06:00");
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
    EXPECT_THROW(IncDay(Sample, INT64_MAX), EConvertError);

    // Only whole days count: Jan 1 to Mar 1 is 31 + 29 = 60 days, and the extra half day is
    // dropped.
    EXPECT_EQ(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 1) + 0.5), 60);
    EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1) + 0.99, EncodeDate(2024, 3, 2)), 0);
    EXPECT_EQ(DaysBetween(Sample, Sample - 0.9999), 0);
    // Both raw serial differences are 2, yet the spans are 12 h and 36 h, so the result follows
    // real time, not the serials.
    EXPECT_EQ(DaysBetween(-1.75, 0.25), 0); // Dec 29 18:00 to Dec 30 06:00
    EXPECT_EQ(DaysBetween(-1.25, 0.75), 1); // Dec 29 06:00 to Dec 30 18:00
}

TEST(DateUtils, UnixAndCalendar) {
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
    // Sample's 45 ms are dropped from the whole seconds.
    EXPECT_EQ(DateTimeToUnix(Sample), 1707462303);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1900, 1, 1)), -2208988800LL);
    EXPECT_EQ(FD("yyyy-mm-dd hh:nn:ss.zzz", UnixToDateTime(1700000000)), "2023-11-14 22:13:20.000");
    EXPECT_EQ(FD("yyyy-mm-dd hh:nn:ss.zzz", UnixToDateTime(-1)), "1969-12-31 23:59:59.000");
    // Sunday counts as 1, so Friday is 6.
    EXPECT_EQ(DayOfWeek(Sample), 6);
}

} // namespace
