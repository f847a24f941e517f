/*
 * Checks the record layer behind spreadsheet record streams. A base record owns its data bytes and
 * a linked chain of continuation records, reports sizes that include the chain, copies and frees
 * it deeply, and writes each link as a header followed by its data. Further tests cover the header
 * size limit, the bounds-checked little-endian field readers and writers, the overflow-checked
 * integer helpers, the byte comparison helpers and the growable 32-bit integer lists. Each test
 * builds its own objects.
 */
#include "spreadsheet/core/base_record.h"

#include <gtest/gtest.h>

#include "spreadsheet/core/int32_list.h"

namespace kestrane {
namespace {

// Sink that appends the bytes of every WriteBytes call in order, so a test can compare the exact
// serialized stream.
class CollectingWriter : public TBiffDataWriter {
 public:
  void WriteBytes(TByteSpan bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  TBytes bytes_;
};

// Builds one continuation link with record id 0x3C that owns the given data and has no successor.
TRecordPtr<TContinueRecord> Continue(TBytes data) {
  return TRecordPtr<TContinueRecord>(new TContinueRecord(0x3C, std::move(data)));
}

TEST(TxBaseRecordTest, SizesCountTheChain) {
  TRecordPtr<TContinueRecord> chain = Continue(TBytes(5, 0xAA));
  // The constructor moves the chain in through the caller's pointer, so the record owns the link
  // afterwards.
  TxBaseRecord record(0xFC, TBytes(10, 1), chain);
  EXPECT_EQ(chain, nullptr);  // taken over
  EXPECT_EQ(record.DataLength(), 10u);
  // DataSize sums the record's own data and the chain, 10 + 5 = 15, while DataLength counts only
  // the record's own 10 bytes.
  EXPECT_EQ(record.DataSize(nullptr), 15);
  // TotalSize adds a 4-byte header for each link: (4 + 10) + (4 + 5) = 23.
  EXPECT_EQ(record.TotalSize(nullptr), 23);
  EXPECT_EQ(record.GetRecordId(), 0xFC);
}

TEST(TxBaseRecordTest, DuplicateCopiesTheWholeChain) {
  TRecordPtr<TContinueRecord> second = Continue({7, 8});
  TRecordPtr<TContinueRecord> first(new TContinueRecord(0x3C, TBytes{4, 5, 6}, second));
  TxBaseRecord source(0xFC, TBytes{1, 2, 3}, first);

  // Duplication is deep: every link is recreated as a new object of the same dynamic type with its
  // own byte buffer, which the checks below prove by pointer inequality and by editing the copy.
  TRecordPtr<TxBaseRecord> copy(static_cast<TxBaseRecord*>(DuplicateRecord(&source, nullptr)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Id, 0xFC);
  ASSERT_NE(copy->Continue(), nullptr);
  ASSERT_NE(copy->Continue()->Continue(), nullptr);
  EXPECT_EQ(copy->Continue()->Continue()->Continue(), nullptr);
  EXPECT_NE(copy->Continue(), source.Continue());
  EXPECT_EQ(copy->Continue()->Continue()->Data, (TBytes{7, 8}));
  EXPECT_NE(dynamic_cast<TContinueRecord*>(copy->Continue()), nullptr);

  copy->Data[0] = 99;
  copy->Continue()->Data[0] = 99;
  EXPECT_EQ(source.Data[0], 1);
  EXPECT_EQ(source.Continue()->Data[0], 4);
  // A null source yields null, and releasing null does nothing.
  EXPECT_EQ(DuplicateRecord(nullptr, nullptr), nullptr);
  ReleaseRecord(nullptr);
}

TEST(TxBaseRecordTest, LongChainIsFreedWithoutRecursion) {
  TRecordPtr<TContinueRecord> head;
  // Each new link takes the previous head as its successor, so the chain grows by prepending and
  // ends up with 100000 one-byte links.
  for (int i = 0; i < 100000; ++i) {
    TRecordPtr<TContinueRecord> link(new TContinueRecord(0x3C, TBytes{1}, head));
    head = std::move(link);
  }
  auto record = std::make_unique<TxBaseRecord>(0xFC, TBytes{0}, head);
  EXPECT_EQ(record->DataSize(nullptr), 100001);
  TRecordPtr<TxBaseRecord> copy(static_cast<TxBaseRecord*>(record->Duplicate(nullptr)));
  // Each of the 100001 records contributes 4 header bytes plus 1 data byte.
  EXPECT_EQ(copy->TotalSize(nullptr), 100001 * 5);
  copy.reset();
  record.reset();  // must not exhaust the stack
}

TEST(TxBaseRecordTest, SetContinueRefusesASecondChain) {
  TxBaseRecord record(0xFC, TBytes{1});
  // Only a record without a chain accepts SetContinue; a second call raises ESheetCoreException
  // with error code 0.
  record.SetContinue(Continue({2}));
  try {
    record.SetContinue(Continue({3}));
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(e.Message(), u"Spreadsheet reader: Internal Error.");
  }
  EXPECT_EQ(record.Continue()->Data, TBytes{2});  // the first chain stays
}

TEST(TxBaseRecordTest, SaveWritesHeadersAndChain) {
  TRecordPtr<TContinueRecord> chain = Continue({9});
  TxBaseRecord record(0x0809, TBytes{1, 2}, chain);
  CollectingWriter writer;
  record.SaveToStream(writer, 0, 0);
  // Each link writes its id and data length as 16-bit little-endian values and then its data: 09
  // 08, 02 00, 01 02 for the record, then 3C 00, 01 00, 09 for the link.
  EXPECT_EQ(writer.bytes_, (TBytes{0x09, 0x08, 2, 0, 1, 2, 0x3C, 0, 1, 0, 9}));
}

TEST(TxBaseRecordTest, FieldReadsAreBoundsChecked) {
  TxBaseRecord record(1, TBytes{0x34, 0x12, 0xFF, 0xFF, 0x01});
  EXPECT_EQ(record.ReadUInt16At(0), 0x1234);
  EXPECT_EQ(record.ReadInt16At(2), -1);
  // Offsets need no alignment: the four bytes at offset 1 are 12 FF FF 01, read low byte first.
  EXPECT_EQ(record.ReadUInt32At(1), 0x01FFFF12u);
  EXPECT_THROW(record.ReadUInt16At(4), ERangeError);  // only one byte left
  EXPECT_THROW(record.ReadUInt32At(2), ERangeError);
  // Offset 3 plus length 5 runs past the 5 data bytes.
  EXPECT_THROW(record.CopyDataBytes(3, 5), ERangeError);
  EXPECT_EQ(record.CopyDataBytes(1, 2), (TBytes{0x12, 0xFF}));
  // Bytes 3 and 4 are the last two, so this write fits, while a 32-bit write at 3 would need bytes
  // 3 to 6.
  record.WriteUInt16At(3, 0xBEEF);
  EXPECT_EQ(record.ReadUInt16At(3), 0xBEEF);
  EXPECT_THROW(record.WriteUInt32At(3, 1), ERangeError);
}

TEST(RecordHeaderTest, SizeLimit) {
  TRecordHeader h;
  h.SetId(0x0809);
  // 8233 is the largest size GetSize accepts. The check happens on reading, so SetSize(8234) below
  // succeeds and only GetSize raises error code 4.
  h.SetSize(8233);
  EXPECT_EQ(h.GetSize(), 8233);
  EXPECT_EQ(h.Id(), 0x0809);
  h.SetSize(8234);
  try {
    h.GetSize();
    FAIL() << "no exception";
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
    EXPECT_EQ(e.Message(), u"Error reading Excel records. File invalid");
  }
}

TEST(ByteFieldHelpers, ArithmeticAndComparisons) {
  // AddClamped(value, delta, max, min) clamps the sum into the range, turning 15 into 12 and -4
  // into 0, but an overflow of the 32-bit sum raises instead of clamping.
  EXPECT_EQ(AddClamped(10, 5, 12, 0), 12);
  EXPECT_EQ(AddClamped(1, -5, 12, 0), 0);
  EXPECT_THROW(AddClamped(INT32_MAX, 1, INT32_MAX, 0), EIntOverflowError);
  // Bit position 33 gives 2, the same as position 1, so the position wraps at 32.
  EXPECT_EQ(FlagToBit(true, 33), 2u);
  EXPECT_EQ(ShiftXFIndex(15, 2), 17);
  EXPECT_THROW(ShiftXFIndex(INT32_MAX, 1), EIntOverflowError);
  EXPECT_EQ(FlagToBit(false, 3), 0u);
  const bool flags[] = {true, false, true};
  // The first flag maps to bit 0: true, false, true gives binary 101, which is 5.
  EXPECT_EQ(BoolsToBits(flags), 5u);

  TBytes b{0xFF, 0xFF, 0xFF, 0x7F};
  // The stored value 0x7FFFFFFF plus 1 would leave the signed 32-bit range, so the add raises
  // rather than wrapping.
  EXPECT_THROW(LittleEndianAdd32(b, 0, 1), EIntOverflowError);
  TBytes c{1, 0, 0, 0};
  // The sum is stored back into the buffer as well as returned, so the read below sees 6.
  EXPECT_EQ(LittleEndianAdd32(c, 0, 5), 6);
  EXPECT_EQ(LittleEndianGet32(c, 0), 6);
  EXPECT_THROW(LittleEndianGet16(c, 4), ERangeError);
  EXPECT_THROW(LittleEndianSet32(c, 1, 0), ERangeError);

  const uint8_t one2[] = {1, 2}, one3[] = {1, 3}, nine[] = {9};
  EXPECT_EQ(CompareBytes(nullptr, 0, one2, 0), 0);
  EXPECT_EQ(CompareBytes(nullptr, 5, nullptr, 0), 0);  // an absent buffer counts as empty
  // With equal lengths the first differing byte decides: 2 < 3 gives -1.
  EXPECT_EQ(CompareBytes(one2, 2, one3, 2), -1);
  EXPECT_EQ(CompareBytes(nine, 1, one2, 2), -1);  // length first
  EXPECT_EQ(CompareByteArrays(one3, one2), 1);
  EXPECT_TRUE(SameBuffers(nullptr, 3, one2, 0));
  EXPECT_TRUE(SameBytes(TBytes{}, TBytes{}));
  // BytesEqualAt compares the whole first array with the buffer from the offset on; one2[1] is 2,
  // so this matches.
  EXPECT_TRUE(BytesEqualAt(TBytes{2}, one2, 1));
  EXPECT_FALSE(BytesEqualAt(TBytes{2, 3}, one2, 1));  // would run past the end
}

TEST(Int32Lists, GrowReadWriteAndBounds) {
  UInt32List list;
  EXPECT_EQ(list.Capacity(), 0u);
  // The first Add allocates 4 slots, and the fifth Add doubles the capacity to 8.
  list.Add(7);
  EXPECT_EQ(list.Capacity(), 4u);
  for (int i = 0; i < 4; ++i) list.Add(static_cast<uint32_t>(i));
  EXPECT_EQ(list.Capacity(), 8u);
  // AddRepeated appends 1020 copies of the value, bringing the count to 5 + 1020 = 1025.
  list.AddRepeated(1, 1020);
  EXPECT_EQ(list.Count(), 1025u);
  EXPECT_EQ(list.Capacity(), 2024u);  // doubled up to 1024, then grown by 1000
  list.Set(0, 42);
  EXPECT_EQ(list.Get(0), 42u);
  try {
    // Index 1025 equals the count and is already out of bounds.
    list.Get(1025);
    FAIL() << "no exception";
  } catch (const EArgumentOutOfRangeError& e) {
    EXPECT_EQ(e.Message(), u"Index out of bounds");
  }
  EXPECT_THROW(list.Get(-1), EArgumentOutOfRangeError);
  list.SetCapacity(10);
  EXPECT_EQ(list.Count(), 1025u);  // never below the count
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);

  Int32List ints;
  const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9};
  // AddFromBytes reads only whole 4-byte little-endian values, so the ninth byte is ignored and
  // two values result.
  ints.AddFromBytes(bytes);
  EXPECT_EQ(ints.ToArray(), (std::vector<int32_t>{-1, 2}));
  ints.SetCapacity(100);
  // A capacity above the count is taken exactly and leaves the items in place.
  EXPECT_EQ(ints.Capacity(), 100u);
  EXPECT_EQ(ints.Count(), 2u);
}

}  // namespace
}  // namespace kestrane
