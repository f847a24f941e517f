/*
 * Supplies the reader's text helpers: character classes and case mapping through ICU, UTF-16
 * surrogate handling, and index-checked substring, search, split and compare operations. Searches
 * and comparisons take an integer mode: 0 and 4 are ordinal, 1 and 5 ignore case in the invariant
 * locale, 2 uses the current locale and 3 ignores case in it. Locale comparisons go through ICU
 * collators cached per thread. FormatArgsCore fills {n} and {n:format} placeholders from
 * TFormatArg values. The two shared comparers hash text with a keyed hasher.
 */
#include "spreadsheet/core/sheet_types.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <bitset>
#include <map>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/number_text.h"

namespace kestrane {

// --- Characters ---------------------------------------------------------------

bool CharIsLetter(char16_t c) {
  // ASCII letters are answered directly. Every other unit is a letter when ICU gives it a letter
  // category, modifier and other letters included.
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool CharIsDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return true;
  // No Latin-1 unit outside '0'..'9' is a decimal digit, so ICU is asked only above 0xFF.
  if (c <= 0xFF) return false;
  return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// The digit half asks ICU for every unit, which for ASCII gives the same answer as CharIsDigit.
bool CharIsLetterOrDigit(char16_t c) { return CharIsLetter(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }

bool CharIsWhiteSpace(char16_t c) {
  // Handles tab through carriage return, space, U+0085 and no-break space directly. Other Latin-1
  // units are not white space, and anything higher goes to ICU's separator categories.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0) return true;
  if (c <= 0xFF) return false;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

char16_t CharToLower(char16_t c) {
  // A surrogate half has no case of its own and is returned unchanged.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char16_t>(u_tolower(c));
}

char16_t CharToUpper(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  // A mapping that lands outside the BMP cannot fit one char16_t, so the original unit is kept.
  UChar32 u = u_toupper(c);
  return u > 0xFFFF ? c : static_cast<char16_t>(u);
}

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

[[noreturn]] void RaiseArgumentOutOfRange(const char16_t* what) {
  throw EArgumentOutOfRangeError(std::u16string(u"Specified argument was out of the range of valid values: ") + what);
}

// An index equal to the length is allowed, so an insert at the end or an empty substring at the
// end works.
void CheckTextIndex(std::u16string_view text, int index) {
  if (index < 0 || static_cast<size_t>(index) > text.size()) RaiseRangeError();
}

}  // namespace

bool StrIsSurrogatePair(std::u16string_view text, int index) {
  // The index itself must be inside the text. A unit at the last position cannot start a pair.
  if (index < 0 || static_cast<size_t>(index) >= text.size()) RaiseArgumentOutOfRange(u"index");
  if (static_cast<size_t>(index) + 1 >= text.size()) return false;
  return IsHigh(text[index]) && IsLow(text[index + 1]);
}

char32_t StrCodePointAt(std::u16string_view text, int index) {
  if (index < 0 || static_cast<size_t>(index) >= text.size()) RaiseArgumentOutOfRange(u"index");
  char16_t c = text[index];
  if (IsHigh(c)) {
    if (static_cast<size_t>(index) + 1 < text.size() && IsLow(text[index + 1]))
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[index + 1] - 0xDC00);
    // A high surrogate with no low surrogate after it raises the same error as a bad index.
    RaiseArgumentOutOfRange(u"index");
  }
  // A low surrogate on its own also raises, including an index that points into the middle of a
  // pair.
  if (IsLow(c)) RaiseArgumentOutOfRange(u"index");
  return c;
}

std::u16string CodePointToStr(char32_t cp) {
  // Example: 0x1F600 - 0x10000 = 0xF600, then 0xF600 >> 10 = 0x3D gives D83D and 0xF600 & 0x3FF =
  // 0x200 gives DE00.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) RaiseArgumentOutOfRange(u"utf32");
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  cp -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

// --- Strings ------------------------------------------------------------------

std::u16string StrSubstring(std::u16string_view text, int index, int count) {
  CheckTextIndex(text, index);
  // A count reaching past the end is cut back by substr. A count of zero or less gives "".
  if (count <= 0) return {};
  return std::u16string(text.substr(index, static_cast<size_t>(count)));
}

std::u16string StrSubstringFrom(std::u16string_view text, int index) {
  CheckTextIndex(text, index);
  return std::u16string(text.substr(index));
}

void StrRemove(std::u16string& text, int index, int count) {
  CheckTextIndex(text, index);
  // erase cuts a count reaching past the end back to the text's end.
  if (count > 0) text.erase(index, static_cast<size_t>(count));
}

void StrInsert(std::u16string& text, int index, std::u16string_view piece) {
  CheckTextIndex(text, index);
  text.insert(static_cast<size_t>(index), piece);
}

std::u16string StrTrim(std::u16string_view text) {
  // Every unit at or below 0x20 counts as blank here, control characters included. Unicode spaces
  // above 0x20 are kept.
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= 0x20) ++b;
  while (e > b && text[e - 1] <= 0x20) --e;
  return std::u16string(text.substr(b, e - b));
}

std::u16string StrPadLeft(std::u16string_view text, int width, char16_t fill) {
  // Text already at least width long comes back unchanged and is never cut.
  if (width <= static_cast<int>(text.size())) return std::u16string(text);
  std::u16string r(static_cast<size_t>(width) - text.size(), fill);
  r += text;
  return r;
}

std::u16string StrReplace(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText) {
  // An empty oldText would match at the same position forever, so the text is returned as it is.
  if (oldText.empty()) return std::u16string(text);
  std::u16string r;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(oldText, pos);
    if (hit == std::u16string_view::npos) break;
    r.append(text.substr(pos, hit - pos));
    r.append(newText);
    // Replacement runs left to right without overlap: "aaa" with "aa" → "b" gives "ba".
    pos = hit + oldText.size();
  }
  r.append(text.substr(pos));
  return r;
}

// The single code unit comes back as a non-negative int, so -1 can mean "not one character".
int StrSingleChar(std::u16string_view text) { return text.size() == 1 ? text[0] : -1; }

// The mode is ignored. Both of these always map case with the invariant per-unit mapping.
std::u16string StrToLowerMode(std::u16string_view text, int) { return StrToLowerInvariant(text); }
std::u16string StrToUpperMode(std::u16string_view text, int) { return StrToUpperInvariant(text); }

std::u16string StrToLowerInvariant(std::u16string_view text) {
  std::u16string r(text);
  for (char16_t& c : r) c = CharToLower(c);
  return r;
}

std::u16string StrToUpperInvariant(std::u16string_view text) {
  std::u16string r(text);
  for (char16_t& c : r) c = CharToUpper(c);
  return r;
}

namespace {

// Modes 1, 3 and 5 ignore case. The other modes compare code units exactly.
bool IgnoresCase(int mode) { return mode == 1 || mode == 3 || mode == 5; }

// Search region [start, start + count) of text; the match must begin inside it
// and lie inside the text.
int IndexIn(std::u16string_view text, std::u16string_view sub, int start, int count, int mode) {
  // start may equal the length, which lets an empty sub be found at the end.
  if (start < 0 || static_cast<size_t>(start) > text.size()) RaiseRangeError();
  if (sub.empty()) return start;
  std::u16string a, b;
  // Uppercasing maps one unit to one unit, so the folded copies keep their lengths. An index found
  // in them is also an index in the original text.
  if (IgnoresCase(mode)) {
    a = StrToUpperInvariant(text);
    b = StrToUpperInvariant(sub);
    text = a;
    sub = b;
  }
  size_t hit = text.find(sub, static_cast<size_t>(start));
  if (hit == std::u16string_view::npos) return -1;
  // A negative count leaves the region unbounded. Otherwise only the match's start must fall
  // before start + count, and the match may run past the region's end.
  if (count >= 0 && hit >= static_cast<size_t>(start) + static_cast<size_t>(count)) return -1;
  return static_cast<int>(hit);
}

}  // namespace

int StrIndexOf(std::u16string_view text, std::u16string_view sub, int mode) { return IndexIn(text, sub, 0, -1, mode); }

int StrIndexOfFrom(std::u16string_view text, std::u16string_view sub, int start, int mode) {
  return IndexIn(text, sub, start, -1, mode);
}

int StrIndexOfRange(std::u16string_view text, std::u16string_view sub, int start, int count, int mode) {
  // A negative count becomes 0, an empty region: only an empty sub is found, at start.
  return IndexIn(text, sub, start, count < 0 ? 0 : count, mode);
}

int StrIndexOfOrdinal(std::u16string_view text, std::u16string_view sub) { return IndexIn(text, sub, 0, -1, 0); }

int StrLastIndexOfRange(std::u16string_view text, std::u16string_view sub, int start, int count, int mode) {
  if (text.empty()) return sub.empty() ? 0 : -1;
  if (start < 0 || static_cast<size_t>(start) >= text.size()) RaiseRangeError();
  // The region is [start - count + 1, start], so count can be at most start + 1.
  if (count < 0 || count > start + 1) RaiseRangeError();
  if (sub.empty()) return start;
  std::u16string a, b;
  if (IgnoresCase(mode)) {
    a = StrToUpperInvariant(text);
    b = StrToUpperInvariant(sub);
    text = a;
    sub = b;
  }
  const int low = start - count + 1;
  // A match must end at or before start. Example: "abcab", sub "ab", start 4, count 5 gives low 0
  // and last 3, and the match is at 3.
  const int last = start - static_cast<int>(sub.size()) + 1;  // last possible beginning
  for (int p = last; p >= low; --p) {
    if (text.compare(static_cast<size_t>(p), sub.size(), sub) == 0) return p;
  }
  return -1;
}

int StrLastIndexOfFrom(std::u16string_view text, std::u16string_view sub, int start, int mode) {
  // Searches everything from the text's start up to start.
  return StrLastIndexOfRange(text, sub, start, start + 1, mode);
}

int StrLastIndexOf(std::u16string_view text, std::u16string_view sub, int mode) {
  if (text.empty()) return sub.empty() ? 0 : -1;
  const int start = static_cast<int>(text.size()) - 1;
  // Searches the whole text, from its last unit back.
  return StrLastIndexOfRange(text, sub, start, start + 1, mode);
}

namespace {

// The bitset on each character's low byte rejects most units without searching the list. A unit
// whose low byte is set, such as U+0141 beside 'A', still gets the full search.
struct CharSet {
  std::bitset<256> lowBytes;
  std::u16string_view chars;
  explicit CharSet(std::u16string_view c) : chars(c) {
    for (char16_t ch : c) lowBytes.set(ch & 0xFF);
  }
  bool Has(char16_t ch) const {
    if (!lowBytes.test(ch & 0xFF)) return false;
    return chars.find(ch) != std::u16string_view::npos;
  }
};

}  // namespace

int StrIndexOfAny(std::u16string_view text, std::u16string_view chars) { return StrIndexOfAnyFrom(text, chars, 0); }

int StrIndexOfAnyFrom(std::u16string_view text, std::u16string_view chars, int start) {
  // A negative start is clamped to 0, and a start at or past the end gives -1 instead of raising.
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= text.size()) return -1;
  CharSet set(chars);
  for (size_t i = static_cast<size_t>(start); i < text.size(); ++i)
    if (set.Has(text[i])) return static_cast<int>(i);
  return -1;
}

int StrLastIndexOfAny(std::u16string_view text, std::u16string_view chars, int start, int count) {
  if (text.empty()) return -1;
  // A negative start means the last unit and a negative count means everything back to the text's
  // start. A count of 0 or one reaching before index 0 gives -1.
  if (start < 0) start = static_cast<int>(text.size()) - 1;
  if (static_cast<size_t>(start) >= text.size()) return -1;
  if (count < 0) count = start + 1;
  if (count == 0 || count > start + 1) return -1;
  CharSet set(chars);
  for (int i = start; i > start - count; --i)
    if (set.Has(text[i])) return i;
  return -1;
}

bool StrStartsWith(std::u16string_view text, std::u16string_view prefix) {
  // An empty text gives false for any prefix, even an empty one.
  if (text.empty()) return false;
  return text.substr(0, prefix.size()) == prefix;
}

bool StrStartsWithMode(std::u16string_view text, std::u16string_view prefix, int mode) {
  if (prefix.size() > text.size()) return false;
  // Only the text's head, as long as the prefix, is uppercased and compared.
  if (!IgnoresCase(mode)) return text.substr(0, prefix.size()) == prefix;
  return StrToUpperMode(text.substr(0, prefix.size()), 1) == StrToUpperMode(prefix, 1);
}

bool StrEndsWithOrdinal(std::u16string_view text, std::u16string_view suffix) {
  return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StrEndsWith(std::u16string_view text, std::u16string_view suffix, int mode) {
  if (suffix.size() > text.size()) return false;
  std::u16string_view tail = text.substr(text.size() - suffix.size());
  if (!IgnoresCase(mode)) return tail == suffix;
  return StrToUpperMode(tail, 1) == StrToUpperMode(suffix, 1);
}

namespace {

int Ordinal(std::u16string_view a, std::u16string_view b) {
  // Ordinal by UTF-16 code unit, reduced to -1, 0 or 1.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string IcuLocaleName(std::u16string_view name) {
  std::string r;
  // Turns "en-US" into ICU's "en_US". Units above 0x7F are masked to 7 bits.
  for (char16_t c : name) r += c == u'-' ? '_' : static_cast<char>(c & 0x7F);
  return r;
}

// One collator per thread, locale and strength: a UCollator is used by one
// thread at a time here.
UCollator* CollatorFor(const std::u16string& localeName, bool ignoreCase) {
  struct Holder {
    std::map<std::pair<std::u16string, bool>, UCollator*> map;
    ~Holder() {
      for (auto& [k, v] : map) ucol_close(v);
    }
  };
  thread_local Holder holder;
  auto key = std::make_pair(localeName, ignoreCase);
  auto it = holder.map.find(key);
  if (it != holder.map.end()) return it->second;
  // If the locale cannot be opened, the root collator ("") is tried. Whatever results, null
  // included, is cached, so a failure is not retried on this thread.
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open(IcuLocaleName(localeName).c_str(), &status);
  if (U_FAILURE(status) || coll == nullptr) {
    status = U_ZERO_ERROR;
    coll = ucol_open("", &status);
  }
  // Secondary strength ignores case but keeps accent differences. Tertiary also tells case apart.
  if (coll != nullptr) ucol_setStrength(coll, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  holder.map.emplace(key, coll);
  return coll;
}

int Collate(std::u16string_view a, std::u16string_view b, const TSheetFormatSettings& settings, bool ignoreCase) {
  UCollator* coll = CollatorFor(settings.LocaleName(), ignoreCase);
  // Without a collator the comparison falls back to ordinal order.
  if (coll == nullptr) return Ordinal(a, b);
  UCollationResult r = ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                    reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

int StrCompare(std::u16string_view a, std::u16string_view b, int mode) {
  switch (mode) {
    case 0:
    case 4:
      return Ordinal(a, b);
    case 1:
    case 5:
      return Collate(a, b, TSheetFormatSettings::Invariant(), true);
    case 2:
      return Collate(a, b, TSheetFormatSettings::Current(), false);
    case 3:
      return Collate(a, b, TSheetFormatSettings::Current(), true);
    // An unknown mode compares as equal here.
    default:
      return 0;
  }
}

bool StrEquals(std::u16string_view a, std::u16string_view b, int mode) {
  // StrEquals treats an unknown mode as unequal, although StrCompare would report 0 for it.
  if (mode < 0 || mode > 5) return false;
  // Ordinal modes skip the three-way compare and test plain equality.
  if (mode == 0 || mode == 4) return a == b;
  return StrCompare(a, b, mode) == 0;
}

int StrCompareSub(std::u16string_view a, int indexA, std::u16string_view b, int indexB, int length, int mode) {
  CheckTextIndex(a, indexA);
  CheckTextIndex(b, indexB);
  if (length < 0) length = 0;
  // Each substr is cut at its own text's end, so the two compared pieces can differ in length.
  return StrCompare(a.substr(indexA, static_cast<size_t>(length)), b.substr(indexB, static_cast<size_t>(length)), mode);
}

StringArray StrSplit(std::u16string_view text, std::u16string_view delimiters) {
  return StrSplitEx(text, delimiters, false);
}

StringArray StrSplitEx(std::u16string_view text, std::u16string_view delimiters, bool removeEmpty) {
  StringArray parts;
  // An empty text gives one empty part, not an empty array.
  if (text.empty()) {
    parts.emplace_back();
    return parts;
  }
  auto isDelimiter = [&](char16_t c) {
    // An empty delimiter list splits on white space as CharIsWhiteSpace defines it.
    return delimiters.empty() ? CharIsWhiteSpace(c) : delimiters.find(c) != std::u16string_view::npos;
  };
  std::u16string current;
  for (char16_t c : text) {
    if (!isDelimiter(c)) {
      current += c;
    } else if (!removeEmpty || !current.empty()) {
      parts.push_back(std::move(current));
      current.clear();
    }
  }
  // The last part is always kept, so a trailing run of delimiters leaves one
  // empty element even when empty parts are removed.
  parts.push_back(std::move(current));
  return parts;
}

uint32_t ShortTextKey(std::u16string_view text) {
  // Only the low byte of each of the first eight units counts, and the first unit lands highest.
  // "AB" gives 0x41 << 8 + 0x42 = 0x4142. From five units on, the shifts wrap at 32 and bytes add
  // onto each other.
  const size_t n = std::min<size_t>(text.size(), 8);
  uint32_t key = 0;
  for (size_t i = 1; i <= n; ++i) {
    uint32_t shift = static_cast<uint32_t>((8 * (n - i)) % 32);
    key += static_cast<uint32_t>(text[i - 1] & 0xFF) << shift;
  }
  return key;
}

// Token texts 1 and 2 are "TRUE" and "FALSE".
const std::u16string& BoolToText(bool value) { return FormulaTokenText(value ? 1 : 2); }

// --- Template substitution ---------------------------------------------------------

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string HexText(int64_t value, bool upper, int minDigits) {
  // Only the low 32 bits are shown, so -1 comes out as "FFFFFFFF". Zero still gives one digit
  // because of the do-while.
  uint32_t v = static_cast<uint32_t>(value);
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string r;
  do {
    r.insert(r.begin(), static_cast<char16_t>(digits[v & 0xF]));
    v >>= 4;
  } while (v != 0);
  // Zeros are added on the left up to minDigits. A longer result is not cut.
  if (static_cast<int>(r.size()) < minDigits) r.insert(0, static_cast<size_t>(minDigits) - r.size(), u'0');
  return r;
}

// Fixed point with four decimals, trailing zeros dropped.
std::u16string CurrencyText(int64_t value, const TFormatSettings& settings) {
  const bool negative = value < 0;
  // The magnitude is negated as unsigned, so INT64_MIN is handled. Example: 123450 gives whole
  // part 12 and "13450".substr(1) = "3450", trimmed to "345", so the text is "12.345". 50000 gives
  // "5".
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::u16string r = negative ? u"-" : u"";
  std::string whole = std::to_string(magnitude / 10000);
  r.append(whole.begin(), whole.end());
  std::string frac = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) {
    r += settings.DecimalSeparator;
    r.append(frac.begin(), frac.end());
  }
  return r;
}

std::u16string ArgText(const TFormatArg& arg, std::u16string_view format, bool useInvariant) {
  switch (arg.kind) {
    case TFormatArg::Kind::Int32: {
      // "X" or "x" gives upper- or lowercase hex, with optional digits as a minimum width, e.g.
      // "X8". The width is capped at 64, and a missing, unparsable or non-positive width becomes
      // 1.
      if (!format.empty() && (format[0] == u'X' || format[0] == u'x')) {
        int width = 1;
        int32_t parsed = 0;
        if (format.size() > 1 && TryParseInt32(format.substr(1), parsed) && parsed > 0) width = std::min(parsed, 64);
        return HexText(arg.intValue, format[0] == u'X', width);
      }
      return Int64ToText(arg.intValue);
    }
    case TFormatArg::Kind::Int64:
      // Int64 ignores any format and is always decimal.
      return Int64ToText(arg.intValue);
    case TFormatArg::Kind::Boolean:
      return BoolToText(arg.boolValue);
    case TFormatArg::Kind::Double:
      // Doubles go through FormatFloatArg, with the format text as its format.
      return FormatFloatArg(arg.doubleValue, format, useInvariant);
    case TFormatArg::Kind::Char:
    case TFormatArg::Kind::Text:
    case TFormatArg::Kind::ClassName:
      return arg.text;
    case TFormatArg::Kind::Currency:
      // Currency always uses the current locale's decimal separator.
      return CurrencyText(arg.intValue, TSheetFormatSettings::Current().Settings());
    case TFormatArg::Kind::Unsupported:
      // Unsupported arguments produce no text.
      break;
  }
  return {};
}

}  // namespace

// A "{{" gives "{", and a '}' followed by another '}' is dropped, so "}}" gives "}". An index
// within the arguments is replaced, optionally with ":format" before the closing brace. Anything
// else keeps its '{' and scanning resumes right after it, so the rest is copied as text. Example:
// "{0} of {1}" with 3 and 5 gives "3 of 5", while "{2}" with two arguments stays "{2}".
std::u16string FormatArgsCore(std::u16string_view t, bool useInvariant, std::span<const TFormatArg> args) {
  const int lastIndex = static_cast<int>(args.size()) - 1;
  std::u16string out;
  out.reserve(t.size() + 16);
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    const char16_t c = t[i];
    if (c == u'}') {
      if (i + 1 < n && t[i + 1] == u'}') {
        ++i;  // the first of "}}" produces nothing
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c != u'{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && t[i + 1] == u'{') {
      out += u'{';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    int number = 0;
    int digitCount = 0;
    bool tooBig = false;
    while (j < n && IsAsciiDigit(t[j])) {
      // Stops a long run of digits before the number can overflow. The brace is then copied
      // literally.
      if (number > 100) {
        tooBig = true;
        break;
      }
      number = number * 10 + (t[j] - u'0');
      ++digitCount;
      ++j;
    }
    // No digits, or an index past the last argument, leaves the brace as plain text.
    if (tooBig || digitCount == 0 || number > lastIndex) {
      out += u'{';
      ++i;
      continue;
    }
    std::u16string_view format;
    if (j < n && t[j] == u':') {
      // The format runs up to the first '}', so a format can never contain '}'.
      size_t close = t.find(u'}', j + 1);
      if (close == std::u16string_view::npos) {  // unclosed: keep the text as it is
        out += u'{';
        ++i;
        continue;
      }
      format = t.substr(j + 1, close - j - 1);
      j = close;
    }
    // After the index or format a '}' must follow. Otherwise, as with "{0x}", the brace stays
    // literal.
    if (j < n && t[j] == u'}') {
      out += ArgText(args[static_cast<size_t>(number)], format, useInvariant);
      i = j + 1;
      continue;
    }
    out += u'{';
    ++i;
  }
  return out;
}

std::u16string FormatArgs(std::u16string_view templ, std::span<const TFormatArg> args) {
  return FormatArgsCore(templ, false, args);
}
std::u16string FormatArgs(std::u16string_view templ, std::initializer_list<TFormatArg> args) {
  return FormatArgsCore(templ, false, std::span<const TFormatArg>(args.begin(), args.size()));
}
std::u16string FormatArgsInvariant(std::u16string_view templ, std::span<const TFormatArg> args) {
  return FormatArgsCore(templ, true, args);
}
std::u16string FormatArgsInvariant(std::u16string_view templ, std::initializer_list<TFormatArg> args) {
  return FormatArgsCore(templ, true, std::span<const TFormatArg>(args.begin(), args.size()));
}

std::u16string FormatFloatArg(double x, std::u16string_view format, bool useInvariant) {
  const TFormatSettings& s =
      useInvariant ? TSheetFormatSettings::Invariant().Settings() : TSheetFormatSettings::Current().Settings();
  // An empty format uses the general form with 15 significant digits.
  if (format.empty()) return FloatToTextGeneral(x, 15, 0, s);
  return FormatFloat(format, x, s);
}

std::u16string FormatFloatInLocale(double x, std::u16string_view format, bool useCurrent) {
  // The flag is inverted: useCurrent true means the current locale, not the invariant one.
  return FormatFloatArg(x, format, !useCurrent);
}

// --- Comparers ---------------------------------------------------------------------

namespace {

class OrdinalComparer final : public TStringComparer {
 public:
  bool Equals(std::u16string_view a, std::u16string_view b) const override { return a == b; }
  int Compare(std::u16string_view a, std::u16string_view b) const override { return Ordinal(a, b); }
  // Keyed, as every hash of text a file may give.
  size_t GetHashCode(std::u16string_view a) const override { return static_cast<size_t>(KeyedHash(a)); }
};

class IgnoreCaseComparer final : public TStringComparer {
 public:
  bool Equals(std::u16string_view a, std::u16string_view b) const override {
    // Equal length is required first. Units are then compared one by one, and a pair matches when
    // the units are identical or their lowercase mappings agree.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && CharToLower(a[i]) != CharToLower(b[i])) return false;
    return true;
  }
  int Compare(std::u16string_view a, std::u16string_view b) const override {
    // Lowercases both texts whole and compares ordinally, so Compare gives 0 exactly where the
    // per-unit folding makes the texts equal.
    return Ordinal(StrToLowerInvariant(a), StrToLowerInvariant(b));
  }
  // Keyed: the content-type table hashes names from the file with it.
  size_t GetHashCode(std::u16string_view a) const override {
    TSipHasher h;
    // Folding goes through a 32-unit stack buffer. Texts that Equals accepts have the same length
    // and the same folded units, so they feed identical chunks and hash alike.
    char16_t folded[32];
    while (!a.empty()) {
      const size_t n = a.size() < 32 ? a.size() : 32;
      for (size_t i = 0; i < n; ++i) folded[i] = CharToLower(a[i]);
      h.Add(reinterpret_cast<const uint8_t*>(folded), n * sizeof(char16_t));
      a.remove_prefix(n);
    }
    return static_cast<size_t>(h.Finish());
  }
};

}  // namespace

const TStringComparer& OrdinalStringComparer() {
  // The instance is never deleted, so the reference stays valid even while static objects are
  // being destroyed.
  static const auto* instance = new OrdinalComparer();
  return *instance;
}

const TStringComparer& IgnoreCaseStringComparer() {
  static const auto* instance = new IgnoreCaseComparer();
  return *instance;
}

}  // namespace kestrane
