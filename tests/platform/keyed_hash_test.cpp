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
