/*
 * Converts between date-time serials and calendar parts, formats serials with pattern letters, and
 * passes text parsing on to the date-time parser. DaysFromCivil and CivilFromDays map Gregorian
 * dates to day counts from 1970-01-01, and kEpochOffset shifts those counts to the serial epoch.
 * FormatInto decodes the value once and walks the pattern run by run, going at most two levels
 * deep into the settings' own date and time formats. Every parse entry point passes
 * kDateStyleNoCurrentDate, so a text with only a time gets date serial 0 rather than today.
 */
#include "spreadsheet/core/date_time.h"

#include <cmath>
#include <ctime>

#include "spreadsheet/core/date_time_parse.h"
#include "spreadsheet/core/number_text.h"

namespace kestrane {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Months are shifted so the year starts in March, which puts the leap day last; January and
  // February count as the previous year. Example: 1899-12-30 gives -25569, the value of
  // kEpochOffset, so its serial is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: the count is moved to days from 0000-03-01, split into 400-year eras,
// then year of era, day of year and a March-based month, which is mapped back to 1..12 with the
// year raised for January and February.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochOffset = -25569;

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Any part out of range fails and leaves value untouched, including a day past the month's end
// such as 29 February in a non-leap year. Example: 1900-01-01 is day -25567, so its serial is
// -25567 + 25569 = 2.
bool TryEncodeDate(int year, int month, int day, double& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  value = static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
  return true;
}

// The parts are not range-checked; 12:30 gives (12*60+30)*60000 / 86400000 = 0.5208333.
double EncodeTime(int hour, int minute, int second, int millisecond) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

TDateTimeParts DecodeDateTime(double value) {
  // The negated comparisons also catch NaN, which becomes the lowest accepted value.
  if (!(value > kMinDateTimeBound)) value = kMinDateTimeValue;
  if (!(value < kMaxDateTimeBound)) value = kMaxDateTimeBound - 1;
  // The whole part truncates toward zero and the time is the absolute fraction, so -1.25 decodes
  // as 1899-12-29 06:00.
  int64_t day = static_cast<int64_t>(std::trunc(value));
  int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * 86400000.0);
  // Rounding to the millisecond can reach a full day, e.g. 0.99999999999 rounds to 86400000 ms;
  // the day then moves one step away from zero and the time becomes midnight.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += value < 0 ? -1 : 1;
  }
  TDateTimeParts p;
  CivilFromDays(day + kEpochOffset, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(double value) {
  const TDateTimeParts p = DecodeDateTime(value);
  // Day 0 was a Thursday, so adding 4 maps it to 4 on a Sunday-based week; the extra 7 keeps
  // negative remainders from going below zero.
  const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day);  // 1970-01-01 was a Thursday
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

double TodayDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  double v = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, v);
  return v;
}

// --- Formatting ---------------------------------------------------------------

namespace {

std::u16string Num(int64_t v, int width) {
  std::u16string s = Int64ToText(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), u'0');
  return s;
}

char16_t Up(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool StartsWithNoCase(std::u16string_view text, size_t pos, std::u16string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Up(text[pos + i]) != Up(word[i])) return false;
  return true;
}

// Looks outside quoted text for an am/pm, a/p or ampm marker in any case; one marker anywhere
// switches every H in the pattern to 12-hour output.
bool HasAmPm(std::u16string_view pattern) {
  char16_t quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
      continue;
    }
    if (StartsWithNoCase(pattern, i, u"am/pm") || StartsWithNoCase(pattern, i, u"a/p") ||
        StartsWithNoCase(pattern, i, u"ampm"))
      return true;
  }
  return false;
}

void FormatInto(std::u16string& out, std::u16string_view pattern, double value, const TFormatSettings& s,
                int depth) {
  const TDateTimeParts p = DecodeDateTime(value);
  const bool twelveHour = HasAmPm(pattern);
  char16_t lastToken = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    // Quoted text is copied without its quotes; an unclosed quote copies the rest of the pattern
    // and ends the loop.
    if (c == u'"' || c == u'\'') {
      size_t close = pattern.find(c, i + 1);
      if (close == std::u16string_view::npos) close = pattern.size();
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    const char16_t u = Up(c);
    size_t run = 1;
    while (i + run < pattern.size() && Up(pattern[i + run]) == u) ++run;
    switch (u) {
      case u'Y':
        out += run <= 2 ? Num(p.Year % 100, 2) : Num(p.Year, 4);
        lastToken = u;
        break;
      case u'M':
        // m or mm right after an h token means minutes, as in "hh:mm"; separators, literals and
        // am/pm markers do not set lastToken, so the colon does not break the link.
        if (lastToken == u'H' && run <= 2) {
          out += Num(p.Minute, static_cast<int>(run));
        } else if (run <= 2) {
          out += Num(p.Month, static_cast<int>(run));
        } else {
          out += run == 3 ? s.ShortMonthNames[static_cast<size_t>(p.Month - 1)]
                          : s.LongMonthNames[static_cast<size_t>(p.Month - 1)];
        }
        lastToken = u;
        break;
      case u'D':
        if (run <= 2) {
          out += Num(p.Day, static_cast<int>(run));
        } else if (run == 3) {
          out += s.ShortDayNames[static_cast<size_t>(DayOfWeek(value))];
        } else if (run == 4) {
          out += s.LongDayNames[static_cast<size_t>(DayOfWeek(value))];
        } else if (depth < 2) {
          FormatInto(out, run == 5 ? s.ShortDateFormat : s.LongDateFormat, value, s, depth + 1);
        }
        lastToken = u;
        break;
      case u'H': {
        int h = p.Hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Num(h, run >= 2 ? 2 : 1);
        lastToken = u;
        break;
      }
      case u'N':
        out += Num(p.Minute, run >= 2 ? 2 : 1);
        lastToken = u;
        break;
      case u'S':
        out += Num(p.Second, run >= 2 ? 2 : 1);
        lastToken = u;
        break;
      case u'Z':
        out += Num(p.Millisecond, run >= 3 ? 3 : 1);
        lastToken = u;
        break;
      case u'T':
        if (depth < 2) FormatInto(out, run == 1 ? s.ShortTimeFormat : s.LongTimeFormat, value, s, depth + 1);
        lastToken = u;
        break;
      case u'C':
        // c prints the short date, and a space plus the long time only when the time is not
        // exactly midnight.
        if (depth < 2) {
          FormatInto(out, s.ShortDateFormat, value, s, depth + 1);
          if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Millisecond != 0) {
            out += u' ';
            FormatInto(out, s.LongTimeFormat, value, s, depth + 1);
          }
        }
        lastToken = u;
        break;
      case u'A':
        // ampm prints the settings' AM or PM text, while am/pm and a/p copy the matching half of
        // the pattern itself, case included: "AM/PM" gives "PM" and "a/p" gives "p" in the
        // afternoon. A lone a is printed as it stands.
        run = 1;
        if (StartsWithNoCase(pattern, i, u"ampm")) {
          out += p.Hour < 12 ? s.TimeAMString : s.TimePMString;
          run = 4;
        } else if (StartsWithNoCase(pattern, i, u"am/pm")) {
          std::u16string_view src = pattern.substr(i, 5);
          out.append(p.Hour < 12 ? src.substr(0, 2) : src.substr(3, 2));
          run = 5;
        } else if (StartsWithNoCase(pattern, i, u"a/p")) {
          std::u16string_view src = pattern.substr(i, 3);
          out += p.Hour < 12 ? src[0] : src[2];
          run = 3;
        } else {
          out += c;
        }
        break;
      case u'/':
        out.append(run, s.DateSeparator);
        break;
      case u':':
        out.append(run, s.TimeSeparator);
        break;
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    i += run;
  }
}

}  // namespace

std::u16string FormatDateTimeText(std::u16string_view pattern, double value, const TFormatSettings& settings) {
  std::u16string out;
  FormatInto(out, pattern, value, settings, 0);
  return out;
}

// --- Date entry points -----------------------------------------------------------

double ParseDateTime(std::u16string_view text, int mode) {
  return DateTimeParse(text, SettingsForMode(mode), kDateStyleNoCurrentDate);
}

bool TryParseDateTime(std::u16string_view text, double& value) {
  return DateTimeTryParse(text, TSheetFormatSettings::Current(), kDateStyleNoCurrentDate, value);
}

bool TryParseDateTimeExact(std::u16string_view text, const StringArray& patterns, double& value) {
  return DateTimeTryParseExact(text, patterns, TSheetFormatSettings::Current(), kDateStyleNoCurrentDate, value);
}

double ParseIso8601Date(std::u16string_view text) {
  // Tried from the longest fraction down, one pattern at a time in exact mode with the invariant
  // settings, and the first match wins; "2021-03-04T05:06Z" fails every pattern with seconds and
  // is taken by "yyyy-MM-ddTHH:mmK".
  static const StringArray kIsoPatterns = {
      u"yyyy-MM-ddTHH:mm:ss.fffffffK", u"yyyy-MM-ddTHH:mm:ss.ffffffK", u"yyyy-MM-ddTHH:mm:ss.fffffK",
      u"yyyy-MM-ddTHH:mm:ss.ffffK",    u"yyyy-MM-ddTHH:mm:ss.fffK",    u"yyyy-MM-ddTHH:mm:ss.ffK",
      u"yyyy-MM-ddTHH:mm:ss.fK",       u"yyyy-MM-ddTHH:mm:ssK",        u"yyyy-MM-ddTHH:mmK",
      u"yyyy-MM-dd",
  };
  double value = 0;
  for (const auto& pattern : kIsoPatterns) {
    StringArray one{pattern};
    if (DateTimeTryParseExact(text, one, TSheetFormatSettings::Invariant(), kDateStyleNoCurrentDate, value))
      return value;
  }
  throw ERuntimeError(u"Can't parse the ISO8601 Date \"" + std::u16string(text) + u"\"");
}

std::u16string DateToShortText(double value, const TFormatSettings& settings) {
  return FormatDateTimeText(settings.ShortDateFormat, value, settings);
}

std::u16string TimeToShortText(double value, const TFormatSettings& settings) {
  return FormatDateTimeText(settings.ShortTimeFormat, value, settings);
}

int64_t DaysBetweenSigned(double now, double then) {
  const double d = now - then;
  // Half a millisecond is added away from zero before truncating, so a difference that falls just
  // short of a whole day through floating error still counts that day: 2.9999999999 gives 3, while
  // 2.5 gives 2.
  const double halfMs = 0.5 / 86400000.0;
  return static_cast<int64_t>(std::trunc(d + (d >= 0 ? halfMs : -halfMs)));
}

}  // namespace kestrane
