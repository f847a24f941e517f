/*
 * Checks LeCursor's little-endian integer and float reads, reads from a fixed offset through At,
 * and overruns that throw Truncated (or the caller's own error through a handler) without moving
 * the cursor. FitsIn is checked on small and wrapping spans.
 */
#include "binary/le_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrane {
namespace {

// The explicit length of 10 fixes the size; the reads below consume exactly all of it.
const std::string kBytes("\x01\x02\x03\x04\x05\x06\x07\x08\xFF\xFF", 10);

TEST(LeCursor, ReadsLittleEndianValuesInOrder) {
  LeCursor c(kBytes);
  EXPECT_EQ(c.U8(), 0x01);
  EXPECT_EQ(c.U16(), 0x0302);
  EXPECT_EQ(c.U32(), 0x07060504u);
  // 1 + 2 + 4 bytes read gives position 7; Bytes(1) and I16 then take the last three.
  EXPECT_EQ(c.Position(), 7u);
  EXPECT_EQ(c.Bytes(1), "\x08");
  EXPECT_EQ(c.I16(), -1);
  EXPECT_EQ(c.Remaining(), 0u);
  EXPECT_EQ(c.At(0).U64(), 0x0807060504030201ull);
  EXPECT_EQ(c.At(6).I32(), static_cast<int32_t>(0xFFFF0807u));
}

TEST(LeCursor, FloatsAreIeeeBitPatterns) {
  const std::string one("\x00\x00\x80\x3F", 4);
  EXPECT_EQ(LeCursor(one).F32(), 1.0f);
  const std::string half("\x00\x00\x00\x00\x00\x00\xE0\x3F", 8);
  EXPECT_EQ(LeCursor(half).F64(), 0.5);
}

// Every read that would pass the end fails with the offset it started at,
// and leaves the cursor where it was.
TEST(LeCursor, OverrunsRaiseTruncatedWithTheirOffset) {
  struct Case {
    const char* what;
    size_t at;
    void (*read)(LeCursor&);
  };
  // Each start leaves fewer bytes than the read needs: 1 for U16, 2 for U32, 7 for U64, none for
  // U8, 6 for Bytes(7). Skip(UINT64_MAX) would wrap a position-plus-length sum.
  const Case cases[] = {
      {"u16 at last byte", 9, [](LeCursor& c) { c.U16(); }},
      {"u32 at 8", 8, [](LeCursor& c) { c.U32(); }},
      {"u64 at 3", 3, [](LeCursor& c) { c.U64(); }},
      {"u8 at end", 10, [](LeCursor& c) { c.U8(); }},
      {"bytes past end", 4, [](LeCursor& c) { c.Bytes(7); }},
      {"skip past end", 4, [](LeCursor& c) { c.Skip(UINT64_MAX); }},
  };
  for (const Case& k : cases) {
    LeCursor c(kBytes);
    c.Seek(k.at);
    try {
      k.read(c);
      ADD_FAILURE() << k.what << ": no failure";
    } catch (const BinaryError& e) {
      EXPECT_EQ(e.Kind(), BinaryErrorKind::Truncated) << k.what;
      EXPECT_EQ(e.Where().Offset, k.at) << k.what;
    }
    EXPECT_EQ(c.Position(), k.at) << k.what;
  }
  LeCursor c(kBytes);
  // Seeking to the size itself is allowed; one past it is not.
  EXPECT_THROW(c.Seek(11), BinaryError);
  EXPECT_NO_THROW(c.Seek(10));
}

struct OwnError {
  uint64_t offset;
};

TEST(LeCursor, OverrunHandlerGivesTheCallersOwnError) {
  // After the single byte is read, the U16 starts at offset 1, and that is the offset the handler
  // receives.
  LeCursor c(std::string_view("\x01", 1), [](uint64_t at) { throw OwnError{at}; });
  c.U8();
  try {
    c.U16();
    ADD_FAILURE() << "no failure";
  } catch (const OwnError& e) {
    EXPECT_EQ(e.offset, 1u);
  }
}

TEST(LeCursor, EmptyInputFailsEveryRead) {
  LeCursor c(std::string_view{});
  EXPECT_THROW(c.U8(), BinaryError);
  EXPECT_EQ(c.Bytes(0), "");
  // The cases are an empty span at zero, a span ending one byte past, a start past the end, and a
  // length whose sum with the start wraps.
  EXPECT_TRUE(FitsIn(0, 0, 0));
  EXPECT_FALSE(FitsIn(4, 3, 2));
  EXPECT_FALSE(FitsIn(4, 5, 0));
  EXPECT_FALSE(FitsIn(4, 1, UINT64_MAX));
}

}  // namespace
}  // namespace kestrane
