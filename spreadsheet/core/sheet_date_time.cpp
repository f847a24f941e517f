/*
 * Converts date-time values to and from date serials of the 1900 and 1904 systems, Windows
 * file-time ticks and ISO texts, and parses typed number and date-time text. Each serial
 * conversion goes through IsOutOfRange: the raising forms throw SheetErr 5 via RaiseDateRange, and
 * the Try forms return false. Number text is stripped in a fixed order (parentheses, percent,
 * currency, then a spaced minus) before its core is parsed. Date entry uses the current format
 * settings and falls back to an elapsed time when a date parse fails.
 */
#include "spreadsheet/core/sheet_date_time.h"

#include <cmath>

#include "spreadsheet/core/date_time.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace SheetDateTime {

namespace {

constexpr double k1904Shift = 1462;
// Widens the bounds for the coarse first rejection in IsOutOfRange; values inside it are then
// shifted and tested exactly.
constexpr double kRangeSlack = 2924;

// Passes the offending value and both bounds as the arguments of SheetErr 5; never returns.
[[noreturn]] void RaiseDateRange(double value) {
  RaiseSheetError(5, {u"Date", value, kMinDateTimeBound, kMaxDateTimeBound});
}

std::u16string Two(int v) {
  std::u16string s = Int64ToText(v);
  if (s.size() < 2) s.insert(s.begin(), u'0');
  return s;
}

// Pads milliseconds to three digits, so 5 gives "005"; the min keeps the pad count from going
// negative.
std::u16string Three(int v) {
  std::u16string s = Int64ToText(v);
  return std::u16string(3 - std::min<size_t>(3, s.size()), u'0') + s;
}

std::u16string DateIso(const TDateTimeParts& p) {
  std::u16string y = Int64ToText(p.Year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), u'0');
  return y + u"-" + Two(p.Month) + u"-" + Two(p.Day);
}

std::u16string TimeIso(const TDateTimeParts& p) { return Two(p.Hour) + u":" + Two(p.Minute) + u":" + Two(p.Second); }

// 1 January 1601 as a date-time value.
constexpr int64_t kFileTimeEpochDays = -109205;
constexpr int64_t kMsPerDay = 86400000;

}  // namespace

// NaN is always out of range. In the 1904 system the shift is added for direction +1 and
// subtracted for -1; in the 1900 system only x below 60 moves by one. The shifted x must lie
// strictly between the bounds; serial 10 with direction +1 tests 11.
bool IsOutOfRange(double x, bool date1904, int direction) {
  if (std::isnan(x)) return true;
  if (x > kMaxDateTimeBound + kRangeSlack || x < kMinDateTimeBound - kRangeSlack) return true;
  if (date1904) {
    x += direction * k1904Shift;
  } else if (x < 60) {
    x += direction;
  }
  return x >= kMaxDateTimeBound || x <= kMinDateTimeBound;
}

namespace {

// In the 1900 system, values below 60 drop by one: 30 gives 29. Value 1 and times below it stay as
// they are, unless shiftFromZero is set; then 1 gives 0 and 0.5 gives -0.5.
double Shifted(double value, bool date1904, bool shiftFromZero) {
  if (date1904) return value - k1904Shift;
  if (value < 60 && (shiftFromZero ? value > 0 : value > 1)) return value - 1;
  return value;
}

}  // namespace

// The range check comes before the shift, so a bad value raises rather than returning.
double ToSerialEx(double value, bool date1904, bool shiftFromZero) {
  if (IsOutOfRange(value, date1904, -1)) RaiseDateRange(value);
  return Shifted(value, date1904, shiftFromZero);
}

double ToSerial(double value, bool date1904) { return ToSerialEx(value, date1904, false); }

// The shift is done before the check, so serial is written even when the result is false.
bool TryToSerial(double value, bool date1904, double& serial) {
  serial = Shifted(value, date1904, false);
  return !IsOutOfRange(value, date1904, -1);
}

// Inverts Shifted: the 1904 system adds 1462, and the 1900 system adds one below 60, negative
// serials included.
double FromSerial(double serial, bool date1904) {
  if (IsOutOfRange(serial, date1904, +1)) RaiseDateRange(serial);
  if (date1904) return serial + k1904Shift;
  return serial < 60 ? serial + 1 : serial;
}

bool IsValidSerial(double serial, bool date1904) { return !IsOutOfRange(serial, date1904, +1); }

bool TryFromSerial(double serial, bool date1904, double& value) {
  if (IsOutOfRange(serial, date1904, +1)) {
    value = 0;
    return false;
  }
  value = date1904 ? serial + k1904Shift : (serial < 60 ? serial + 1 : serial);
  return true;
}

// Integer division truncates toward zero, so before 1601 the remainder is negative. It is moved
// into 0..kMsPerDay-1 and the day count is lowered: ms -1 gives days -1 and rest 86399999.
double FromFileTime(int64_t ticks) {
  const int64_t ms = ticks / 10000;
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const double date = static_cast<double>(kFileTimeEpochDays + days);
  const double time = static_cast<double>(rest) / kMsPerDay;
  // For a negative day the fraction is subtracted, so its size still gives the time of day: day -2
  // at 06:00 gives -2.25.
  return date >= 0 ? date + time : date - time;
}

// Counts milliseconds since 1601 from the decoded calendar parts. Only the final multiplication
// into 100-ns ticks is checked for overflow.
int64_t ToFileTime(double value) {
  const TDateTimeParts p = DecodeDateTime(value);
  double date = 0;
  TryEncodeDate(p.Year, p.Month, p.Day, date);
  const int64_t days = static_cast<int64_t>(date) - kFileTimeEpochDays;
  const int64_t ms = days * kMsPerDay + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * int64_t{1000} + p.Millisecond;
  int64_t ticks = 0;
  if (__builtin_mul_overflow(ms, int64_t{10000}, &ticks)) throw EIntOverflowError(u"Integer overflow");
  return ticks;
}

std::u16string ToUtcIsoText(double value) {
  const TDateTimeParts p = DecodeDateTime(value);
  return DateIso(p) + u"T" + TimeIso(p) + u"Z";
}

// FromSerial raises SheetErr 5 first. Serial 0.5 gives "12:00:00.000", and a negative fractional
// serial takes the full date-and-time form.
std::u16string SerialToIsoText(double serial, bool date1904) {
  const double value = FromSerial(serial, date1904);
  const TDateTimeParts p = DecodeDateTime(value);
  if (serial >= 0 && serial < 1) return TimeIso(p) + u"." + Three(p.Millisecond);
  if (serial != std::trunc(serial)) return DateIso(p) + u"T" + TimeIso(p) + u"." + Three(p.Millisecond);
  return DateIso(p);
}

double SerialFromText(std::u16string_view text, bool date1904) {
  if (text.empty()) return 0;
  const double value = ParseDateTime(text, 0);
  // ToSerial leaves the date-time value 1 unshifted; as a date it is
  // 31 December 1899, serial 0, the day before serial 1.
  if (text.find(u'-') != std::u16string_view::npos) return ToSerialEx(value, date1904, value >= 1);
  // With date1904, "06:00" parses to 0.25 and shifts to -1461.75; the floor step then returns
  // 0.25.
  const double s = ToSerial(value, date1904);
  // A time alone lies before the 1904 epoch; its fraction of the day is
  // still counted forwards.
  return s - std::floor(s);
}

}  // namespace SheetDateTime

// --- Number text ----------------------------------------------------------------------

namespace {

bool StartsWithText(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The result is trimmed even when nothing is stripped. "( 12 )" gives "12" with parentheses set,
// while "(abc)" comes back as "(abc)".
std::u16string StripParentheses(std::u16string_view text, const TRegionalSettings& settings, bool& parentheses) {
  std::u16string t = StrTrim(text);
  if (t.size() < 2 || t.front() != u'(' || t.back() != u')') return t;
  std::u16string inner = StrTrim(std::u16string_view(t).substr(1, t.size() - 2));
  if (inner.empty()) return t;
  if (CharIsDigit(inner[0]) || StartsWithText(inner, settings.CurrencyString) || inner[0] == u'%' ||
      inner[0] == settings.DecimalSeparator) {
    parentheses = true;
    return inner;
  }
  return t;
}

// Without a "%" at either end, the untrimmed input is returned and percent keeps the caller's
// value.
std::u16string StripPercent(std::u16string_view text, bool& percent) {
  std::u16string t = StrTrim(text);
  if (!t.empty() && t.front() == u'%') {
    percent = true;
    return t.substr(1);
  }
  if (!t.empty() && t.back() == u'%') {
    percent = true;
    t.pop_back();
    return t;
  }
  return std::u16string(text);
}

// The first occurrence of the symbol counts as leading when it starts within three characters and
// only "-" or "(" precede it, so "-$5" gives "-5". With CurrencyFormat 1 or 3 it counts as
// trailing when at most two characters follow it, each "-" or ")". Otherwise the input is returned
// unchanged.
std::u16string StripCurrency(std::u16string_view text, const TRegionalSettings& settings, bool& currency) {
  const std::u16string& symbol = settings.CurrencyString;
  if (symbol.empty()) return std::u16string(text);
  std::u16string t = StrTrim(text);
  const size_t p = t.find(symbol);
  if (p == std::u16string::npos) return std::u16string(text);
  const size_t n = symbol.size();
  auto without = [&] {
    std::u16string r = t;
    r.erase(p, n);
    return StrTrim(r);
  };
  bool leading = p < 3;
  for (size_t i = 0; leading && i < p; ++i) leading = t[i] == u'-' || t[i] == u'(';
  if (leading) {
    currency = true;
    return without();
  }
  const long limit = static_cast<long>(t.size()) - 3 - static_cast<long>(n);
  if (static_cast<long>(p) > limit && (settings.CurrencyFormat == 1 || settings.CurrencyFormat == 3)) {
    bool trailing = true;
    for (size_t i = p + n; trailing && i < t.size(); ++i) trailing = t[i] == u'-' || t[i] == u')';
    if (trailing) {
      currency = true;
      return without();
    }
  }
  return std::u16string(text);
}

std::u16string NormalizeLeadingMinus(std::u16string_view text) {
  if (text.size() > 1 && text[0] == u'-' && CharIsWhiteSpace(text[1])) {
    std::u16string r(1, u'-');
    r += StrTrim(text.substr(1));
    return r;
  }
  return std::u16string(text);
}

// Each group after a separator needs at least three characters, decimals included: "1,234.50"
// passes and "1,23" fails. The first group may be any length.
bool CheckThousandGroups(std::u16string_view text, const TRegionalSettings& settings) {
  if (text.empty()) return true;
  const std::u16string t = StrTrim(text);
  const char16_t s = settings.ThousandSeparator;
  size_t start = 0;
  for (;;) {
    size_t q = t.find(s, start);
    if (q == std::u16string::npos) q = t.size();
    if (start > 0 && q - start < 3) return false;
    start = q + 1;
    if (q >= t.size()) return true;
  }
}

// Exponent is set when the first "e", in either case, is past the first character. Stripping
// parentheses before percent makes "(12%)" give core "12" with both flags set.
TNumberDecorations SplitNumberDecorations(std::u16string_view text, const TRegionalSettings& settings,
                                          std::u16string& core) {
  TNumberDecorations d;
  const size_t e = StrToLowerInvariant(text).find(u'e');
  d.Exponent = e != std::u16string::npos && e > 0;
  std::u16string t1 = StripParentheses(text, settings, d.Parentheses);
  std::u16string t2 = StripPercent(t1, d.Percent);
  std::u16string t3 = StripCurrency(t2, settings, d.Currency);
  core = NormalizeLeadingMinus(t3);
  return d;
}

// A lone decimal separator fails with value 0. "(12%)" gives -0.12. Thousand groups are checked on
// the original text after the parse.
bool TryParseNumberWithSettings(std::u16string_view text, const TRegionalSettings& settings, double& value,
                                TNumberDecorations& decorations) {
  std::u16string core;
  decorations = SplitNumberDecorations(text, settings, core);
  if (core.size() == 1 && core[0] == settings.DecimalSeparator) {
    value = 0;
    return false;
  }
  bool ok = TryParseNumberWithThousands(core, value, settings);
  if (decorations.Percent) value /= 100;
  if (ok && decorations.Parentheses) value = -value;
  if (ok && !CheckThousandGroups(text, settings)) ok = false;
  return ok;
}

bool TryParseNumberTextEx(std::u16string_view text, int mode, double& value, TNumberDecorations& decorations) {
  return TryParseNumberWithSettings(text, SettingsForMode(mode).Settings(), value, decorations);
}

bool TryParseNumberText(std::u16string_view text, int mode, double& value) {
  TNumberDecorations d;
  return TryParseNumberTextEx(text, mode, value, d);
}

// --- Date-time entry ------------------------------------------------------------------

bool LooksLikeNumber(std::u16string_view text) {
  // The empty text counts as a number. When the date separator is ".", any dot rules it out, so
  // "1.2.2024" reaches the date parser.
  const TFormatSettings& s = TSheetFormatSettings::Current().Settings();
  for (char16_t c : text) {
    if (s.DateSeparator == u'.' && c == u'.') return false;
    if (CharIsWhiteSpace(c) || CharIsDigit(c) || c == s.DecimalSeparator || c == s.ThousandSeparator || c == u',' ||
        c == u'.')
      continue;
    return false;
  }
  return true;
}

bool TryParseDateText(std::u16string_view text, double& value) {
  value = 0;
  if (LooksLikeNumber(text)) return false;
  return TryParseDateTime(text, value);
}

// "07" passes, "007" fails.
bool TryParseWholeNumber(std::u16string_view text, int64_t& n) {
  n = 0;
  if (text.size() > 2 && text[0] == u'0') return false;
  return TryParseInt64(text, n);
}

// The empty text succeeds with 0, so "5:" reads as five hours. "012.5" fails and "00.5" passes.
bool TryParseDecimalNumber(std::u16string_view text, double& x) {
  x = 0;
  if (text.empty()) return true;
  const TFormatSettings& s = TSheetFormatSettings::Current().Settings();
  if (text[0] == s.DecimalSeparator) return false;
  const size_t g = text.find(s.DecimalSeparator);
  if (g != std::u16string_view::npos && g > 2 && text[0] == u'0') return false;
  return TryParseNumberWithThousands(text, x, s);
}

// ok is only ever set to true, and value is only written on success. Two separators mean
// hours:minutes:seconds. With one separator, a decimal separator with characters on both sides
// turns the text into minutes:seconds: "1:30.5" is one minute and 30.5 seconds. The parts and the
// total hours stay below 10000.
void TryParseElapsedTime(std::u16string_view text, double& value, bool& ok) {
  const TFormatSettings& s = TSheetFormatSettings::Current().Settings();
  const size_t p = text.find(s.TimeSeparator);
  if (p == std::u16string_view::npos || p == 0) return;
  int64_t hours = 0;
  if (!TryParseWholeNumber(text.substr(0, p), hours) || hours < 0 || hours >= 10000) return;
  std::u16string_view rest = text.substr(p + 1);
  const size_t q = rest.find(s.TimeSeparator);
  double seconds = 0;
  double minutes = 0;
  bool minutesOk = false;
  double h = static_cast<double>(hours);
  if (q != std::u16string_view::npos && q > 0) {
    if (!TryParseDecimalNumber(rest.substr(q + 1), seconds) || seconds < 0 || seconds >= 10000) return;
    int64_t m = 0;
    minutesOk = TryParseWholeNumber(rest.substr(0, q), m);
    minutes = static_cast<double>(m);
  } else {
    minutesOk = TryParseDecimalNumber(rest, minutes);
    const size_t g = rest.find(s.DecimalSeparator);
    if (g != std::u16string_view::npos && g > 0 && g + 1 < rest.size()) {
      seconds = minutes;
      minutes = h;
      h = 0;
    }
  }
  if (!minutesOk || minutes < 0 || minutes >= 10000) return;
  if (!(h + minutes / 60 + seconds / 3600 < 10000)) return;
  ok = true;
  // "25:30" sums to 1.0625, and FromSerial raises it to 2.0625 because it is below 60.
  value = SheetDateTime::FromSerial(h / 24 + minutes / 1440 + seconds / 86400, false);
}

// value is a date-time value, not a serial. With patterns, only an exact match is tried. Success
// also needs a valid serial in the chosen system, and that serial is discarded.
bool TryTextToDateTimeEx(std::u16string_view text, const StringArray* patterns, bool date1904, double& value) {
  value = kMinDateTimeValue;
  bool ok = false;
  if (patterns != nullptr) {
    ok = !text.empty() && TryParseDateTimeExact(text, *patterns, value);
  } else {
    if (text.empty()) return false;
    ok = TryParseDateText(text, value);
    if (!ok && text.find(TSheetFormatSettings::Current().Settings().TimeSeparator) != std::u16string_view::npos)
      TryParseElapsedTime(text, value, ok);
  }
  double serial = 0;
  if (ok && !SheetDateTime::TryToSerial(value, date1904, serial)) ok = false;
  return ok;
}

bool TryTextToDateTime(std::u16string_view text, bool date1904, double& value) {
  return TryTextToDateTimeEx(text, nullptr, date1904, value);
}

}  // namespace kestrane
