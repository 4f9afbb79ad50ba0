#pragma once
// The system's date-time value: days since 30 December 1899, the fraction being the time of day.
// Dates before that day are negative; as on the original platform, the whole part is then the
// date and the fraction's magnitude the time (-1.25 is 29 December 1899, 06:00).
#include "foundation/Exception.h"

#include <cstdint>

namespace hv {

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = MinsPerDay * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;
constexpr TDateTime UnixDateDelta = 25569;       // 1970-01-01
constexpr TDateTime MinDateTime = -693593;       // 0001-01-01
constexpr TDateTime MaxDateTime = 2958465.99999; // 9999-12-31 23:59:59.999

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month); // 0 for an invalid month or year

// Years 1..9999. The raising forms throw EConvertError with the platform's texts.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Joins a date and a time of day under the negative-serial rule.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the nearest millisecond first (23:59:59.9996 is the next day).
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);

TDateTime DateOf(TDateTime value); // whole days
TDateTime TimeOf(TDateTime value); // time of day, 0 <= t < 1

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Local wall-clock time.
TDateTime Now();
TDateTime Date();

// Seconds since 1970-01-01 (no time zone applied), rounded to the nearest second.
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

} // namespace hv
