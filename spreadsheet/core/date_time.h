// Date-time values of the spreadsheet reader: a double counting days since
// 30 December 1899, the fraction being the time of day (a negative value's
// time is its absolute fraction). Calendar helpers, the date-time formatter
// for pattern texts (d M y h H n s z, AM/PM, quoted literals, "/" and ":"
// as the settings' separators), and the date entry points of the number
// and date conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

// The smallest and largest date-time values the conversions accept lie
// strictly between these.
inline constexpr double kMinDateTimeBound = -657435.0;  // 31 December 99
inline constexpr double kMaxDateTimeBound = 2958466.0;  // 1 January 10000
inline constexpr double kMinDateTimeValue = -657434.0;  // 1 January 100

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// Year 1..9999, month 1..12, day inside the month.
bool TryEncodeDate(int year, int month, int day, double& value);
double EncodeTime(int hour, int minute, int second, int millisecond);
// The fraction rounded to whole milliseconds; values outside the accepted
// range are clamped to it first.
TDateTimeParts DecodeDateTime(double value);
int DayOfWeek(double value);  // 0 = Sunday
// Local date of the platform clock.
double TodayDate();

// Date-time pattern formatting (d, m, y, h, n, s and am/pm letters, quoted text kept).
std::u16string FormatDateTimeText(std::u16string_view pattern, double value, const TFormatSettings& settings);

// --- Date entry points -----------------------------------------------------------

// General parse with the settings of the mode (1 current, else invariant) and
// style flags 8; bad text raises EConvertError.
double ParseDateTime(std::u16string_view text, int mode);
// The same with the current settings; false on bad text.
bool TryParseDateTime(std::u16string_view text, double& value);
// Exact parse against patterns, current settings, style flags 8.
bool TryParseDateTimeExact(std::u16string_view text, const StringArray& patterns, double& value);
// ISO-8601 date or date-time; anything else raises ERuntimeError
// "Can't parse the ISO8601 Date \"...\"".
double ParseIso8601Date(std::u16string_view text);
std::u16string DateToShortText(double value, const TFormatSettings& settings);
std::u16string TimeToShortText(double value, const TFormatSettings& settings);
// Whole days between two date-time values, negative when now is earlier.
int64_t DaysBetweenSigned(double now, double then);

}  // namespace kestrane
