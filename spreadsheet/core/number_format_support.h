// Internal helpers of the number-format engine: locale settings by name and
// the date-time pattern formatter.
// Not for use outside the engine and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/core/format_settings.h"

namespace kestrane::nfsupport {

// Date-time values count days from 30 December 1899.
inline constexpr double kMinDateTime = -657435.0;
inline constexpr double kMaxDateTime = 2958466.0;

// Names, AM/PM strings and date patterns of a locale name; false when the
// locale is unknown.
bool LocaleSettingsForName(std::u16string_view name, TFormatSettings& out);
// The same, built once per name and kept for the process (the names come from
// a fixed table, so the set is bounded); nullptr when unknown. Thread-safe.
const TFormatSettings* CachedLocaleSettings(std::u16string_view name);

// The parts of a date-time value after rounding to 10^-fracDigits seconds
// (fracDigits 0..3 still rounds to the millisecond).
struct DateTimeParts {
  int32_t Year = 1899, Month = 12, Day = 30, DayOfWeek = 6;  // Sunday 0
  int32_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
bool DecodeDateTime(double value, int fracDigits, DateTimeParts& out);
// The same, not remembered: for a caller that decodes each value once.
bool DecodeDateTimeOnce(double value, int fracDigits, DateTimeParts& out);
// Values this thread has decoded (a value decoded again at the same
// rounding is not counted); a count for tests.
uint64_t DateDecodes();

// The digits of v, zero-padded to width, as the pattern language writes them.
void AppendNumber(std::u16string& out, int64_t v, int width);

// The platform pattern language: d dd ddd dddd ddddd dddddd, m mm mmm mmmm,
// y yy yyyy, h hh (12-hour when an am/pm element follows), n nn, s ss,
// am/pm, a/p, ampm, "上午/下午", / :, c, quoted text.
std::u16string FormatDateTimePattern(std::u16string_view pattern, const DateTimeParts& dt,
                                     const TFormatSettings& settings);

// Searches of a whole pattern for an am/pm element this thread has made; a
// count for tests (one per pattern formatted, not one per hour field).
uint64_t AmPmLookAheads();

// Number sections and date-time runs this thread has read so far; a count
// for tests (a compiled code reads each once, not at every cell).
uint64_t SectionReadings();
// The characters those readings went over (a reading from a position
// counts what it reads of the section).
uint64_t SectionCharsRead();
// Template units and layout hints this thread's digit placing has written
// or moved (a change in place counts what it shifts); a count for tests
// (linear in a section's length, whatever its placeholders).
uint64_t DigitPlacingSteps();
// What the readings cause, counted apart from the characters they read:
// date-time runs built (a pattern made from a position), stretches of
// literals a plan reads, and the askings of those stretches that scanned
// (a run's or a number's reading from a literal position).
uint64_t DateTimeRunsBuilt();
uint64_t StretchesMade();
uint64_t ScanProbes();
// Passes of the section loop, a replayed stretch of literals one pass (a
// count for tests: what a cell costs beside the characters it reads).
uint64_t SectionPasses();

}  // namespace kestrane::nfsupport
