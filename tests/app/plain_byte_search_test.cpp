// The word-list test in a file's own bytes against the decoded text: where
// the bytes answer, they answer exactly as the decoded text does.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/matchers.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

bool Decoded(const TMatcher& m, const std::string& bytes) {
  return m.Match(DecodePlainText(bytes)) == MatchOutcome::Found;
}

std::string Le(std::u16string_view s) { return EncodeCodePage(s, kCodePageUtf16LE); }
std::string Be(std::u16string_view s) {
  std::string b = Le(s);
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

TEST(PlainByteSearch, CasesAgreeWithTheDecodedText) {
  enum Answer { kDecides, kMayDecode, kNoByteTest };
  struct Case {
    const char* words;
    bool caseSensitive;
    std::string bytes;
    Answer answer;
  };
  const std::string bomLe("\xFF\xFE", 2), bomBe("\xFE\xFF", 2);
  const Case cases[] = {
      {"needle", true, "hay needle hay", kDecides},
      {"needle", true, "hay NEEDLE hay", kDecides},
      {"needle", false, "hay NeEdLe hay", kDecides},
      {"x,needle", false, "\xEF\xBB\xBFnee\ndle needle", kDecides},
      {"nee dle", false, "nee\r\ndle", kDecides},  // never across a line end
      {"ab", false, "\xE4\xB8\xAD" "AB", kDecides},
      {"中文", true, "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87", kDecides},
      {"\xEF\xBB\x80", true, "\xEF\xBB\x80", kDecides},  // no full mark: part of the text
      {"needle", true, "\xEF\xBB\xBF", kMayDecode},           // no text: the hint message
      {"needle", false, "ne\xFF" "edle", kDecides},
      // GBK: the first bytes are not UTF-8.
      {"中文", true, "\xD6\xD0\xCE\xC4", kDecides},
      {"gbk", true, "\xD6\xD0\xCE\xC4 gbk", kDecides},
      {"abc", false, "\xD6\xD0" "ABC", kDecides},     // after a whole character
      {"abc", false, "\x81" "ABC", kDecides},          // "A" is the trail of 0x81
      {"ABC", true, "\xD6\xD0\xD6" "ABC", kDecides},   // likewise after a character
      {"bc", true, "\x81" "ABC", kDecides},            // "B" starts a character again
      {"0ab", true, "\xD6" "0ab", kMayDecode},          // not a trail: the decoder decides
      {"文", true, "\xD6\xD0\xCE\xC4\xCE", kDecides},
      {"\xE6\x96\x87\xE4\xB8\xAD", true, "\xD6\xCE\xC4\xD6\xD0", kDecides},  // 文中 one byte off
      // Every place one byte off, in one long run of double-byte characters.
      {"中", true, "\x81" + [] {
         std::string run;
         for (int i = 0; i < 300000; ++i) run += "\xD6\xD0";
         return run;
       }(), kDecides},
      // UTF-16: only whole code units count.
      {"ab", false, bomLe + Le(u"xAb"), kDecides},
      {"ab", true, bomLe + std::string("\0a\0b\0", 5), kDecides},
      {"ab", true, bomBe + std::string("a\0b\0", 4), kDecides},
      {"ab", false, bomBe + Be(u"zaB"), kDecides},
      {"中", true, bomBe + Be(u"x中"), kDecides},
      {"\xF0\x9F\x98\x80", true, bomLe + Le(u"a\U0001F600"), kDecides},
      {"a", false, std::string("\xFF\xFE" "a\0", 4), kDecides},
      {"a", false, std::string("a\0b\0", 4), kDecides},  // UTF-16 without a mark reads as UTF-8
      // ı and ſ fold to I and S: such files are decoded.
      {"kis", false, "K\xC4\xB1S", kMayDecode},
      {"ks", false, "K\xC5\xBF", kMayDecode},
      {"ks", false, bomLe + Le(u"kſ"), kMayDecode},
      {"kis", true, "K\xC4\xB1S", kDecides},
      // Case pairs outside ASCII, and line ends in a word, are left to the decoder.
      {"\xCF\x83", false, "\xCE\xA3", kNoByteTest},
      {"\xEF\xBC\xA1", false, "\xEF\xBD\x81", kNoByteTest},
      {"\xC3\xA9t\xC3\xA9", false, "\xC3\x89T\xC3\x89", kNoByteTest},
      {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9", kDecides},
      {"a\nb", true, "a\nb", kNoByteTest},
  };
  SetAnsiCodePage(936);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " in " + c.bytes);
    auto m = TMatcher::Create(Utf8ToU16(c.words), false, c.caseSensitive);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->CanMatchPlainBytes(), c.answer != kNoByteTest);
    std::optional<bool> bytes = m->MatchPlainBytes(c.bytes);
    if (c.answer == kDecides) {
      EXPECT_TRUE(bytes.has_value());
    }
    if (bytes) {
      EXPECT_EQ(*bytes, Decoded(*m, c.bytes));
    }
  }
  EXPECT_FALSE(TMatcher::Create(u"a", true, true)->CanMatchPlainBytes());
}

struct Rng {
  std::mt19937_64 engine;
  size_t Below(size_t n) { return static_cast<size_t>(engine() % n); }
};

// The text pieces of the random corpus: ASCII and CJK words, accented and
// Greek letters, characters folding to ASCII, full-width letters, GBK
// characters whose trail byte is a letter and word tails to follow them,
// CJK characters whose UTF-16 bytes hold "a", "b", "c" one byte off, line
// ends of every kind.
std::vector<std::u16string> Pieces() {
  std::vector<std::u16string> p = {
      u"kestrel", u"Needle", u"ABC", u"abc", u"ſtar", u"kıs", u"σοφία", u"ΣΟΦΙΑ", u"été",
      u"ÉTÉ", u"文档", u"搜索", u"隼鸟", u"ＡＢＣ", u"ａｂｃ", u"€", u"\U0001F600", u"\t",
      u" ", u" ", u"\r\n", u"\n", u"\r", u"A", u"b", u"0", u"@", u"needle", u"BCD",
      u"estrel", u"eedle", u"\u6100\u6200\u6300"};
  std::string gbk;
  for (int lead : {0x81, 0x8B, 0x9F})
    for (int trail : {'A', 'B', 'C', 'k', 'n', 'e'}) {
      gbk.push_back(static_cast<char>(lead));
      gbk.push_back(static_cast<char>(trail));
    }
  std::u16string chars = DecodeCodePage(gbk, 936);
  for (char16_t c : chars) p.push_back(std::u16string(1, c));
  return p;
}

std::string EncodeAs(const std::u16string& text, int encoding) {
  switch (encoding) {
    case 0: return U16ToUtf8(text);
    case 1: return "\xEF\xBB\xBF" + U16ToUtf8(text);
    case 2: return EncodeCodePage(text, 936);
    case 3: return std::string("\xFF\xFE", 2) + Le(text);
    case 4: return std::string("\xFE\xFF", 2) + Be(text);
    default: return Le(text);  // no mark
  }
}

std::u16string RandomWord(Rng& rng, const std::vector<std::u16string>& pieces,
                          const std::u16string& text) {
  std::u16string w;
  if (rng.Below(3) == 0 && text.size() > 8) {
    size_t at = rng.Below(text.size() - 4);
    w = text.substr(at, 1 + rng.Below(6));
  } else {
    for (size_t n = 1 + rng.Below(2); n > 0; --n) w += pieces[rng.Below(pieces.size())];
  }
  for (auto& c : w)
    if (rng.Below(3) == 0) c = c == LowerChar(c) ? UpperChar(c) : LowerChar(c);
  return w;
}

TEST(PlainByteSearch, RandomCorpusAgreesWithTheDecodedText) {
  SetAnsiCodePage(936);
  const auto pieces = Pieces();
  Rng rng{std::mt19937_64{20261212}};
  test::TempDir dir;
  int decided = 0, asked = 0, hits = 0;
  for (int doc = 0; doc < 400; ++doc) {
    // A few large files cross the reading pieces, with words planted around
    // the piece edge and the end of the UTF-8 sample.
    const bool large = doc % 40 == 0;
    std::u16string text;
    size_t target = large ? 1000000 : 1 + rng.Below(300);
    while (text.size() < target) text += pieces[rng.Below(pieces.size())];
    int encoding = static_cast<int>(rng.Below(6));
    std::string bytes = EncodeAs(text, encoding);
    if (large) {
      for (auto [edge, word] : {std::pair<size_t, const char16_t*>{524288, u"ospreyfeather"},
                                {1048576, u"zanderquill"}}) {
        std::string planted = EncodeAs(pieces[rng.Below(pieces.size())] + word, encoding);
        if (encoding == 1 || encoding == 3 || encoding == 4)
          planted.erase(0, encoding == 1 ? 3 : 2);  // no second mark
        size_t at = std::min(bytes.size(), edge - rng.Below(planted.size() + 2));
        if (encoding >= 3) at &= ~size_t{1};
        bytes.replace(at, planted.size(), planted);
      }
    }
    // Broken bytes now and then.
    if (rng.Below(4) == 0 && !bytes.empty())
      bytes[rng.Below(bytes.size())] = static_cast<char>(rng.Below(256));
    std::u16string path = dir.Write("f" + std::to_string(doc) + ".txt", bytes);
    for (int q = 0; q < (large ? 6 : 3); ++q) {
      bool caseSensitive = rng.Below(2) == 0;
      std::u16string words = RandomWord(rng, pieces, text);
      if (rng.Below(3) == 0) words += u"," + RandomWord(rng, pieces, text);
      if (large && q < 2) words = q == 0 ? u"zanderquill" : u"OSPREYFEATHER,Zanderquill";
      // Words that GBK trail bytes and misaligned UTF-16 units can imitate.
      if (!large && q == 2) words = u"ABCD";
      auto m = TMatcher::Create(words, false, caseSensitive);
      ASSERT_TRUE(m);
      bool expected = Decoded(*m, bytes);
      std::optional<bool> inMemory = m->MatchPlainBytes(bytes);
      std::optional<bool> fromFile = m->MatchPlainFile(path, 1ull << 30, CancelToken());
      ++asked;
      SCOPED_TRACE("doc " + std::to_string(doc) + " words " + U16ToUtf8(words) +
                   (caseSensitive ? " case" : " nocase") + " encoding " + std::to_string(encoding));
      if (inMemory) {
        EXPECT_EQ(*inMemory, expected);
      }
      if (fromFile) {
        EXPECT_EQ(*fromFile, expected);
        ++decided;
        hits += expected;
      }
      if (!large) {
        EXPECT_EQ(inMemory.has_value(), fromFile.has_value());
      }
    }
  }
  // The bytes answer most questions; the rest are decoded.
  EXPECT_GT(decided * 2, asked);
  EXPECT_GT(hits * 5, decided);
  std::printf("%d of %d answered from the bytes, %d of them hits\n", decided, asked, hits);
}

}  // namespace
}  // namespace kestrane
