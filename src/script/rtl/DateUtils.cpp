/*
 * Implements the script run time's date and time routines with fixed English names and formats:
 * formatting by pattern, parsing month/day/year and hour:minute text, and calendar arithmetic.
 * Arithmetic turns a serial value into milliseconds on a straight line, moves it, and turns it
 * back, raising EConvertError beyond ±9e17 ms. Parsing runs through a small scanner that skips
 * blanks before every part. Two-digit years and a missing year take the current year from
 * ClockNow, whose clock SetClock can replace.
 */
#include "script/rtl/DateUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace hv::rtl {

namespace {

// AppendFormat indexes these by month - 1 and by DayOfWeek - 1, Sunday first; names, separators
// and formats here are constants, not read from the system.
const char16_t* const ShortMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const LongMonthNames[12] = {u"January",   u"February", u"March",    u"April",
                                            u"May",       u"June",     u"July",     u"August",
                                            u"September", u"October",  u"November", u"December"};
const char16_t* const ShortDayNames[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const LongDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};
constexpr char16_t DateSeparator = u'/';
constexpr char16_t TimeSeparator = u':';
constexpr char16_t DecimalSeparator = u'.';
const TStrView ShortDateFormat = u"m/d/yyyy";
const TStrView LongDateFormat = u"dddd, mmmm d, yyyy";
const TStrView ShortTimeFormat = u"h:nn AMPM";
const TStrView LongTimeFormat = u"h:nn:ss AMPM";
const TStrView TimeAMString = u"AM";
const TStrView TimePMString = u"PM";
// Two-digit years fall in the 100 years starting 50 before the current year: in 2024, 30 reads as
// 2030 and 80 as 1980.
constexpr int TwoDigitYearCenturyWindow = 50;

// Guards the replaceable clock; ClockNow calls the clock while holding it, so a clock function
// must not call SetClock or ClockNow.
std::mutex ClockMutex;
std::function<TDateTime()>& ClockFunction() {
    static std::function<TDateTime()> clock;
    return clock;
}

// Milliseconds on a straight time line (the serial's negative-date rule undone).
int64_t ToLinearMs(TDateTime value) {
    // The 9e17 ms bound, about 28 million years, leaves room for Shift to add as much again
    // without overflowing int64_t.
    double total = std::round(value * MSecsPerDay);
    if (!std::isfinite(total) || std::fabs(total) > 9.0e17) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        throw EConvertError(std::string("Date-time value out of range: ") + text);
    }
    auto ms = static_cast<int64_t>(total);
    // Division truncates toward zero, and the time of day is taken as a magnitude because a
    // negative serial keeps its time positive. For -1.25: days -1, msOfDay 21600000, result
    // -64800000, which is 06:00 on day -1. Both -0.5 and 0.5 give noon of day 0.
    int64_t days = ms / MSecsPerDay;
    int64_t msOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
    return days * MSecsPerDay + msOfDay;
}

TDateTime FromLinearMs(int64_t ms) {
    // Floor division back to whole days: -64800000 leaves rest -64800000, corrected to 21600000
    // with day -1, which is 06:00 on day -1 again.
    int64_t days = ms / MSecsPerDay;
    int64_t rest = ms % MSecsPerDay;
    if (rest < 0) {
        rest += MSecsPerDay;
        --days;
    }
    return ComposeDateTime(static_cast<TDateTime>(days), static_cast<TDateTime>(rest) / MSecsPerDay);
}

// Moves a value by count units of unitMs; beyond any calendar raises.
TDateTime Shift(TDateTime value, int64_t count, int64_t unitMs) {
    // With |count| at most 9e17/unitMs, count*unitMs stays within 9e17, and its sum with a checked
    // ToLinearMs value stays within 1.8e18. For days the limit is about 1.04e10.
    const int64_t limit = int64_t(9.0e17) / unitMs;
    if (count > limit || count < -limit)
        throw EConvertError("Date-time offset out of range: " + std::to_string(count));
    return FromLinearMs(ToLinearMs(value) + count * unitMs);
}

void AppendNumber(TStr& out, int value, int digits) {
    // zeros to the width, then the digits, in one append
    char text[16];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    const size_t len = size_t(end - text);
    // The width is clamped to 0..8, so buf holds the zeros plus the at most 11 characters of an
    // int. Value 7 with digits 2 gives "07"; digits 1, or a value already as wide, adds no zeros.
    const size_t zeros = len < size_t(std::clamp(digits, 0, 8)) ? size_t(std::clamp(digits, 0, 8)) - len : 0;
    char16_t buf[24];
    std::fill(buf, buf + zeros, u'0');
    std::copy(static_cast<const char*>(text), end, buf + zeros);
    out.append(buf, zeros + len);
}

bool StartsWithNoCase(TStrView s, size_t pos, TStrView what) {
    return pos + what.size() <= s.size() && SameText(s.substr(pos, what.size()), what);
}

void AppendFormat(TStr& out, TStrView f, TDateTime value, int depth) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // Letters are matched without regard to case by folding to upper case. lastToken remembers the
    // previous letter, so an m whose nearest preceding letter is h means minutes: in "hh:mm" the
    // mm becomes N.
    char16_t lastToken = u' ';
    size_t i = 0;
    while (i < f.size()) {
        const char16_t starter = f[i];
        char16_t token = starter;
        if (token >= u'a' && token <= u'z')
            token = char16_t(token - 32);
        if (token >= u'A' && token <= u'Z') {
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        size_t start = i++;
        // Counts the run of the exact starting character, so "MMm" is a run of two and then a run
        // of one.
        auto getCount = [&]() {
            while (i < f.size() && f[i] == starter)
                ++i;
            return int(i - start);
        };
        switch (token) {
        case u'Y': {
            // y and yy give the last two digits; three or more give the four-digit year.
            int count = getCount();
            if (count <= 2)
                AppendNumber(out, year % 100, 2);
            else
                AppendNumber(out, year, 4);
            break;
        }
        case u'M': {
            // m and mm give the number, mmm the short name, and four or more the full name.
            int count = getCount();
            if (count <= 2)
                AppendNumber(out, month, count);
            else
                out += count == 3 ? ShortMonthNames[month - 1] : LongMonthNames[month - 1];
            break;
        }
        case u'D': {
            // ddddd expands to the short date format and six or more to the long one; depth limits
            // nesting, and at depth 2 these produce nothing.
            int count = getCount();
            int dow = DayOfWeek(value) - 1;
            if (count <= 2)
                AppendNumber(out, day, count);
            else if (count == 3)
                out += ShortDayNames[dow];
            else if (count == 4)
                out += LongDayNames[dow];
            else if (depth < 2)
                AppendFormat(out, count == 5 ? ShortDateFormat : LongDateFormat, value, depth + 1);
            break;
        }
        case u'H': {
            int count = getCount();
            // 12-hour clock when an am/pm marker follows before the next hour.
            bool twelve = false;
            char16_t quote = 0;
            for (size_t p = i; p < f.size(); ++p) {
                char16_t c = f[p];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == u'\'' || c == u'"') {
                    quote = c;
                } else if (c == u'a' || c == u'A') {
                    twelve = StartsWithNoCase(f, p, u"am/pm") || StartsWithNoCase(f, p, u"a/p") ||
                             StartsWithNoCase(f, p, u"ampm");
                    break;
                } else if (c == u'h' || c == u'H') {
                    break;
                }
            }
            int h = hour;
            if (twelve)
                h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
            AppendNumber(out, h, count > 2 ? 2 : count);
            break;
        }
        case u'N': {
            int count = getCount();
            AppendNumber(out, minute, count > 2 ? 2 : count);
            break;
        }
        case u'S': {
            int count = getCount();
            AppendNumber(out, second, count > 2 ? 2 : count);
            break;
        }
        case u'Z': {
            int count = getCount();
            // z gives milliseconds unpadded; zzz or longer pads them to three digits.
            AppendNumber(out, msec, count > 3 ? 3 : count);
            break;
        }
        case u'T': {
            int count = getCount();
            // t expands to the short time format; tt or longer to the long one.
            if (depth < 2)
                AppendFormat(out, count == 1 ? ShortTimeFormat : LongTimeFormat, value, depth + 1);
            break;
        }
        case u'C': {
            getCount();
            // c is the short date, then a blank and the long time unless the time is exactly
            // midnight.
            if (depth < 2) {
                AppendFormat(out, ShortDateFormat, value, depth + 1);
                if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
                    out += u' ';
                    AppendFormat(out, LongTimeFormat, value, depth + 1);
                }
            }
            break;
        }
        case u'A': {
            // This case never calls getCount, so each branch sets i past its marker. am/pm and a/p
            // copy the format's own letters, keeping their case: at 14:00 "am/pm" gives "pm" and
            // "A/P" gives "P". ampm gives the fixed strings, and a lone a is copied.
            const bool pm = hour >= 12;
            if (StartsWithNoCase(f, start, u"am/pm")) {
                out += f.substr(pm ? start + 3 : start, 2);
                i = start + 5;
            } else if (StartsWithNoCase(f, start, u"a/p")) {
                out += f[pm ? start + 2 : start];
                i = start + 3;
            } else if (StartsWithNoCase(f, start, u"ampm")) {
                out += pm ? TimePMString : TimeAMString;
                i = start + 4;
            } else {
                out += starter;
            }
            break;
        }
        case u'/':
            // Separators in the format are written as the fixed ones.
            out += DateSeparator;
            break;
        case u':':
            out += TimeSeparator;
            break;
        case u'\'':
        case u'"': {
            // Copies quoted text verbatim up to the matching quote, which is dropped; an unclosed
            // quote runs to the end of the format.
            while (i < f.size() && f[i] != starter)
                out += f[i++];
            if (i < f.size())
                ++i;
            break;
        }
        default:
            // Any other character, including letters without a meaning such as x, is copied as it
            // is.
            out += starter;
        }
    }
}

// The scanners of the text-to-date conversions, as the platform's: blanks are skipped before
// every number and separator.
struct TScanner {
    TStrView S;
    size_t Pos = 0;

    void Blanks() {
        while (Pos < S.size() && S[Pos] == u' ')
            ++Pos;
    }
    // Reads digits only while the value is below 1000, so at most four are taken: "20245" gives
    // 2024 with len 4 and leaves the 5 unread. len tells a two-digit year from a full one.
    bool Number(int& n, int& len) {
        Blanks();
        size_t p = Pos;
        n = 0;
        while (p < S.size() && S[p] >= u'0' && S[p] <= u'9' && n < 1000)
            n = n * 10 + (S[p++] - u'0');
        if (p == Pos)
            return false;
        len = int(p - Pos);
        Pos = p;
        return true;
    }
    bool Char(char16_t c) {
        Blanks();
        if (Pos < S.size() && S[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    bool Text(TStrView what) {
        Blanks();
        if (StartsWithNoCase(S, Pos, what)) {
            Pos += what.size();
            return true;
        }
        return false;
    }
    bool AtEnd() {
        Blanks();
        return Pos >= S.size();
    }
};

int CurrentYear() {
    int y, m, d;
    DecodeDate(ClockNow(), y, m, d);
    return y;
}

// Reads month/day[/year] in that order; TryEncodeDate rejects months or days out of range.
bool ScanDate(TScanner& sc, TDateTime& date) {
    int n1, n2, n3, l1, l2, l3;
    if (!(sc.Number(n1, l1) && sc.Char(DateSeparator) && sc.Number(n2, l2)))
        return false;
    int y, m = n1, d = n2;
    if (sc.Char(DateSeparator)) {
        if (!sc.Number(n3, l3))
            return false;
        y = n3;
        // A year of one or two digits is placed in the window: in 2024 century is 1974, so 30
        // becomes 1930, which is below 1974, hence 2030.
        if (l3 <= 2) {
            int century = CurrentYear() - TwoDigitYearCenturyWindow;
            y += century / 100 * 100;
            if (y < century)
                y += 100;
        }
    } else {
        y = CurrentYear();
    }
    // One trailing separator after a full date is accepted.
    sc.Char(DateSeparator);
    sc.Blanks();
    return TryEncodeDate(y, m, d, date);
}

bool ScanAmPm(TScanner& sc, int& baseHour) {
    // Text compares without regard to case, so am and Pm are accepted too.
    if (sc.Text(TimeAMString) || sc.Text(u"AM")) {
        baseHour = 0;
        return true;
    }
    if (sc.Text(TimePMString) || sc.Text(u"PM")) {
        baseHour = 12;
        return true;
    }
    return false;
}

bool ScanTime(TScanner& sc, TDateTime& time) {
    // baseHour stays -1 without a marker, meaning 24-hour reading; the marker may stand before or
    // after the digits.
    int baseHour = -1;
    if (ScanAmPm(sc, baseHour))
        sc.Blanks();
    int hour, len, minute = 0, second = 0, msec = 0;
    if (!sc.Number(hour, len))
        return false;
    if (sc.Char(TimeSeparator)) {
        if (!sc.Number(minute, len))
            return false;
        if (sc.Char(TimeSeparator)) {
            if (!sc.Number(second, len))
                return false;
            // A fraction is read only after seconds.
            if (sc.Char(DecimalSeparator) && !sc.Number(msec, len))
                return false;
        }
    }
    if (baseHour < 0)
        ScanAmPm(sc, baseHour);
    if (baseHour >= 0) {
        // With a marker only 1 to 12 are valid hours: 12 AM becomes 0, 12 PM 12, and 3 PM 15.
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    sc.Blanks();
    return TryEncodeTime(hour, minute, second, msec, time);
}

} // namespace

// Raises EConvertError for a value that is not finite or lies beyond ±9e17 ms, and otherwise does
// nothing.
void CheckDateTime(TDateTime value) {
    ToLinearMs(value);
}

TStr FormatDateTime(TStrView format, TDateTime value) {
    // a value beyond any calendar would otherwise show as day 0 (1899-12-30)
    CheckDateTime(value);
    TStr out;
    // An empty format means c: the short date, plus the time when it is not midnight.
    AppendFormat(out, format.empty() ? TStrView(u"c") : format, value, 0);
    return out;
}

TStr DateToStr(TDateTime value) {
    return FormatDateTime(u"ddddd", value);
}

TStr TimeToStr(TDateTime value) {
    return FormatDateTime(u"tt", value);
}

TStr DateTimeToStr(TDateTime value) {
    return FormatDateTime(u"c", value);
}

bool TryStrToDate(TStrView s, TDateTime& value) {
    TScanner sc{s};
    return ScanDate(sc, value) && sc.AtEnd();
}

bool TryStrToTime(TStrView s, TDateTime& value) {
    TScanner sc{s};
    return ScanTime(sc, value) && sc.AtEnd();
}

bool TryStrToDateTime(TStrView s, TDateTime& value) {
    TScanner sc{s};
    TDateTime date = 0, time = 0;
    // A date may stand alone or be followed by a time; failing both, the whole text is read again
    // from the start as a time alone.
    if (ScanDate(sc, date) && (sc.AtEnd() || (ScanTime(sc, time) && sc.AtEnd()))) {
        value = ComposeDateTime(date, time);
        return true;
    }
    return TryStrToTime(s, value);
}

TDateTime StrToDate(TStrView s) {
    TDateTime v;
    if (!TryStrToDate(s, v))
        throw EConvertError("'" + Utf8(s) + "' is not a valid date");
    return v;
}

TDateTime StrToTime(TStrView s) {
    TDateTime v;
    if (!TryStrToTime(s, v))
        throw EConvertError("'" + Utf8(s) + "' is not a valid time");
    return v;
}

TDateTime StrToDateTime(TStrView s) {
    TDateTime v;
    if (!TryStrToDateTime(s, v))
        throw EConvertError("'" + Utf8(s) + "' is not a valid date and time");
    return v;
}

TDateTime IncMonth(TDateTime value, int64_t months) {
    CheckDateTime(value);
    int year, month, day;
    DecodeDate(value, year, month, day);
    // Counting months from year 0 makes the offset plain addition, and total must give a year from
    // 1 to 9999. For 2024-01-31 plus 1: total 24289, so February 2024, and the day is cut to 29.
    int64_t total = int64_t(year) * 12 + (month - 1) + months;
    if (total < 12 || total >= 12 * 10000)
        throw EConvertError("Invalid argument to date encode: month offset " + std::to_string(months));
    year = int(total / 12);
    month = int(total % 12) + 1;
    day = std::min(day, DaysInAMonth(year, month));
    // The time of day is carried over unchanged.
    return ComposeDateTime(EncodeDate(year, month, day), TimeOf(value));
}

TDateTime IncDay(TDateTime value, int64_t days) {
    return Shift(value, days, MSecsPerDay);
}

TDateTime IncHour(TDateTime value, int64_t hours) {
    return Shift(value, hours, 3600000);
}

TDateTime IncMinute(TDateTime value, int64_t minutes) {
    return Shift(value, minutes, 60000);
}

TDateTime IncSecond(TDateTime value, int64_t seconds) {
    return Shift(value, seconds, 1000);
}

int64_t DaysBetween(TDateTime a, TDateTime b) {
    int64_t d = ToLinearMs(a) - ToLinearMs(b);
    // Whole days apart regardless of order, truncated: values 0.9 days apart give 0.
    return (d < 0 ? -d : d) / MSecsPerDay;
}

void SetClock(std::function<TDateTime()> clock) {
    std::lock_guard lock(ClockMutex);
    // An empty function switches the replacement off, so ClockNow falls back to Now.
    ClockFunction() = std::move(clock);
}

TDateTime ClockNow() {
    {
        std::lock_guard lock(ClockMutex);
        // The lock is released before Now is called; only the replacement clock runs under it.
        if (ClockFunction())
            return ClockFunction()();
    }
    return Now();
}

TDateTime ClockDate() {
    return DateOf(ClockNow());
}

TDateTime ClockTime() {
    return TimeOf(ClockNow());
}

} // namespace hv::rtl
