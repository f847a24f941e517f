/*
 * Supplies the number-format engine with locale date settings and date-time rendering. A locale
 * name becomes a TFormatSettings either from one of two built-in profiles or from ICU's month and
 * weekday names, AM/PM strings and date/time patterns, the patterns rewritten into the engine's
 * own letters; CachedLocaleSettings builds each name once under a mutex and keeps it for the
 * process. A serial date-time value is decoded into calendar parts, with a per-thread memo of the
 * last value at each rounding. FormatInto then walks a pattern over those parts, recursing into
 * the settings' own patterns for ddddd, dddddd and c, while thread-local counters of decodes and
 * am/pm look-aheads are exposed for tests.
 */
#include "spreadsheet/core/number_format_support.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/locale_profile.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane::nfsupport {

namespace {

// Takes exactly length() units from the buffer, so no terminator is needed.
std::u16string FromIcu(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

// An ICU date pattern in the letters of our pattern language.
std::u16string ConvertIcuPattern(const icu::UnicodeString& icu) {
  // Walks the ICU pattern one run of a repeated character at a time, n being the run length, and
  // maps each field to the target letters: "dd/MM/y" becomes "dd/MM/yyyy" and "h:mm a" becomes
  // "h:nn AMPM". Text in ICU single quotes is re-emitted in double quotes, and an unterminated
  // quote takes the rest of the pattern.
  std::u16string p = FromIcu(icu), out;
  for (size_t i = 0; i < p.size();) {
    char16_t c = p[i];
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    if (c == u'\'') {
      size_t j = p.find(u'\'', i + 1);
      if (j == std::u16string::npos) j = p.size();
      out += u'"';
      out += p.substr(i + 1, j - i - 1);
      out += u'"';
      i = j + 1;
      continue;
    }
    switch (c) {
      // A run of 1, or of 3 and more, becomes a four-digit year; only "yy" stays two-digit.
      case u'y': out += n >= 3 || n == 1 ? u"yyyy" : u"yy"; break;
      case u'M': case u'L': out.append(n, u'M'); break;
      case u'd': out.append(n, u'd'); break;
      // Weekday names: EEEE and longer give the long name, shorter runs give the short name.
      case u'E': out += n >= 4 ? u"dddd" : u"ddd"; break;
      // k and K fold into H and h; runs are capped at two letters because the target language has
      // no wider hour field.
      case u'H': case u'k': out.append(std::min<size_t>(n, 2), u'H'); break;
      case u'h': case u'K': out.append(std::min<size_t>(n, 2), u'h'); break;
      // Minutes become n, since m in the target language is the month.
      case u'm': out.append(std::min<size_t>(n, 2), u'n'); break;
      case u's': out.append(std::min<size_t>(n, 2), u's'); break;
      // Every day-period letter becomes the four-letter ampm element, which FormatInto fills from
      // TimeAMString and TimePMString.
      case u'a': case u'b': case u'B': out += u"AMPM"; break;
      default:
        // Other letters such as era or zone are dropped; punctuation and spaces are copied with
        // their run length.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) break;  // fields we do not show
        out.append(n, c);
    }
    i += n;
  }
  return out;
}

// Only a SimpleDateFormat exposes a pattern; any other formatter yields an empty pattern rather
// than an error.
std::u16string IcuPattern(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                          const icu::Locale& loc) {
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, loc));
  auto* sf = dynamic_cast<icu::SimpleDateFormat*>(f.get());
  if (!sf) return {};
  icu::UnicodeString pat;
  sf->toPattern(pat);
  return ConvertIcuPattern(pat);
}

}  // namespace

// Two names are served from built-in profiles, which replace out entirely. Any other name is
// parsed as a language tag, and only what ICU supplies is overwritten: names, AM/PM strings, four
// patterns and the normalized name. Separators, and any list ICU returns too few entries for, keep
// whatever out held, so callers fill out with defaults first.
bool LocaleSettingsForName(std::u16string_view name, TFormatSettings& out) {
  if (name == u"zh-CN") {
    out = FormatSettingsFromProfile(ZhCnProfile());
    return true;
  }
  if (name == u"en-US") {
    out = FormatSettingsFromProfile(EnUsProfile());
    return true;
  }
  // Each UTF-16 unit is narrowed to char, which fits the ASCII letters, digits and hyphens of a
  // language tag.
  std::string tag(name.begin(), name.end());
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
  // Returning here leaves out untouched.
  if (U_FAILURE(status) || loc.isBogus()) return false;
  icu::DateFormatSymbols sym(loc, status);
  if (U_FAILURE(status)) return false;
  int32_t count = 0;
  const icu::UnicodeString* months = sym.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  if (count >= 12) for (int i = 0; i < 12; ++i) out.LongMonthNames[i] = FromIcu(months[i]);
  months = sym.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  if (count >= 12) for (int i = 0; i < 12; ++i) out.ShortMonthNames[i] = FromIcu(months[i]);
  // Weekdays are 1-based (index 1 is Sunday).
  const icu::UnicodeString* days = sym.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  // count must cover indexes 0..7 since slot 0 is unused; days[1..7] land in slots 0..6, Sunday
  // first, matching DayOfWeek.
  if (count >= 8) for (int i = 0; i < 7; ++i) out.LongDayNames[i] = FromIcu(days[i + 1]);
  days = sym.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  if (count >= 8) for (int i = 0; i < 7; ++i) out.ShortDayNames[i] = FromIcu(days[i + 1]);
  const icu::UnicodeString* ampm = sym.getAmPmStrings(count);
  if (count >= 2) {
    out.TimeAMString = FromIcu(ampm[0]);
    out.TimePMString = FromIcu(ampm[1]);
  }
  out.ShortDateFormat = IcuPattern(icu::DateFormat::kShort, icu::DateFormat::kNone, loc);
  out.LongDateFormat = IcuPattern(icu::DateFormat::kLong, icu::DateFormat::kNone, loc);
  out.ShortTimeFormat = IcuPattern(icu::DateFormat::kNone, icu::DateFormat::kShort, loc);
  // The long time pattern is ICU's medium time style.
  out.LongTimeFormat = IcuPattern(icu::DateFormat::kNone, icu::DateFormat::kMedium, loc);
  out.NormalizedLocaleName = std::u16string(name);
  return true;
}

// The lock covers both lookup and building, so two threads asking for a new name build it once.
// Unknown names are stored as nullptr so ICU is not asked again. Once 512 entries exist, a new
// name is stored as nullptr without being built and reads as unknown.
const TFormatSettings* CachedLocaleSettings(std::u16string_view name) {
  // Never destroyed: entries are handed out by reference to worker threads.
  static auto* mutex = new std::mutex;
  // std::less<> lets find take the string_view without building a key string.
  static auto* cache = new std::map<std::u16string, std::unique_ptr<const TFormatSettings>, std::less<>>;
  std::lock_guard lock(*mutex);
  auto it = cache->find(name);
  if (it == cache->end()) {
    std::unique_ptr<TFormatSettings> s;
    if (cache->size() < 512) {
      s = std::make_unique<TFormatSettings>();
      // Invariant values go in first, so fields the ICU path leaves alone fall back to them.
      FillInvariantFormatSettings(*s);
      if (!LocaleSettingsForName(name, *s)) s.reset();
    }
    it = cache->emplace(std::u16string(name), std::move(s)).first;
  }
  return it->second.get();
}

namespace {
// Per-thread count of real decodes, read by DateDecodes.
thread_local uint64_t tDateDecodes = 0;
// The last value decoded at each rounding (0, 1 or 2 fraction digits, or
// milliseconds): a cell's date-time runs and elapsed brackets all decode
// the same value, so a code of many of them decodes it once a cell.
struct TLastDecode {
  // At first a NaN's bits: a NaN decodes to nothing, as Ok says.
  uint64_t Bits = 0x7FF8'0000'0000'0001;
  bool Ok = false;
  DateTimeParts Parts;
};
// One slot per rounding: 0, 1 and 2 fraction digits, and slot 3 for everything else.
thread_local TLastDecode tLastDecodes[4];

bool DecodeAfresh(double value, int fracDigits, DateTimeParts& out);
}  // namespace

bool DecodeDateTimeOnce(double value, int fracDigits, DateTimeParts& out) {
  ++tDateDecodes;
  return DecodeAfresh(value, fracDigits, out);
}

bool DecodeDateTime(double value, int fracDigits, DateTimeParts& out) {
  // Any fracDigits outside 0..2 shares slot 3, which matches DecodeAfresh rounding all of them to
  // the millisecond.
  TLastDecode& last = tLastDecodes[fracDigits >= 0 && fracDigits < 3 ? fracDigits : 3];
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  // Compared by bits, so 0.0 and -0.0 are separate entries; a NaN can hit the initial bits, but
  // then gets false, as DecodeAfresh would return.
  if (last.Bits == bits) {
    // On failure out is left as the caller passed it.
    if (last.Ok) out = last.Parts;
    return last.Ok;
  }
  ++tDateDecodes;
  last.Bits = bits;
  // DecodeAfresh writes out even on a miss; the parts are remembered only on success.
  last.Ok = DecodeAfresh(value, fracDigits, out);
  if (last.Ok) last.Parts = out;
  return last.Ok;
}

uint64_t DateDecodes() { return tDateDecodes; }

namespace {
bool DecodeAfresh(double value, int fracDigits, DateTimeParts& out) {
  // Written as a negated range so that NaN fails too.
  if (!(value > kMinDateTime && value < kMaxDateTime)) return false;
  int64_t ms = std::llround(value * 86400000.0);
  if (fracDigits >= 0 && fracDigits < 3) {
    // Rounded to the shown precision, halves up, straight from the value
    // (not from its milliseconds, which could turn 0.50000001 s into a
    // tie): 59.96 s under "ss.0" is a whole minute, 12:00:00.5 is 12:00:01.
    const int64_t unit = fracDigits == 0 ? 1000 : (fracDigits == 1 ? 100 : 10);
    // Example at one digit: 59.96 s after midnight is 59.96/86400 days; times 864000 gives 599.6,
    // rounded 600, times unit 100 gives 60000 ms, which is 00:01:00.0.
    ms = std::llround(value * (86400.0 * static_cast<double>(1000 / unit))) * unit;
  }
  // Division truncates toward zero: -1.25 gives ms -108000000, days -1 and tms 21600000, so 29
  // December 1899 at 06:00.
  int64_t days = ms / 86400000;
  int64_t tms = ms % 86400000;
  if (tms < 0) tms = -tms;  // negative values: the date part truncates, the time counts forward
  // Civil date from days since 1970-01-01.
  int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, since the computed year began in March.
  out.Year = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  out.Month = static_cast<int32_t>(m);
  out.Day = static_cast<int32_t>(d);
  // Serial day 0 is a Saturday, giving 6 with Sunday 0; the +7 keeps the C++ remainder of negative
  // days non-negative.
  out.DayOfWeek = static_cast<int32_t>(((days % 7) + 7 + 6) % 7);
  out.Hour = static_cast<int32_t>(tms / 3600000);
  out.Minute = static_cast<int32_t>(tms / 60000 % 60);
  out.Second = static_cast<int32_t>(tms / 1000 % 60);
  out.Millisecond = static_cast<int32_t>(tms % 1000);
  return true;
}
}  // namespace

// Writes the sign before the zero padding, and width counts digits only: (-5, 2) gives "-05" and
// (7, 4) gives "0007". Digits are produced backwards into buf, then copied out reversed.
void AppendNumber(std::u16string& out, int64_t v, int width) {
  if (v < 0) {
    out += u'-';
    v = -v;
  }
  char16_t buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 24);
  for (int i = n; i < width; ++i) out += u'0';
  while (n > 0) out += buf[--n];
}

namespace {

// Only ASCII capitals are folded, so what must be given in lowercase.
bool StartsWithNoCase(std::u16string_view text, size_t i, std::u16string_view what) {
  if (i + what.size() > text.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    char16_t c = text[i + k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != what[k]) return false;
  }
  return true;
}

constexpr std::u16string_view kChineseAmPm = u"上午/下午";

// Length of the am/pm element at i, or 0.
size_t AmPmElementAt(std::u16string_view p, size_t i) {
  // The longer "am/pm" is tried before the shorter forms; a lone a or A, or "am", returns 0 and
  // stays literal text.
  if (i >= p.size() || (p[i] != u'a' && p[i] != u'A' && p[i] != kChineseAmPm[0])) return 0;
  if (StartsWithNoCase(p, i, u"am/pm")) return 5;
  if (StartsWithNoCase(p, i, u"a/p")) return 3;
  if (StartsWithNoCase(p, i, u"ampm")) return 4;
  if (p.substr(i).starts_with(kChineseAmPm)) return kChineseAmPm.size();
  return 0;
}

thread_local uint64_t tAmPmLookAheads = 0;

// Quoted text is skipped, so a quoted "am/pm" does not count; an unterminated quote ends the
// search with false.
bool AmPmFollows(std::u16string_view p, size_t i) {
  ++tAmPmLookAheads;
  for (; i < p.size(); ++i) {
    char16_t c = p[i];
    if (c == u'"' || c == u'\'') {
      size_t j = p.find(c, i + 1);
      if (j == std::u16string_view::npos) return false;
      i = j;
      continue;
    }
    if (AmPmElementAt(p, i) > 0) return true;
  }
  return false;
}

// depth limits nesting through ddddd, dddddd and c to two levels, so a settings pattern that
// itself contains c or ddddd stops instead of recursing without end.
void FormatInto(std::u16string& out, std::u16string_view p, const DateTimeParts& dt, const TFormatSettings& s,
                int depth) {
  // Whether the pattern has an am/pm element: looked for once, not at each hour.
  int twelveHours = -1;
  for (size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    // The quotes themselves are not written; an unterminated quote takes the rest of the pattern.
    if (c == u'"' || c == u'\'') {
      size_t j = p.find(c, i + 1);
      if (j == std::u16string_view::npos) j = p.size();
      out.append(p.substr(i + 1, j - i - 1));
      i = j + 1;
      continue;
    }
    const char16_t lc = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    size_t n = 1;
    // Runs are counted only for date letters and ignore case, so "Dd" is one run of 2; any other
    // character is handled alone.
    if (lc == u'd' || lc == u'm' || lc == u'y' || lc == u'h' || lc == u'n' || lc == u's') {
      while (i + n < p.size() && (p[i + n] == c || p[i + n] == static_cast<char16_t>(lc - 32) || p[i + n] == lc)) ++n;
    }
    // Checked before the switch so the a and A of an am/pm element are not copied as literals.
    if (size_t ap = AmPmElementAt(p, i); ap > 0) {
      const bool pm = dt.Hour >= 12;
      if (ap == 4) {
        out += pm ? s.TimePMString : s.TimeAMString;
      } else if (ap == 5) {
        // Copies the pattern's own spelling, so "AM/PM" writes AM or PM and "am/pm" writes am or
        // pm; a/p writes one letter likewise.
        out += pm ? p.substr(i + 3, 2) : p.substr(i, 2);
      } else if (ap == 3) {
        out += pm ? p[i + 2] : p[i];
      } else {
        // The Chinese element writes its fixed words, whatever the settings hold.
        out += pm ? u"下午" : u"上午";
      }
      i += ap;
      continue;
    }
    switch (lc) {
      case u'd':
        // d and dd give the day number, ddd and dddd the weekday names, ddddd the short date
        // pattern and six or more the long one; past depth 2 these nested patterns write nothing.
        if (n <= 2) AppendNumber(out, dt.Day, static_cast<int>(n));
        else if (n == 3) out += s.ShortDayNames[static_cast<size_t>(dt.DayOfWeek)];
        else if (n == 4) out += s.LongDayNames[static_cast<size_t>(dt.DayOfWeek)];
        else if (depth < 2) FormatInto(out, n == 5 ? s.ShortDateFormat : s.LongDateFormat, dt, s, depth + 1);
        break;
      case u'm':
        // m is always the month here, minutes being n; three letters give the short name, four or
        // more the long one.
        if (n <= 2) AppendNumber(out, dt.Month, static_cast<int>(n));
        else if (n == 3) out += s.ShortMonthNames[static_cast<size_t>(dt.Month - 1)];
        else out += s.LongMonthNames[static_cast<size_t>(dt.Month - 1)];
        break;
      case u'y':
        // y and yy write the last two digits (1899 gives 99); three or more letters write the
        // four-digit year.
        if (n <= 2) AppendNumber(out, dt.Year % 100, 2);
        else AppendNumber(out, dt.Year, 4);
        break;
      case u'h': {
        int h = dt.Hour;
        // An am/pm element anywhere in the pattern ("上午/下午h时" puts it first) selects 12 hours.
        if (twelveHours < 0) twelveHours = AmPmFollows(p, 0) ? 1 : 0;
        if (twelveHours == 1) {
          h %= 12;
          // 12-hour clock: hour 0 shows as 12 and hour 13 as 1.
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case u'n': AppendNumber(out, dt.Minute, n >= 2 ? 2 : 1); break;
      case u's': AppendNumber(out, dt.Second, n >= 2 ? 2 : 1); break;
      // The separators come from settings, so a literal slash or colon needs quoting.
      case u'/': out += s.DateSeparator; break;
      case u':': out += s.TimeSeparator; break;
      case u'c':
        if (depth < 2) {
          FormatInto(out, s.ShortDateFormat, dt, s, depth + 1);
          // The time is appended only when it is not exactly midnight.
          if (dt.Hour != 0 || dt.Minute != 0 || dt.Second != 0 || dt.Millisecond != 0) {
            out += u' ';
            FormatInto(out, s.LongTimeFormat, dt, s, depth + 1);
          }
        }
        break;
      default: out.append(n, c);
    }
    i += n;
  }
}

}  // namespace

uint64_t AmPmLookAheads() { return tAmPmLookAheads; }

std::u16string FormatDateTimePattern(std::u16string_view pattern, const DateTimeParts& dt,
                                     const TFormatSettings& settings) {
  std::u16string out;
  FormatInto(out, pattern, dt, settings, 0);
  return out;
}

}  // namespace kestrane::nfsupport
