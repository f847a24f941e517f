// Number <-> text conversions of the spreadsheet reader, rounding with and
// without tolerance, and three-way comparisons.
//
// Settings are chosen by a mode (1 current, anything else invariant) or
// passed explicitly. Parse functions raise EConvertError on bad text; the
// Try forms return false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

// The runtime's general float-to-text: x rounded to `precision` significant
// digits (2..17), trailing zeros dropped, the settings' decimal separator,
// no grouping; the fixed form for 0.0001 <= |x| < 10^precision, else
// scientific ("1.5E-7") with the exponent padded to `digits` (0..4) digits.
std::u16string FloatToTextGeneral(double x, int precision, int digits, const TFormatSettings& settings);

// FloatToTextGeneral with the exponent forced to a sign and two digits:
// "1E+20", "1.5E-07", "123.456".
std::u16string GeneralNumberText(double x, int precision, int digits, const TFormatSettings& settings);

// The runtime's format-float: sections "pos;neg;zero", digit placeholders
// "0" and "#", ".", "," (grouping), "E+00"/"E-00", quoted literals.
std::u16string FormatFloat(std::u16string_view format, double x, const TFormatSettings& settings);

// Up to 15 significant digits; plain text for 0.001 < |x| < 1e14 and 0,
// else "#.##############E+00" ("1E-03", "1E+14").
std::u16string DoubleToText(double x, int mode);
// DoubleToText, or 17 digits when 15 do not read back as x.
std::u16string DoubleToTextRoundTrip(double x, int mode);
std::u16string NumberToTextInvariant(double x);

// The runtime's text-to-float: optional spaces, sign, digits with the
// settings' decimal separator, optional exponent. No grouping.
bool TryTextToFloat(std::u16string_view text, double& value, const TFormatSettings& settings);

double ParseDouble(std::u16string_view text, int mode);
bool TryParseDouble(std::u16string_view text, int mode, double& value);
// Removes correctly placed thousands separators, then TryTextToFloat.
bool TryParseNumberWithThousands(std::u16string_view text, double& value, const TFormatSettings& settings);
std::u16string RemoveThousandSeparators(char16_t separator, char16_t decimalSeparator, std::u16string_view text);

int32_t ParseInt32(std::u16string_view text);
int64_t ParseInt64(std::u16string_view text);
bool TryParseInt32(std::u16string_view text, int32_t& value);
bool TryParseInt64(std::u16string_view text, int64_t& value);
// "0", "false", "off" -> false; "1", "true", "on" -> true (exact case);
// anything else raises SheetErr 1 with the text.
bool ParseXmlBoolean(std::u16string_view text);
// Hexadecimal digits without prefix.
int64_t HexToInt(std::u16string_view text);
std::u16string IntToText(int32_t value);
std::u16string Int64ToText(int64_t value);
// A 64-bit fixed-point currency value (4 decimals) as a double.
inline double CurrencyToDouble(int64_t value) { return static_cast<double>(value) / 10000.0; }

// Rounding. RoundToInt32/64 use the thread's rounding mode and raise
// ERangeError outside the target type; the others force ties-to-even.
int32_t RoundToInt32(double x);
int64_t RoundToInt64(double x);
double RoundToWhole(double x);
// digits in -20..20 (ERangeError otherwise); ties to even on the scaled value.
double RoundToDigits(double x, int digits);
// With adjust, a positive .5 rounds up.
double RoundHalfUp(double x, bool adjust);
double TruncToWhole(double x);
// With tolerant, values within about 8 units in the last place of a whole
// number count as that number: CeilingTolerant(2.0000000000000004) is 2 and
// FloorTolerant(2.9999999999999996) is 3.
double CeilingTolerant(double x, bool tolerant);
double FloorTolerant(double x, bool tolerant);
// Integer remainder for whole operands below 2^63 (sign of a); otherwise
// frac(a / b) * b. b == 0 gives NaN.
double FloatMod(double a, double b);
double SafeExp(double x);
bool IsInfiniteValue(double x);

int CompareInt(int64_t a, int64_t b);
int CompareByte(int a, int b);
int CompareUInt16(int a, int b);
// 0 when |a - b| <= max(min(|a|,|b|) * 1e-12, 1e-12); NaN compares 0.
int CompareDouble(double a, double b);

void CopyCurrentSettings(TRegionalSettings& out);
void CopyInvariantSettings(TRegionalSettings& out);
void CopyLocaleSettings(TRegionalSettings& out, bool useCurrent);

}  // namespace kestrane
