#include "platform/keyed_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kestrane {
namespace {

// Tables look a key up long after it was stored, from another buffer: the
// hash must depend on the text alone, however it is fed.
TEST(KeyedHash, SameTextSameHashHoweverFed) {
  const std::u16string text = u"xl/worksheets/sheet1.xml 中文 and a tail past one block";
  const std::u16string copy(text.begin(), text.end());
  EXPECT_EQ(KeyedHash(text), KeyedHash(std::u16string_view(copy)));
  EXPECT_EQ(TKeyedTextHash{}(text), TKeyedTextHash{}(copy));
  EXPECT_NE(KeyedHash(std::u16string_view(u"sheet1")), KeyedHash(std::u16string_view(u"sheet2")));

  const std::string bytes = "word/media/image12.png and more bytes";
  EXPECT_EQ(KeyedHash(std::string_view(bytes)), KeyedHash(std::string_view(std::string(bytes))));
  EXPECT_EQ(TKeyedBytesHash{}(bytes), TKeyedBytesHash{}(std::string_view(bytes)));
  // A text and its bytes are the same bytes to the hash.
  EXPECT_EQ(KeyedHash(std::u16string_view(u"ab")), KeyedHash(std::string_view("a\0b\0", 4)));

  // Fed in pieces of every size (the ignore-case hash feeds folded chunks).
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t piece = 1; piece <= bytes.size(); ++piece) {
    TSipHasher h;
    for (size_t at = 0; at < bytes.size(); at += piece) h.Add(p + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(h.Finish(), KeyedHash(std::string_view(bytes))) << piece;
  }
}

// The key decides the slots: the same text under two keys lands apart, under
// one key always at the same place.
TEST(KeyedHash, KeyChangesTheHashNotItsStability) {
  const std::string_view text = "General;@";
  auto hash = [&](uint64_t k0, uint64_t k1) {
    TSipHasher h(k0, k1);
    h.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return h.Finish();
  };
  EXPECT_EQ(hash(1, 2), hash(1, 2));
  EXPECT_NE(hash(1, 2), hash(3, 4));
  EXPECT_EQ(hash(ProcessHashKey().K0, ProcessHashKey().K1), KeyedHash(text));
}

// Known answers of SipHash-1-3 from an independent implementation, for the
// bytes 0, 1, 2, ... of each length: key zero (what a standard library's
// default hasher gives) and key bytes 00..0f. A wrong round, constant or
// tail rule changes every one of them.
TEST(KeyedHash, KnownAnswers) {
  struct Case {
    size_t Length;
    uint64_t ZeroKey, ByteKey;
  };
  const Case cases[] = {
      {0, 0xd1fba762150c532cull, 0xabac0158050fc4dcull},  {1, 0x68a914128e01e473ull, 0xc9f49bf37d57ca93ull},
      {7, 0x2f098ab0c751325aull, 0xd3927d989bb11140ull},  {8, 0xead411e67ebe2eeaull, 0x369095118d299a8eull},
      {9, 0x75927f9d95124362ull, 0x25a48eb36c063de4ull},  {15, 0xf30eb725bb91c9eaull, 0xd320d86d2a519956ull},
      {16, 0x8972188433a5c5b7ull, 0xcc4fdd1a7d908b66ull}, {17, 0x4883c49a2c009c1dull, 0x9cf2689063dbd80cull},
      {63, 0x385d3e39e5f37359ull, 0x9d199062b7bbb3a8ull},
  };
  uint8_t bytes[64];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i);
  for (const Case& c : cases) {
    TSipHasher zero(0, 0);
    zero.Add(bytes, c.Length);
    EXPECT_EQ(zero.Finish(), c.ZeroKey) << c.Length;
    TSipHasher keyed(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
    keyed.Add(bytes, c.Length);
    EXPECT_EQ(keyed.Finish(), c.ByteKey) << c.Length;
    // Fed a byte at a time the answer is the same.
    TSipHasher pieces(0, 0);
    for (size_t i = 0; i < c.Length; ++i) pieces.Add(bytes + i, 1);
    EXPECT_EQ(pieces.Finish(), c.ZeroKey) << c.Length;
  }
}

TEST(KeyedHash, TablesFindTheirKeys) {
  std::unordered_map<std::u16string, int, TKeyedTextHash, std::equal_to<>> texts;
  std::unordered_map<std::string, int, TKeyedBytesHash, std::equal_to<>> names;
  for (int i = 0; i < 2000; ++i) {
    texts.emplace(u"Sheet" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(0x4E00 + i), i);
    names.emplace("part/" + std::to_string(i) + ".xml", i);
  }
  for (int i = 0; i < 2000; ++i) {
    const std::u16string key = u"Sheet" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(0x4E00 + i);
    ASSERT_EQ(texts.find(std::u16string_view(key))->second, i);
    ASSERT_EQ(names.find(std::string_view("part/" + std::to_string(i) + ".xml"))->second, i);
  }
  EXPECT_EQ(names.count("part/2000.xml"), 0u);
}

}  // namespace
}  // namespace kestrane
