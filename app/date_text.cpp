/*
 * Converts between TDateTime values and calendar parts or locale texts. A TDateTime is a double
 * counting days from 1899-12-30, whose fraction is the time of day. SplitDateTime and
 * EncodeDateTime map values through day-number arithmetic over 400-year eras.
 * FormatDateTimePattern renders a pattern with a LocaleProfile's names and separators.
 * TextToDateTime parses such text back, taking the order of fields from the profile's short date
 * pattern. For negative values the time stays a positive fraction, and both directions treat the
 * sign the same way.
 */
#include "app/date_text.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/text.h"

namespace kestrane {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 0000-03-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t kEpochShift = 693899;

// Counts years from March 1 so the leap day falls at a year's end; an era is 400 years of 146097
// days. Day 0 yields year 1899, month 12, day 30.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += kEpochShift;
  // Floors the division for negative days, so era and day-of-era stay non-negative.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 is March, 10 is January), and (153 * mp + 2) / 5 is the day of
  // year on which month mp starts.
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int64_t DaysFromCivil(int y, int m, int d) {
  // January and February belong to the previous March-based year.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - kEpochShift;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void AppendNumber(std::u16string& out, long long n, int minDigits) {
  std::u16string digits = IntToU16(n < 0 ? -n : n);
  if (n < 0) out.push_back(u'-');
  for (int i = static_cast<int>(digits.size()); i < minDigits; ++i) out.push_back(u'0');
  out += digits;
}

int DayOfWeek(TDateTime value) {  // 0 = Sunday
  int64_t days = static_cast<int64_t>(std::floor(value));
  // Example: day 0 gives 6 (Saturday) and day -1 gives 5; a negative remainder is lifted by adding
  // 7.
  int64_t w = (days + 6) % 7;  // 1899-12-30 was a Saturday
  return static_cast<int>(w < 0 ? w + 7 : w);
}

}  // namespace

TDateParts SplitDateTime(TDateTime value) {
  TDateParts p;
  // Non-finite values and magnitudes past 3e6 days return the default parts, the epoch at
  // midnight.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return p;
  double days = std::trunc(value);
  // The time is the absolute fraction: -1.25 is day -1 at 06:00, not a time counted back from
  // midnight.
  int64_t ms = std::llround(std::fabs(value - days) * kMsPerDay);
  int64_t dayNumber = static_cast<int64_t>(days);
  // Example: 0.9999999999 rounds to 86400000 ms, so it becomes day 1 at 00:00:00.000.
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    dayNumber += value < 0 ? -1 : 1;
  }
  CivilFromDays(dayNumber, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

bool EncodeDateTime(const TDateParts& p, TDateTime& value) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
    return false;
  double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day));
  double time = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second + p.Millisecond / 1000.0) / 86400.0;
  // Mirrors SplitDateTime: for a negative day the time fraction is subtracted, so day -1 at 06:00
  // encodes as -1.25.
  value = days < 0 ? days - time : days + time;
  return true;
}

std::u16string FormatDateTimePattern(std::u16string_view f, TDateTime value,
                                     const LocaleProfile& profile) {
  TDateParts p = SplitDateTime(value);
  // AMPM anywhere in the pattern, in any case, switches every hour field to 12-hour form: hours 0
  // and 12 show as 12, and 13 shows as 1.
  bool twelveHour = FindIgnoreCase(f, u"AMPM") != std::u16string_view::npos;
  std::u16string out;
  size_t i = 0;
  auto run = [&](char16_t c) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] == c || (c == u'h' && f[i + n] == u'H') ||
                                (c == u'H' && f[i + n] == u'h')))
      ++n;
    return n;
  };
  while (i < f.size()) {
    char16_t c = f[i];
    // Quoted text is copied without its quotes. An unclosed quote runs to the end, and i then
    // passes the end, which ends the loop.
    if (c == u'\'' || c == u'"') {
      size_t end = f.find(c, i + 1);
      if (end == std::u16string_view::npos) end = f.size();
      out.append(f.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (f.substr(i, 4) == u"AMPM") {
      out += p.Hour < 12 ? profile.TimeAMString : profile.TimePMString;
      i += 4;
      continue;
    }
    // n is the number of pattern characters consumed, and the length of a run chooses the form,
    // such as yy giving 99 for year 1999.
    size_t n = 1;
    switch (c) {
      case u'y':
        n = run(c);
        // Any run of three or more y prints the full year with at least four digits.
        if (n <= 2) AppendNumber(out, p.Year % 100, 2);
        else AppendNumber(out, p.Year, 4);
        break;
      case u'M':
        n = run(c);
        if (n == 1) AppendNumber(out, p.Month, 1);
        else if (n == 2) AppendNumber(out, p.Month, 2);
        else if (n == 3) out += profile.ShortMonthNames[static_cast<size_t>(p.Month - 1)];
        else out += profile.LongMonthNames[static_cast<size_t>(p.Month - 1)];
        break;
      case u'd':
        n = run(c);
        if (n == 1) AppendNumber(out, p.Day, 1);
        else if (n == 2) AppendNumber(out, p.Day, 2);
        else if (n == 3) out += profile.ShortDayNames[static_cast<size_t>(DayOfWeek(value))];
        else out += profile.LongDayNames[static_cast<size_t>(DayOfWeek(value))];
        break;
      case u'h':
      case u'H': {
        n = run(c);
        int h = p.Hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        // h and H form one field; two or more letters pad the hour to two digits.
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case u'n':
        n = run(c);
        AppendNumber(out, p.Minute, n >= 2 ? 2 : 1);
        break;
      case u's':
        n = run(c);
        AppendNumber(out, p.Second, n >= 2 ? 2 : 1);
        break;
      case u'/': out.push_back(profile.DateSeparator); break;
      case u':': out.push_back(profile.TimeSeparator); break;
      default: out.push_back(c); break;
    }
    i += n;
  }
  return out;
}

std::u16string DateTimeToText(TDateTime value, const LocaleProfile& profile) {
  std::u16string text = FormatDateTimePattern(profile.ShortDateFormat, value, profile);
  // Whole-day values print the date alone.
  if (value - std::trunc(value) != 0)
    text += u" " + FormatDateTimePattern(profile.LongTimeFormat, value, profile);
  return text;
}

namespace {

// Reads up to three numbers separated by sep; returns the count read.
int ReadNumberGroup(std::u16string_view t, size_t& i, char16_t sep, int (&out)[3]) {
  int count = 0;
  while (count < 3) {
    size_t start = i;
    long long v = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && i - start < 9) v = v * 10 + (t[i++] - u'0');
    if (i == start) break;
    out[count++] = static_cast<int>(v);
    // A separator is consumed only when another number may follow; with ':', the text 10:30 reads
    // two numbers and stops at the end.
    if (i < t.size() && t[i] == sep && count < 3) {
      ++i;
    } else {
      break;
    }
  }
  return count;
}

void SkipSpaces(std::u16string_view t, size_t& i) {
  while (i < t.size() && t[i] == u' ') ++i;
}

bool MatchWord(std::u16string_view t, size_t& i, const std::u16string& word) {
  // An empty word, such as a locale without an AM string, never matches.
  if (word.empty() || t.size() - i < word.size()) return false;
  if (!SameText(t.substr(i, word.size()), word)) return false;
  i += word.size();
  return true;
}

}  // namespace

bool TextToDateTime(std::u16string_view text, TDateTime& value, const LocaleProfile& profile) {
  std::u16string t = Trim(text);
  size_t i = 0;
  int date[3] = {0, 0, 0};
  if (ReadNumberGroup(t, i, profile.DateSeparator, date) != 3) return false;
  // The order of year, month and day in the short date pattern.
  std::vector<char16_t> order;
  // Repeated letters collapse, so dd/MM/yyyy gives d, M, y. A pattern yielding anything other than
  // three letters falls back to y, M, d.
  for (char16_t c : profile.ShortDateFormat)
    if ((c == u'y' || c == u'M' || c == u'd') && (order.empty() || order.back() != c))
      order.push_back(c);
  if (order.size() != 3) order = {u'y', u'M', u'd'};
  TDateParts p;
  for (size_t k = 0; k < 3; ++k) {
    if (order[k] == u'y') p.Year = date[k];
    else if (order[k] == u'M') p.Month = date[k];
    else p.Day = date[k];
  }
  // Any year below 100 is placed in the window, including one typed as 0050.
  if (p.Year < 100) {
    // Two-digit years fall into the century window around the present.
    std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    int current = tmNow.tm_year + 1900;
    // Example: current year 2030 with a window of 50 gives pivot 1980. 25 becomes 1925, which is
    // below the pivot, so it becomes 2025.
    int pivot = current - profile.TwoDigitYearCenturyWindow;
    int year = pivot / 100 * 100 + p.Year;
    if (year < pivot) year += 100;
    p.Year = year;
  }
  SkipSpaces(t, i);
  if (i < t.size()) {
    bool pm = false, ampm = false;
    auto readAmPm = [&] {
      if (MatchWord(t, i, profile.TimeAMString) || MatchWord(t, i, u"AM")) {
        ampm = true;
      } else if (MatchWord(t, i, profile.TimePMString) || MatchWord(t, i, u"PM")) {
        ampm = pm = true;
      }
      SkipSpaces(t, i);
    };
    // The AM or PM word may come before the time or after it, but is read only once.
    readAmPm();
    int time[3] = {0, 0, 0};
    int n = ReadNumberGroup(t, i, profile.TimeSeparator, time);
    // Hours and minutes are required; seconds are optional.
    if (n < 2) return false;
    SkipSpaces(t, i);
    if (!ampm) readAmPm();
    // Any text left after the time makes the whole parse fail.
    if (i != t.size()) return false;
    p.Hour = time[0];
    p.Minute = time[1];
    p.Second = n == 3 ? time[2] : 0;
    if (ampm) {
      if (p.Hour < 1 || p.Hour > 12) return false;
      // Example: 12 AM gives hour 0, 12 PM gives 12, and 1 PM gives 13.
      p.Hour = p.Hour % 12 + (pm ? 12 : 0);
    }
  }
  // Range checks happen here, including days per month and leap years; a text with only a date
  // gets midnight.
  return EncodeDateTime(p, value);
}

}  // namespace kestrane
