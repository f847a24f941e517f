/*
 * Checks the byte, stream and text helpers of the spreadsheet core. It covers range-checked copies
 * between byte arrays and little-endian number conversions. It covers exact-length stream reads
 * and writes, memory and named-resource streams, and Base64 with optional line breaks. GUID and
 * URI text forms, encodings without byte-order marks and their code page names, and helpers that
 * replace or free owned objects are checked too. A small stream that returns one byte per read
 * shows how the reading helper copes with short reads.
 */
#include "spreadsheet/core/byte_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kestrane {
namespace {

// Fills n bytes with i * 7 + 1 truncated to a byte, giving varied data that is the same on every
// run.
TBytes Seq(size_t n) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(ByteArrays, CopiesAreRangeChecked) {
  TBytes dest(4, 0);
  // Arguments are source, source index, destination, destination index and count, so bytes 2 and 3
  // land in dest[2] and dest[3].
  ByteArrayCopy(TBytes{1, 2, 3}, 1, dest, 2, 2);
  EXPECT_EQ(dest, (TBytes{0, 0, 2, 3}));
  ByteArrayCopy(TBytes{}, 5, dest, 9, 0);  // count 0 does nothing
  // Source index 3 with count 1 runs past a 3-byte source, and destination index 3 with count 2
  // runs past a 4-byte destination.
  EXPECT_THROW(ByteArrayCopy(TBytes{1, 2, 3}, 3, dest, 0, 1), ERangeError);
  EXPECT_THROW(ByteArrayCopy(TBytes{1, 2, 3}, 0, dest, 3, 2), ERangeError);
  EXPECT_THROW(ByteArrayCopyFromStart(TBytes{}, dest, 1), ERangeError);
  // A length of 0 is refused here rather than giving an empty array.
  EXPECT_THROW(ByteArrayFromBuffer("x", 0), ERangeError);
  const uint8_t zip[] = {0x50, 0x4B, 0x03, 0x04};
  EXPECT_EQ(ByteArrayFromMemory(zip, 3), (TBytes{0x50, 0x4B, 0x03, 0x04}));
  EXPECT_TRUE(ByteArraysEqual(TBytes{}, TBytes{}));
  // Arrays of different length are unequal even when one of them is empty.
  EXPECT_FALSE(ByteArraysEqual(TBytes{}, TBytes{0}));
}

TEST(ByteArrays, NumbersRoundTripLittleEndian) {
  EXPECT_EQ(Int16ToBytes(0x1234), (TBytes{0x34, 0x12}));
  EXPECT_EQ(UInt32ToBytes(0xA1B2C3D4u), (TBytes{0xD4, 0xC3, 0xB2, 0xA1}));
  TBytes d = DoubleToBytes(1.5);
  // The IEEE 754 double 1.5 has the bit pattern 0x3FF8000000000000, written lowest byte first.
  EXPECT_EQ(d, (TBytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(BytesToDouble(d, 0), 1.5);
  EXPECT_EQ(DoubleToInt64Bits(1.5), 0x3FF8000000000000LL);
  TBytes buf(12, 0);
  DoubleToBytesAt(-2.25, buf, 4);
  // The 8 bytes at offset 4 fit inside the 12-byte buffer; offset 5 below would need byte 12 and
  // raises.
  EXPECT_EQ(BytesToDouble(buf, 4), -2.25);
  EXPECT_EQ(BytesToInt16(TBytes{0xFE, 0xFF}, 0), -2);
  EXPECT_EQ(BytesToInt64(Int64ToBytes(-5), 0), -5);
  // These four bytes are the single-precision pattern 0x3FC00000, which is 1.5f.
  EXPECT_EQ(BytesToSingle(TBytes{0, 0, 0xC0, 0x3F}, 0), 1.5f);
  EXPECT_THROW(BytesToUInt32(TBytes{1, 2, 3}, 0), ERangeError);
  EXPECT_THROW(BytesToDouble(buf, 5), ERangeError);
}

// Stream whose reads deliver at most one byte and whose writes always report 0 bytes, so the
// helpers' handling of short reads and failed writes can be seen.
class ShortReadStream : public TStream {
 public:
  explicit ShortReadStream(TBytes data) : data_(std::move(data)) {}
  size_t Read(uint8_t* buffer, size_t count) override {
    if (pos_ >= data_.size() || count == 0) return 0;
    buffer[0] = data_[pos_++];  // one byte at a time
    return 1;
  }
  size_t Write(const uint8_t*, size_t) override { return 0; }
  uint64_t Position() const override { return pos_; }
  void SetPosition(uint64_t p) override { pos_ = p; }
  uint64_t Size() const override { return data_.size(); }

 private:
  TBytes data_;
  size_t pos_ = 0;
};

TEST(Streams, ExactReadsAndWrites) {
  ShortReadStream s(TBytes{1, 2, 3});
  uint8_t buf[3] = {};
  // Three one-byte reads are needed, so StreamReadFully must keep calling Read until the count is
  // met.
  StreamReadFully(s, buf, 3);
  EXPECT_EQ(buf[2], 3);
  s.SetPosition(1);
  try {
    // From position 1 only two bytes remain, so the third Read returns 0 and the helper raises.
    StreamReadFully(s, buf, 3);
    FAIL() << "no exception";
  } catch (const EStreamReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }
  // Write reports 0 bytes written, which the helper treats as an error.
  EXPECT_THROW(StreamWriteByte(s, 1), EStreamWriteError);

  auto m = MemoryStreamFromBytes(TBytes{5, 6, 7});
  EXPECT_EQ(m->Position(), 0u);
  // The memory stream starts at position 0 over the given bytes, so the write overwrites the first
  // byte instead of inserting one.
  StreamWriteByte(*m, 9);
  EXPECT_EQ(MemoryStreamToBytes(*m), (TBytes{9, 6, 7}));
  // An empty source is refused rather than giving an empty stream.
  EXPECT_THROW(MemoryStreamFromBytes(TBytes{}), ERangeError);
  // The range arguments are start index and count: two bytes from index 1.
  EXPECT_EQ(MemoryStreamToBytes(*MemoryStreamFromBytesRange(TBytes{1, 2, 3, 4}, 1, 2)), (TBytes{2, 3}));
  EXPECT_THROW(MemoryStreamFromBytesRange(TBytes{1, 2}, 1, 5), ERangeError);

  RegisterResource(u"defaults.bin", TBytes{4, 2});
  // A resource registered with a dot in its name is found under the same name with the dot written
  // as an underscore; an unknown name raises EResourceNotFoundError.
  auto r = OpenResourceStream(u"defaults_bin");
  EXPECT_EQ(r->Size(), 2u);
  EXPECT_THROW(OpenResourceStream(u"absent.bin"), EResourceNotFoundError);
}

TEST(Base64, EncodeTable) {
  const std::pair<TBytes, std::u16string> cases[] = {
      {{}, u""},
      {{'f'}, u"Zg=="},
      {{'f', 'o'}, u"Zm8="},
      {{'f', 'o', 'o'}, u"Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, u"Zm9vYmFy"},
      {{0xFF, 0xFE}, u"//4="},
  };
  // Each encoded form must decode back to the same bytes, with padding for inputs that are not a
  // multiple of three bytes long.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes, false), text);
    bool ok = false;
    EXPECT_EQ(TryBase64Decode(text, ok), bytes);
    EXPECT_TRUE(ok);
  }
}

TEST(Base64, LineBreaksEveryNineteenGroups) {
  // 57 bytes are 19 full groups of three, giving 76 characters, and a CRLF follows the full line
  // even at the end: 76 + 2 = 78.
  std::u16string t57 = Base64Encode(Seq(57), true);
  ASSERT_EQ(t57.size(), 78u);
  EXPECT_EQ(t57.substr(76), u"\r\n");
  // One more byte adds a padded four-character group after the break: 76 + 2 + 4 = 82, ending in
  // two padding characters.
  std::u16string t58 = Base64Encode(Seq(58), true);
  ASSERT_EQ(t58.size(), 82u);
  EXPECT_EQ(t58.substr(76, 2), u"\r\n");
  EXPECT_EQ(t58.substr(80), u"==");
  bool ok = false;
  EXPECT_EQ(TryBase64Decode(t58, ok), Seq(58));
  EXPECT_TRUE(ok);
}

TEST(Base64, DecodeStopsAtPaddingAndRejectsStrangers) {
  bool ok = false;
  // Spaces and line breaks anywhere in the text are skipped.
  EXPECT_EQ(TryBase64Decode(u" Zm 9v\r\n", ok), (TBytes{'f', 'o', 'o'}));
  EXPECT_TRUE(ok);
  // Decoding stops at the first padding character and ignores any group after it; text that starts
  // with padding decodes to nothing but still reports success.
  EXPECT_EQ(TryBase64Decode(u"Zg==Zm9v", ok), (TBytes{'f'}));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(TryBase64Decode(u"=Zm9v", ok).empty());
  EXPECT_TRUE(ok);
  // A lone character that cannot form a byte is dropped without an error.
  EXPECT_TRUE(TryBase64Decode(u"Z", ok).empty());
  EXPECT_TRUE(ok);
  // A character outside the Base64 alphabet, including a non-ASCII letter, sets ok to false.
  TryBase64Decode(u"Zm9*", ok);
  EXPECT_FALSE(ok);
  TryBase64Decode(u"Zm9\u00E9", ok);
  EXPECT_FALSE(ok);
  try {
    // The throwing variant puts the rejected input into its error message.
    Base64Decode(u"a*b");
    FAIL() << "no exception";
  } catch (const ERuntimeError& e) {
    EXPECT_EQ(e.Message(), u"Invalid BASE64 String: a*b");
  }
}

TEST(TextForms, GuidsAndUris) {
  TGuid g{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  // The first three fields are written as 8, 4 and 4 hex digits and the 8 final bytes in order;
  // the hyphenated forms use lowercase and the 32-digit form uppercase.
  EXPECT_EQ(GuidToText(g), u"00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(GuidToBracedText(g), u"{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_EQ(GuidToHex32(g), u"00112233445566778899AABBCCDDEEFF");
  TGuid h = g;
  EXPECT_TRUE(SameGuid(g, h));
  // Changing only the last byte makes SameGuid false, so every byte takes part.
  h.D4[7] = 0;
  EXPECT_FALSE(SameGuid(g, h));

  EXPECT_EQ(UnescapeUri(u"a%20b"), u"a b");
  // Each %XX becomes one character with that hex code.
  EXPECT_EQ(UnescapeUri(u"%41%42"), u"AB");
  EXPECT_EQ(UnescapeUri(u"%E4"), u"\u00E4");  // one unit per escape
  // A non-hex digit, or an escape cut short at the end of the text, raises EConvertError.
  EXPECT_THROW(UnescapeUri(u"%G1"), EConvertError);
  EXPECT_THROW(UnescapeUri(u"ab%4"), EConvertError);

  // The result is relative to the directory of the first path: a file below it keeps its subpath,
  // a sibling folder is reached through ../, and the same file gives its bare name.
  EXPECT_EQ(RelativeUri(u"/xl/workbook.xml", u"/xl/worksheets/sheet1.xml"), u"worksheets/sheet1.xml");
  EXPECT_EQ(RelativeUri(u"/xl/worksheets/sheet1.xml", u"/xl/media/image1.png"), u"../media/image1.png");
  EXPECT_EQ(RelativeUri(u"/xl/workbook.xml", u"/xl/workbook.xml"), u"workbook.xml");
  TUri uri = TUri::Create(u"/xl/styles.xml", 3);
  // Clear empties the text and resets the kind to 0.
  uri.Clear();
  EXPECT_TRUE(uri.Text.empty());
  EXPECT_EQ(uri.Kind, 0);
}

TEST(Encodings, NoBomAndCodePageNames) {
  const TEncoding& utf8 = Utf8NoBomEncoding();
  // No preamble is produced, so the written bytes start directly with the encoded characters.
  EXPECT_TRUE(utf8.GetPreamble().empty());
  EXPECT_EQ(utf8.GetBytes(u"\u4E2Da"), (TBytes{0xE4, 0xB8, 0xAD, 'a'}));
  const std::u16string text = u"\u4E2Da";
  // U+4E2D takes three UTF-8 bytes and 'a' takes one, so 4 bytes encode 2 characters.
  EXPECT_EQ(CountEncodedBytes(utf8, text.data(), text.size()), 4u);
  const uint8_t bytes[] = {0xE4, 0xB8, 0xAD, 'a'};
  EXPECT_EQ(CountDecodedChars(utf8, bytes, 4), 2u);
  char16_t out[1];
  // With room for only one character, only that one is decoded and the count returned is 1.
  EXPECT_EQ(DecodeBytesToChars(utf8, bytes, 4, out, 1), 1u);
  EXPECT_EQ(out[0], u'\u4E2D');

  TUnicodeEncodingNoBom utf16;
  // Each UTF-16 unit is written low byte first, again without a preamble.
  EXPECT_EQ(utf16.GetBytes(u"A\u4E2D"), (TBytes{'A', 0, 0x2D, 0x4E}));
  EXPECT_EQ(utf16.GetString(TBytes{'A', 0, 0x2D, 0x4E}), u"A\u4E2D");

  EXPECT_EQ(CodePageName(TCodePageEncoding(1252)), u"Windows-1252");
  // Names come back exactly as the helper stores them, so 1252 and 1250 differ in capitalization,
  // and a code page with no name gives empty text.
  EXPECT_EQ(CodePageName(TCodePageEncoding(1250)), u"windows-1250");
  EXPECT_EQ(CodePageName(utf8), u"utf-8");
  EXPECT_EQ(CodePageNameOf(50222), u"iso-2022-jp");
  EXPECT_EQ(CodePageName(TCodePageEncoding(4242)), u"");
}

TEST(Ownership, FreeAndReplace) {
  std::unique_ptr<TSheetObject> a = std::make_unique<TSheetObject>();
  std::unique_ptr<TSheetObject> b = std::make_unique<TSheetObject>();
  TSheetObject* held = b.get();
  // The object held by b moves into a, and b is left null.
  ReplaceOwnedObject(a, b);
  EXPECT_EQ(a.get(), held);
  EXPECT_EQ(b, nullptr);
  FreeAndClear(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(ObjectEquals(nullptr, nullptr));
  TSheetObject x, y;
  // Two null pointers count as equal and null against non-null does not; two separately built
  // objects are unequal even with no state set.
  EXPECT_FALSE(ObjectEquals(&x, nullptr));
  EXPECT_TRUE(ObjectEquals(&x, &x));
  EXPECT_FALSE(ObjectEquals(&x, &y));
}

}  // namespace
}  // namespace kestrane
