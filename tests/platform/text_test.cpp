#include "platform/text.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrane {
namespace {

TEST(Utf8, RoundTripAndReplacement) {
  EXPECT_EQ(Utf8ToU16("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"a中\U0001F600");
  EXPECT_EQ(U16ToUtf8(u"a中\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // Broken and overlong sequences become U+FFFD, never a crash.
  EXPECT_EQ(Utf8ToU16("\xC0\xAFz"), u"\uFFFDz");
  EXPECT_EQ(Utf8ToU16("x\xE4\xB8"), u"x\uFFFD");
  // A lone surrogate cannot be written as UTF-8.
  std::u16string lone = u"a";
  lone.push_back(char16_t(0xD800));
  EXPECT_EQ(U16ToUtf8(lone), "a\xEF\xBF\xBD");
}

// The output is sized before it is written: every width of sequence, and
// surrogates at the ends, take exactly their bytes.
TEST(Utf8, EncodesEveryWidthAndBrokenSurrogates) {
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"\u00e9\u07ff\u0800\uffff", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},                  // a low surrogate first
      {u"x" + std::u16string(1, char16_t(0xDBFF)), "x\xEF\xBF\xBD"},                  // a high one last
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the pair reversed
      {std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(U16ToUtf8(c.text), c.utf8);
  // Round trip of a long mixed text, as the tools print a workbook's text.
  std::string mixed;
  for (int i = 0; i < 1000; ++i) mixed += "ab\xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80|";
  EXPECT_EQ(U16ToUtf8(Utf8ToU16(mixed)), mixed);
}

// ASCII runs are taken several units at a time: a run of every length,
// followed by every kind of unit (and a pair cut at the end), gives the
// bytes each unit gives alone.
TEST(Utf8, AsciiRunsNextToOtherUnits) {
  const std::u16string others[] = {u"", u"\u00e9", u"\u007f", u"\u0080", u"\u4e2d", u"\U0001F600",
                                   std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00))};
  for (size_t run = 0; run <= 9; ++run) {
    for (const std::u16string& other : others) {
      for (size_t lead = 0; lead <= 3; ++lead) {
        const std::u16string text = std::u16string(lead, u'\u4e2d') + std::u16string(run, u'a') + other +
                                    std::u16string(run, u'z');
        std::string expected;
        for (size_t i = 0; i < text.size(); ++i) {
          const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                            text[i + 1] <= 0xDFFF;
          expected += U16ToUtf8(text.substr(i, pair ? 2 : 1));
          if (pair) ++i;
        }
        EXPECT_EQ(U16ToUtf8(text), expected) << run << " " << lead;
        EXPECT_EQ(Utf8Length(text), expected.size()) << run << " " << lead;
      }
    }
  }
  // Long texts are measured in blocks: a pair across every place near a
  // block's end keeps its four bytes.
  for (size_t at = 4090; at <= 4100; ++at) {
    const std::u16string text = std::u16string(at, u'a') + u"\U0001F600" + std::u16string(10, u'\u4e2d');
    EXPECT_EQ(Utf8Length(text), at + 4 + 30) << at;
    EXPECT_EQ(U16ToUtf8(text).size(), at + 4 + 30) << at;
  }
}

TEST(Utf8, SlicesGiveTheWholeConversion) {
  // Slice ends on every kind of unit: a pair cut at the boundary, lone
  // surrogates at either side of one, the last unit a high surrogate.
  const char16_t hi = 0xD83D, lo = 0xDE00;
  const std::u16string texts[] = {
      u"",
      u"abc",
      std::u16string{u'a', hi, lo, u'b', hi, lo, hi, lo, u'\u4e2d'},
      std::u16string{lo, u'x', hi, u'y', hi, hi, lo, lo, u'\u00e9'},
      std::u16string{u'z', hi},
      std::u16string{hi, lo},
  };
  for (const std::u16string& t : texts) {
    EXPECT_EQ(Utf8Length(t), U16ToUtf8(t).size());
    for (size_t slice : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1000}}) {
      std::string joined;
      size_t parts = 0;
      U16ToUtf8Slices(t, slice, [&](std::string_view part) {
        joined += part;
        ++parts;
      });
      EXPECT_EQ(joined, U16ToUtf8(t)) << slice;
      if (t.empty()) {
        EXPECT_EQ(parts, 0u);
      }
    }
  }
}

TEST(Utf8, ValidityWithTruncatedTail) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xE4\xB8\xAD"));
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));
  EXPECT_TRUE(IsValidUtf8("\xE4\xB8", /*allowTruncatedTail=*/true));
  EXPECT_FALSE(IsValidUtf8("\xE4\x41", true));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // encoded surrogate
  // Long runs take the quick paths: the answer is the decoder's, whatever
  // the fragments around the sixteen-byte steps.
  const std::string fragments[] = {"abcdefghijklmnopq", "a", "\xC3\xA9", "\xE4\xB8\xAD",
                                   "\xF0\x9F\x98\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                                   "\xC0\xAF", "\xE4\xB8", "\x80", "\xF4\x90\x80\x80",
                                   "\xEF\xBF\xBD", "\xC2"};
  uint64_t seed = 7;
  std::u16string out;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    for (int k = 0; k < 12; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      s += fragments[(seed >> 33) % (i % 2 ? 13 : 5)];
    }
    bool truncated = i % 3 == 0;
    if (truncated) s.pop_back();
    EXPECT_EQ(IsValidUtf8(s), DecodeUtf8Lines(s, s.size(), out)) << i;
  }
}

TEST(CodePages, DecodeCommonPages) {
  struct Case { int cp; std::string bytes; std::u16string text; };
  const Case cases[] = {
      {936, "\xC4\xE3\xBA\xC3", u"你好"},
      {950, "\xA7\x41\xA6\x6E", u"你好"},
      {932, "\x82\xA0", u"あ"},
      {949, "\xBE\xC8", u"안"},
      {1251, "\xCF\xF0\xE8", u"При"},
      {1252, "\x80\xE9", u"€é"},
      {1200, std::string("A\0\x2D\x4E", 4), u"A中"},
      {1201, std::string("\0A\x4E\x2D", 4), u"A中"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCodePage(c.bytes, c.cp), c.text) << c.cp;
  EXPECT_EQ(EncodeCodePage(u"你好", 936), "\xC4\xE3\xBA\xC3");
}

// Large texts decode a MiB at a time: a character cut by a piece's end
// decodes as in one piece, and a cancelled decode or copy leaves nothing.
TEST(CodePages, LargeTextsDecodeInPiecesAndCanBeCancelled) {
  std::u16string text;
  // Odd runs of ASCII shift the two-byte characters across every piece end.
  for (int i = 0; text.size() < (size_t{3} << 20); ++i)
    text += std::u16string(static_cast<size_t>(i % 7), u'a') + u"中文\r\n";
  const CancelToken live = CancelToken::Create();
  const CancelToken cancelled = CancelToken::Create();
  cancelled.Cancel();
  for (int codePage : {936, 950, kCodePageUtf16LE, kCodePageUtf16BE, kCodePageUtf8}) {
    const std::string bytes = EncodeCodePage(text, codePage == kCodePageUtf16BE ? kCodePageUtf16LE : codePage);
    std::string input = bytes;
    if (codePage == kCodePageUtf16BE)
      for (size_t i = 0; i + 1 < input.size(); i += 2) std::swap(input[i], input[i + 1]);
    std::u16string out;
    DecodeCodePageInto(input, codePage, out, live);
    EXPECT_EQ(out, text) << codePage;
    DecodeCodePageInto(input, codePage, out, cancelled);
    EXPECT_TRUE(out.empty()) << codePage;
  }
  std::u16string lines;
  NormalizeLinesInto(text, lines, live);
  EXPECT_EQ(lines, text);
  NormalizeLinesInto(text, lines, cancelled);
  EXPECT_TRUE(lines.empty());
}

// Decoded a MiB at a time, any bytes give what one decode gives: for UTF-8
// against the whole decode (a run of stray continuation bytes across a
// piece's end gives one U+FFFD), for every page against the same bytes
// after a few ASCII bytes (units), which move the piece's end.
TEST(CodePages, PiecesDecodeAsTheWholeForAnyBytes) {
  constexpr size_t kMib = size_t{1} << 20;
  std::mt19937 rng(6501);
  const std::string alphabet = "a\x80\xBF\xC3\xE4\xF0\xF4\xFF\x81\xA1\x40\x00\xD8\xDC\n";
  std::string bytes(kMib + 4096, 'a');
  for (char& b : bytes) b = alphabet[rng() % alphabet.size()];
  const CancelToken live = CancelToken::Create();
  // Runs of 1 to 9 continuation bytes after a lead byte, an ASCII one or
  // another continuation byte, in every place about the first piece's end.
  for (size_t run : {1, 4, 5, 9}) {
    for (size_t before = 0; before < 3; ++before) {
      for (size_t at : {kMib - 8, kMib - 5, kMib - 3, kMib - 1, kMib, kMib + 1}) {
        std::string input = bytes;
        input[at - 1] = "\xE4" "a\x80"[before];
        for (size_t k = 0; k < run; ++k) input[at + k] = '\x80';
        input[at + run] = 'a';
        std::u16string pieces;
        DecodeCodePageInto(input, kCodePageUtf8, pieces, live);
        ASSERT_EQ(pieces, Utf8ToU16(input)) << run << " " << before << " " << at;
      }
    }
  }
  std::string straddled = bytes;
  for (size_t k = 0; k < 9; ++k) straddled[kMib - 4 + k] = '\x80';
  for (int codePage : {kCodePageUtf8, 936, 950, 932, 949, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                       1257, 1258, 874, 10000, kCodePageUtf16LE, kCodePageUtf16BE, kCodePageLatin1}) {
    const bool wide = codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE;
    std::u16string base;
    DecodeCodePageInto(straddled, codePage, base, live);
    for (size_t shift : {1, 2, 3, 5}) {
      const size_t units = wide ? 2 * shift : shift;
      std::u16string shifted;
      DecodeCodePageInto(std::string(units, wide ? '\0' : 'a') + straddled, codePage, shifted, live);
      ASSERT_GE(shifted.size(), shift) << codePage;
      EXPECT_EQ(std::u16string_view(shifted).substr(shift), base) << codePage << " shift " << shift;
    }
  }
}

TEST(CodePages, AnsiCodePageFromLocaleTag) {
  EXPECT_EQ(AnsiCodePageForLocaleTag("zh_CN.UTF-8"), 936);
  EXPECT_EQ(AnsiCodePageForLocaleTag("zh_TW.UTF-8"), 950);
  EXPECT_EQ(AnsiCodePageForLocaleTag("ja_JP.UTF-8"), 932);
  EXPECT_EQ(AnsiCodePageForLocaleTag("ru_RU.UTF-8"), 1251);
  EXPECT_EQ(AnsiCodePageForLocaleTag("pl_PL"), 1250);
  EXPECT_EQ(AnsiCodePageForLocaleTag("de_DE.UTF-8"), 1252);
  EXPECT_EQ(AnsiCodePageForLocaleTag("C.UTF-8"), 936);
  EXPECT_EQ(AnsiCodePageForLocaleTag("POSIX"), 936);
}

TEST(Case, MappingKeepsLengthAndComparisons) {
  EXPECT_EQ(UpperCase(u"abcäöü中"), u"ABCÄÖÜ中");
  EXPECT_EQ(LowerCase(u"ÄBC"), u"äbc");
  EXPECT_EQ(UpperCase(u"ß").size(), 1u);
  EXPECT_TRUE(SameText(u"Straße", u"STRAßE"));
  EXPECT_FALSE(SameTextAscii(u"ä", u"Ä"));
  EXPECT_TRUE(SameTextAscii(u"AbC", u"aBc"));
  EXPECT_EQ(FindIgnoreCase(u"xxHeLLo", u"hello"), 2u);
  EXPECT_LT(CompareTextLocale(u"a", u"B", true), 0);
}

TEST(OwnFiles, Utf8OrAnsi) {
  SetAnsiCodePage(936);
  EXPECT_EQ(DecodeOwnFile("\xEF\xBB\xBFx"), u"x");
  EXPECT_EQ(DecodeOwnFile("\xE4\xB8\xAD"), u"中");
  EXPECT_EQ(DecodeOwnFile("\xD6\xD0"), u"中");  // written by the Windows build in GBK
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

TEST(Utf8Lines, DecodesAndNormalises) {
  std::u16string out;
  ASSERT_TRUE(DecodeUtf8Lines("abcdefgh\nijklmnopq\r\nr\rs", 100, out));
  EXPECT_EQ(out, u"abcdefgh\r\nijklmnopq\r\nr\r\ns\r\n");
  ASSERT_TRUE(DecodeUtf8Lines("", 100, out));
  EXPECT_EQ(out, u"");
  ASSERT_TRUE(DecodeUtf8Lines("x\n", 100, out));
  EXPECT_EQ(out, u"x\r\n");
  EXPECT_FALSE(DecodeUtf8Lines("ok \xFF", 100, out));
  // Beyond the validated bytes a broken byte only becomes U+FFFD.
  ASSERT_TRUE(DecodeUtf8Lines("ok \xFF", 2, out));
  EXPECT_EQ(out, u"ok \uFFFD\r\n");
  // A sequence cut by the validation limit, complete in the bytes.
  ASSERT_TRUE(DecodeUtf8Lines("ab\xE4\xB8\xAD", 3, out));
  EXPECT_EQ(out, u"ab中\r\n");
  // Truncated at the very end of a short file: not UTF-8.
  EXPECT_FALSE(DecodeUtf8Lines("ab\xE4\xB8", 100, out));
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

TEST(NormalizeLines, EveryLineEndBecomesCrLf) {
  struct Case { std::u16string in, out; };
  const Case cases[] = {
      {u"", u""},
      {u"abc", u"abc\r\n"},
      {u"abcdefgh\nijklmnop\rqrstuvw\r\nxyz", u"abcdefgh\r\nijklmnop\r\nqrstuvw\r\nxyz\r\n"},
      {u"a\n\n", u"a\r\n\r\n"},
      {u"中文中文中文中文\n\x0C\x0D", u"中文中文中文中文\r\n\x0C\r\n"},
      {u"\r\n", u"\r\n"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    NormalizeLinesInto(c.in, out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace kestrane
