/*
 * Tests the conversions between stored sheet serials and date values in the 1900 and 1904 systems,
 * the ISO and file-time texts, and the number and date parsers used for typed cell entry. Each
 * test calls the free functions directly and checks returned values, output arguments, decoration
 * flags and raised exception codes; no state passes from one test to the next. Where an expected
 * text or a parse depends on number formatting or date order, the test first creates a LocalePin
 * with a chosen profile, such as the comma-decimal one, so that for example 3000000.5 is expected
 * as "3000000,5".
 */
#include "spreadsheet/core/sheet_date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "spreadsheet/core/date_time.h"
#include "platform/text.h"
#include "spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using testing::CommaDecimalProfile;
using testing::LocalePin;

// Below serial 60 the stored serial is one day behind the value: serial 1 reads as value 2, and
// value 59 is written back as serial 58, while 60 and 61 map to themselves in both directions. A
// time-only value such as 0.5 is written unchanged, but read back it gains the day (0.5 → 1.5).
TEST(SheetSerials, System1900Table) {
  const std::pair<double, double> fromSerial[] = {{1, 2}, {59, 60}, {60, 60}, {61, 61}, {0.5, 1.5}};
  for (const auto& [serial, value] : fromSerial) EXPECT_EQ(SheetDateTime::FromSerial(serial, false), value) << serial;
  const std::pair<double, double> toSerial[] = {{59, 58}, {60, 60}, {61, 61}, {0.5, 0.5}, {1.5, 0.5}, {1, 1}};
  for (const auto& [value, serial] : toSerial) EXPECT_EQ(SheetDateTime::ToSerial(value, false), serial) << value;
  // With the third argument true, the time-only 0.5 is shifted by a day as well, so it is written
  // as -0.5.
  EXPECT_EQ(SheetDateTime::ToSerialEx(0.5, false, true), -0.5);
}

// In the 1904 system serial 0 is value 1462 in both directions. The valid range ends just below
// 2958466, and NaN is never valid.
TEST(SheetSerials, System1904AndRange) {
  EXPECT_EQ(SheetDateTime::FromSerial(0, true), 1462);
  EXPECT_EQ(SheetDateTime::ToSerial(1462, true), 0);
  EXPECT_TRUE(SheetDateTime::IsValidSerial(2958465.99, false));
  EXPECT_FALSE(SheetDateTime::IsValidSerial(2958466, false));
  EXPECT_FALSE(SheetDateTime::IsValidSerial(NAN, false));
  double v = 7;
  // A failed TryFromSerial writes 0 to the output rather than leaving the earlier 7 in place.
  EXPECT_FALSE(SheetDateTime::TryFromSerial(1e7, false, v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(SheetDateTime::TryFromSerial(61, false, v));
  EXPECT_EQ(v, 61);
  double serial = 0;
  EXPECT_FALSE(SheetDateTime::TryToSerial(1e7, false, serial));
  EXPECT_EQ(serial, 1e7);  // the shifted value is written even when out of range
}

// Under the comma-decimal pin the bad fractional value appears as 3000000,5, while the whole range
// bounds print the same as they would in any other locale.
TEST(SheetSerials, OutOfRangeRaisesCode5InTheCurrentLocale) {
  LocalePin pin(CommaDecimalProfile());
  try {
    // -1e7 lies below the lower bound -657435, so FromSerial raises code 5 instead of returning.
    SheetDateTime::FromSerial(-1e7, false);
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Date\": -10000000 is not on the range -657435 - 2958466");
  }
  try {
    SheetDateTime::ToSerial(3000000.5, false);
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Date\": 3000000,5 is not on the range -657435 - 2958466");
  }
}

// The ISO text leaves out any part that is zero: a pure fraction gives only the time, a whole
// serial gives only the date, and both together are joined with T and keep milliseconds.
// ToUtcIsoText appends Z and drops the milliseconds.
TEST(SheetSerials, IsoTextsAndFileTimes) {
  EXPECT_EQ(SheetDateTime::SerialToIsoText(0.5, false), u"12:00:00.000");
  EXPECT_EQ(SheetDateTime::SerialToIsoText(45000, false), u"2023-03-15");
  EXPECT_EQ(SheetDateTime::SerialToIsoText(45000.25, false), u"2023-03-15T06:00:00.000");
  // Serial 1 in the 1904 system is the day after 1904-01-01.
  EXPECT_EQ(SheetDateTime::SerialToIsoText(1, true), u"1904-01-02");
  EXPECT_EQ(SheetDateTime::ToUtcIsoText(45000.5), u"2023-03-15T12:00:00Z");
  // 2023-03-15 00:00 as Windows file time.
  const int64_t ticks = 133233120000000000LL;
  EXPECT_EQ(SheetDateTime::FromFileTime(ticks), 45000);
  EXPECT_EQ(SheetDateTime::ToFileTime(45000), ticks);
  // File time 0 falls long before serial 0, so the result is negative.
  EXPECT_EQ(SheetDateTime::FromFileTime(0), -109205);
}

// Empty text yields 0 in both systems. A time-only text gives the same fraction in either system,
// while a dated text in the 1904 system comes out 1462 lower than in the 1900 system.
TEST(SheetSerials, SerialFromXlsxText) {
  EXPECT_EQ(SheetDateTime::SerialFromText(u"", false), 0);
  EXPECT_EQ(SheetDateTime::SerialFromText(u"", true), 0);
  EXPECT_NEAR(SheetDateTime::SerialFromText(u"2023-03-15T06:00:00", false), 45000.25, 1e-9);
  EXPECT_NEAR(SheetDateTime::SerialFromText(u"2023-03-15T06:00:00", true), 45000.25 - 1462, 1e-9);
  EXPECT_NEAR(SheetDateTime::SerialFromText(u"18:00:00", false), 0.75, 1e-9);
  EXPECT_NEAR(SheetDateTime::SerialFromText(u"18:00:00", true), 0.75, 1e-9);
  // 31 December 1899 is serial 0, the day before serial 1 (1 January 1900).
  const struct {
    const char16_t* text;
    bool date1904;
    double serial;
  } firstDays[] = {
      {u"1899-12-31", false, 0},       {u"1899-12-31T06:00:00", false, 0.25}, {u"1900-01-01", false, 1},
      {u"1900-01-01T18:00:00", false, 1.75}, {u"1900-03-01", false, 61},
      {u"1899-12-31", true, -1461},    {u"1904-01-01", true, 0},
  };
  for (const auto& c : firstDays)
    EXPECT_EQ(SheetDateTime::SerialFromText(c.text, c.date1904), c.serial) << U16ToUtf8(c.text) << c.date1904;
  // Text that is not a date, or a year with more than four digits, raises EConvertError instead of
  // returning a value.
  EXPECT_THROW(SheetDateTime::SerialFromText(u"tomorrow", false), EConvertError);
  EXPECT_THROW(SheetDateTime::SerialFromText(u"10000-01-01", false), EConvertError);
}

// One row of the parser table; the value and the decorations are checked only when ok is true.
struct NumberCase {
  const char16_t* text;
  bool ok;
  double value;
  TNumberDecorations decorations;
};

// Mode 0 reads with invariant settings. Comma groups must hold exactly three digits, so "1,23" and
// "1,2345" fail while "1,234,567" passes; parentheses or a leading minus make the value negative.
// A percent sign on either side divides by 100, and in "(5%)" both rules apply, giving -0.05.
TEST(NumberTextParser, InvariantTable) {
  const NumberCase cases[] = {
      {u"(1,234.50)", true, -1234.5, {false, false, true, false}},
      {u"12%", true, 0.12, {true, false, false, false}},
      {u"%12", true, 0.12, {true, false, false, false}},
      {u"1,23", false, 0, {}},
      {u"1,2345", false, 0, {}},
      {u".", false, 0, {}},
      {u"- 5", true, -5, {}},
      {u"(abc)", false, 0, {}},
      {u"1e3", true, 1000, {false, false, false, true}},
      {u"e3", false, 0, {}},
      {u" 42 ", true, 42, {}},
      {u"(5%)", true, -0.05, {true, false, true, false}},
      {u"1,234,567", true, 1234567, {}},
      {u"", false, 0, {}},
  };
  for (const auto& c : cases) {
    double v = 0;
    TNumberDecorations d;
    // When this check fails, the case is labelled by its text length.
    EXPECT_EQ(TryParseNumberTextEx(c.text, 0, v, d), c.ok) << std::u16string(c.text).size();
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(v, c.value);
    EXPECT_EQ(d.Percent, c.decorations.Percent);
    EXPECT_EQ(d.Currency, c.decorations.Currency);
    EXPECT_EQ(d.Parentheses, c.decorations.Parentheses);
    EXPECT_EQ(d.Exponent, c.decorations.Exponent);
  }
  // After "e3" is rejected the Exponent flag must still be false, so a rejected text sets no
  // flags.
  TNumberDecorations d;
  double v = 0;
  TryParseNumberTextEx(u"e3", 0, v, d);
  EXPECT_FALSE(d.Exponent);
}

// With CurrencyFormat 0 the symbol goes before the number. It may follow a minus sign, sit inside
// parentheses or be followed by a space, and each of these sets the Currency flag.
TEST(NumberTextParser, CurrencyPosition) {
  TRegionalSettings s;
  FillInvariantFormatSettings(s);
  s.CurrencyString = u"$";
  s.CurrencyFormat = 0;
  const std::pair<const char16_t*, double> numbers[] = {{u"$5", 5}, {u"-$5", -5}, {u"($5)", -5}, {u"$ 1,000", 1000}};
  for (const auto& [text, value] : numbers) {
    double v = 0;
    TNumberDecorations d;
    ASSERT_TRUE(TryParseNumberWithSettings(text, s, v, d)) << std::u16string(text).size();
    EXPECT_EQ(v, value);
    EXPECT_TRUE(d.Currency);
  }
  double v = 0;
  TNumberDecorations d;
  // With the symbol expected in front, a trailing symbol makes the text fail.
  EXPECT_FALSE(TryParseNumberWithSettings(u"5$", s, v, d));
  s.CurrencyFormat = 1;  // symbol after the number
  EXPECT_TRUE(TryParseNumberWithSettings(u"5$", s, v, d));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(TryParseNumberWithSettings(u"5$-", s, v, d));  // "5-" is no number
}

// Each step of the number parser is called on its own with invariant settings. StripParentheses
// trims spaces inside and outside the brackets and sets the flag only when something lies between
// them; "()" comes back unchanged with the flag left false.
TEST(NumberTextParser, StepsInIsolation) {
  TRegionalSettings s;
  FillInvariantFormatSettings(s);
  bool flag = false;
  EXPECT_EQ(StripParentheses(u" ( 7 ) ", s, flag), u"7");
  EXPECT_TRUE(flag);
  flag = false;
  EXPECT_EQ(StripParentheses(u"()", s, flag), u"()");
  EXPECT_FALSE(flag);
  // StripPercent trims the leading space and removes the sign but keeps the space that stood
  // before it, so " 5 % " becomes "5 ".
  EXPECT_EQ(StripPercent(u" 5 % ", flag), u"5 ");
  EXPECT_EQ(NormalizeLeadingMinus(u"-  8"), u"-8");
  EXPECT_EQ(NormalizeLeadingMinus(u"-8"), u"-8");
  EXPECT_TRUE(CheckThousandGroups(u"", s));
  // A closing parenthesis after the last group does not break the three-digit check, while a
  // two-digit middle group does.
  EXPECT_TRUE(CheckThousandGroups(u"1,234)", s));
  EXPECT_FALSE(CheckThousandGroups(u"1,23,456", s));
}

// Mode 1 reads with the pinned locale, where "." groups digits and "," marks decimals, giving
// 1234.5; mode 0 with invariant settings rejects the same text.
TEST(NumberTextParser, CurrentModeUsesTheLocale) {
  LocalePin pin(CommaDecimalProfile());
  double v = 0;
  EXPECT_TRUE(TryParseNumberText(u"1.234,5", 1, v));
  EXPECT_EQ(v, 1234.5);
  EXPECT_FALSE(TryParseNumberText(u"1.234,5", 0, v));
}

// Elapsed times carry one extra day in the result: "25:30" is 25.5 hours, or 1.0625 days, and
// comes back as 2.0625. "1:30.5" is read as minutes and seconds and also gains the day.
TEST(DateEntry, ElapsedTimesAndDates) {
  LocalePin pin(EnUsProfile());
  double v = 0;
  ASSERT_TRUE(TryTextToDateTime(u"25:30", false, v));
  EXPECT_NEAR(v, 2.0625, 1e-12);
  ASSERT_TRUE(TryTextToDateTime(u"1:30.5", false, v));
  EXPECT_NEAR(v, (60 + 30.5) / 86400.0 + 1, 1e-12);
  // A valid time of day is read by the date parser first (date 0).
  ASSERT_TRUE(TryTextToDateTime(u"1:02:03.5", false, v));
  EXPECT_NEAR(v, (3600 + 120 + 3.5) / 86400.0, 1e-12);
  // Beyond 24 hours the same h:mm:ss form is taken as an elapsed time, and the result gains the
  // extra day.
  ASSERT_TRUE(TryTextToDateTime(u"100:02:03", false, v));
  EXPECT_NEAR(v, (100 * 3600 + 120 + 3) / 86400.0 + 1, 1e-12);
  // Ten thousand hours is rejected.
  EXPECT_FALSE(TryTextToDateTime(u"10000:00", false, v));
  EXPECT_FALSE(TryTextToDateTime(u"", false, v));
  // A failed parse leaves kMinDateTimeValue in the output.
  EXPECT_EQ(v, kMinDateTimeValue);
  EXPECT_FALSE(TryTextToDateTime(u"1234", false, v));  // a number, not a date
  // Under en-US, 3/4/2024 is read month first, so it must equal TryEncodeDate(2024, 3, 4).
  ASSERT_TRUE(TryTextToDateTime(u"3/4/2024", false, v));
  double d = 0;
  TryEncodeDate(2024, 3, 4, d);
  EXPECT_EQ(v, d);
  // A pattern list supplied by the caller lets a dotted date be read.
  StringArray patterns{u"yyyy.MM.dd"};
  ASSERT_TRUE(TryTextToDateTimeEx(u"2024.03.04", &patterns, false, v));
  EXPECT_EQ(v, d);
  int64_t n = 0;
  // As asserted, TryParseWholeNumber rejects "007" but accepts "07". TryParseDecimalNumber accepts
  // empty text but rejects a missing integer part and a zero-padded one.
  EXPECT_FALSE(TryParseWholeNumber(u"007", n));
  EXPECT_TRUE(TryParseWholeNumber(u"07", n));
  double x = 0;
  EXPECT_TRUE(TryParseDecimalNumber(u"", x));
  EXPECT_FALSE(TryParseDecimalNumber(u".5", x));
  EXPECT_FALSE(TryParseDecimalNumber(u"0012.5", x));
}

// With en-US settings a dotted text still looks like a number, and so does empty text. Once a
// second pin makes "." the date separator, "1.2.2024" no longer counts as a number, but grouped
// digits such as "1,234" still do.
TEST(DateEntry, DotDateSeparatorIsNotANumber) {
  LocalePin pin(EnUsProfile());
  EXPECT_TRUE(LooksLikeNumber(u"1.2.2024"));
  EXPECT_TRUE(LooksLikeNumber(u""));
  LocaleProfile dotted = EnUsProfile();
  dotted.DateSeparator = u'.';
  LocalePin dots(dotted);
  EXPECT_FALSE(LooksLikeNumber(u"1.2.2024"));
  EXPECT_TRUE(LooksLikeNumber(u"1,234"));
}

}  // namespace
}  // namespace kestrane
