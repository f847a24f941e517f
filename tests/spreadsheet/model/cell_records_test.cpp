/*
 * Checks the cell records and the packed cell entry that holds them. It covers RK words decoding
 * and encoding in both directions, number, RK and blank records folding into entries that keep the
 * value or a shared record, and bool/error and number records reading their BIFF8 bytes. Records
 * from the factory methods go into TCell::Create, and the entry is read back through GetValue with
 * no workbook and default options. Entries that own no record still get FreeRecord, which must
 * then do nothing.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "spreadsheet/model/cell_records.h"
#include "spreadsheet/model/formula_record.h"

namespace kestrane {
namespace {

// Each word uses the BIFF8 RK form: with the low bit set the value is divided by 100, with bit 1
// set the upper 30 bits are a signed integer, otherwise they are the top bits of a double. So
// 0x00000007 is integer 1 over 100, 0xFFFFFFFE is integer -1, and 0x7FFFFFFE and 0x80000002 are
// the two ends of the 30-bit integer range.
TEST(RkValue, DecodesEveryForm) {
  struct Case {
    uint32_t rk;
    double value;
  } cases[] = {
      {0x3FF00000u, 1.0},       {0x3FF00001u, 0.01},     {0x405EC001u, 1.23},
      {0x00000007u, 0.01},      {0x004B5A1Fu, 12345.67}, {0x7FFFFFFEu, 536870911.0},
      {0x80000002u, -536870912.0}, {0xFFFFFFFEu, -1.0},  {0x00000000u, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(TRKRecord::DecodeRk(c.rk), c.value) << std::hex << c.rk;
}

// Each value must come out as the listed word. -0.0 gives word 0 like 0.0, and
// 0.09999999999999999, the double just below 0.1, is still taken with 0.1's word. The second list,
// from one below the integer range up to NaN, has no form, and CreateFromNumber throws for such a
// value instead of rounding it.
TEST(RkValue, EncodesWhatHasAnRkForm) {
  struct Case {
    double value;
    uint32_t rk;
  } cases[] = {
      {0.0, 0},           {-0.0, 0},          {1.0, 0x3FF00000u},       {0.5, 0x3FE00000u},
      {0.01, 0x3FF00001u}, {0.1, 0x40240001u}, {1.23, 0x405EC001u},      {12345.67, 0x004B5A1Fu},
      {536870911.0, 0x7FFFFFFEu}, {536870912.0, 0x41C00000u}, {-536870912.0, 0xC1C00000u},
      {123456789.0, 0x1D6F3456u}, {3.0, 0x40080000u}, {0.09999999999999999, 0x40240001u},
  };
  for (const Case& c : cases) {
    // Starts from a junk value so the check proves TryEncodeRk wrote the word.
    uint32_t rk = 0xDEAD;
    ASSERT_TRUE(TRKRecord::TryEncodeRk(c.value, rk)) << c.value;
    EXPECT_EQ(rk, c.rk) << c.value;
  }
  for (double x : {-536870913.0, 1e10, 0.07, 1234567.891, 1e300, 1e301, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(TRKRecord::CanEncodeRk(x)) << x;
  EXPECT_THROW(TRKRecord::CreateFromNumber(0.07), ESheetCoreException);
}

// An RK record needs 10 bytes, the 6-byte cell head and the 4-byte word, so 9 bytes are refused.
TEST(RkValue, ShortRecordIsRefused) {
  TBytes nine(9, 0);
  EXPECT_THROW(TRKRecord::CreateFromData(nine), ESheetXlsAdapterException);
}

TEST(CellEntry, RkRecordBecomesAnInlineNumber) {
  // The expected header holds column 3 above XF 15 with the top bit set; the RK word lives in the
  // entry itself and no record is kept.
  TCell c = TCell::Create(3, 15, new TRKRecord(0x3FF00000u));
  EXPECT_EQ(c.Header(), 0x8003000Fu);
  EXPECT_EQ(c.InlineRk(), 0x3FF00000u);
  EXPECT_EQ(c.Record(), nullptr);
  TCellValue v;
  c.GetValue(v, nullptr, {});
  EXPECT_EQ(v.AsNumber(), 1.0);

  TCell negative = TCell::CreateInlineNumber(0, 0, 0xFFFFFFFEu);
  negative.GetValue(v, nullptr, {});
  EXPECT_EQ(v.AsNumber(), -1.0);
  negative.FreeRecord();  // nothing to give up
}

TEST(CellEntry, NumberRecordBecomesAnInlineDoubleKeptBitForBit) {
  // Values with no RK form, the sign of zero and non-finite values: the
  // entry holds the double itself, and moving it keeps every bit.
  for (double x : {0.1, -1234567.891, 1e308, -0.0, 5e-324, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    TCell c = TCell::Create(5, 20, TNumberRecord::CreateFromNumber(x));
    EXPECT_TRUE(c.IsInlineNumber());
    EXPECT_TRUE(c.IsInlineDouble());
    EXPECT_EQ(c.Record(), nullptr);
    EXPECT_TRUE(c.HasValue());
    EXPECT_EQ(c.Column(), 5);
    EXPECT_EQ(c.XF(), 20);
    // A copy, an XF change and a move to column 16383 must all keep the double's exact bits,
    // including NaN and the sign of -0.0.
    for (TCell moved : {c, TCell::WithXF(c, 7), c.Moved(16383, 65535)}) {
      TCellValue v;
      moved.GetValue(v, nullptr, {});
      EXPECT_EQ(std::bit_cast<uint64_t>(v.AsNumber()), std::bit_cast<uint64_t>(x)) << x;
      EXPECT_TRUE(moved.IsInlineDouble());
    }
    EXPECT_EQ(TCell::WithXF(c, 7).XF(), 7);
    EXPECT_EQ(TCell::WithXF(c, 7).Column(), 5);
    EXPECT_EQ(c.Moved(16383, 65535).Column(), 16383);
    c.FreeRecord();  // nothing to give up
  }
  // An RK entry moved stays an RK entry.
  TCell rk = TCell::CreateInlineNumber(1, 2, 0x3FF00000u).Moved(9, 3);
  EXPECT_FALSE(rk.IsInlineDouble());
  EXPECT_EQ(rk.InlineRk(), 0x3FF00000u);
  EXPECT_EQ(rk.InlineValue(), 1.0);
}

// The expected results match keeping the low 14 bits of a column (16384 becomes 0) and the low 16
// bits of an XF (70000 - 65536 = 4464).
TEST(CellEntry, ColumnAndXFAreCutToTheirWidths) {
  TCell a = TCell::Create(16384, 0, TNumberRecord::CreateFromNumber(1));
  EXPECT_EQ(a.Column(), 0);
  a.FreeRecord();
  TCell b = TCell::Create(2, 70000, TNumberRecord::CreateFromNumber(1));
  EXPECT_EQ(b.XF(), 4464);
  EXPECT_EQ(b.Column(), 2);
  b.FreeRecord();
}

// Every blank entry points at one shared record. Repeated FreeRecord calls must leave it usable,
// reading it turns a value already held in v into empty, and Duplicate hands back the same shared
// record.
TEST(CellEntry, BlankSharesOneRecordThatSurvivesEveryRelease) {
  TCell a = TCell::CreateBlank(1, 17);
  TCell b = TCell::CreateBlank(2, 0);
  EXPECT_EQ(a.Record(), b.Record());
  EXPECT_TRUE(a.IsBlank());
  for (int i = 0; i < 3; ++i) a.FreeRecord();
  TCellValue v = TCellValue::FromNumber(5);
  b.GetValue(v, nullptr, {});
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(TBlankRecord::Shared()->Duplicate(nullptr), TBlankRecord::Shared());
}

// Byte 6 is the value and byte 7 the flag. Any non-zero flag, 1 or 2, reads as an error, and any
// non-zero value without a flag reads as true. Error bytes 3 and 200 come out as 42, and the
// mapper called with false turns 49 into 15 while the record keeps 49.
TEST(BoolErr, ValueAndErrorBytes) {
  struct Case {
    uint8_t value, flag;
    TCellValue expected;
  } cases[] = {
      {1, 0, TCellValue::FromBoolean(true)},  {2, 0, TCellValue::FromBoolean(true)},
      {0, 0, TCellValue::FromBoolean(false)}, {7, 1, TCellValue::FromError(7)},
      {49, 1, TCellValue::FromError(49)},     {3, 1, TCellValue::FromError(42)},
      {200, 1, TCellValue::FromError(42)},    {7, 2, TCellValue::FromError(7)},
  };
  for (const Case& c : cases) {
    TBytes data = {0, 0, 0, 0, 0, 0, c.value, c.flag};
    auto r = TBoolErrRecord::Create(data);
    TCellValue v;
    r->GetValue(v, nullptr, {});
    EXPECT_EQ(v, c.expected) << int(c.value) << "/" << int(c.flag);
  }
  // Seven bytes stop short of the flag and raise a range error, not the adapter exception the
  // other records use.
  TBytes seven(7, 0);
  EXPECT_THROW(TBoolErrRecord::Create(seven), ERangeError);
  EXPECT_EQ(MapBoolErrErrorCode(49, false), 15);
  EXPECT_EQ(MapBoolErrErrorCode(3, false), 42);
}

// The double sits at byte 6, right after the cell head, so 14 bytes hold it whole.
TEST(NumberRecord, KeepsEveryDoubleAndReadsShortDataAsZero) {
  TBytes data(14, 0);
  double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(data.data() + 6, &nan, 8);
  auto r = TNumberRecord::Create(data);
  TCellValue v;
  r->GetValue(v, nullptr, {});
  EXPECT_TRUE(std::isnan(v.AsNumber()));
  EXPECT_TRUE(r->HasNonFiniteValue());

  auto negZero = TNumberRecord::CreateFromNumber(-0.0);
  negZero->GetValue(v, nullptr, {});
  EXPECT_TRUE(std::signbit(v.AsNumber()));

  // Ten bytes cannot hold an 8-byte double at offset 6; the record then reads 0.0 instead of
  // throwing, unlike the short RK record.
  TBytes shortData(10, 0xFF);
  EXPECT_EQ(TNumberRecord::Create(shortData)->Value, 0.0);
}

}  // namespace
}  // namespace kestrane
