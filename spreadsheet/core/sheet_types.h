// Base helper library of the spreadsheet reader: root classes, array types,
// character and string helpers with 0-based indexes and numbered comparison
// modes, and the "{0}" template substitution used by every message.
//
// Comparison modes (argument `mode`):
//   0, 4  ordinal / case-sensitive
//   1, 5  ignore case; collation of the invariant locale (search and
//         prefix/suffix tests upper-case both texts first)
//   2     case-sensitive collation of the current locale
//   3     ignore case; collation of the current locale
//   other StrEquals false, StrCompare 0, searches case-sensitive
// Every index is 0-based and counts UTF-16 code units.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

// Ordinary objects of the reader; their owner frees them.
class TSheetObject {
 public:
  virtual ~TSheetObject() = default;
  // Class name as shown by "{0}" of an object argument.
  virtual std::u16string ClassName() const { return u"TSheetObject"; }
  // Identity unless a class defines value equality.
  virtual bool Equals(const TSheetObject& other) const { return this == &other; }
};

// Objects handed out by shared reference (comparers and the like).
class TRefCountObject : public std::enable_shared_from_this<TRefCountObject> {
 public:
  virtual ~TRefCountObject() = default;
};

class EventArgs : public TSheetObject {};

using Int32Array = std::vector<int32_t>;
using StringArray = std::vector<std::u16string>;
template <typename T>
using TArray2 = std::vector<std::vector<T>>;

// --- Characters ---------------------------------------------------------------

bool CharIsLetter(char16_t c);
bool CharIsDigit(char16_t c);
bool CharIsLetterOrDigit(char16_t c);
bool CharIsWhiteSpace(char16_t c);
char16_t CharToLower(char16_t c);
char16_t CharToUpper(char16_t c);

// Surrogate helpers raise EArgumentOutOfRangeError on a bad index or a lone
// surrogate (StrCodePointAt) or a value that is no code point (CodePointToStr).
bool StrIsSurrogatePair(std::u16string_view text, int index);
char32_t StrCodePointAt(std::u16string_view text, int index);
std::u16string CodePointToStr(char32_t codePoint);

// --- Strings ------------------------------------------------------------------

inline bool IsEmptyText(std::u16string_view text) { return text.empty(); }
std::u16string StrSubstring(std::u16string_view text, int index, int count);
std::u16string StrSubstringFrom(std::u16string_view text, int index);
void StrRemove(std::u16string& text, int index, int count);
void StrInsert(std::u16string& text, int index, std::u16string_view piece);
// Without leading and trailing spaces and control characters (<= U+0020).
std::u16string StrTrim(std::u16string_view text);
std::u16string StrPadLeft(std::u16string_view text, int width, char16_t fill);
std::u16string StrReplace(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText);
// The only character of a one-character text; -1 for any other length.
int StrSingleChar(std::u16string_view text);

// mode 0 invariant, mode 1 current-locale case mapping.
std::u16string StrToLowerMode(std::u16string_view text, int mode);
std::u16string StrToUpperMode(std::u16string_view text, int mode);
inline std::u16string UpperCaseByMode(std::u16string_view text, int mode) { return StrToUpperMode(text, mode); }
std::u16string StrToLowerInvariant(std::u16string_view text);
std::u16string StrToUpperInvariant(std::u16string_view text);

// Searches give -1 when absent. An empty sub gives 0 / start.
int StrIndexOf(std::u16string_view text, std::u16string_view sub, int mode);
int StrIndexOfFrom(std::u16string_view text, std::u16string_view sub, int start, int mode);
int StrIndexOfRange(std::u16string_view text, std::u16string_view sub, int start, int count, int mode);
int StrIndexOfOrdinal(std::u16string_view text, std::u16string_view sub);
// Backward searches; the match lies within [start - count + 1, start].
int StrLastIndexOf(std::u16string_view text, std::u16string_view sub, int mode);
int StrLastIndexOfFrom(std::u16string_view text, std::u16string_view sub, int start, int mode);
int StrLastIndexOfRange(std::u16string_view text, std::u16string_view sub, int start, int count, int mode);
int StrIndexOfAny(std::u16string_view text, std::u16string_view chars);
int StrIndexOfAnyFrom(std::u16string_view text, std::u16string_view chars, int start);
// start < 0: the last character; count < 0: the whole text.
int StrLastIndexOfAny(std::u16string_view text, std::u16string_view chars, int start, int count);

// False for an empty text.
bool StrStartsWith(std::u16string_view text, std::u16string_view prefix);
bool StrStartsWithMode(std::u16string_view text, std::u16string_view prefix, int mode);
bool StrEndsWithOrdinal(std::u16string_view text, std::u16string_view suffix);
bool StrEndsWith(std::u16string_view text, std::u16string_view suffix, int mode);

bool StrEquals(std::u16string_view a, std::u16string_view b, int mode);
int StrCompare(std::u16string_view a, std::u16string_view b, int mode);  // -1, 0, 1
int StrCompareSub(std::u16string_view a, int indexA, std::u16string_view b, int indexB, int length, int mode);

// Split at any of the delimiter characters (white space when none given).
StringArray StrSplit(std::u16string_view text, std::u16string_view delimiters);
StringArray StrSplitEx(std::u16string_view text, std::u16string_view delimiters, bool removeEmpty);

// Key of a short name: low bytes of the first 8 units packed big-end first
// ("fill" = 0x66696C6C).
uint32_t ShortTextKey(std::u16string_view text);

const std::u16string& BoolToText(bool value);  // "TRUE" / "FALSE"

// --- Template substitution ---------------------------------------------------------

// One tagged argument of FormatArgs.
struct TFormatArg {
  enum class Kind { Int32, Int64, Double, Boolean, Char, Text, Currency, ClassName, Unsupported };

  Kind kind = Kind::Unsupported;
  int64_t intValue = 0;  // Int32, Int64, Currency (fixed point, 4 decimals)
  double doubleValue = 0;
  bool boolValue = false;
  std::u16string text;  // Text, Char, ClassName

  TFormatArg() = default;
  TFormatArg(int v) : kind(Kind::Int32), intValue(v) {}
  TFormatArg(unsigned v) : kind(v <= 0x7FFFFFFFu ? Kind::Int32 : Kind::Int64), intValue(v) {}
  TFormatArg(long v) : kind(Kind::Int64), intValue(v) {}
  TFormatArg(long long v) : kind(Kind::Int64), intValue(v) {}
  TFormatArg(double v) : kind(Kind::Double), doubleValue(v) {}
  TFormatArg(bool v) : kind(Kind::Boolean), boolValue(v) {}
  TFormatArg(char16_t c) : kind(Kind::Char), text(1, c) {}
  TFormatArg(const char16_t* s) : kind(Kind::Text), text(s) {}
  TFormatArg(std::u16string s) : kind(Kind::Text), text(std::move(s)) {}
  TFormatArg(std::u16string_view s) : kind(Kind::Text), text(s) {}
  TFormatArg(const TSheetObject& object) : kind(Kind::ClassName), text(object.ClassName()) {}

  static TFormatArg Currency(int64_t fixedPoint) {
    TFormatArg a;
    a.kind = Kind::Currency;
    a.intValue = fixedPoint;
    return a;
  }
};

// "{n}" and "{n:format}" filled from args; "{{" gives "{", "}}" gives "}".
// Floating-point arguments use the current settings (FormatArgs) or the
// invariant ones (FormatArgsInvariant).
std::u16string FormatArgs(std::u16string_view templ, std::span<const TFormatArg> args);
std::u16string FormatArgs(std::u16string_view templ, std::initializer_list<TFormatArg> args);
std::u16string FormatArgsInvariant(std::u16string_view templ, std::span<const TFormatArg> args);
std::u16string FormatArgsInvariant(std::u16string_view templ, std::initializer_list<TFormatArg> args);
std::u16string FormatArgsCore(std::u16string_view templ, bool useInvariant, std::span<const TFormatArg> args);

// Format-float of x with a format text ("0.00", "#,##0", ...); an empty
// format gives the general form with up to 15 significant digits.
std::u16string FormatFloatArg(double x, std::u16string_view format, bool useInvariant);
std::u16string FormatFloatInLocale(double x, std::u16string_view format, bool useCurrent);

// --- Comparers ---------------------------------------------------------------------

class TStringComparer : public TRefCountObject {
 public:
  virtual bool Equals(std::u16string_view a, std::u16string_view b) const = 0;
  virtual int Compare(std::u16string_view a, std::u16string_view b) const = 0;
  virtual size_t GetHashCode(std::u16string_view a) const = 0;
};

const TStringComparer& OrdinalStringComparer();
// Ignores case; hashes the lower-cased text.
const TStringComparer& IgnoreCaseStringComparer();

// Functors over the ignore-case comparer for unordered containers.
struct TIgnoreCaseHash {
  size_t operator()(std::u16string_view a) const { return IgnoreCaseStringComparer().GetHashCode(a); }
};
struct TIgnoreCaseEqual {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    return IgnoreCaseStringComparer().Equals(a, b);
  }
};

}  // namespace kestrane
