/*
 * Tests the character classes, the surrogate and string helpers, the template formatter and the
 * string comparers. The helpers are free functions over UTF-16 strings. Many of them take an
 * integer comparison mode, and the cases fix which modes ignore case, which use collation, and how
 * empty or out-of-range input ends: as -1, as unchanged text or as an exception. The format tests
 * run the same templates through invariant settings and through the pinned comma-decimal locale.
 */
#include "spreadsheet/core/sheet_types.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using testing::CommaDecimalProfile;
using testing::LocalePin;

// Letters and digits follow their Unicode categories beyond Latin-1, yet superscript two is not a
// digit. White space includes the no-break, next-line, ideographic and line-separator characters,
// but not the zero-width space.
TEST(SheetChars, ClassesFollowTheirLatin1AndUnicodeRules) {
  EXPECT_TRUE(CharIsLetter(u'a'));
  EXPECT_TRUE(CharIsLetter(u'\u4E2D'));  // Lo
  EXPECT_FALSE(CharIsLetter(u'1'));
  EXPECT_TRUE(CharIsDigit(u'7'));
  EXPECT_FALSE(CharIsDigit(u'\u00B2'));  // superscript two: Latin-1, not a digit
  EXPECT_TRUE(CharIsDigit(u'\u0663'));   // Arabic-Indic three
  EXPECT_TRUE(CharIsLetterOrDigit(u'\u0663'));
  EXPECT_TRUE(CharIsWhiteSpace(u'\u00A0'));
  EXPECT_TRUE(CharIsWhiteSpace(u'\u0085'));
  EXPECT_TRUE(CharIsWhiteSpace(u'\u3000'));  // ideographic space, Zs
  EXPECT_TRUE(CharIsWhiteSpace(u'\u2028'));
  EXPECT_FALSE(CharIsWhiteSpace(u'\u200B'));
  EXPECT_EQ(CharToUpper(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(CharToLower(u'Q'), u'q');
}

// Position 1 holds the high surrogate of the emoji and position 2 its low half. Starting at the
// low half or at a lone high surrogate raises, and so does a code point above 0x10FFFF or one
// inside the surrogate range.
TEST(SheetChars, SurrogateHelpersRejectBrokenPairs) {
  const std::u16string pair = u"a\U0001F600";
  EXPECT_TRUE(StrIsSurrogatePair(pair, 1));
  EXPECT_FALSE(StrIsSurrogatePair(pair, 2));  // last position
  EXPECT_THROW(StrIsSurrogatePair(pair, 3), EArgumentOutOfRangeError);
  EXPECT_EQ(StrCodePointAt(pair, 1), U'\U0001F600');
  EXPECT_THROW(StrCodePointAt(pair, 2), EArgumentOutOfRangeError);  // lone low surrogate
  EXPECT_THROW(StrCodePointAt(std::u16string(1, u'\xD800'), 0), EArgumentOutOfRangeError);
  EXPECT_EQ(CodePointToStr(0x1F600), u"\U0001F600");
  EXPECT_THROW(CodePointToStr(0x110000), EArgumentOutOfRangeError);
  EXPECT_THROW(CodePointToStr(0xDC00), EArgumentOutOfRangeError);
}

TEST(SheetStrings, EditingHelpers) {
  // StrSubstring clips a length that runs past the end, but a start beyond the text raises
  // ERangeError.
  EXPECT_EQ(StrSubstring(u"abcdef", 2, 10), u"cdef");
  EXPECT_EQ(StrSubstringFrom(u"abcdef", 4), u"ef");
  EXPECT_THROW(StrSubstring(u"abc", 5, 1), ERangeError);
  std::u16string t = u"abcdef";
  StrRemove(t, 1, 2);
  EXPECT_EQ(t, u"adef");
  StrInsert(t, 1, u"XY");
  EXPECT_EQ(t, u"aXYdef");
  // Padding never shortens: text already longer than the width comes back unchanged.
  EXPECT_EQ(StrPadLeft(u"abc", 2, u'0'), u"abc");
  EXPECT_EQ(StrPadLeft(u"7", 3, u'0'), u"007");
  EXPECT_EQ(StrReplace(u"aaa", u"aa", u"a"), u"aa");  // no re-scan of replaced text
  EXPECT_EQ(StrSingleChar(u"x"), u'x');
  // StrSingleChar returns the one unit of a one-unit text and -1 for any other length.
  EXPECT_EQ(StrSingleChar(u"xy"), -1);
  EXPECT_EQ(StrSingleChar(u""), -1);
}

TEST(SheetStrings, SearchesAndEmptySubstrings) {
  // An empty pattern matches at the start position.
  EXPECT_EQ(StrIndexOf(u"abc", u"", 0), 0);
  EXPECT_EQ(StrIndexOfFrom(u"abcabc", u"", 4, 0), 4);
  EXPECT_EQ(StrIndexOfFrom(u"abcabc", u"bc", 2, 0), 4);
  EXPECT_EQ(StrIndexOfRange(u"abcabc", u"bc", 2, 2, 0), -1);  // begins at start + count
  // A match counts when it begins before start plus count; here 2 + 3 = 5, so the match at 4 is
  // found.
  EXPECT_EQ(StrIndexOfRange(u"abcabc", u"bc", 2, 3, 0), 4);
  EXPECT_EQ(StrIndexOf(u"Hello", u"LL", 0), -1);
  // Modes 1, 3 and 5 compare ignoring case; modes 0 and 4 do not.
  for (int mode : {1, 3, 5}) EXPECT_EQ(StrIndexOf(u"Hello", u"LL", mode), 2) << mode;
  EXPECT_EQ(StrIndexOf(u"Hello", u"LL", 4), -1);
  EXPECT_EQ(StrLastIndexOf(u"abcabc", u"bc", 0), 4);
  EXPECT_EQ(StrLastIndexOf(u"abcabc", u"", 0), 5);  // the start position
  // The From and Range forms search backward from the given position, so from 3 only the match at
  // 1 can be reached.
  EXPECT_EQ(StrLastIndexOfFrom(u"abcabc", u"bc", 3, 0), 1);
  EXPECT_EQ(StrLastIndexOfRange(u"abcabc", u"bc", 5, 2, 0), 4);
  // Searching back 2 units from 5 covers only positions 4 and 5, so "ab" at 3 is not found.
  EXPECT_EQ(StrLastIndexOfRange(u"abcabc", u"ab", 5, 2, 0), -1);
  // StrIndexOfAny finds the first unit equal to any of the listed characters; a start past the end
  // gives -1.
  EXPECT_EQ(StrIndexOfAny(u"a,b;c", u";,"), 1);
  EXPECT_EQ(StrIndexOfAnyFrom(u"a,b;c", u";,", 2), 3);
  EXPECT_EQ(StrIndexOfAnyFrom(u"a,b", u",", 9), -1);
  // Same low byte as ',' (U+012C) must not match.
  EXPECT_EQ(StrIndexOfAny(u"\u012C,", u","), 1);
  // With -1 for both start and count, the whole text is searched back from its end. Searching back
  // from 2 over 2 units reaches the comma at 1. A count of 0 finds nothing, and so does a count of
  // 4, which is more than the three units from 2 back to the start.
  EXPECT_EQ(StrLastIndexOfAny(u"a,b,c", u",", -1, -1), 3);
  EXPECT_EQ(StrLastIndexOfAny(u"a,b,c", u",", 2, 2), 1);
  EXPECT_EQ(StrLastIndexOfAny(u"a,b,c", u",", 2, 0), -1);
  EXPECT_EQ(StrLastIndexOfAny(u"a,b,c", u",", 2, 4), -1);
}

TEST(SheetStrings, PrefixSuffixAndComparisonModes) {
  EXPECT_TRUE(StrStartsWith(u"abc", u"ab"));
  // Two empty strings do not count as a prefix match.
  EXPECT_FALSE(StrStartsWith(u"", u""));
  // For StrStartsWithMode, mode 0 is case-sensitive and mode 3 ignores case; for StrEndsWith, mode
  // 5 ignores case and mode 4 does not.
  EXPECT_FALSE(StrStartsWithMode(u"ABC", u"ab", 0));
  EXPECT_TRUE(StrStartsWithMode(u"ABC", u"ab", 3));
  EXPECT_TRUE(StrEndsWith(u"file.XML", u".xml", 5));
  EXPECT_FALSE(StrEndsWith(u"file.XML", u".xml", 4));
  EXPECT_TRUE(StrEndsWithOrdinal(u"abc", u"bc"));

  EXPECT_FALSE(StrEquals(u"a", u"a", 6));
  EXPECT_EQ(StrCompare(u"a", u"b", 6), 0);
  EXPECT_EQ(StrCompare(u"a", u"ab", 4), -1);
  EXPECT_EQ(StrCompare(u"B", u"a", 0), -1);  // ordinal: 'B' < 'a'
  EXPECT_EQ(StrCompare(u"B", u"a", 2), 1);   // collation: a before B
  // For equality, modes 1, 3 and 5 ignore case, and modes 0 and 2 do not.
  EXPECT_TRUE(StrEquals(u"Workbook", u"WORKBOOK", 5));
  EXPECT_TRUE(StrEquals(u"Workbook", u"WORKBOOK", 1));
  EXPECT_TRUE(StrEquals(u"Workbook", u"WORKBOOK", 3));
  EXPECT_FALSE(StrEquals(u"Workbook", u"WORKBOOK", 2));
  EXPECT_FALSE(StrEquals(u"Workbook", u"WORKBOOK", 0));
  // StrCompareSub compares 3 units taken from offset 2 and from offset 0, and mode 1 ignores case.
  EXPECT_EQ(StrCompareSub(u"xxABC", 2, u"abcyy", 0, 3, 1), 0);
  EXPECT_NE(StrCompareSub(u"xxABC", 2, u"abcyy", 0, 3, 0), 0);
}

// One split case: removeEmpty drops empty pieces between delimiters, and an empty delimiter set
// splits on white space.
struct SplitCase {
  std::u16string text, delimiters;
  bool removeEmpty;
  std::vector<std::u16string> expected;
};

TEST(SheetStrings, SplitTable) {
  // Empty text always gives one empty piece, whatever removeEmpty says, and any of the listed
  // delimiters splits the text.
  const SplitCase cases[] = {
      {u"", u",", false, {u""}},
      {u"", u",", true, {u""}},
      {u",a", u",", true, {u"a"}},
      {u"a,,b", u",", false, {u"a", u"", u"b"}},
      {u"a,,b", u",", true, {u"a", u"b"}},
      {u"a  b", u"", true, {u"a", u"b"}},
      {u"a  b", u"", false, {u"a", u"", u"b"}},
      {u"a,b,", u",", true, {u"a", u"b", u""}},
      {u"a;b,c", u",;", false, {u"a", u"b", u"c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrSplitEx(c.text, c.delimiters, c.removeEmpty), c.expected);
  }
  // StrSplit keeps empty pieces.
  EXPECT_EQ(StrSplit(u"x,,y", u","), (StringArray{u"x", u"", u"y"}));
}

// Each UTF-16 unit contributes its low byte, and earlier units land in higher bytes: "xf" packs
// 'x' (0x78) above 'f' (0x66) to give 0x7866.
TEST(SheetStrings, ShortTextKeyPacksLowBytes) {
  EXPECT_EQ(ShortTextKey(u"fill"), 0x66696C6Cu);
  EXPECT_EQ(ShortTextKey(u"t"), 0x74u);
  EXPECT_EQ(ShortTextKey(u"xf"), 0x7866u);
  EXPECT_EQ(ShortTextKey(u"row"), 0x726F77u);
  EXPECT_EQ(ShortTextKey(u""), 0u);
  // Only the first eight units count.
  EXPECT_EQ(ShortTextKey(u"abcdefghXYZ"), ShortTextKey(u"abcdefgh"));
}

struct FormatCase {
  std::u16string templ;
  std::vector<TFormatArg> args;
  std::u16string expected;
};

// A placeholder with no matching argument, a non-numeric index or an over-long index stays as
// written. "{{" and "}}" yield single braces, and a lone "}" passes through. Hex formats print the
// 32-bit two's complement, so -1 becomes FFFFFFFF, and a width such as X4 pads with zeros; "Xz",
// which has no usable width, prints plain hex.
TEST(SheetFormatArgs, TemplateTable) {
  const FormatCase cases[] = {
      {u"{0} and {1}", {u"x"}, u"x and {1}"},
      {u"{{0}}", {5}, u"{0}"},
      {u"{0:X4}", {255}, u"00FF"},
      {u"{0:x}", {255}, u"ff"},
      {u"{0:X}", {-1}, u"FFFFFFFF"},
      {u"{0:Xz}", {10}, u"A"},
      {u"{0:D}", {42}, u"42"},
      {u"{0}", {true}, u"TRUE"},
      {u"{0}", {false}, u"FALSE"},
      {u"open {{", {}, u"open {"},
      {u"a}b}}c", {}, u"a}b}c"},
      {u"{x}", {1}, u"{x}"},
      {u"{1234}", {1}, u"{1234}"},
      {u"{0}{0}", {u'q'}, u"qq"},
      {u"{0}", {9000000000LL}, u"9000000000"},
      {u"{0:X2}", {9000000000LL}, u"9000000000"},  // 64-bit ignores the format
      {u"{0}", {TFormatArg()}, u""},                 // unsupported kind disappears
      {u"{0}", {TFormatArg::Currency(12345)}, u"1.2345"},
      {u"Record with ID 0x{0:X} is invalid", {2057}, u"Record with ID 0x809 is invalid"},
  };
  // A currency argument is scaled by 10000, so 12345 prints as 1.2345, and a 64-bit integer prints
  // in decimal whatever its format.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatArgsInvariant(c.templ, c.args), c.expected) << std::string(c.templ.begin(), c.templ.end());
  }
}

// FormatArgs uses the pinned locale's decimal comma and FormatArgsInvariant a dot. The sum 0.1 +
// 0.2 prints as 0.3, without its binary tail. Rounding 2.25 to one place gives 2.3 in both forms.
TEST(SheetFormatArgs, FloatsFollowTheChosenSettings) {
  LocalePin pin(CommaDecimalProfile());
  EXPECT_EQ(FormatArgs(u"{0:0.00}", {1.5}), u"1,50");
  EXPECT_EQ(FormatArgsInvariant(u"{0:0.00}", {1.5}), u"1.50");
  EXPECT_EQ(FormatArgs(u"{0}", {3000000.5}), u"3000000,5");
  EXPECT_EQ(FormatArgsInvariant(u"{0}", {0.1 + 0.2}), u"0.3");
  EXPECT_EQ(FormatFloatInLocale(2.25, u"0.0", true), u"2,3");
  EXPECT_EQ(FormatFloatArg(2.25, u"0.0", true), u"2.3");
}

// The set built with TIgnoreCaseHash and TIgnoreCaseEqual finds names in any case, so texts that
// compare equal ignoring case must also hash alike.
TEST(SheetComparers, IgnoreCaseHashesAgree) {
  const auto& cmp = IgnoreCaseStringComparer();
  EXPECT_TRUE(cmp.Equals(u"[Content_Types].xml", u"[content_types].XML"));
  EXPECT_EQ(cmp.GetHashCode(u"Sheet1.XML"), cmp.GetHashCode(u"sheet1.xml"));
  EXPECT_FALSE(OrdinalStringComparer().Equals(u"A", u"a"));
  std::unordered_set<std::u16string, TIgnoreCaseHash, TIgnoreCaseEqual> names{u"xl/Workbook.xml"};
  EXPECT_EQ(names.count(u"XL/workbook.XML"), 1u);
  // Names longer than the hash's fold buffer, and letters past ASCII.
  const std::u16string longName = u"/xl/worksheets/_rels/Sheet12345678901234567890.xml.rels/ÄЖ";
  // The lowered copy is built unit by unit with CharToLower, so the comparer must fold non-ASCII
  // letters the same way.
  std::u16string other;
  for (char16_t c : longName) other.push_back(CharToLower(c));
  EXPECT_TRUE(cmp.Equals(longName, other));
  EXPECT_EQ(cmp.GetHashCode(longName), cmp.GetHashCode(other));
  // The appended unit sits at the end of the long name, so the hash must take in units beyond the
  // fold buffer.
  EXPECT_NE(cmp.GetHashCode(longName), cmp.GetHashCode(longName + u"x"));
  names.insert(longName);
  EXPECT_EQ(names.count(other), 1u);
}

}  // namespace
}  // namespace kestrane
