/*
 * Checks dates and times held as day serial numbers, where day 0 is 30 December 1899 and the
 * fraction gives the time of day. It covers encoding, decoding and weekdays, and formatting by
 * pattern under invariant and Chinese profiles. It also covers how the short date order picks a
 * date pattern list, general, exact and ISO 8601 parsing, and the entry points that read the
 * current locale. Tests that need a locale use a LocalePin to fix the current format settings, and
 * Inv supplies invariant settings that do not depend on the machine.
 */
#include "spreadsheet/core/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "spreadsheet/core/date_time_parse.h"
#include "spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using testing::LocalePin;

// Encodes a date and records a test failure if TryEncodeDate refuses it, returning 0 in that case.
double Date(int y, int m, int d) {
  double v = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, v));
  return v;
}

// Adds the time of day as a fraction of a day, so 18:00 adds 0.75.
double At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return Date(y, mo, d) + EncodeTime(h, mi, s, ms);
}

const TSheetFormatSettings& Inv() { return TSheetFormatSettings::Invariant(); }

TEST(DateCalendar, EncodeDecodeAndWeekday) {
  EXPECT_EQ(Date(1899, 12, 30), 0);
  // Counting from day 0 on 30 December 1899, 1 January 1900 is day 2 and 1 January 1904 is day
  // 1462.
  EXPECT_EQ(Date(1900, 1, 1), 2);
  EXPECT_EQ(Date(1904, 1, 1), 1462);
  EXPECT_EQ(Date(2024, 2, 29), 45351);
  // The year 100 is the earliest accepted; a day missing from its month, year 0 and year 10000 are
  // refused.
  EXPECT_EQ(Date(100, 1, 1), kMinDateTimeValue);
  double v = 0;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  // 0.75 of a day decodes to 18:00.
  const TDateTimeParts p = DecodeDateTime(45351.75);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 18);
  const TDateTimeParts n = DecodeDateTime(-1.25);  // 29 December 1899, 06:00
  EXPECT_EQ(n.Day, 29);
  EXPECT_EQ(n.Hour, 6);
  EXPECT_EQ(DayOfWeek(Date(2023, 1, 16)), 1);  // Monday
  EXPECT_EQ(DayOfWeek(0), 6);                  // 30 December 1899 was a Saturday
  const TDateTimeParts late = DecodeDateTime(1.9999999999);  // rounds up into the next day
  EXPECT_EQ(late.Day, 1);
  EXPECT_EQ(late.Month, 1);
  EXPECT_EQ(late.Hour, 0);
}

TEST(DateFormatting, PatternsAndLocales) {
  const TFormatSettings& inv = Inv().Settings();
  const double v = At(2024, 1, 2, 15, 4, 5, 7);
  // Quoted text is copied literally, and zzz gives milliseconds with three digits.
  EXPECT_EQ(FormatDateTimeText(u"yyyy'-'MM'-'dd'T'HH':'mm':'ss.zzz", v, inv), u"2024-01-02T15:04:05.007");
  // dddd and MMMM give full names, and yy gives the last two digits of the year.
  EXPECT_EQ(FormatDateTimeText(u"dddd, d MMMM yy", v, inv), u"Tuesday, 2 January 24");
  // AMPM writes PM in capitals and turns the hour into 12-hour form, while am/pm writes lowercase
  // and shows hour 0 as 12.
  EXPECT_EQ(FormatDateTimeText(u"h:nn AMPM", v, inv), u"3:04 PM");
  EXPECT_EQ(FormatDateTimeText(u"hh:nn am/pm", At(2024, 1, 2, 0, 30, 0), inv), u"12:30 am");
  // The invariant short forms are month/day/year with leading zeros and a 24-hour time without
  // seconds.
  EXPECT_EQ(DateToShortText(v, inv), u"01/02/2024");
  EXPECT_EQ(TimeToShortText(v, inv), u"15:04");
  // From here the pinned Chinese profile supplies the current settings, with year/month/day order
  // and no leading zeros.
  LocalePin pin(ZhCnProfile());
  const TFormatSettings& zh = TSheetFormatSettings::Current().Settings();
  EXPECT_EQ(DateToShortText(v, zh), u"2024/1/2");
  EXPECT_EQ(FormatDateTimeText(zh.LongDateFormat, v, zh), u"2024\u5E741\u67082\u65E5");
  // The c pattern writes the short date and, when the time part is not zero, the time with
  // seconds.
  EXPECT_EQ(FormatDateTimeText(u"c", At(2024, 1, 2, 3, 4, 5), zh), u"2024/1/2 3:04:05");
  EXPECT_EQ(FormatDateTimeText(u"c", Date(2024, 1, 2), zh), u"2024/1/2");
  EXPECT_EQ(FormatDateTimeText(u"ddd", v, zh), u"\u5468\u4E8C");
}

TEST(DatePatternChoice, ShortDateOrderPicksTheList) {
  DateTimeFormatInfo info;
  FillInvariantDateTimeFormatInfo(info);
  // The invariant short date puts the month first, so the month/day/year list is chosen.
  EXPECT_EQ(&ChooseDatePatterns(info), &MonthDayYearPatterns());
  const std::pair<const char16_t*, const StringArray*> cases[] = {
      {u"yyyy/M/d", &YearMonthDayPatterns()}, {u"yyyy/d/M", &YearDayMonthPatterns()},
      {u"d.M.yyyy", &DayMonthYearPatterns()}, {u"M/d/yyyy", &MonthDayYearPatterns()},
      {u"d/yyyy/M", &FallbackDatePatterns()}, {u"M/yyyy/d", &FallbackDatePatterns()},
      {u"dd/MM", &FallbackDatePatterns()},
  };
  // The list follows the order of year, month and day in the short date pattern; orders with the
  // year in the middle and a pattern with no year fall back to the general list.
  for (const auto& [pattern, list] : cases) {
    info.ShortDateFormat = pattern;
    EXPECT_EQ(&ChooseDatePatterns(info), list) << std::u16string(pattern).size();
  }
  // These sizes fix how many candidate patterns each list holds.
  EXPECT_EQ(TimePatterns().size(), 17u);
  EXPECT_EQ(YearMonthDayPatterns().size(), 12u);
  EXPECT_EQ(YearDayMonthPatterns().size(), 10u);
  EXPECT_EQ(DayMonthYearPatterns().size(), 15u);
}

struct ParseCase {
  const char16_t* text;
  bool ok;
  double expected;
};

// kDateStyleNoCurrentDate gives time-only text day 0 instead of today. A leading weekday must
// agree with the date. Two-digit years up to 29 land in the 2000s and 30 or more in the 1900s, and
// impossible dates, year 0 and hour 25 fail.
TEST(DateGeneralParse, InvariantTable) {
  const ParseCase cases[] = {
      {u"2023-01-15", true, Date(2023, 1, 15)},
      {u"2023-01-15T10:20:30", true, At(2023, 1, 15, 10, 20, 30)},
      {u"2023-01-15T10:20:30.123", true, At(2023, 1, 15, 10, 20, 30, 123)},
      {u"2023-01-15T10:20:30Z", true, At(2023, 1, 15, 10, 20, 30)},
      {u"2023-01-15T10:20:30.5Z", true, At(2023, 1, 15, 10, 20, 30, 500)},
      {u"2023-01-15 10:20", true, At(2023, 1, 15, 10, 20, 0)},
      {u"10:20", true, EncodeTime(10, 20, 0, 0)},
      {u"1/2/2023", true, Date(2023, 1, 2)},
      {u"Mon 2023-01-16", true, Date(2023, 1, 16)},
      {u"Sun 2023-01-16", false, 0},
      {u"15 January 2023", true, Date(2023, 1, 15)},
      {u"Jan 15, 2023", true, Date(2023, 1, 15)},
      {u"1/2/29", true, Date(2029, 1, 2)},
      {u"1/2/30", true, Date(1930, 1, 2)},
      {u"2023-02-29", false, 0},
      {u"0000-01-01", false, 0},
      {u"10 PM", true, EncodeTime(22, 0, 0, 0)},
      {u"3:15:00 PM", true, EncodeTime(15, 15, 0, 0)},
      {u"hello", false, 0},
      {u"25:00", false, 0},
      {u"2023年1月15日", true, Date(2023, 1, 15)},
  };
  for (const auto& c : cases) {
    double v = -1;
    const bool ok = DateTimeTryParse(c.text, Inv(), kDateStyleNoCurrentDate, v);
    EXPECT_EQ(ok, c.ok) << std::u16string(c.text).size();
    if (ok && c.ok) {
      // Values are compared within 1e-9 of a day, about 86 microseconds.
      EXPECT_NEAR(v, c.expected, 1e-9) << std::u16string(c.text).size();
    }
  }
}

TEST(DateGeneralParse, FailuresRaiseTheRuntimeMessage) {
  try {
    // Empty text raises EConvertError with the general DateTime message.
    DateTimeParse(u"", Inv(), kDateStyleNoCurrentDate);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"String was not recognized as a valid DateTime.");
  }
  EXPECT_THROW(DateTimeParse(u"not a date", Inv(), kDateStyleNoCurrentDate), EConvertError);
  double v = 0;
  EXPECT_FALSE(DateTimeTryParse(u"", Inv(), kDateStyleNoCurrentDate, v));
  // A failed try-parse leaves kMinDateTimeValue in the output.
  EXPECT_EQ(v, kMinDateTimeValue);

  TFormatSettings s;
  FillInvariantFormatSettings(s);
  s.ShortDateFormat = u"yyyy";  // no day or month: no order for the short patterns
  // A short date pattern with only a year gives no month and day order, and the error message
  // names that pattern.
  TSheetFormatSettings odd(u"", s);
  try {
    DateTimeParse(u"12:xx", odd, kDateStyleNoCurrentDate);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Order of month and date is not defined by yyyy");
  }
}

TEST(DateGeneralParse, TextWithoutDateTakesTodayWithoutStyle8) {
  double v = 0;
  // Without kDateStyleNoCurrentDate, time-only text takes today's date as its whole-day part.
  ASSERT_TRUE(DateTimeTryParse(u"10:20", Inv(), 0, v));
  EXPECT_EQ(std::floor(v), TodayDate());
}

TEST(DateGeneralParse, CurrentLocaleNamesAndOrder) {
  LocalePin pin(ZhCnProfile());
  double v = 0;
  // The pinned profile reads numeric dates in year/month/day order.
  ASSERT_TRUE(DateTimeTryParse(u"2024/3/5", TSheetFormatSettings::Current(), kDateStyleNoCurrentDate, v));
  EXPECT_EQ(v, Date(2024, 3, 5));
  // The profile's afternoon marker before 3:00 moves the time to 15:00.
  ASSERT_TRUE(DateTimeTryParse(u"2024/3/5 \u4E0B\u5348 3:00", TSheetFormatSettings::Current(),
                               kDateStyleNoCurrentDate, v));
  EXPECT_NEAR(v, At(2024, 3, 5, 15, 0, 0), 1e-9);
}

TEST(DateExactParse, PatternsMatchWholeText) {
  double v = 0;
  // K accepts both Z and a numeric offset.
  EXPECT_TRUE(DateTimeTryParseExact(u"2024-02-29T10:00:00Z", {u"yyyy-MM-ddTHH:mm:ssK"}, Inv(),
                                    kDateStyleNoCurrentDate, v));
  EXPECT_EQ(v, At(2024, 2, 29, 10, 0, 0));
  EXPECT_TRUE(DateTimeTryParseExact(u"2024-02-29T10:00:00+05:30", {u"yyyy-MM-ddTHH:mm:ssK"}, Inv(),
                                    kDateStyleNoCurrentDate, v));
  EXPECT_EQ(v, At(2024, 2, 29, 10, 0, 0));  // offsets are checked, not applied
  // The text must match the whole pattern: MM needs two digits, so a single 2 fails, and a failed
  // exact parse leaves kMinDateTimeValue.
  EXPECT_FALSE(DateTimeTryParseExact(u"2024-2-29", {u"yyyy-MM-dd"}, Inv(), kDateStyleNoCurrentDate, v));
  EXPECT_EQ(v, kMinDateTimeValue);
  // An empty pattern list matches nothing.
  EXPECT_FALSE(DateTimeTryParseExact(u"2024-02-29", {}, Inv(), kDateStyleNoCurrentDate, v));
  // Patterns are tried in order, so the blank first one fails and the second one matches.
  EXPECT_TRUE(DateTimeTryParseExact(u"29 Feb 2024", {u"  ", u"dd MMM yyyy"}, Inv(), kDateStyleNoCurrentDate, v));
  EXPECT_EQ(v, Date(2024, 2, 29));
  // hh with tt gives 12-hour time, so 07 PM becomes 19:05.
  EXPECT_TRUE(DateTimeTryParseExact(u"07:05 PM", {u"hh:mm tt"}, Inv(), kDateStyleNoCurrentDate, v));
  EXPECT_NEAR(v, EncodeTime(19, 5, 0, 0), 1e-12);
  // A 24-hour field below 12 cannot take PM in an exact parse.
  EXPECT_FALSE(DateTimeTryParseExact(u"09:05 PM", {u"HH:mm tt"}, Inv(), kDateStyleNoCurrentDate, v));
}

TEST(DateIso8601, FormatsInOrder) {
  EXPECT_EQ(ParseIso8601Date(u"2024-02-29"), Date(2024, 2, 29));
  // The fraction is cut to whole milliseconds: the leftover 0.4567 ms would be about 5e-9 of a
  // day, more than the 1e-9 tolerance allows.
  EXPECT_NEAR(ParseIso8601Date(u"2024-02-29T13:14:15.1234567Z"), At(2024, 2, 29, 13, 14, 15, 123), 1e-9);
  // Seconds may be left out.
  EXPECT_NEAR(ParseIso8601Date(u"2024-02-29T13:14Z"), At(2024, 2, 29, 13, 14, 0), 1e-9);
  try {
    // Text that fits none of the ISO forms raises ERuntimeError with the text in quotes.
    ParseIso8601Date(u"29/02/2024");
    FAIL() << "no exception";
  } catch (const ERuntimeError& e) {
    EXPECT_EQ(e.Message(), u"Can't parse the ISO8601 Date \"29/02/2024\"");
  }
}

TEST(DateEntryPoints, ModeAndDaysBetween) {
  EXPECT_EQ(ParseDateTime(u"2023-01-15", 0), Date(2023, 1, 15));
  // A failure raises EConvertError.
  EXPECT_THROW(ParseDateTime(u"x", 0), EConvertError);
  LocalePin pin(EnUsProfile());
  double v = 0;
  // Under the US profile numeric dates are read month first, so 3/4/2024 is 4 March.
  EXPECT_TRUE(TryParseDateTime(u"3/4/2024", v));
  EXPECT_EQ(v, Date(2024, 3, 4));
  // An explicit pattern overrides that order.
  EXPECT_TRUE(TryParseDateTimeExact(u"04.03.2024", {u"dd.MM.yyyy"}, v));
  EXPECT_EQ(v, Date(2024, 3, 4));
  // The result is the first date minus the second, in whole days.
  EXPECT_EQ(DaysBetweenSigned(Date(2024, 3, 4), Date(2024, 3, 1)), 3);
  // A difference of 2.75 days back truncates toward zero to -2.
  EXPECT_EQ(DaysBetweenSigned(Date(2024, 3, 1), Date(2024, 3, 4) - 0.25), -2);
}

}  // namespace
}  // namespace kestrane
