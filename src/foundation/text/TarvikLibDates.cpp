/*
 * Date and time helpers built on DateTime's decoders: free-form time-of-day parsing into an
 * optional window, minute and month differences, age text, and fixed bounds of the usable dates.
 * Time-of-day comparisons go through TimeOfDayMs, which reuses DecodeTime's millisecond rounding
 * and ignores the date. Age text falls from years to months to days.
 */
#include "foundation/text/TarvikLibDates.h"

#include "foundation/text/TarvikLibText.h"

#include <climits>
#include <cmath>

namespace hv::TarvikLib {

namespace {

int64_t TimeOfDayMs(TDateTime t) {
    int h, m, s, ms;
    DecodeTime(t, h, m, s, ms);
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// Times of day only; values less than a millisecond apart are equal.
bool InWindow(TDateTime time, TDateTime startTime, TDateTime endTime) {
    int64_t t = TimeOfDayMs(time), s = TimeOfDayMs(startTime), e = TimeOfDayMs(endTime);
    // A window whose start is not before its end accepts every time, including one meant to wrap
    // past midnight, such as 22:00 to 06:00.
    if (s >= e)
        return true;
    return t >= s && t <= e;
}

// A group of decimal digits that fits an int; anything else (sign, space, tab, "~", a non-ASCII
// character, too many digits) is not a number.
bool ParseGroup(const std::string& g, int& value) {
    // At most nine digits keeps v at or below 999999999, under INT_MAX.
    if (g.empty() || g.size() > 9)
        return false;
    int v = 0;
    for (char c : g) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

int64_t RoundedMs(TDateTime v) {
    return static_cast<int64_t>(std::llround(v * MSecsPerDay));
}

} // namespace

bool ConvertStringToTime(std::string_view inputStr, TDateTime startTime, TDateTime endTime,
                         TDateTime& resultTime) {
    try {
        std::string text = UpperCase(Trim(inputStr));
        enum { None, AM, PM } marker = None;
        if (text.size() >= 2) {
            auto markerOf = [](char c) { return c == 'A' ? AM : c == 'P' ? PM : None; };
            // The marker comes from the last, second-to-last or first character: "9.30P" by its
            // last, "9 PM" by its second-to-last, "P930" by its first. A one-character text has no
            // marker.
            marker = markerOf(text.back());
            if (marker == None)
                marker = markerOf(text[text.size() - 2]);
            if (marker == None)
                marker = markerOf(text.front());
        }
        static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // Letters are separators, and as white space they are skipped at the start of a group. So
        // "9 PM" yields the single group "9", and "9.30P" yields "9" and "30".
        std::vector<std::string> groups = ExtractStrings(NumberGroupSeparators(), letters, text);
        int hour = 0, minutes = 0;
        if (groups.size() == 1) {
            int n;
            if (!ParseGroup(groups[0], n))
                return false;
            // A single number above 100 holds hours and minutes: "930" is 9 and 30, and "1230" is
            // 12 and 30. 100 itself stays an hour and is rejected below.
            if (n > 100) {
                minutes = n % 100;
                hour = n / 100;
            } else {
                hour = n;
            }
        } else if (groups.size() == 2) {
            if (!ParseGroup(groups[0], hour) || !ParseGroup(groups[1], minutes))
                return false;
        } else {
            return false;
        }
        // PM adds 12 to hours 1..11, and 12 without PM becomes 0, so "12 AM" and a bare "12" both
        // start as 00:00.
        bool twelveHour = hour <= 12;
        if (twelveHour) {
            if (marker == PM && hour < 12)
                hour += 12;
            else if (marker != PM && hour == 12)
                hour = 0;
        }
        if (minutes > 59 || hour > 23)
            return false;
        TDateTime t = EncodeTime(hour, minutes, 0, 0);
        // With no marker, the time 12 hours later is tried: "530" in the window 12:00 to 20:00
        // becomes 17:30. When neither time fits, the first is kept.
        if (marker == None && twelveHour && !InWindow(t, startTime, endTime)) {
            TDateTime later = EncodeTime(hour + 12, minutes, 0, 0);
            if (InWindow(later, startTime, endTime))
                t = later;
        }
        resultTime = t;
        return true;
    } catch (...) {
        return false;
    }
}

int MinutesBetween(TDateTime aNow, TDateTime aThen) {
    // Whole milliseconds first, so that a difference of exactly half a minute is a tie.
    double ms = std::round(std::fabs(aNow - aThen) * MSecsPerDay);
    if (!(ms < 1.0e15)) // also catches NaN
        return INT_MAX;
    int64_t total = static_cast<int64_t>(ms);
    int64_t minutes = total / 60000, rest = total % 60000;
    // A remainder below 30000 ms rounds down, above rounds up, and exactly 30000 goes to the even
    // count: 90000 ms gives 2, and 150000 ms also gives 2.
    if (rest > 30000 || (rest == 30000 && minutes % 2 == 1))
        ++minutes;
    return minutes > INT_MAX ? INT_MAX : static_cast<int>(minutes);
}

int MonthsBetween(TDateTime aNow, TDateTime aThen) {
    TDateTime later = aNow, earlier = aThen;
    if (later < earlier)
        std::swap(later, earlier);
    int ly, lm, ld, ey, em, ed;
    DecodeDate(later, ly, lm, ld);
    DecodeDate(earlier, ey, em, ed);
    // One month comes off when the day of the month has not come round again: 31 January to 28
    // February is 0 months.
    int months = (ly - ey) * 12 + (lm - em) - (ld < ed ? 1 : 0);
    return months < 0 ? 0 : months;
}

std::string CalcAgeStringOnDate(TDateTime birthDate, TDateTime aDate, bool shortForm) {
    if (birthDate == 0)
        return "";
    int by, bm, bd, ay, am, ad;
    DecodeDate(birthDate, by, bm, bd);
    DecodeDate(aDate, ay, am, ad);
    int years = ay - by - ((am < bm || (am == bm && ad < bd)) ? 1 : 0);
    // An age of one full year falls through to months, so 18 months shows as "18 mos".
    if (years > 1)
        return std::to_string(years) + (shortForm ? " yrs" : " year old");
    if (int months = MonthsBetween(birthDate, aDate); months != 0)
        return std::to_string(months) + (shortForm ? " mos" : " month old");
    int64_t diff = RoundedMs(aDate) - RoundedMs(birthDate);
    int64_t days = (diff < 0 ? -diff : diff) / MSecsPerDay;
    return std::to_string(days) + (shortForm ? " dys" : " day old");
}

std::string CalcAgeString(TDateTime birthDate, bool shortForm) {
    return CalcAgeStringOnDate(birthDate, Date(), shortForm);
}

TDateTime DateTimeLow() {
    return EncodeDate(1850, 1, 1);
}
TDateTime DateTimeHigh() {
    return EncodeDate(3000, 1, 1);
}

int GetDaysInMonth(int someYear, int someMonth) {
    int days = DaysInAMonth(someYear, someMonth);
    if (days == 0)
        throw EConvertError("Invalid argument to date encode: year " + std::to_string(someYear) + ", month " +
                            std::to_string(someMonth));
    return days;
}

} // namespace hv::TarvikLib
