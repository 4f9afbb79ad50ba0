#pragma once
// Date and time helpers of TarvikLib, on the system's date-time value (foundation/text/DateTime.h).
#include "foundation/text/DateTime.h"

#include <string>
#include <string_view>

namespace hv::TarvikLib {

// Reads a free-form time of day ("930", "9:30", "9.30p", "9 pm", "21:30"). A time without AM or PM
// is moved into the window [startTime, endTime] by adding 12 hours when that helps. On false,
// resultTime is left unchanged. Never raises.
bool ConvertStringToTime(std::string_view inputStr, TDateTime startTime, TDateTime endTime,
                         TDateTime& resultTime);

// |aNow - aThen| in minutes, rounded to the nearest, a tie to the even one.
int MinutesBetween(TDateTime aNow, TDateTime aThen);
// Whole months between the two dates, whichever comes first.
int MonthsBetween(TDateTime aNow, TDateTime aThen);

// "N yrs" / "N year old" from two years on, "N mos" / "N month old" below, "N dys" / "N day old"
// below one month; empty for a birth date of 0.
std::string CalcAgeStringOnDate(TDateTime birthDate, TDateTime aDate, bool shortForm);
std::string CalcAgeString(TDateTime birthDate, bool shortForm);

TDateTime DateTimeLow();  // 1850-01-01 00:00
TDateTime DateTimeHigh(); // 3000-01-01 00:00

// Raises EConvertError for a month outside 1..12 or a year outside 1..9999.
int GetDaysInMonth(int someYear, int someMonth);

} // namespace hv::TarvikLib
