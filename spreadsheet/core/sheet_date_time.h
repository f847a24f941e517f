// Date serials of both date systems, the number text parser for typed
// numbers ("(1,234.50)", "12%", "$5") and the date-time entry conversion.
//
// 1900 system: serial 1 is 1 January 1900; below 60 the date-time value is
// the serial + 1, from 60 on they are equal (59 and 60 both give 28 February
// 1900). 1904 system: serial 0 is 1 January 1904 (date-time value 1462).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

namespace SheetDateTime {

// direction +1: x is a serial to convert to a date-time; -1: the reverse.
bool IsOutOfRange(double x, bool date1904, int direction);
// Out of range raises SheetErr 5 ("Date", the value, -657435, 2958466).
double ToSerial(double value, bool date1904);
double ToSerialEx(double value, bool date1904, bool shiftFromZero);
// Writes the shifted value in every case; false when out of range.
bool TryToSerial(double value, bool date1904, double& serial);
double FromSerial(double serial, bool date1904);
bool IsValidSerial(double serial, bool date1904);
// value 0 and false when out of range.
bool TryFromSerial(double serial, bool date1904, double& value);

// 100-ns ticks since 1 January 1601 <-> date-time value (whole milliseconds).
double FromFileTime(int64_t ticks);
int64_t ToFileTime(double value);  // EIntOverflowError beyond 64 bits

std::u16string ToUtcIsoText(double value);  // "2024-01-02T03:04:05Z"
// "HH:mm:ss.zzz" for 0 <= serial < 1, date and time when the serial has a
// fraction, else the date only.
std::u16string SerialToIsoText(double serial, bool date1904);
// Serial of an xlsx date text (invariant general parse); the empty text is
// 0, a text without "-" gives only its time of day.
double SerialFromText(std::u16string_view text, bool date1904);

}  // namespace SheetDateTime

struct TNumberDecorations {
  bool Percent = false;
  bool Currency = false;
  bool Parentheses = false;
  bool Exponent = false;
};

inline void ClearNumberDecorations(TNumberDecorations& d) { d = TNumberDecorations{}; }

// Typed number text with the settings of the mode (1 current, else
// invariant). Never raises; false on bad text.
bool TryParseNumberText(std::u16string_view text, int mode, double& value);
bool TryParseNumberTextEx(std::u16string_view text, int mode, double& value, TNumberDecorations& decorations);
bool TryParseNumberWithSettings(std::u16string_view text, const TRegionalSettings& settings, double& value,
                                TNumberDecorations& decorations);

// The parser's steps, exposed for tests and for the format engine.
TNumberDecorations SplitNumberDecorations(std::u16string_view text, const TRegionalSettings& settings,
                                          std::u16string& core);
std::u16string StripParentheses(std::u16string_view text, const TRegionalSettings& settings, bool& parentheses);
std::u16string StripPercent(std::u16string_view text, bool& percent);
std::u16string StripCurrency(std::u16string_view text, const TRegionalSettings& settings, bool& currency);
std::u16string NormalizeLeadingMinus(std::u16string_view text);
bool CheckThousandGroups(std::u16string_view text, const TRegionalSettings& settings);

// Typed text to a date-time value (not a serial): a date text, else an
// elapsed time such as "25:30" or "1:02:03.5" (current settings).
bool TryTextToDateTime(std::u16string_view text, bool date1904, double& value);
bool TryTextToDateTimeEx(std::u16string_view text, const StringArray* patterns, bool date1904, double& value);

bool LooksLikeNumber(std::u16string_view text);
bool TryParseDateText(std::u16string_view text, double& value);
void TryParseElapsedTime(std::u16string_view text, double& value, bool& ok);
bool TryParseWholeNumber(std::u16string_view text, int64_t& n);
bool TryParseDecimalNumber(std::u16string_view text, double& x);

}  // namespace kestrane
