/*
 * Tests reading, sizing and writing of spreadsheet strings whose bytes may spill from a record
 * into the CONTINUE records after it. Helpers build such a chain from byte lists and load a
 * TExcelString from a start record and offset. Each load returns the text together with the record
 * and offset where reading stopped. Further tests cover the free functions that read strings from
 * flat buffers, walk record chains, turn older label strings into the BIFF8 layout and hash text.
 * Failures are checked either by the code XlsCode reports or by the exception type thrown.
 */
#include "spreadsheet/core/excel_string.h"

#include <gtest/gtest.h>

#include "record_test_helpers.h"

#include "spreadsheet/core/murmur_hash.h"

namespace kestrane {
namespace {

using testing::CollectingWriter;
using testing::XlsCode;

// A record with CONTINUE records after it, built from byte lists.
TRecordPtr<TxBaseRecord> Chain(std::initializer_list<TBytes> parts) {
  std::vector<TBytes> list(parts);
  TRecordPtr<TContinueRecord> next;
  // The test i-- > 1 runs before the decrement, so with three parts i takes 2 then 1: each
  // CONTINUE is built holding the one after it, and part 0 always becomes the 0xFC head, with no
  // continuation when there is only one part.
  for (size_t i = list.size(); i-- > 1;) next.reset(new TContinueRecord(0x3C, list[i], next));
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0xFC, list[0], next));
}

TBytes Ascii(std::string_view s) { return TBytes(s.begin(), s.end()); }
// Writes each code unit low byte first, so u"C" becomes 43 00, the layout the 16-bit character
// segments are read in.
TBytes Utf16(std::u16string_view s) {
  TBytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes r;
  for (const TBytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// LoadFromRecord advances the record pointer and offset it is given, so they are kept here for
// tests to check where reading stopped.
struct Loaded {
  TExcelString s;
  TxBaseRecord* record;
  size_t position;
};

// The defaults read a 2-byte character count and keep the run and phonetic buffers; passing false
// for buffers makes reading stop right after the characters.
Loaded Load(TxBaseRecord* first, size_t position, TStrLenLength lengthField = 2, bool buffers = true) {
  Loaded l{TExcelString(), first, position};
  l.s.LoadFromRecord(lengthField, l.record, l.position, buffers);
  return l;
}

TEST(ExcelStringTest, EightBitThenSixteenBitAcrossContinue) {
  std::u16string second(200, u'\u4E2D');
  // 300 characters, runs present: 100 as 8-bit in the record, the rest in a
  // CONTINUE record whose own option byte says 16-bit; then two runs.
  auto record = Chain({Cat({{0x2C, 0x01, 0x08, 0x02, 0x00}, TBytes(100, 'a')}),
                       Cat({{0x01}, Utf16(second), {0, 0, 1, 0, 5, 0, 2, 0}})});
  Loaded l = Load(record.get(), 0);
  EXPECT_EQ(l.s.Data, std::u16string(100, u'a') + second);
  // The header flag 0x08 (runs present) is combined with 0x01 taken from the CONTINUE's option
  // byte, giving 0x09.
  EXPECT_EQ(l.s.OptionFlags, 0x09);
  EXPECT_EQ(l.s.RunBytes(), (TBytes{0, 0, 1, 0, 5, 0, 2, 0}));
  EXPECT_EQ(l.record, record->Continue());
  // The whole CONTINUE is consumed: 1 option byte, 200 characters of 2 bytes each, and 8 bytes for
  // two runs.
  EXPECT_EQ(l.position, record->Continue()->DataLength());
  EXPECT_EQ(l.s.HashCode(), MurmurHashText(l.s.Data));
}

TEST(ExcelStringTest, SixteenBitThenEightBitSegments) {
  auto record = Chain({Cat({{0x04, 0x00, 0x01}, Utf16(u"\u00E9\u4E2D")}), Cat({{0x00}, Ascii("xy")})});
  Loaded l = Load(record.get(), 0);
  EXPECT_EQ(l.s.Data, u"\u00E9\u4E2Dxy");
  // The CONTINUE's option byte 0x00 switches to 8-bit for "xy", but the stored flags keep the 0x01
  // of the first segment.
  EXPECT_EQ(l.s.OptionFlags, 0x01);
}

TEST(ExcelStringTest, CountSplitAcrossRecordsHasNoOptionByteBetween) {
  // The 16-bit count 0x0003 is split; the option byte follows at byte 1 of
  // the CONTINUE record, the characters right after it.
  auto record = Chain({{0xAA, 0x03}, Cat({{0x00, 0x00}, Ascii("abc")})});
  Loaded l = Load(record.get(), 1);
  EXPECT_EQ(l.s.Data, u"abc");
  // 5 counts the CONTINUE bytes read: the count's high byte, the option byte and the 3 characters.
  EXPECT_EQ(l.position, 5u);
}

TEST(ExcelStringTest, OptionByteLastInRecordStartsCharactersAfterNextOptionByte) {
  // Count and option byte fill the record, so no character precedes the boundary, and the
  // CONTINUE's own option byte 0x01 makes the characters 16-bit.
  auto record = Chain({{0x02, 0x00, 0x00}, Cat({{0x01}, Utf16(u"\u4E2D\u6587")})});
  Loaded l = Load(record.get(), 0);
  EXPECT_EQ(l.s.Data, u"\u4E2D\u6587");
  EXPECT_EQ(l.s.OptionFlags, 0x01);
}

TEST(ExcelStringTest, HeadersContinueWithoutOptionByte) {
  // Rich-run count split across the boundary, then phonetic size, chars, runs,
  // phonetic block.
  auto record = Chain({{0x02, 0x00, 0x0C, 0x01}, Cat({{0x00, 0x03, 0x00, 0x00, 0x00}, Ascii("hi"),
                                                      {1, 0, 7, 0}, {9, 9, 9}})});
  Loaded l = Load(record.get(), 0);
  EXPECT_EQ(l.s.Data, u"hi");
  EXPECT_EQ(l.s.RunBytes(), (TBytes{1, 0, 7, 0}));
  EXPECT_EQ(l.s.PhoneticBytes(), (TBytes{9, 9, 9}));
  // 2 count + 1 flags + 2 run count + 4 phonetic size + 2 characters + 4 bytes for one run + 3
  // phonetic bytes = 18; the CONTINUE's first byte finishes the run count instead of being read as
  // an option byte.
  EXPECT_EQ(l.s.TotalSize(), 2 + 1 + 2 + 4 + 2 + 4 + 3);

  // Without buffers the position stays right after the characters.
  Loaded bare = Load(record.get(), 0, 2, false);
  EXPECT_EQ(bare.s.Data, u"hi");
  EXPECT_TRUE(bare.s.RunBytes().empty());
  // 7 counts the CONTINUE bytes read: 1 run-count byte, 4 phonetic-size bytes and the 2
  // characters.
  EXPECT_EQ(bare.position, 7u);
}

TEST(ExcelStringTest, OddByteAtTheEndOfASixteenBitSegmentIsDropped) {
  // The record ends half-way into a character; the next CONTINUE carries
  // the rest of the string.
  auto record = Chain({{0x02, 0x00, 0x01, 0x41, 0x00, 0x42}, Cat({{0x01}, Utf16(u"C")})});
  Loaded l = Load(record.get(), 0);
  // The record ends with 'A' as 41 00 and a lone 0x42; that byte is dropped and the next character
  // is read after the CONTINUE's option byte, giving "AC" rather than a character built from 0x42.
  EXPECT_EQ(l.s.Data, u"AC");
}

TEST(ExcelStringTest, EmptyLabelWithoutOptionByte) {
  TxBaseRecord label(0x0204, TBytes{1, 0, 2, 0, 15, 0, 0, 0});
  // A LABEL (0x0204) keeps its string at offset 6; the 2-byte count 0 fills the 8 bytes, so no
  // option byte is read.
  Loaded l = Load(&label, 6);
  EXPECT_EQ(l.s.Data, u"");
  // Agrees with MurmurHashText of empty text, which is 0.
  EXPECT_EQ(l.s.HashCode(), 0u);
  EXPECT_EQ(l.position, 8u);
  // The same 8 bytes in the shared-string table: a string cut short.
  auto table = Chain({{1, 0, 2, 0, 15, 0, 0, 0}});
  // Only the record type differs from the LABEL above, and here the missing option byte ends in
  // code 14.
  EXPECT_EQ(XlsCode([&] { Load(table.get(), 6); }), 14);
  // An empty string last in a CONTINUE of 8 bytes keeps its option byte.
  auto continued = Chain({{6, 0, 0, 'a', 'b'}, {0, 'c', 'd', 'e', 'f', 0, 0, 0}});
  Loaded first = Load(continued.get(), 0);
  EXPECT_EQ(first.s.Data, u"abcdef");
  // The first string ends at offset 5 of the CONTINUE; the empty string's count takes offsets 5
  // and 6 and its option byte offset 7, so reading ends at 8.
  Loaded empty = Load(first.record, first.position);
  EXPECT_EQ(empty.s.Data, u"");
  EXPECT_EQ(empty.record, continued->Continue());
  EXPECT_EQ(empty.position, 8u);
}

TEST(ExcelStringTest, EmptyStringRecordOfEightBytes) {
  // A string formula's STRING record of 8 bytes with count 0 holds the
  // empty string, as an 8-byte LABEL does, whatever flags and bytes follow.
  const TBytes eightBytes[] = {
      {0, 0, 0x0C, 0, 0, 0, 0, 0},           // runs and phonetic block: their fields run past the end
      {0, 0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0},  // a negative phonetic size
      {0, 0, 0x08, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Each entry has count 0 and is 8 bytes long with no CONTINUE, so the flags in byte 2 are not
  // acted on.
  for (const TBytes& data : eightBytes) {
    TxBaseRecord record(0x0207, data);
    Loaded l = Load(&record, 0, 2, false);
    EXPECT_EQ(l.s.Data, u"") << int(data[2]);
  }
  // Its flags count in a record of another size, or with a CONTINUE after
  // it.
  TxBaseRecord seven(0x0207, TBytes{0, 0, 0x0C, 0, 0, 0, 0});
  // At 7 bytes the flags 0x0C are honoured, and their run and phonetic fields do not fit in the
  // record.
  EXPECT_EQ(XlsCode([&] { Load(&seven, 0, 2, false); }), 14);
  TxBaseRecord continued(0x0207, TBytes{0, 0, 0x0C, 0, 0, 0, 0, 0});
  continued.SetContinue(TRecordPtr<TContinueRecord>(new TContinueRecord(0x3C, TBytes{0, 0})));
  Loaded l = Load(&continued, 0, 2, false);
  EXPECT_EQ(l.record, continued.Continue());
  // With the flags honoured, 2 count + 1 flags + 2 run count + 4 phonetic size = 9 bytes, the
  // ninth being byte 0 of the CONTINUE, so reading stops at offset 1 there.
  EXPECT_EQ(l.position, 1u);
}

TEST(ExcelStringTest, TruncatedStringsRaiseRecordError) {
  auto countOnly = Chain({{0x00, 0x00}});
  // Code 14 follows a count with no option byte, a count of 3 with no characters (with or without
  // buffers), a CONTINUE holding no bytes, and a start offset past the record's 3 bytes.
  EXPECT_EQ(XlsCode([&] { Load(countOnly.get(), 0); }), 14);
  auto noChars = Chain({{0x03, 0x00, 0x00}});
  EXPECT_EQ(XlsCode([&] { Load(noChars.get(), 0, 2, false); }), 14);
  EXPECT_EQ(XlsCode([&] { Load(noChars.get(), 0, 2, true); }), 14);
  auto emptyContinue = Chain({{0x03, 0x00, 0x00, 'a'}, {}});
  EXPECT_EQ(XlsCode([&] { Load(emptyContinue.get(), 0); }), 14);
  EXPECT_EQ(XlsCode([&] { Load(noChars.get(), 9); }), 14);
}

TEST(ExcelStringTest, HugeRunAndPhoneticSizesAreRefusedBeforeAllocation) {
  auto runs = Chain({{0x01, 0x00, 0x08, 0xFF, 0xFF, 'a'}});
  // A run count of 0xFFFF and a phonetic size of 0x7FFFFFFF both promise far more bytes than the
  // record has, giving code 14.
  EXPECT_EQ(XlsCode([&] { Load(runs.get(), 0); }), 14);
  auto phonetic = Chain({{0x01, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}});
  EXPECT_EQ(XlsCode([&] { Load(phonetic.get(), 0); }), 14);
  auto negative = Chain({{0x01, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}});
  // A phonetic size with its sign bit set throws ERangeError instead.
  EXPECT_THROW(Load(negative.get(), 0), ERangeError);
}

class ListSource : public IRecordSource {
 public:
  std::vector<TRecordPtr<TxBaseRecord>> records;
  // Hands out the queued records front first, then null once the queue is empty.
  TRecordPtr<TxBaseRecord> LoadGenericRecord() override {
    if (records.empty()) return nullptr;
    TRecordPtr<TxBaseRecord> r = std::move(records.front());
    records.erase(records.begin());
    return r;
  }
};

TEST(RecordChainTest, SourceSuppliesMissingContinuations) {
  auto record = Chain({{1, 2}});
  ListSource source;
  source.records.emplace_back(new TxBaseRecord(0xFC, TBytes{3, 4}));
  TxBaseRecord* at = record.get();
  size_t position = 0;
  uint8_t out[4] = {};
  // The head holds only 2 bytes, so the 4-byte copy pulls the queued record in and attaches it as
  // the head's continuation, leaving at on it.
  CopyFromRecordChain(at, position, out, 4, &source);
  EXPECT_EQ(TBytes(out, out + 4), (TBytes{1, 2, 3, 4}));
  ASSERT_NE(record->Continue(), nullptr);
  EXPECT_EQ(at, record->Continue());

  source.records.emplace_back(new TxBaseRecord(0xEC, TBytes{5}));
  // Taking the 0xEC record from the queue still ends in code 14, and with the queue then empty the
  // same code comes back.
  EXPECT_EQ(XlsCode([&] { CopyFromRecordChain(at, position, out, 1, &source); }), 14);
  EXPECT_EQ(XlsCode([&] { CopyFromRecordChain(at, position, out, 1, &source); }), 14);  // source empty
}

TEST(RecordChainTest, CheckedCopyAndFill) {
  auto record = Chain({{1, 2}, {3}});
  TxBaseRecord* at = record.get();
  size_t position = 0;
  TBytes none;
  CopyFromRecordChainChecked(at, position, none, 0);
  // The destination holds no bytes, so asking for 1 throws even though the chain has bytes left.
  EXPECT_THROW(CopyFromRecordChainChecked(at, position, none, 1), ERangeError);
  TBytes all(3);
  // The 3-byte buffer is filled to its size, taking its third byte from the CONTINUE.
  FillFromRecordChain(at, position, all);
  EXPECT_EQ(all, (TBytes{1, 2, 3}));
  // From offset 1 the head has 1 byte left and the CONTINUE 1 more: 2.
  EXPECT_EQ(BytesLeftInChain(record.get(), 1), 2u);
}

// A string's check that its bytes exist reads the records it spans and no
// more: a table of many strings over a long chain is read in linear time.
TEST(RecordChainTest, BytesLeftStopsOnceEnoughIsSeen) {
  auto record = Chain({{1, 2}, {3}, {}, {4, 5}, {6}});
  struct Case {
    size_t position;
    uint64_t enough;
    uint64_t seen;
  };
  // Counting goes a whole record at a time and stops once it reaches enough: asking 1 from offset
  // 0 still counts the head's 2 bytes, asking 4 passes the empty record and adds {4, 5} for 5, and
  // any amount above 6 ends at the chain's 6 bytes.
  const Case cases[] = {{0, 1, 2},          {0, 2, 2}, {0, 3, 3}, {0, 4, 5}, {1, 2, 2},
                        {2, 1, 1},          {0, 6, 6}, {0, 7, 6}, {0, UINT64_MAX, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(BytesLeftInChain(record.get(), c.position, c.enough), c.seen) << c.position << " " << c.enough;
}

struct UnicodeCase {
  const char* name;
  bool count16;
  TBytes data;
  std::u16string text;
  // The byte size ReadUnicodeStringAt reports, which can exceed the data when the string is cut
  // short.
  int64_t size;
};

TEST(ReadUnicodeStringAtTest, Table) {
  const UnicodeCase cases[] = {
      {"8-bit", true, Cat({{3, 0, 0}, Ascii("abc")}), u"abc", 6},
      {"16-bit", true, Cat({{2, 0, 1}, Utf16(u"\u4E2Dz")}), u"\u4E2Dz", 7},
      {"8-bit count", false, Cat({{2, 0}, Ascii("ab")}), u"ab", 4},
      {"ends after 16-bit count", true, {5, 0}, u"", 2},
      {"ends after 8-bit count", false, {5}, u"", 1},
      {"runs and phonetic counted", true, Cat({{1, 0, 0x0C, 2, 0, 3, 0, 0, 0}, Ascii("q")}), u"q", 9 + 1 + 8 + 3},
      {"run count cut short", true, {1, 0, 0x08, 7}, u"\a", 4},
      {"8-bit characters cut", true, Cat({{9, 0, 0}, Ascii("ab")}), u"ab", 12},
  };
  for (const UnicodeCase& c : cases) {
    std::u16string text;
    int64_t size = -1;
    // No count is given, so each header is read from offset 0; for "8-bit characters cut" the size
    // is 3 header bytes + 9 promised characters = 12, although only 2 characters are present.
    ReadUnicodeStringAt(c.count16, c.data, 0, false, 0, text, size);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
}

TEST(ReadUnicodeStringAtTest, ErrorsAndGivenCount) {
  std::u16string text;
  int64_t size = 0;
  // One byte cannot hold a 16-bit count, and 2 bytes after the option byte hold only 1 of the 2
  // wide characters.
  EXPECT_THROW(ReadUnicodeStringAt(true, TBytes{1}, 0, false, 0, text, size), ERangeError);
  EXPECT_THROW(ReadUnicodeStringAt(true, TBytes{2, 0, 1, 'a', 0}, 0, false, 0, text, size), ERangeError);
  // With the count given as 2 only the option byte precedes the characters, so the size is 1 + 2 =
  // 3.
  ReadUnicodeStringAt(true, Cat({{0}, Ascii("xyz")}), 0, true, 2, text, size);
  EXPECT_EQ(text, u"xy");
  EXPECT_EQ(size, 3);
  // 2 count + 1 flags + 2 run count + 3 characters + 4 bytes for one run = 12.
  EXPECT_EQ(Biff8StringByteSize(true, Cat({{3, 0, 0x08, 1, 0}, Ascii("abc")}), 0, false, 0), 2 + 1 + 2 + 3 + 4);
  EXPECT_THROW(Biff8StringByteSize(true, TBytes{3, 0}, 0, false, 0), ERangeError);
  EXPECT_THROW(Biff8StringByteSize(true, TBytes{3, 0, 0x04, 1}, 0, false, 0), ERangeError);
}

TEST(ShortStringTest, CodePageAndBiff8Forms) {
  TCodePageEncoding cp1252(1252);
  // In code page 1252 the byte 0x80 is the euro sign; this form is a 1-byte count followed by
  // code-page bytes.
  EXPECT_EQ(ReadShortStringAt(false, TBytes{2, 0x80, 'x'}, 0, &cp1252), u"\u20ACx");
  EXPECT_EQ(ReadShortStringAt(true, TBytes{1, 0, 0, 'z'}, 0, nullptr), u"z");
  EXPECT_THROW(ReadShortStringAt(false, TBytes{5, 'a'}, 0, &cp1252), ERangeError);
  EXPECT_EQ(ReadStringBytesAt(false, Ascii("abcd"), 1, 2, &cp1252), u"bc");
}

TEST(RecordStringToBiff8Test, Biff5LabelGetsBiff8String) {
  TCodePageEncoding cp1252(1252);
  const TBytes label = Cat({{1, 0, 2, 0, 15, 0, 3, 0}, Ascii("abc"), {0xEE}});
  // The string at offset 6 gains a 0 option byte after its count, and the trailing 0xEE beyond its
  // 3 characters is dropped.
  EXPECT_EQ(RecordStringToBiff8At(true, label, 6, &cp1252), Cat({{1, 0, 2, 0, 15, 0, 3, 0, 0}, Ascii("abc")}));
  EXPECT_TRUE(RecordStringToBiff8At(true, TBytes{}, 6, &cp1252).empty());
  const TBytes euro = Cat({{1, 0, 2, 0, 15, 0, 1, 0, 0x80}});
  // The euro sign, U+20AC, cannot be stored in 8 bits, so the option byte becomes 1 and the
  // character takes 2 bytes.
  EXPECT_EQ(RecordStringToBiff8At(true, euro, 6, &cp1252), (TBytes{1, 0, 2, 0, 15, 0, 1, 0, 1, 0xAC, 0x20}));
}

TEST(ExcelStringWriteTest, LayoutsAndLimits) {
  TExcelString narrow = TExcelString::CreateFromText(2, u"0.00");
  // 7 = 2 count + 1 option byte + 4 characters, which exactly fills the 9-byte buffer from offset
  // 2.
  EXPECT_EQ(narrow.TotalSize(), 7);
  TBytes out(9, 0xEE);
  narrow.CopyToBytes(out, 2);
  EXPECT_EQ(out, Cat({{0xEE, 0xEE, 4, 0, 0}, Ascii("0.00")}));

  TExcelString wide = TExcelString::CreateFromText(1, u"\u4E2D");
  TBytes w(static_cast<size_t>(wide.TotalSize()));
  wide.CopyToBytes(w, 0);
  // 1-byte count, option byte 1, then U+4E2D low byte first.
  EXPECT_EQ(w, (TBytes{1, 1, 0x2D, 0x4E}));
  // From offset 1 the 4 bytes run past the buffer's end.
  EXPECT_THROW(wide.CopyToBytes(w, 1), ERangeError);

  EXPECT_NO_THROW(TExcelString::CreateFromText(1, std::u16string(255, u'a')));
  // A 1-byte count tops out at 255 characters, so 256 gives code 15.
  EXPECT_EQ(XlsCode([] { TExcelString::CreateFromText(1, std::u16string(256, u'a')); }), 15);
  // A 16-bit count cannot hold more: the string would be cut silently.
  EXPECT_EQ(XlsCode([] { TExcelString::CreateFromText(2, std::u16string(65536, u'a')); }), 15);

  TExcelString forced = TExcelString::CreateFromText(2, u"ab", {}, true);
  EXPECT_EQ(forced.CharSize(), 2);
  // Equals compares character width as well as text, while the count size given at creation does
  // not count.
  EXPECT_FALSE(forced.Equals(narrow));
  EXPECT_FALSE(TExcelString::CreateFromText(2, u"ab").Equals(forced));  // same text, other width
  EXPECT_TRUE(TExcelString::CreateFromText(2, u"ab").Equals(TExcelString::CreateFromText(1, u"ab")));

  TExcelString broken = narrow;
  broken.Data = u"\u4E2D";  // claims 8-bit
  TBytes b(8);
  // The copy keeps narrow's 8-bit flag, and writing a character above 255 that way gives code 15.
  EXPECT_EQ(XlsCode([&] { broken.CopyToBytes(b, 0); }), 15);
}

TEST(ExcelStringWriteTest, WrittenStringReadsBack) {
  const TRTFRun runs[] = {{0, TSheetFont()}, {2, TSheetFont()}};
  // The font callback turns each run's font into index 6, so each run is written as its character
  // position then 6.
  TExcelString s = TExcelString::CreateFromText(2, u"x\u4E2Dyz", runs, false,
                                                [](const TSheetFont&) -> uint16_t { return 6; });
  TBytes bytes(static_cast<size_t>(s.TotalSize()));
  s.CopyToBytes(bytes, 0);
  auto record = Chain({bytes});
  Loaded l = Load(record.get(), 0);
  EXPECT_TRUE(l.s.Equals(s));
  EXPECT_EQ(l.s.RunBytes(), (TBytes{0, 0, 6, 0, 2, 0, 6, 0}));
}

TEST(MurmurHashTextTest, KnownValues) {
  EXPECT_EQ(MurmurHashText(u""), 0u);
  // The published algorithm over the UTF-16LE bytes of "a" (61 00) and "ab".
  EXPECT_EQ(MurmurHashText(u"a"), 0x6F49D11Au);
  EXPECT_EQ(MurmurHashText(u"abc"), 0x42B016C3u);
  EXPECT_NE(MurmurHashText(u"ab"), MurmurHashText(u"ba"));
}

}  // namespace
}  // namespace kestrane
