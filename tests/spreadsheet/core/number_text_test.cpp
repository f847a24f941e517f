/*
 * Tests the number and text conversions of the spreadsheet core: number-to-text in general, plain,
 * round-trip and custom-pattern forms, text-to-number parsing with and without thousands
 * separators, integer and XML boolean parsing, rounding, tolerant floor and ceiling, float
 * remainder, and three-way comparisons. Most tables pass the invariant settings from Inv(), so
 * they hold under any process locale. The tests that depend on a locale pin one with LocalePin for
 * their own scope.
 */
#include "spreadsheet/core/number_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using testing::CommaDecimalProfile;
using testing::LocalePin;

// Every table that takes explicit settings uses these, so a pinned locale elsewhere cannot change
// a separator in the expected text.
const TFormatSettings& Inv() { return TSheetFormatSettings::Invariant().Settings(); }

// Precision is counted in significant digits. At 15, 1e14 still prints in full but 1e15 switches
// to an exponent. At 4, 1234.5 rounds to 1235, while 99999 rounds up to 100000, which needs a
// sixth digit, so it comes out as 1E+05.
TEST(NumberToText, GeneralNumberTextTable) {
  const struct {
    double x;
    int precision, digits;
    const char16_t* text;
  } cases[] = {
      {1e20, 15, 0, u"1E+20"},      {1.5e-7, 15, 0, u"1.5E-07"}, {123.456, 15, 0, u"123.456"},
      {1e5, 2, 0, u"1E+05"},        {1e-5, 15, 0, u"1E-05"},     {1e14, 15, 0, u"100000000000000"},
      {1e15, 15, 0, u"1E+15"},      {1.5e-15, 15, 0, u"1.5E-15"}, {0.0001, 15, 0, u"0.0001"},
      {-2.5, 15, 0, u"-2.5"},       {0, 15, 0, u"0"},            {1e100, 15, 0, u"1E+100"},
      {123456789012345678.0, 15, 0, u"1.23456789012346E+17"}, {0.1 + 0.2, 15, 0, u"0.3"},
      {1234.5, 4, 0, u"1235"},      {99999, 4, 0, u"1E+05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GeneralNumberText(c.x, c.precision, c.digits, Inv()), c.text) << c.x;
  }
  // FloatToTextGeneral writes its exponent differently from GeneralNumberText. With digits 0 there
  // is no plus sign and no padding; digits 3 pads the exponent to three places, as in -007.
  EXPECT_EQ(FloatToTextGeneral(1e20, 15, 0, Inv()), u"1E20");
  EXPECT_EQ(FloatToTextGeneral(1.5e-7, 15, 3, Inv()), u"1.5E-007");
}

// Mode 0 formats with invariant settings. The switch to an exponent happens between 0.001 and
// 0.0011, and between 99999999999999 and 1e14.
TEST(NumberToText, DoubleToTextTable) {
  const std::pair<double, const char16_t*> cases[] = {
      {0.001, u"1E-03"},           {0.0011, u"0.0011"},          {1e14, u"1E+14"},
      {99999999999999.0, u"99999999999999"}, {0, u"0"},           {-0.5, u"-0.5"},
      {1.25e-10, u"1.25E-10"},     {-3e20, u"-3E+20"},           {1.0 / 3, u"0.333333333333333"},
      {123456.789, u"123456.789"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(DoubleToText(x, 0), text) << x;
  EXPECT_EQ(NumberToTextInvariant(2.5), u"2.5");
}

// 0.1 + 0.2 needs seventeen significant digits to parse back to the same double, while 0.5 keeps
// its shortest form. The loop requires an exact match after parsing, down to the smallest
// subnormal.
TEST(NumberToText, RoundTripNeedsSeventeenDigitsSometimes) {
  EXPECT_EQ(DoubleToTextRoundTrip(0.1 + 0.2, 0), u"0.30000000000000004");
  EXPECT_EQ(DoubleToTextRoundTrip(0.5, 0), u"0.5");
  for (double x : {1.0 / 3, 2.0 / 3, 1e-300, 123456789.123456789, 5e-324}) {
    double back = 0;
    ASSERT_TRUE(TryParseDouble(DoubleToTextRoundTrip(x, 0), 0, back));
    EXPECT_EQ(back, x);
  }
}

// Only mode 1 reads the pinned comma-decimal profile. This is why "2,25" parses in mode 1 but
// throws in mode 0.
TEST(NumberToText, ModeChoosesSettings) {
  LocalePin pin(CommaDecimalProfile());
  EXPECT_EQ(DoubleToText(1.5, 1), u"1,5");
  EXPECT_EQ(DoubleToText(1.5, 0), u"1.5");
  EXPECT_EQ(DoubleToText(1.5, 7), u"1.5");  // any mode but 1 is invariant
  EXPECT_DOUBLE_EQ(ParseDouble(u"2,25", 1), 2.25);
  EXPECT_THROW(ParseDouble(u"2,25", 0), EConvertError);
}

// 0.125 and 2.25 are exact in binary, so their results show that a tie rounds up. -0.001 rounds to
// zero and loses its minus sign. The third section of "0;-0;zero" is used for zero.
TEST(NumberToText, FormatFloatTable) {
  const struct {
    const char16_t* format;
    double x;
    const char16_t* text;
  } cases[] = {
      {u"0.00", 1.5, u"1.50"},           {u"0.00", 0.125, u"0.13"},   {u"0.0", 2.25, u"2.3"},
      {u"#,##0", 1234567, u"1,234,567"}, {u"#.##", 0.5, u".5"},       {u"0.###", 2, u"2"},
      {u"000", 7, u"007"},               {u"0;(0)", -5, u"(5)"},      {u"0;-0;zero", 0, u"zero"},
      {u"0.00E+00", 12345, u"1.23E+04"}, {u"0E-0", 0.05, u"5E-2"},    {u"\"$\"0.00", 3, u"$3.00"},
      {u"0.00", -0.001, u"0.00"},        {u"0.00", 0.006, u"0.01"},   {u"0", 9.5, u"10"},
      {u"#.##############E+00", 1e14, u"1E+14"}, {u"#.##############E+00", 0.001, u"1E-03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.x, Inv()), c.text) << std::u16string(c.format).size() << " " << c.x;
  }
}

// Surrounding spaces and a leading plus are accepted. An exponent past the double range fails,
// while one below it succeeds with 0. A grouping comma is rejected here.
TEST(TextToNumber, ParsingTable) {
  const struct {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u"12.5", true, 12.5}, {u" -3 ", true, -3},   {u"+4e2", true, 400}, {u"1E-2", true, 0.01},
      {u".5", true, 0.5},    {u"5.", true, 5},      {u"", false, 0},      {u".", false, 0},
      {u"1e", false, 0},     {u"1,000", false, 0},  {u"abc", false, 0},   {u"1e999", false, 0},
      {u"1e-999", true, 0},  {u"--1", false, 0},
      // Longer than the parse's stack buffer.
      {u"0.000000000000000000000000000000000000000000000000000000000000000000000000000125", true, 1.25e-76},
  };
  for (const auto& c : cases) {
    double v = -1;
    // v starts at -1, so a passing case must actually store its value.
    EXPECT_EQ(TryParseDouble(c.text, 0, v), c.ok) << std::u16string(c.text).size();
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

// Separators are removed only when every group after the first has three digits. "1,2345.6" and
// ",123" come back unchanged, and "12,34" fails to parse.
TEST(TextToNumber, ThousandSeparators) {
  EXPECT_EQ(RemoveThousandSeparators(u',', u'.', u"1,234,567.89"), u"1234567.89");
  EXPECT_EQ(RemoveThousandSeparators(u',', u'.', u"1,2345.6"), u"1,2345.6");
  EXPECT_EQ(RemoveThousandSeparators(u',', u'.', u",123"), u",123");
  double v = 0;
  EXPECT_TRUE(TryParseNumberWithThousands(u"1,234", v, Inv()));
  EXPECT_EQ(v, 1234);
  EXPECT_FALSE(TryParseNumberWithThousands(u"12,34", v, Inv()));
  EXPECT_TRUE(TryParseNumberWithThousands(u"-1,234,567.5", v, Inv()));
  EXPECT_EQ(v, -1234567.5);
}

// These are the exact limits of each width: the minimum parses and one past the maximum fails.
// CurrencyToDouble divides by 10000, so 12345 becomes 1.2345.
TEST(TextToNumber, Integers) {
  int32_t i = 0;
  int64_t l = 0;
  EXPECT_TRUE(TryParseInt32(u"-2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(TryParseInt32(u"2147483648", i));
  EXPECT_FALSE(TryParseInt32(u"", i));
  EXPECT_FALSE(TryParseInt32(u"1.0", i));
  EXPECT_TRUE(TryParseInt64(u"9223372036854775807", l));
  EXPECT_FALSE(TryParseInt64(u"9223372036854775808", l));
  EXPECT_THROW(ParseInt64(u"x"), EConvertError);
  EXPECT_EQ(ParseInt32(u"+17"), 17);
  EXPECT_EQ(HexToInt(u"ff"), 255);
  EXPECT_EQ(HexToInt(u"1A2b"), 0x1A2B);
  EXPECT_THROW(HexToInt(u"0x1"), EConvertError);
  EXPECT_THROW(HexToInt(u""), EConvertError);
  EXPECT_EQ(IntToText(-12), u"-12");
  EXPECT_EQ(Int64ToText(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(CurrencyToDouble(12345), 1.2345);
}

// Matching is case-sensitive, so "TRUE" is rejected like "yes". A rejection throws
// ESheetCoreException with code 1 and a message that quotes the input.
TEST(TextToNumber, XmlBooleans) {
  for (const char16_t* t : {u"1", u"true", u"on"}) EXPECT_TRUE(ParseXmlBoolean(t));
  for (const char16_t* t : {u"0", u"false", u"off"}) EXPECT_FALSE(ParseXmlBoolean(t));
  for (const char16_t* t : {u"", u"TRUE", u"yes"}) {
    try {
      ParseXmlBoolean(t);
      FAIL() << "no exception";
    } catch (const ESheetCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 1);
      EXPECT_EQ(e.Message(), u"Invalid cell value: \"" + std::u16string(t) + u"\"");
    }
  }
}

// RoundToWhole rounds ties to even. RoundHalfUp with true moves ties toward positive infinity, so
// -2.5 gives -2. The double nearest 1.005 lies just below it, so it rounds to 1. Digit counts
// beyond 20 either way throw.
TEST(Rounding, WorkedExamples) {
  EXPECT_EQ(RoundToWhole(2.5), 2);
  EXPECT_EQ(RoundToWhole(3.5), 4);
  EXPECT_EQ(RoundToWhole(-2.5), -2);
  EXPECT_EQ(RoundToWhole(9007199254740993.0), 9007199254740993.0);
  EXPECT_EQ(RoundHalfUp(2.5, true), 3);
  EXPECT_EQ(RoundHalfUp(-2.5, true), -2);
  EXPECT_EQ(RoundHalfUp(2.5, false), 2);
  EXPECT_EQ(RoundToDigits(1.005, 2), 1);
  EXPECT_EQ(RoundToDigits(1250, -2), 1200);
  EXPECT_DOUBLE_EQ(RoundToDigits(2.345, 1), 2.3);
  EXPECT_THROW(RoundToDigits(1, 21), ERangeError);
  EXPECT_THROW(RoundToDigits(1, -21), ERangeError);
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_THROW(RoundToInt32(3e9), ERangeError);
  EXPECT_THROW(RoundToInt64(std::numeric_limits<double>::quiet_NaN()), ERangeError);
  EXPECT_EQ(RoundToInt64(-1e15), -1000000000000000LL);
  EXPECT_EQ(TruncToWhole(-2.7), -2);
}

TEST(Rounding, CallersRoundingModeIsRestored) {
  // Under upward rounding a plain rint would give 3. Getting 2 shows that ties-to-even is forced
  // and the caller's mode is put back.
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(RoundToWhole(2.5), 2);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // The mode is reset so the tests that follow run with default rounding.
  std::fesetround(FE_TONEAREST);
}

TEST(Rounding, TolerantCeilingAndFloor) {
  const double justAbove2 = std::nextafter(2.0, 3.0);   // 2.0000000000000004
  const double justBelow3 = std::nextafter(3.0, 2.0);   // 2.9999999999999996
  // With tolerance, one unit in the last place above 2 still ceils to 2 and one below 3 floors to
  // 3. Without it, both move to the next integer.
  EXPECT_EQ(CeilingTolerant(justAbove2, true), 2);
  EXPECT_EQ(CeilingTolerant(justAbove2, false), 3);
  EXPECT_EQ(FloorTolerant(justBelow3, true), 3);
  EXPECT_EQ(FloorTolerant(justBelow3, false), 2);
  // The same tolerance on the negative side.
  EXPECT_EQ(FloorTolerant(-justAbove2, true), -2);
  EXPECT_EQ(CeilingTolerant(-justBelow3, true), -3);
  EXPECT_EQ(FloorTolerant(-2.5, true), -3);
  EXPECT_EQ(CeilingTolerant(-2.5, true), -2);
  EXPECT_EQ(FloorTolerant(2.5, true), 2);
  EXPECT_EQ(FloorTolerant(1e15, true), 1e15);
  EXPECT_EQ(CeilingTolerant(-1e15, true), -1e15);
  EXPECT_EQ(CeilingTolerant(2.5, true), 3);
  EXPECT_EQ(CeilingTolerant(0, true), 0);
  EXPECT_EQ(FloorTolerant(1e25, true), 1e25);
}

TEST(Rounding, FloatModAndExp) {
  // The remainder takes the sign of the dividend. A zero divisor gives NaN.
  EXPECT_EQ(FloatMod(7, -3), 1);
  EXPECT_EQ(FloatMod(-7, 3), -1);
  EXPECT_EQ(FloatMod(7.5, 2), 1.5);
  EXPECT_TRUE(std::isnan(FloatMod(7, 0)));  // no integer division by zero
  EXPECT_TRUE(std::isnan(FloatMod(7.5, 0)));
  EXPECT_EQ(FloatMod(-9.2233720368547e18, -1), 0);
  // SafeExp overflows to infinity and underflows to zero without throwing.
  EXPECT_TRUE(std::isinf(SafeExp(710)));
  EXPECT_EQ(SafeExp(-746), 0);
  EXPECT_DOUBLE_EQ(SafeExp(1), std::exp(1.0));
  EXPECT_TRUE(IsInfiniteValue(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsInfiniteValue(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Comparisons, ThreeWay) {
  // Values 1e-13 apart compare equal, and NaN compares equal to anything.
  EXPECT_EQ(CompareDouble(1, 1 + 1e-13), 0);
  EXPECT_EQ(CompareDouble(1, 1.000001), -1);
  EXPECT_EQ(CompareDouble(0, 1e-13), 0);
  EXPECT_EQ(CompareDouble(std::numeric_limits<double>::quiet_NaN(), 5), 0);
  EXPECT_EQ(CompareInt(3, 2), 1);
  // The byte and 16-bit comparisons see only the low bits, so 0x1FF equals 0x0FF and 0x10000
  // counts as 0.
  EXPECT_EQ(CompareByte(0x1FF, 0x0FF), 0);
  EXPECT_EQ(CompareUInt16(0x10000, 1), -1);
}

TEST(RegionalCopies, CopyByChoice) {
  LocalePin pin(CommaDecimalProfile());
  TRegionalSettings s;
  // true copies the pinned locale's separators; false copies the invariant ones.
  CopyLocaleSettings(s, true);
  EXPECT_EQ(s.DecimalSeparator, u',');
  CopyLocaleSettings(s, false);
  EXPECT_EQ(s.DecimalSeparator, u'.');
  EXPECT_EQ(s.ShortDateFormat, u"MM/dd/yyyy");
}

}  // namespace
}  // namespace kestrane
