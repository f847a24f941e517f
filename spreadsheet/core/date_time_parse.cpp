/*
 * Parses date-time text into serials by matching it against pattern texts built from the sheet's
 * format settings. FillDateTimeFormatInfo copies those settings into a DateTimeFormatInfo,
 * ChooseDatePatterns picks a pattern list from the order of d, M and y in the short date format,
 * and ParseWithPattern matches the text against one pattern, optionally followed by a second.
 * DateTimeParseGeneral tries date patterns, then date-time pairs, then day-month forms, then times
 * alone or followed by a date, stopping at the first match. DateTimeTryParseExact tries only the
 * given patterns in exact mode. The invariant format info is built once and shared by every call.
 */
#include "spreadsheet/core/date_time_parse.h"

#include <cmath>

#include "spreadsheet/core/date_time.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace {

// Message for empty text and for text that no pattern matched.
const char16_t kNotValid[] = u"String was not recognized as a valid DateTime.";

StringArray Names(const auto& array) { return StringArray(array.begin(), array.end()); }

}  // namespace

StringArray StringArrayFromNames(std::span<const std::u16string> names) {
  return StringArray(names.begin(), names.end());
}

// OrderPattern and ShortDateFormat both come from the short date format; each one-character
// separator becomes a one-letter string.
void FillDateTimeFormatInfo(DateTimeFormatInfo& info, const TSheetFormatSettings& settings) {
  const TFormatSettings& s = settings.Settings();
  info.OrderPattern = s.ShortDateFormat;
  info.ShortDateFormat = s.ShortDateFormat;
  info.TimeAMString = s.TimeAMString;
  info.TimePMString = s.TimePMString;
  info.TimeSeparator = std::u16string(1, s.TimeSeparator);
  info.DateSeparator = std::u16string(1, s.DateSeparator);
  info.LongMonthNames = Names(s.LongMonthNames);
  info.ShortMonthNames = Names(s.ShortMonthNames);
  info.LongDayNames = Names(s.LongDayNames);
  info.ShortDayNames = Names(s.ShortDayNames);
}

void FillInvariantDateTimeFormatInfo(DateTimeFormatInfo& info) {
  FillDateTimeFormatInfo(info, TSheetFormatSettings::Invariant());
}

// Built on the first call and never freed, so the returned reference stays valid for the rest of
// the run.
const DateTimeFormatInfo& InvariantDateTimeFormatInfo() {
  static const DateTimeFormatInfo* info = [] {
    auto* i = new DateTimeFormatInfo();
    FillInvariantDateTimeFormatInfo(*i);
    return i;
  }();
  return *info;
}

// Used when the short date format lacks a d, M or y, or has an order the choices below do not
// cover. Patterns ending in T accept a literal T with a time after it, and quoted characters are
// matched as literals.
const StringArray& FallbackDatePatterns() {
  static const StringArray list = {u"yyyy/M/dT",          u"yyyy/M/d",       u"M/yyyy/dT",    u"M/yyyy/d",
                                   u"yyyy'年'M'月'd'日", u"yyyy'-'M'-'dT", u"yyyy'-'M'-'d"};
  return list;
}

// For a y-d-M short date order; each of these lists starts with the same numeric and T-ended forms
// and then adds orders with month names.
const StringArray& YearDayMonthPatterns() {
  static const StringArray list = {u"yyyy/M/dT",   u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/d/MMMM",
                                   u"yyyy/MMM/d",  u"d/MMMM/yyyy", u"MMM/d/yyyy",           u"d/yyyy/MMMM",
                                   u"MMM/yyyy/d",  u"yy/d/M"};
  return list;
}

const StringArray& YearMonthDayPatterns() {
  static const StringArray list = {u"yyyy/M/dT",   u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                   u"yyyy/d/MMM",  u"MMMM/d/yyyy", u"d/MMM/yyyy",           u"MMMM/yyyy/d",
                                   u"d/yyyy/MMM",  u"yy/MMMM/d",   u"yy/d/MMM",             u"MMM/yy/d"};
  return list;
}

const StringArray& DayMonthYearPatterns() {
  static const StringArray list = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                   u"yyyy/d/MMM", u"d/MMMM/yyyy", u"MMM/d/yyyy",           u"MMMM/yyyy/d",
                                   u"d/yyyy/MMM", u"d/MMMM/yy",   u"yy/MMM/d",             u"d/yy/MMM",
                                   u"yy/d/MMM",   u"MMM/d/yy",    u"MMM/yy/d"};
  return list;
}

const StringArray& MonthDayYearPatterns() {
  static const StringArray list = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                   u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy",           u"MMMM/yyyy/d",
                                   u"d/yyyy/MMM", u"MMMM/d/yy",   u"MMM/yy/d",             u"d/MMM/yy",
                                   u"yy/MMM/d",   u"d/yy/MMM",    u"yy/d/MMM"};
  return list;
}

// Time patterns from most to least detailed; H takes 0..23, tt an AM/PM designator, and a zzz
// offset is only checked for its shape.
const StringArray& TimePatterns() {
  static const StringArray list = {
      u"H:m:s.fff zzz", u"H:m:s.fffffffzzz", u"H:m:s.fffffff", u"H:m:s.ffffff", u"H:m:s.ffffffzzz",
      u"H:m:s.fffff",   u"H:m:s.ffff",       u"H:m:s.fff",     u"H:m:s.ff",     u"H:m:s.f",
      u"H:m:s tt zzz",  u"H:m:szzz",         u"H:m:s",         u"H:mzzz",       u"H:m",
      u"H tt",          u"H'時'm'分's'秒'"};
  return list;
}

// Day and month without a year, or month with a year, for a day-before-month order; the next list
// is its month-first twin.
const StringArray& DayMonthShortPatterns() {
  static const StringArray list = {u"d/MMMM", u"MMM/yy", u"yyyy/MMMM"};
  return list;
}

const StringArray& MonthDayShortPatterns() {
  static const StringArray list = {u"MMMM/d", u"d/MMM", u"yyyy/MMMM"};
  return list;
}

// Compares first positions: "dd/MM/yyyy" has d 0, M 3, y 6 and picks DayMonthYearPatterns,
// "M/d/yyyy" picks MonthDayYearPatterns and "yyyy-MM-dd" picks YearMonthDayPatterns. A lower-case
// m stands in when there is no M; a missing letter, or a d-y-M order, falls back.
const StringArray& ChooseDatePatterns(const DateTimeFormatInfo& info) {
  const std::u16string& f = info.ShortDateFormat;
  const size_t npos = std::u16string::npos;
  const size_t d = f.find(u'd');
  size_t m = f.find(u'M');
  if (m == npos) m = f.find(u'm');
  const size_t y = f.find(u'y');
  if (d == npos || m == npos || y == npos) return FallbackDatePatterns();
  if (y < m && m < d) return YearMonthDayPatterns();
  if (y < d && d <= m) return YearDayMonthPatterns();
  if (d <= y && y < m) return FallbackDatePatterns();
  if (d < m && m <= y) return DayMonthYearPatterns();
  if (m <= d && d < y) return MonthDayYearPatterns();
  return FallbackDatePatterns();
}

// --- One pattern -------------------------------------------------------------------

namespace {

char16_t Up(char16_t c) { return CharToUpper(c); }

bool IsSpaceLike(char16_t c) { return CharIsWhiteSpace(c); }

bool IsLetterAt(std::u16string_view text, size_t pos) { return pos < text.size() && CharIsLetter(text[pos]); }

bool IsDigitAt(std::u16string_view text, size_t pos) { return pos < text.size() && CharIsDigit(text[pos]); }

// Case-insensitive match of `length` characters (0: the word's length).
int MatchTextAt(std::u16string_view text, size_t pos, size_t length, std::u16string_view word) {
  // Returns the count matched, or -1 when the word is empty, shorter than length, or would run
  // past the text; a length below the word's size matches a prefix, as single-letter t needs.
  if (length == 0) length = word.size();
  if (length == 0 || length > word.size() || pos + length > text.size()) return -1;
  for (size_t i = 0; i < length; ++i)
    if (Up(text[pos + i]) != Up(word[i])) return -1;
  return static_cast<int>(length);
}

// Value of the digits; count -1 on failure.
int64_t ParseDigits(std::u16string_view text, size_t pos, int minDigits, int maxDigits, bool fixed, bool loose,
                    int& count) {
  // Unless the width is fixed and spacing strict, the digits actually present, up to maxDigits,
  // set the width, so "5" and "05" both fit d; a fixed width such as dd needs exactly maxDigits
  // digits.
  if (loose || !fixed) {
    int run = 0;
    while (run < maxDigits && IsDigitAt(text, pos + static_cast<size_t>(run))) ++run;
    maxDigits = run;
  }
  if (maxDigits < minDigits || pos + static_cast<size_t>(maxDigits) > text.size()) {
    count = -1;
    return 0;
  }
  int64_t value = 0;
  for (int i = 0; i < maxDigits; ++i) {
    const char16_t c = text[pos + static_cast<size_t>(i)];
    if (!CharIsDigit(c)) {
      count = -1;
      return 0;
    }
    value = value * 10 + ((c & 0xFF) - 48);
  }
  // count is the number of digits read; with minDigits 0 and no digit present it is 0 and so is
  // the value.
  count = maxDigits;
  return value;
}

// Index of the matching name (walked from the last entry), or -1.
int ParseNameFromList(std::u16string_view text, size_t pos, const StringArray& names,
                      const StringArray& invariantNames, bool exact, int& consumed) {
  // Entries are walked from the last one down; in a flexible parse each entry tries its local and
  // invariant names, the longer first, while an exact parse tries only the local one. The first
  // name found at pos wins and sets consumed; empty names are skipped.
  consumed = -1;
  for (size_t k = names.size(); k-- > 0;) {
    const std::u16string& local = names[k];
    const std::u16string empty;
    const std::u16string& inv = k < invariantNames.size() ? invariantNames[k] : empty;
    const std::u16string* order[2] = {&local, exact ? nullptr : &inv};
    if (!exact && inv.size() > local.size()) std::swap(order[0], order[1]);
    for (const std::u16string* name : order) {
      if (name == nullptr || name->empty()) continue;
      int n = MatchTextAt(text, pos, 0, *name);
      if (n > 0) {
        consumed = n;
        return static_cast<int>(k);
      }
    }
  }
  return -1;
}

// 0 AM, 1 PM. Returns the characters consumed or -1.
int ParseAmPmAt(std::u16string_view text, size_t pos, size_t length, const DateTimeFormatInfo& info, bool exact,
                int& ampm) {
  // A designator is taken at most once per parse.
  if (ampm != -1) return -1;
  // With no letter here, settings with an empty AM text let the designator be absent: nothing is
  // consumed, and an exact parse records AM.
  if (!IsLetterAt(text, pos)) {
    if (!info.TimeAMString.empty()) return -1;
    if (exact) ampm = 0;
    return 0;
  }
  const DateTimeFormatInfo& inv = InvariantDateTimeFormatInfo();
  int n = -1;
  // Order: invariant PM, local PM, invariant AM, local AM, the invariant texts only in a flexible
  // parse; a length of 1 compares only the first letter, so "P" matches PM.
  if (!exact && (n = MatchTextAt(text, pos, length, inv.TimePMString)) > 0) {
    ampm = 1;
    return n;
  }
  if (!info.TimePMString.empty() && (n = MatchTextAt(text, pos, length, info.TimePMString)) > 0) {
    ampm = 1;
    return n;
  }
  if (!exact && (n = MatchTextAt(text, pos, length, inv.TimeAMString)) > 0) {
    ampm = 0;
    return n;
  }
  if (!info.TimeAMString.empty() && (n = MatchTextAt(text, pos, length, info.TimeAMString)) > 0) {
    ampm = 0;
    return n;
  }
  return -1;
}

int ParseTimeSeparatorAt(std::u16string_view text, size_t pos, const DateTimeFormatInfo& info, bool exact) {
  int n = MatchTextAt(text, pos, 0, info.TimeSeparator);
  if (n > 0) return n;
  if (!exact && pos < text.size() && text[pos] == u':') return 1;
  return -1;
}

int ParseDateSeparatorAt(std::u16string_view text, size_t pos, const DateTimeFormatInfo& info, bool exact) {
  // Only the first character of the settings' separator is compared, '/' when it is empty; a
  // flexible parse also takes '-' or '/'. At most one character is consumed.
  if (pos >= text.size()) return -1;
  const char16_t c = text[pos];
  const char16_t sep = info.DateSeparator.empty() ? u'/' : info.DateSeparator[0];
  if (c == sep) return 1;
  if (!exact && (c == u'-' || c == u'/')) return 1;
  return -1;
}

std::u16string_view TrimView(std::u16string_view s, bool leading, bool trailing) {
  size_t b = 0, e = s.size();
  if (leading)
    while (b < e && s[b] <= 0x20) ++b;
  if (trailing)
    while (e > b && s[e - 1] <= 0x20) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Without exact, spaces, commas, time-zone marks, am/pm words and day names may surround the
// patterns, and secondPattern, when given, must match the text that follows the first. incomplete
// is set when matching stops with text left over at a boundary between kinds of character, hinting
// that a time may follow.
bool ParseWithPattern(std::u16string_view text, std::u16string_view firstPattern,
                      const std::u16string* secondPattern, bool exact, double& value,
                      const DateTimeFormatInfo& info, int style, bool& incomplete) {
  if (firstPattern.empty() || text.empty()) return false;
  const bool trimLead = (style & kDateStyleTrimLeading) != 0;
  const bool trimTrail = (style & kDateStyleTrimTrailing) != 0;
  const bool loose = (style & kDateStyleInnerWhite) != 0;
  text = TrimView(text, trimLead, trimTrail);
  firstPattern = TrimView(firstPattern, trimLead, trimTrail);
  if (firstPattern.empty() || text.empty()) return false;
  const bool flexible = !exact;
  const DateTimeFormatInfo& inv = InvariantDateTimeFormatInfo();

  // -1 marks a field not read yet; a field met twice in the pattern makes the parse fail.
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1, dayOfWeek = -1, ampm = -1, tzSign = -1;
  double fraction = -1;
  bool hour24 = false, afterT = false, firstPart = true;
  // pat is the pattern being matched, first the first one and then the second; vp and fp are the
  // positions in text and pattern.
  std::u16string_view pat = firstPattern;
  size_t vp = 0, fp = 0;
  const size_t tl = text.size();

  while (vp < tl) {
    int consumed = 0;
    // Skippable decorations between patterns of a flexible parse.
    if (flexible && fp == 0) {
      const char16_t c = text[vp];
      if (CharIsLetter(c)) {
        if (c == u'Z' && !IsLetterAt(text, vp + 1)) {
          vp += 1;
          continue;
        }
        if (MatchTextAt(text, vp, 3, u"GMT") == 3 && !IsLetterAt(text, vp + 3)) {
          vp += 3;
          continue;
        }
      }
      if (!afterT) {
        // tmp keeps a designator that runs on into more letters from being stored; one that
        // consumes nothing falls through.
        int tmp = ampm;
        int n = ParseAmPmAt(text, vp, 0, info, false, tmp);
        if (n >= 0) {
          if (IsLetterAt(text, vp + static_cast<size_t>(n))) {
            ampm = -1;
          } else if (n >= 1) {
            ampm = tmp;
            vp += static_cast<size_t>(n);
            continue;
          }
        }
      }
      if (!afterT && dayOfWeek == -1 && CharIsLetter(c)) {
        int n = -1;
        dayOfWeek = ParseNameFromList(text, vp, info.LongDayNames, inv.LongDayNames, false, n);
        if (dayOfWeek < 0) dayOfWeek = ParseNameFromList(text, vp, info.ShortDayNames, inv.ShortDayNames, false, n);
        if (dayOfWeek >= 0 && !IsLetterAt(text, vp + static_cast<size_t>(n))) {
          vp += static_cast<size_t>(n);
          continue;
        }
        dayOfWeek = -1;
      }
      if (IsSpaceLike(c) || c == u',') {
        ++vp;
        continue;
      }
    }
    // End of the current pattern.
    if (fp >= pat.size()) {
      // An exact parse ends here and any leftover text fails below. A flexible parse switches to
      // the second pattern, or to an empty one that ends the loop; afterT notes that the first
      // pattern ended in T, so am/pm words and day names are no longer skipped.
      if (!flexible) break;
      afterT = firstPart && !firstPattern.empty() && firstPattern.back() == u'T';
      if (!firstPart && pat.empty()) break;
      pat = (firstPart && secondPattern != nullptr) ? std::u16string_view(*secondPattern) : std::u16string_view();
      fp = 0;
      firstPart = false;
      continue;
    }
    const char16_t pc = pat[fp];
    // Quoted text must match character for character, case included; an unclosed quote runs to the
    // pattern's end.
    if (pc == u'\'' || pc == u'"') {
      size_t k = fp + 1;
      while (k < pat.size() && pat[k] != pc) {
        if (vp >= tl || text[vp] != pat[k]) return false;
        ++vp;
        ++k;
      }
      fp = k < pat.size() ? k + 1 : k;
      continue;
    }
    if (pc == u'\\') {
      if (fp + 1 >= pat.size() || text[vp] != pat[fp + 1]) return false;
      fp += 2;
      ++vp;
      continue;
    }
    if (pc == u'%') {
      ++fp;
      continue;
    }
    const char16_t tc = text[vp];
    // A text space, or a comma facing a pattern space or, when flexible, a '/', is skipped.
    // Flexible and loose parses then swallow whole runs on both sides, and a flexible parse also
    // skips a pattern '/' that the text lacks, so "Jan 5 2020" fits "MMM/d/yyyy"; a strict parse
    // needs one pattern space for each text space.
    if (IsSpaceLike(tc) || (tc == u',' && (IsSpaceLike(pc) || (flexible && pc == u'/')))) {
      ++vp;
      if (flexible || loose) {
        while (vp < tl && (IsSpaceLike(text[vp]) || text[vp] == u',')) ++vp;
        while (fp < pat.size() && (IsSpaceLike(pat[fp]) || pat[fp] == u',')) ++fp;
        if (flexible && fp < pat.size() && pat[fp] == u'/' && ParseDateSeparatorAt(text, vp, info, exact) < 0) ++fp;
        continue;
      }
      if (!IsSpaceLike(pc)) return false;
      ++fp;
      continue;
    }
    // n counts the repeats after the first letter, so num is 1 for dd and 3 for yyyy.
    size_t n = 0;
    while (fp + n + 1 < pat.size() && pat[fp + n + 1] == pc) ++n;
    const int num = static_cast<int>(n);
    int count = -1;
    switch (pc) {
      case u'd':
        // d and dd read one or two digits, dd exactly two unless loose; ddd and dddd read a short
        // or long day name.
        if ((num < 2 && day != -1) || (num >= 2 && dayOfWeek != -1)) return false;
        if (num == 0) {
          day = static_cast<int>(ParseDigits(text, vp, 1, 2, false, loose, count));
        } else if (num == 1) {
          day = static_cast<int>(ParseDigits(text, vp, 1, 2, true, loose, count));
        } else {
          dayOfWeek = ParseNameFromList(text, vp, num == 2 ? info.ShortDayNames : info.LongDayNames,
                                        num == 2 ? inv.ShortDayNames : inv.LongDayNames, exact, count);
        }
        consumed = count;
        break;
      case u'M': {
        if (month != -1) return false;
        // Flexible: M and MMMM try a number first, and MMM and MMMM then try long and short month
        // names. Exact: M and MM are numbers, MMM a short name and MMMM a long one.
        if (flexible) {
          if (num == 0 || num == 3) month = static_cast<int>(ParseDigits(text, vp, 1, 2, false, loose, count));
          if (num >= 2 && count < 0) {
            int k = ParseNameFromList(text, vp, info.LongMonthNames, inv.LongMonthNames, exact, count);
            if (k < 0) k = ParseNameFromList(text, vp, info.ShortMonthNames, inv.ShortMonthNames, exact, count);
            month = k < 0 ? -1 : k + 1;
          }
        } else if (num <= 1) {
          month = static_cast<int>(ParseDigits(text, vp, 1, 2, num == 1, loose, count));
        } else {
          int k = ParseNameFromList(text, vp, num == 2 ? info.ShortMonthNames : info.LongMonthNames,
                                    num == 2 ? inv.ShortMonthNames : inv.LongMonthNames, exact, count);
          month = k < 0 ? -1 : k + 1;
        }
        consumed = count;
        break;
      }
      case u'y':
        if (year != -1) return false;
        if (num == 0) {
          year = static_cast<int>(ParseDigits(text, vp, 1, 2, false, loose, count));
        } else if (num <= 2) {
          year = static_cast<int>(ParseDigits(text, vp, 1, 2, true, loose, count));
        } else {
          // Three or more y read three or four digits in a flexible parse and exactly four in an
          // exact one.
          year = static_cast<int>(ParseDigits(text, vp, exact ? 4 : 3, 4, false, loose, count));
          n = 3;
        }
        // One- and two-digit years pivot at 30: "29" becomes 2029 and "30" becomes 1930.
        if (count >= 0 && count <= 2) year += year < 30 ? 2000 : 1900;
        consumed = count;
        break;
      case u'h':
        if (hour != -1) return false;
        hour = static_cast<int>(ParseDigits(text, vp, 1, 2, num != 0, loose, count));
        if (count >= 0) {
          // 12-hour h rejects 13 and above and stores 12 as 0, so AM keeps it and PM adds 12
          // below.
          if (hour > 12) return false;
          if (hour == 12) hour = 0;
        }
        consumed = count;
        break;
      case u'H':
        // An exact parse rejects H once an am/pm designator has been read; hour24 lets the checks
        // below reject a designator that contradicts it.
        if (hour != -1 || !(flexible || ampm == -1)) return false;
        hour = static_cast<int>(ParseDigits(text, vp, 1, 2, num != 0, loose, count));
        if (count >= 0 && hour >= 24) return false;
        hour24 = true;
        consumed = count;
        break;
      case u'm':
        if (minute != -1) return false;
        minute = static_cast<int>(ParseDigits(text, vp, 1, 2, num != 0, loose, count));
        if (count >= 0 && minute >= 60) return false;
        consumed = count;
        break;
      case u's':
        if (second != -1) return false;
        second = static_cast<int>(ParseDigits(text, vp, 1, 2, num != 0, loose, count));
        if (count >= 0 && second >= 60) return false;
        consumed = count;
        break;
      case u'f':
      case u'F': {
        // Up to seven f or F letters; f needs exactly that many digits unless loose, F takes up to
        // that many. Digits beyond are read and dropped: "1234567" under fff gives 0.123.
        if (num > 6 || fraction != -1) return false;
        const int64_t digits = ParseDigits(text, vp, 0, num + 1, pc == u'f', loose, count);
        if (count >= 0) {
          fraction = static_cast<double>(digits) / std::pow(10.0, count);
          while (IsDigitAt(text, vp + static_cast<size_t>(count))) ++count;  // extra digits are dropped
        }
        consumed = count;
        break;
      }
      case u't':
        // t compares only the first letter of the designator, tt the whole word.
        consumed = ParseAmPmAt(text, vp, num == 0 ? 1 : 0, info, exact, ampm);
        if (consumed < 0) return false;
        break;
      case u'z': {
        // An offset needs a sign; z and zz read hours, zzz hours with an optional separator and
        // minutes, which an exact parse requires. Only its shape is checked; the digits are
        // consumed.
        if (tzSign != -1) return false;
        if (tc != u'+' && tc != u'-') return false;
        tzSign = tc == u'-' ? 1 : 0;
        size_t p = vp + 1;
        if (num <= 1) {
          ParseDigits(text, p, 1, 2, num == 1, loose, count);
          if (count < 0) return false;
          p += static_cast<size_t>(count);
        } else {
          ParseDigits(text, p, 1, 2, false, true, count);
          if (count < 0) return false;
          p += static_cast<size_t>(count);
          int sep = IsDigitAt(text, p) ? 0 : ParseTimeSeparatorAt(text, p, info, exact);
          if (IsDigitAt(text, p) || sep > 0) {
            if (sep > 0) p += static_cast<size_t>(sep);
            ParseDigits(text, p, 1, 2, true, loose, count);
            if (count < 0) return false;
            p += static_cast<size_t>(count);
          } else if (exact) {
            return false;
          }
        }
        consumed = static_cast<int>(p - vp);
        break;
      }
      case u'K':
        // K takes a Z, a signed offset whose hours and minutes are adjacent or joined by the time
        // separator, or nothing at all.
        if (tc == u'Z') {
          consumed = 1;
        } else if (tc == u'+' || tc == u'-') {
          if (tzSign != -1) return false;
          tzSign = tc == u'-' ? 1 : 0;
          size_t p = vp + 1;
          ParseDigits(text, p, 0, 2, true, loose, count);
          if (count < 0) return false;
          p += static_cast<size_t>(count);
          if (IsDigitAt(text, p)) {
          } else if (MatchTextAt(text, p, 0, info.TimeSeparator) > 0) {
            p += info.TimeSeparator.size();
          } else {
            return false;
          }
          ParseDigits(text, p, 0, 2, true, loose, count);
          if (count < 0) return false;
          p += static_cast<size_t>(count);
          consumed = static_cast<int>(p - vp);
          n = 2;
        } else {
          consumed = 0;
        }
        break;
      case u'Z':
        consumed = tc == u'Z' ? 1 : -1;
        break;
      case u'G':
        if (tc != u'G') return false;
        // GMT is consumed whole when both the pattern and the text spell it; a lone G matches one
        // G.
        if (pat.substr(fp + 1, 2) == u"MT" && text.substr(vp + 1, 2) == u"MT") {
          consumed = 3;
          n = 2;
        } else {
          consumed = 1;
        }
        break;
      case u':':
        consumed = ParseTimeSeparatorAt(text, vp, info, exact);
        break;
      case u'/':
        consumed = ParseDateSeparatorAt(text, vp, info, exact);
        n = 0;
        break;
      case u'.':
        // A pattern dot matches a text dot; when the text has none and F letters follow, the dot
        // and its optional digits are skipped, so "ss.FFF" accepts "45".
        if (tc == u'.') {
          consumed = 1;
        } else if (fp + 1 < pat.size() && pat[fp + 1] == u'F') {
          size_t k = fp + 1;
          while (k < pat.size() && pat[k] == u'F') ++k;
          n = k - fp - 1;
          consumed = 0;
        } else {
          return false;
        }
        break;
      default:
        consumed = tc == pc ? 1 : -1;
        break;
    }
    if (consumed < 0) return false;
    vp += static_cast<size_t>(consumed);
    fp = std::min(pat.size(), fp + n + 1);
  }

  // Optional trailing parts of the pattern.
  if (fp + 1 < pat.size() && pat[fp] == u'.' && pat[fp + 1] == u'F') {
    ++fp;
    while (fp < pat.size() && pat[fp] == u'F') ++fp;
  }
  while (fp < pat.size() && pat[fp] == u'K') ++fp;
  // Pattern left over beyond an optional .F run and K letters fails, and so does text that ended
  // before the second pattern was reached.
  if (fp < pat.size()) return false;
  if (firstPart && secondPattern != nullptr && !secondPattern->empty()) return false;
  // Leftover text fails; incomplete is set when the stop is not at the start and not inside a
  // number or word. Example: "2020/1/2 10:30" against "yyyy/M/d" stops at the "1" after the space,
  // so the caller retries with each time pattern appended.
  if (vp < tl) {
    if (!(vp == 0 || (CharIsDigit(text[vp - 1]) && CharIsDigit(text[vp])) ||
          (CharIsLetter(text[vp - 1]) && CharIsLetter(text[vp]))))
      incomplete = true;
    return false;
  }

  if (hour < 0) hour = 0;
  if (minute < 0) minute = 0;
  if (second < 0) second = 0;
  if (fraction < 0) fraction = 0;
  // With no date part, kDateStyleNoCurrentDate gives 1899-12-30, serial 0, and otherwise today's
  // date; a single missing day or month becomes 1 and a missing year the current year.
  if (day == -1 && month == -1 && year == -1) {
    if ((style & kDateStyleNoCurrentDate) != 0) {
      year = 1899;
      month = 12;
      day = 30;
    } else {
      const TDateTimeParts today = DecodeDateTime(TodayDate());
      year = today.Year;
      month = today.Month;
      day = today.Day;
    }
  }
  if (day == -1) day = 1;
  if (month == -1) month = 1;
  if (year == -1) year = DecodeDateTime(TodayDate()).Year;
  // Example: "3 PM" read with H gives 15 in a flexible parse, and "12 AM" gives 0; an exact parse
  // rejects an H hour that disagrees with the designator.
  if (ampm == 0) {
    if (hour >= 12 && hour24 && exact) return false;
    if (hour == 12) hour = 0;
  } else if (ampm == 1 && hour < 12) {
    if (hour24 && exact) return false;
    hour += 12;
  }
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  double date = 0;
  if (!TryEncodeDate(year, month, day, date)) return false;
  // Fractions up to 0.999 are truncated to whole milliseconds and larger ones rounded, e.g. 0.1239
  // gives 123 ms.
  const int ms = fraction > 0.999 ? static_cast<int>(std::lround(fraction * 1000)) : static_cast<int>(fraction * 1000);
  const double time = EncodeTime(hour, minute, second, ms);
  // A negative serial carries its time as the absolute fraction, so the time is subtracted.
  value = date >= 0 ? date + time : date - time;
  // A day name read from the text must agree with the date.
  if (dayOfWeek != -1 && DayOfWeek(value) != dayOfWeek) return false;
  return true;
}

// --- Entry points ------------------------------------------------------------------

bool DateTimeParseGeneral(std::u16string_view text, const TSheetFormatSettings& settings, int style, double& value,
                          bool raise) {
  // fail may store the lowest date-time value, raises when asked, and otherwise returns false.
  auto fail = [&](std::u16string message, bool storeMin) {
    if (storeMin) value = kMinDateTimeValue;
    if (raise) RaiseConvertError(std::move(message));
    return false;
  };
  if (text.empty()) return fail(kNotValid, true);
  DateTimeFormatInfo info;
  FillDateTimeFormatInfo(info, settings);
  const StringArray& list = ChooseDatePatterns(info);
  bool incomplete = false;
  // Each date pattern alone first; when one stops just before unmatched text it is retried with
  // every time pattern as its second part.
  for (const auto& p : list) {
    incomplete = false;
    if (ParseWithPattern(text, p, nullptr, false, value, info, style, incomplete)) return true;
    if (incomplete) {
      for (const auto& t : TimePatterns()) {
        bool ignored = false;
        if (ParseWithPattern(text, p, &t, false, value, info, style, ignored)) return true;
      }
    }
  }
  const size_t npos = std::u16string::npos;
  const size_t d = info.OrderPattern.find(u'd');
  size_t m = info.OrderPattern.find(u'M');
  if (m == npos) m = info.OrderPattern.find(u'm');
  // The order of d and M in the short date format must be known before the short forms are tried.
  if (d == npos || m == npos) return fail(u"Order of month and date is not defined by " + info.OrderPattern, true);
  const StringArray& shorts = d < m ? DayMonthShortPatterns() : MonthDayShortPatterns();
  for (const auto& s : shorts) {
    incomplete = false;
    if (ParseWithPattern(text, s, nullptr, false, value, info, style, incomplete)) return true;
  }
  // Times alone, then, when a time leaves text over, the time followed by a short form or by any
  // date pattern that does not end in T.
  for (const auto& t : TimePatterns()) {
    incomplete = false;
    if (ParseWithPattern(text, t, nullptr, false, value, info, style, incomplete)) return true;
    if (!incomplete) continue;
    bool ignored = false;
    for (const auto& s : shorts)
      if (ParseWithPattern(text, t, &s, false, value, info, style, ignored)) return true;
    for (const auto& p : list) {
      if (!p.empty() && p.back() == u'T') continue;
      if (ParseWithPattern(text, t, &p, false, value, info, style, ignored)) return true;
    }
  }
  return fail(kNotValid, false);
}

double DateTimeParse(std::u16string_view text, const TSheetFormatSettings& settings, int style) {
  double value = 0;
  DateTimeParseGeneral(text, settings, style, value, true);
  return value;
}

bool DateTimeTryParse(std::u16string_view text, const TSheetFormatSettings& settings, int style, double& value) {
  return DateTimeParseGeneral(text, settings, style, value, false);
}

bool DateTimeTryParseExact(std::u16string_view text, const StringArray& patterns,
                           const TSheetFormatSettings& settings, int style, double& value) {
  DateTimeFormatInfo info;
  FillDateTimeFormatInfo(info, settings);
  for (const auto& p : patterns) {
    // Patterns that are empty after trimming are skipped; when nothing matches, value is set to
    // the lowest date-time value.
    if (StrTrim(p).empty()) continue;
    bool incomplete = false;
    if (ParseWithPattern(text, p, nullptr, true, value, info, style, incomplete)) return true;
  }
  value = kMinDateTimeValue;
  return false;
}

}  // namespace kestrane
