/*
 * Converts between calendar dates, times of day and the serial TDateTime value, and between that
 * value and Unix seconds. Encoding counts days from 1970-01-01 with DaysFromCivil and then shifts
 * by UnixDateDelta. Decoding first runs every value through Split, so all decoders round to the
 * same millisecond and treat negative serials alike. The Try forms report bad input with false,
 * and the raising forms wrap them with EConvertError. Now and Date read the system real-time clock
 * in the local time zone.
 */
#include "foundation/text/DateTime.h"

#include <cmath>
#include <ctime>
#include <string>

namespace hv {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day always falls at its end.
    y -= m <= 2;
    // An era is 400 years, or 146097 days; subtracting 399 first makes the division round down for
    // negative years, which keeps yoe in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months from March repeat a 31/30 pattern that (153 * mp + 2) / 5 sums exactly: March gives 0
    // and January (mp 10) gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 gives 584388 and doe gives 135080; they sum to exactly 719468, so the
    // result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The leap days of the 4-, 100- and 400-year cycles are taken out before dividing by 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 come out of the March-based year, so they belong to the civil year after it.
    year = static_cast<int>(y + (month <= 2));
}

// Whole milliseconds of a value split as the platform does: days toward zero, time as magnitude.
void Split(TDateTime value, int64_t& days, int64_t& msOfDay) {
    double total = std::round(value * MSecsPerDay);
    if (!std::isfinite(total) || std::fabs(total) > 9.0e17)
        total = 0; // out of any calendar; keep arithmetic defined
    auto ms = static_cast<int64_t>(total);
    // Division truncates toward zero: -1.25 gives ms -108000000, days -1 and msOfDay 21600000,
    // which is 06:00.
    days = ms / MSecsPerDay;
    msOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A zero result is also how TryEncodeDate rejects a year or month out of range.
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    int dim = DaysInAMonth(year, month);
    if (dim == 0 || day < 1 || day > dim)
        return false;
    // 1970-01-01 gives 0 days plus UnixDateDelta, which is the serial 25569.
    date = static_cast<TDateTime>(DaysFromCivil(year, month, day)) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode: " + std::to_string(year) + "-" +
                            std::to_string(month) + "-" + std::to_string(day));
    return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime t;
    if (!TryEncodeTime(hour, min, sec, msec, t))
        throw EConvertError("Invalid argument to time encode: " + std::to_string(hour) + ":" +
                            std::to_string(min) + ":" + std::to_string(sec) + "." + std::to_string(msec));
    return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Only the fraction of time is used, as a magnitude. Joining the date -1 with 0.25 gives
    // -1.25, because a negative date carries its time by subtraction.
    double d = std::trunc(date);
    double t = std::fabs(time - std::trunc(time));
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    Split(value, days, ms);
    // Split returns serial days; subtracting UnixDateDelta turns them into days from 1970.
    CivilFromDays(days - static_cast<int64_t>(UnixDateDelta), year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int64_t days, ms;
    Split(value, days, ms);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

TDateTime DateOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // Truncation toward zero: -1.25 gives -1.
    return static_cast<TDateTime>(days);
}

TDateTime TimeOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // msOfDay is a magnitude, so the result lies in 0..1 even for negative serials.
    return static_cast<TDateTime>(ms) / MSecsPerDay;
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // Day 0 (1899-12-30) was a Saturday.
    int64_t w = (days + 6) % 7;
    // In C++ the remainder of a negative day count is negative; adding 7 brings it back into 0..6.
    if (w < 0)
        w += 7;
    return static_cast<int>(w) + 1;
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // Raises EConvertError when the local year lies outside 1..9999.
    TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second (tm_sec 60) is folded into the last second of its minute.
    TDateTime time = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                                static_cast<int>(ts.tv_nsec / 1000000));
    return ComposeDateTime(date, time);
}

TDateTime Date() {
    return DateOf(Now());
}

int64_t DateTimeToUnix(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    int64_t dayPart = days - static_cast<int64_t>(UnixDateDelta);
    // Negative serials carry the time as magnitude: it still counts forward within the day.
    int64_t totalMs = dayPart * MSecsPerDay + ms;
    // The remainder keeps the sign of totalMs, so the steps below round half away from zero: 1500
    // ms gives 2 and -1500 ms gives -2.
    int64_t secs = totalMs / 1000;
    int64_t rem = totalMs % 1000;
    if (rem >= 500)
        ++secs;
    else if (rem <= -500)
        --secs;
    return secs;
}

TDateTime UnixToDateTime(int64_t seconds) {
    // Floor division keeps rem in 0..SecsPerDay-1: -1 gives days -1 and rem 86399, which is
    // 23:59:59 on 1969-12-31.
    int64_t days = seconds / SecsPerDay;
    int64_t rem = seconds % SecsPerDay;
    if (rem < 0) {
        rem += SecsPerDay;
        --days;
    }
    return ComposeDateTime(static_cast<TDateTime>(days) + UnixDateDelta,
                           static_cast<TDateTime>(rem) / SecsPerDay);
}

} // namespace hv
