#pragma once
// Date utilities of the script run-time library, on the foundation's TDateTime.
//
// Formats are fixed (United States English, as on the original machines):
//   date separator "/", time separator ":", short date "m/d/yyyy", long date "dddd, mmmm d, yyyy",
//   short time "h:nn AMPM", long time "h:nn:ss AMPM", "AM"/"PM", English month and day names;
//   two-digit years fall within 50 years of the current year.
// FormatDateTime is the one formatter of the system: "m"/"mm" right after "h"/"hh" (with only
// separators and quoted text between) are minutes.
#include "foundation/text/DateTime.h"
#include "script/rtl/SysStrings.h"

#include <cstdint>
#include <functional>

namespace hv::rtl {

// Raises the EConvertError of FormatDateTime for a value beyond any calendar (infinite, NaN, or
// more than some 28 million years from 1899-12-30), which the decoding routines would otherwise
// show as 1899-12-30.
void CheckDateTime(TDateTime value);
TStr FormatDateTime(TStrView format, TDateTime value);
TStr DateToStr(TDateTime value);
TStr TimeToStr(TDateTime value);
TStr DateTimeToStr(TDateTime value);

// "m/d/yyyy" or "m/d" (current year); times "h[:n[:s[.z]]]" with an optional AM/PM.
bool TryStrToDate(TStrView s, TDateTime& value);
bool TryStrToTime(TStrView s, TDateTime& value);
bool TryStrToDateTime(TStrView s, TDateTime& value);
TDateTime StrToDate(TStrView s);
TDateTime StrToTime(TStrView s);
TDateTime StrToDateTime(TStrView s);

// Month arithmetic keeps the time and clamps the day to the month's length (Jan 31 + 1 = Feb 29).
TDateTime IncMonth(TDateTime value, int64_t months = 1);
// Day, hour and minute arithmetic counts real time, also across dates before 1899-12-30.
TDateTime IncDay(TDateTime value, int64_t days = 1);
TDateTime IncHour(TDateTime value, int64_t hours = 1);
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, int64_t seconds = 1);
// Whole days between the two moments, whichever comes first.
int64_t DaysBetween(TDateTime a, TDateTime b);

// The clock that Now, Date, Time and the current year of StrToDate read; tests replace it.
void SetClock(std::function<TDateTime()> clock);
TDateTime ClockNow();
TDateTime ClockDate();
TDateTime ClockTime();

} // namespace hv::rtl
