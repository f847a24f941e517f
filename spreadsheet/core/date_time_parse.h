// Pattern-driven parser from date and/or time text to a date-time value.
//
// The general parse needs no pattern: it tries fixed lists of date patterns
// (the list chosen by the order of d, M and y in the settings' short date
// pattern), time patterns and their pairs. The exact parse matches a text
// against the caller's patterns. Pattern letters: d M y h H m s f F t z K Z
// G, ":" and "/" (separators), quoted literals.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "spreadsheet/core/date_time.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

// Style flags.
inline constexpr int kDateStyleTrimLeading = 1;
inline constexpr int kDateStyleTrimTrailing = 2;
inline constexpr int kDateStyleInnerWhite = 4;
// A text without a date part takes 30 December 1899 instead of today.
inline constexpr int kDateStyleNoCurrentDate = 8;

struct DateTimeFormatInfo {
  std::u16string OrderPattern;
  std::u16string ShortDateFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;
  std::u16string TimeSeparator;
  std::u16string DateSeparator;
  StringArray LongMonthNames;
  StringArray ShortMonthNames;
  StringArray LongDayNames;   // Sunday first
  StringArray ShortDayNames;  // Sunday first
};

void FillDateTimeFormatInfo(DateTimeFormatInfo& info, const TSheetFormatSettings& settings);
void FillInvariantDateTimeFormatInfo(DateTimeFormatInfo& info);
const DateTimeFormatInfo& InvariantDateTimeFormatInfo();
StringArray StringArrayFromNames(std::span<const std::u16string> names);

// The fixed pattern lists.
const StringArray& FallbackDatePatterns();
const StringArray& YearDayMonthPatterns();
const StringArray& YearMonthDayPatterns();
const StringArray& DayMonthYearPatterns();
const StringArray& MonthDayYearPatterns();
const StringArray& TimePatterns();
const StringArray& DayMonthShortPatterns();
const StringArray& MonthDayShortPatterns();
const StringArray& ChooseDatePatterns(const DateTimeFormatInfo& info);

// General parse. Failure raises EConvertError ("String was not recognized
// as a valid DateTime.", or "Order of month and date is not defined by ...").
double DateTimeParse(std::u16string_view text, const TSheetFormatSettings& settings, int style);
bool DateTimeTryParse(std::u16string_view text, const TSheetFormatSettings& settings, int style, double& value);
bool DateTimeParseGeneral(std::u16string_view text, const TSheetFormatSettings& settings, int style, double& value,
                          bool raise);
// Exact parse; the first matching pattern wins. On failure value is
// kMinDateTimeValue.
bool DateTimeTryParseExact(std::u16string_view text, const StringArray& patterns,
                           const TSheetFormatSettings& settings, int style, double& value);

// Matches one pattern (or a pattern pair) against the whole text. incomplete
// is set when text remains where the pattern ended between a separator-like
// boundary (so a second pattern may take the rest).
bool ParseWithPattern(std::u16string_view text, std::u16string_view firstPattern,
                      const std::u16string* secondPattern, bool exact, double& value,
                      const DateTimeFormatInfo& info, int style, bool& incomplete);

}  // namespace kestrane
