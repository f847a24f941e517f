/*
 * Tests the XF (cell format) records. They cover reading BIFF8 and BIFF5 XF data into records that
 * keep border and fill values in the workbook's shared counted lists, the map that turns file XF
 * numbers into style and cell positions, and the hashed XF list. They also cover XFEXT extensions,
 * the default Normal style and cell XF, copying XFs between workbooks, and writing the XF table
 * with its checksum and extension records. Helpers build raw XF payloads field by field and split
 * written bytes back into records, so a written table can be read again and compared. Reading
 * tests pass a TBiff8XFMap and add records in file order, so parent numbers are translated as each
 * record arrives.
 */
#include "spreadsheet/core/xf_record.h"

#include <gtest/gtest.h>

#include "record_test_helpers.h"

#include "spreadsheet/core/workbook_services.h"
#include "spreadsheet/core/xf_record_list.h"

namespace kestrane {
namespace {

using testing::CollectingWriter;
using testing::XlsCode;

// One record cut from a written stream: its 16-bit id and its payload, without the four-byte
// header.
struct RawRecord {
  int32_t id;
  TBytes data;
};

// Walks the bytes as a chain of little-endian headers (two bytes id, two bytes size), each
// followed by size bytes of payload. A header with size 20 advances p by 24.
std::vector<RawRecord> SplitRecords(const TBytes& bytes) {
  std::vector<RawRecord> records;
  size_t p = 0;
  // Needs a full four-byte header; a shorter tail ends the loop, and the check after the loop then
  // fails the test.
  while (p + 4 <= bytes.size()) {
    const int32_t id = LittleEndianGet16(bytes, p);
    const size_t size = LittleEndianGet16(bytes, p + 2);
    records.push_back({id, TBytes(bytes.begin() + static_cast<ptrdiff_t>(p + 4),
                                  bytes.begin() + static_cast<ptrdiff_t>(p + 4 + size))});
    p += 4 + size;
  }
  EXPECT_EQ(p, bytes.size());
  return records;
}

// The XF table as records; its size must be the one announced.
std::vector<RawRecord> WriteTables(TXFSaveData& save) {
  CollectingWriter w;
  SaveXFTables(w, save);
  // Comparing the bytes written with XFTablesTotalSize keeps the size calculation and the writer
  // in step: any record one writes and the other doesn't count breaks this test.
  EXPECT_EQ(static_cast<int64_t>(w.bytes_.size()), XFTablesTotalSize(*save.Workbook));
  return SplitRecords(w.bytes_);
}

// BIFF8 XF data from its fields.
TBytes Biff8Xf(uint16_t font, uint16_t format, uint16_t o4, uint8_t o6 = 0x20, uint8_t rotation = 0,
               uint16_t o8 = 0, uint16_t o10 = 0, uint16_t o12 = 0, uint32_t o14 = 0, uint16_t o18 = 0x20C0) {
  // The payload is always 20 bytes. Each parameter is named by the byte offset it is stored at (o4
  // at offset 4, o14 as 32 bits at offset 14). The defaults for o6 and o18 are the values the
  // plain records in these tests use.
  TBytes d(20);
  LittleEndianSet16(d, 0, font);
  LittleEndianSet16(d, 2, format);
  LittleEndianSet16(d, 4, o4);
  d[6] = o6;
  d[7] = rotation;
  LittleEndianSet16(d, 8, o8);
  LittleEndianSet16(d, 10, o10);
  LittleEndianSet16(d, 12, o12);
  LittleEndianSet32(d, 14, o14);
  LittleEndianSet16(d, 18, o18);
  return d;
}

// What every load ends with: a cell XF and the Normal style.
void EnsureDefaults(TWorkbookFormats& wb) {
  // Each call adds its default only where it is missing. On an empty workbook this leaves exactly
  // one cell XF and one style XF, and on a workbook whose styles lack the name Normal it still
  // adds a style.
  wb.CellXFs.EnsureDefaultCellXF(wb);
  wb.StyleXFs.EnsureDefaultStyleXF(wb);
}

constexpr uint16_t kStyleBits = 0xFFF5;  // locked style XF, parent 0xFFF

// In o4 = 0x0002 | (7 << 4) = 0x72, bit 1 sets Hidden, bit 0 (Locked) and bit 2 (style) are clear,
// and the upper twelve bits give parent 7. Border and fill values are stored in wb.Borders and
// wb.Fills, and the record holds only their indexes.
TEST(XFRecordTest, Biff8FieldsAndLists) {
  TWorkbookFormats wb;
  // Font 5, format 164, hidden cell XF, centred, wrapped, justify last line,
  // rotation 45, indent 3, shrink, reading order 2, font and fill unlinked,
  // left thin red border, diagonal, fill pattern 63, pivot button.
  const TBytes data = Biff8Xf(5, 164, 0x0002 | (7 << 4), 0x02 | 0x08 | 0x10 | 0x80, 45,
                              3 | 0x10 | 0x80 | 0x0800 | 0x4000, 0x0001, 10 | (2u << 14),
                              (5u << 14) | (3u << 21) | (63u << 26), 12 | (13 << 7) | 0x4000);
  // A null map leaves ParentIndex untranslated, which is why parent 7 is read back exactly.
  auto xf = TXFRecord::CreateFromBiff8Data(kXFRecordId, data, wb.Borders, wb.Fills, nullptr);
  EXPECT_EQ(xf->FontIndex, 5);
  EXPECT_EQ(xf->FormatIndex, 164);
  EXPECT_FALSE(xf->Locked);
  EXPECT_TRUE(xf->Hidden);
  EXPECT_FALSE(xf->IsStyle);
  EXPECT_EQ(xf->ParentIndex, 7);  // no map: as stored
  EXPECT_EQ(xf->Alignment.HorizontalAlign, 2);
  EXPECT_TRUE(xf->Alignment.WrapText);
  EXPECT_EQ(xf->Alignment.VerticalAlign, 1);
  EXPECT_TRUE(xf->Alignment.JustifyLastLine);
  EXPECT_EQ(xf->Alignment.TextRotation, 45);
  EXPECT_EQ(xf->Alignment.IndentLevel, 3);
  EXPECT_TRUE(xf->Alignment.ShrinkToFit);
  EXPECT_EQ(xf->Alignment.ReadingOrder, 2);
  EXPECT_TRUE(xf->PivotButton);
  EXPECT_EQ(xf->LinkedAttributes, (TLinkedAttributes{false, true, false, true, true, false, true}));
  const TSheetBorders& b = wb.Borders.Get(xf->BorderIndex);
  // o10 = 0x0001 gives the thin left line. o12 = 10 | (2 << 14) gives left colour 10 in its low
  // seven bits and diagonal direction 2 in bits 14-15.
  EXPECT_EQ(b.Left.Style, 1);
  EXPECT_EQ(b.Left.Color, TExcelColor::FromBiffIndex(10));
  // In o14, (5 << 14) is the diagonal colour and (3 << 21) the diagonal style.
  EXPECT_EQ(b.Diagonal.Style, 3);
  EXPECT_EQ(b.Diagonal.Color, TExcelColor::FromBiffIndex(5));
  EXPECT_EQ(b.DiagonalDirection, 2);
  const TSheetFillPattern& f = wb.Fills.Get(xf->FillIndex);
  EXPECT_EQ(f.Pattern, 64);
  // o18 = 12 | (13 << 7): the low seven bits give the foreground index 12.
  EXPECT_EQ(f.FgColor, TExcelColor::FromBiffIndex(12));
  EXPECT_EQ(f.BgColor.Kind, TColorKind::Indexed);

  // A plain style record with nothing stored for fill still gets a fill entry: pattern 1 with an
  // automatic foreground.
  auto plain = TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, kStyleBits), wb.Borders, wb.Fills, nullptr);
  EXPECT_EQ(wb.Fills.Get(plain->FillIndex).Pattern, 1);
  EXPECT_EQ(wb.Fills.Get(plain->FillIndex).FgColor.Kind, TColorKind::Automatic);
  EXPECT_EQ(plain->ParentIndex, 0xFFF);
}

TEST(XFRecordTest, ShortDataRaisesAndLeavesListsAlone) {
  TWorkbookFormats wb;
  TBytes data = Biff8Xf(0, 0, kStyleBits);
  for (size_t size : {0u, 5u, 17u, 19u}) {
    EXPECT_THROW(TXFRecord::CreateFromBiff8Data(kXFRecordId, TByteSpan(data.data(), size), wb.Borders, wb.Fills,
                                                nullptr),
                 ERangeError)
        << size;
  }
  EXPECT_EQ(wb.Borders.Count(), 0);
  EXPECT_EQ(wb.Fills.Count(), 0);
  EXPECT_THROW(TXFRecord::CreateFromBiff5Data(kXFRecordId, TByteSpan(data.data(), 6), wb.Borders, wb.Fills, nullptr,
                                              nullptr),
               ERangeError);
  EXPECT_THROW(TXFRecord::CreateFromBiff5Data(kXFRecordId, TByteSpan(data.data(), 12), wb.Borders, wb.Fills, nullptr,
                                              nullptr),
               ERangeError);
}

// In the 16-byte BIFF5 layout, byte 7 holds the orientation in its low two bits, mapped through
// rotations (0, 255, 90, 180); its 0x08 bit unlinks the font. Byte 6 = 0x03 | 0x08 | 0x20 gives
// horizontal 3, wrap, and vertical 2 from bits 4-6.
TEST(XFRecordTest, Biff5Layout) {
  TWorkbookFormats wb;
  const uint8_t rotations[4] = {0, 255, 90, 180};
  for (uint8_t orientation = 0; orientation < 4; ++orientation) {
    TBytes d(16);
    LittleEndianSet16(d, 0, 6);
    LittleEndianSet16(d, 2, 14);
    LittleEndianSet16(d, 4, 0x0001 | (3 << 4));
    d[6] = 0x03 | 0x08 | 0x20;
    d[7] = static_cast<uint8_t>(orientation | 0x08);  // font unlinked
    // The fill and the bottom border share these 32 bits: foreground 10 in bits 0-6, background 11
    // in bits 7-13, pattern 1 in bits 16 and up (read as 2), bottom style 2 from bit 22 and bottom
    // colour 12 from bit 25.
    LittleEndianSet32(d, 8, 10u | (11u << 7) | (1u << 16) | (2u << 22) | (12u << 25));
    // Top, left and right styles 1, 2 and 3 sit in three-bit fields from bit 0. Their colours 20,
    // 21 and 22 sit in seven-bit fields from bits 9, 16 and 23.
    LittleEndianSet32(d, 12, 1u | (2u << 3) | (3u << 6) | (20u << 9) | (21u << 16) | (22u << 23));
    auto xf = TXFRecord::CreateFromBiff5Data(kXFRecordId, d, wb.Borders, wb.Fills, nullptr, nullptr);
    EXPECT_EQ(xf->Alignment.TextRotation, rotations[orientation]);
    EXPECT_EQ(xf->FontIndex, 6);
    EXPECT_EQ(xf->FormatIndex, 14);
    EXPECT_TRUE(xf->Locked);
    EXPECT_EQ(xf->ParentIndex, 3);
    EXPECT_EQ(xf->Alignment.HorizontalAlign, 3);
    EXPECT_TRUE(xf->Alignment.WrapText);
    EXPECT_EQ(xf->Alignment.VerticalAlign, 2);
    EXPECT_FALSE(xf->QuotePrefix);
    EXPECT_FALSE(xf->LinkedAttributes.Font);
    EXPECT_TRUE(xf->LinkedAttributes.NumberFormat);
    const TSheetBorders& b = wb.Borders.Get(xf->BorderIndex);
    EXPECT_EQ(b.Bottom.Style, 2);
    EXPECT_EQ(b.Bottom.Color.Index, 12);
    EXPECT_EQ(b.Top.Style, 1);
    EXPECT_EQ(b.Top.Color.Index, 20);
    EXPECT_EQ(b.Left.Style, 2);
    EXPECT_EQ(b.Left.Color.Index, 21);
    EXPECT_EQ(b.Right.Style, 3);
    EXPECT_EQ(b.Right.Color.Index, 22);
    const TSheetFillPattern& f = wb.Fills.Get(xf->FillIndex);
    EXPECT_EQ(f.Pattern, 2);
    EXPECT_EQ(f.FgColor.Index, 10);
    EXPECT_EQ(f.BgColor.Index, 11);
  }
  // Eight bytes or fewer: no orientation, fill or borders.
  TBytes shortData = {1, 0, 2, 0, 0x05, 0, 0x21};
  // Byte 4 = 0x05 sets Locked and the style flag. With only seven bytes, rotation stays 0 and the
  // fill is the default pattern 1.
  auto xf = TXFRecord::CreateFromBiff5Data(kXFRecordId, shortData, wb.Borders, wb.Fills, nullptr, nullptr);
  EXPECT_TRUE(xf->IsStyle);
  EXPECT_EQ(xf->Alignment.TextRotation, 0);
  EXPECT_EQ(wb.Fills.Get(xf->FillIndex).Pattern, 1);
}

// Position lookup for a font number: 0-3 map to themselves, 4 also gives 3, and 5 gives 4.
// Anything whose position falls outside a list of six (9 → 8) or is negative gives 0.
TEST(XFRecordTest, FontListIndexAndValues) {
  TXFRecord xf;
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {3, 3}, {4, 3}, {5, 4}, {9, 0}, {-2, 0}};
  for (const auto& [font, position] : cases) {
    xf.FontIndex = font;
    EXPECT_EQ(xf.FontListIndex(6), position) << font;
  }
  TXFValues v;
  v.FontIndex = 5;
  v.IsStyle = true;
  v.Parent = 3;
  v.QuotePrefix = true;
  v.Links.Automatic = true;
  v.Links.Font = false;
  // Building a style from values forces parent 4095 and drops QuotePrefix and the Automatic link.
  // The same values as a cell XF keep parent 3 and QuotePrefix.
  auto style = TXFRecord::CreateFromValues(v);
  EXPECT_EQ(style->ParentIndex, 4095);
  EXPECT_FALSE(style->QuotePrefix);
  EXPECT_FALSE(style->LinkedAttributes.Automatic);
  EXPECT_FALSE(style->LinkedAttributes.Font);
  EXPECT_EQ(style->FontListIndex(6), 4);
  v.IsStyle = false;
  auto cell = TXFRecord::CreateFromValues(v);
  EXPECT_EQ(cell->ParentIndex, 3);
  EXPECT_TRUE(cell->QuotePrefix);
}

// Each of the six entries is -1 when the attribute is absent, otherwise 0 or 1. With all absent,
// every link except Automatic is set, whatever the flag. An entry unlinks its attribute when it is
// 0 and the flag is true (fontOff), or when it is 1 and the flag is false (fillOn); fontOff with
// false changes nothing.
TEST(XFRecordTest, XlsxAttributes) {
  const int8_t none[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(LinksFromApplyAttributes(false, none), (TLinkedAttributes{false, true, true, true, true, true, true}));
  EXPECT_EQ(LinksFromApplyAttributes(true, none), (TLinkedAttributes{false, true, true, true, true, true, true}));
  const int8_t fontOff[6] = {-1, 0, -1, -1, -1, -1};
  EXPECT_EQ(LinksFromApplyAttributes(true, fontOff), (TLinkedAttributes{false, true, false, true, true, true, true}));
  EXPECT_EQ(LinksFromApplyAttributes(false, fontOff), (TLinkedAttributes{false, true, true, true, true, true, true}));
  const int8_t fillOn[6] = {-1, -1, -1, -1, 1, -1};
  EXPECT_FALSE(LinksFromApplyAttributes(false, fillOn).Fill);
  TXFRecord xf;
  // XLSX font ids from 4 upward are raised by one, so FontListIndex gives 4 back. Id 3 is
  // unchanged, and INT32_MAX is returned as is rather than overflowing.
  xf.FontIndex = XlsxFontIdToFontIndex(4);
  EXPECT_EQ(xf.FontIndex, 5);
  EXPECT_EQ(xf.FontListIndex(8), 4);
  EXPECT_EQ(XlsxFontIdToFontIndex(3), 3);
  EXPECT_EQ(XlsxFontIdToFontIndex(INT32_MAX), INT32_MAX);
}

// Equals and GetHashCode ignore RelativeIndent (4 against 0 still compares equal) but compare the
// kept future-storage strings.
TEST(XFRecordTest, EqualityHashAndCopies) {
  TXFRecord a, b;
  b.Alignment.RelativeIndent = 4;
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  b.AddFutureStorage(u"<extLst/>");
  EXPECT_FALSE(a.Equals(b));
  a.AddFutureStorage(u"<extLst/>");
  EXPECT_TRUE(a.Equals(b));

  // A copy owns its own kept elements: freeing both is safe.
  TRecordPtr<TXFRecord> copy(static_cast<TXFRecord*>(b.ShallowCopy()));
  ASSERT_NE(copy->FutureStorage, nullptr);
  EXPECT_NE(copy->FutureStorage.get(), b.FutureStorage.get());
  EXPECT_TRUE(copy->Equals(b));
  b.LinkedAttributes.Font = false;
  // The duplicate reports the font as linked even though b cleared that link, and it carries the
  // kept extension element along.
  TRecordPtr<TXFRecord> dup(static_cast<TXFRecord*>(b.Duplicate(nullptr)));
  EXPECT_TRUE(dup->LinkedAttributes.Font);
  EXPECT_EQ(dup->FutureStorage->front(), u"<extLst/>");
  CollectingWriter writer;
  // A single XF refuses to save itself. Its size of 24 is the four-byte header plus the 20-byte
  // BIFF8 payload.
  EXPECT_THROW(b.SaveToStream(writer, 0, 0), ESheetCoreException);
  EXPECT_EQ(b.TotalSize(nullptr), 24);

  TXFRecord wrap;
  // A default XF is not MayWrap; rotation 255 makes it so. With rotation back at 0,
  // IsAlignedOrMayWrap holds for argument 0 but not for 2.
  EXPECT_FALSE(wrap.MayWrap());
  wrap.Alignment.TextRotation = 255;
  EXPECT_TRUE(wrap.MayWrap());
  wrap.Alignment.TextRotation = 0;
  EXPECT_TRUE(wrap.IsAlignedOrMayWrap(0));
  EXPECT_FALSE(wrap.IsAlignedOrMayWrap(2));
}

// FindOrAdd returns the position of an equal value and counts one more user: the second add of
// thin returns 1 again and leaves 2 users.
TEST(CountedValueListTest, FindOrAddChangeAndUsers) {
  TBorderList list;
  TSheetBorders thin;
  thin.Left.Style = 1;
  EXPECT_EQ(list.FindOrAdd(TSheetBorders()), 0);
  EXPECT_EQ(list.FindOrAdd(thin), 1);
  EXPECT_EQ(list.FindOrAdd(thin), 1);
  EXPECT_EQ(list.Users(1), 2);
  TSheetBorders thick = thin;
  thick.Left.Style = 5;
  // Two users: the change goes to a new value, the old one keeps its user.
  EXPECT_EQ(list.ChangeValue(1, thick), 2);
  EXPECT_EQ(list.Users(1), 1);
  // One user: changed in place.
  EXPECT_EQ(list.ChangeValue(2, thin), 2);
  EXPECT_EQ(list.Find(thick), -1);
  // Get refuses a position past the end, while GetOrDefault returns a default-built value for it.
  EXPECT_THROW(list.Get(3), EArgumentOutOfRangeError);
  EXPECT_EQ(list.GetOrDefault(3), TSheetBorders());
}

// The first sixteen records are style XFs, so file numbers 0-15 map to style positions 0-15. The
// four cell XFs that follow are file numbers 16-19 at cell positions 0-3, with parents 2, 17, 40
// and 16. Only 2 names a loaded style; a cell XF number or a number not loaded maps to parent 0.
TEST(XFMapTest, FileNumbersToPositions) {
  TWorkbookFormats wb;
  TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
  for (int i = 0; i < 16; ++i)
    map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, kStyleBits), wb.Borders, wb.Fills, &map));
  // Cell XFs naming as parent: style 2, cell XF (17), a number not loaded yet.
  for (uint16_t parent : {2, 17, 40, 16})
    map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, static_cast<uint16_t>(1 | (parent << 4))),
                                             wb.Borders, wb.Fills, &map));
  // The map translates parents while reading, so file number 2 becomes style position 2.
  EXPECT_EQ(wb.CellXFs.GetItem(0)->ParentIndex, 2);
  EXPECT_EQ(wb.CellXFs.GetItem(1)->ParentIndex, 0);
  EXPECT_EQ(wb.CellXFs.GetItem(2)->ParentIndex, 0);
  EXPECT_EQ(wb.CellXFs.GetItem(3)->ParentIndex, 0);
  // Each lookup returns 0 for a number of the other kind or one out of range: GetCellXF(3) names a
  // style, GetStyleXF(17) names a cell, and 20 and -1 were never loaded.
  EXPECT_EQ(map.GetStyleXF(15), 15);
  EXPECT_EQ(map.GetCellXF(16), 0);
  EXPECT_EQ(map.GetCellXF(17), 1);
  EXPECT_EQ(map.GetCellXF(3), 0);
  EXPECT_EQ(map.GetCellXF(0), 0);
  EXPECT_EQ(map.GetStyleXF(17), 0);
  bool isStyle = true;
  // GetXFPosition serves both kinds: file number 19 is cell position 3, and isStyle is set false.
  // For the unknown 20 it gives 0, also with isStyle false.
  EXPECT_EQ(map.GetXFPosition(19, isStyle), 3);
  EXPECT_FALSE(isStyle);
  EXPECT_EQ(map.GetXFPosition(20, isStyle), 0);
  EXPECT_FALSE(isStyle);
  EXPECT_EQ(map.GetCellXF(20), 0);
  EXPECT_EQ(map.GetStyleXF(20), 0);
  EXPECT_EQ(map.GetStyleXF(-1), 0);
  EXPECT_EQ(map.TotalXFCount(), 20);
}

// TXFRecordList keeps a hash index of its records. With two equal records at 0 and 2, FindXF
// reports the later one, and the index follows deletes, in-place changes, replacements and
// detaches.
TEST(XFRecordListTest, IndexFollowsAddsDeletesAndChanges) {
  TXFRecordList list;
  auto make = [](int32_t format) {
    TRecordPtr<TXFRecord> xf(new TXFRecord());
    xf->FormatIndex = format;
    return xf;
  };
  list.Add(make(1));
  list.Add(make(2));
  list.Add(make(1));
  TXFRecord probe;
  probe.FormatIndex = 1;
  int32_t position = 0;
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 2);  // the one added last
  // Deleting position 0 shifts the later record down, so the same probe is now found at 1.
  list.Delete(0);
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 1);
  list.Delete(1);
  EXPECT_FALSE(list.FindXF(probe, position));
  // When nothing matches, FindXF returns false and sets position to -1.
  EXPECT_EQ(position, -1);

  list.Add(make(3));  // positions: 0 = format 2, 1 = format 3
  // ModifyXF changes the record and its place in the index together. After this, both positions
  // hold format 2 and the later one, 1, is found. Once it becomes 7, only position 0 matches.
  list.ModifyXF(1, [](TXFRecord& xf) { xf.FormatIndex = 2; });
  probe.FormatIndex = 2;
  // The probe's hash is cleared each time its field changes, so it is searched with its new
  // format.
  probe.ClearHash();
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 1);
  list.ModifyXF(1, [](TXFRecord& xf) { xf.FormatIndex = 7; });
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 0);

  list.Add(make(9));
  // SetItem swaps the record at 0 and updates the index: format 8 is found at 0 and format 9 stays
  // at 2.
  list.SetItem(0, make(8));
  probe.FormatIndex = 9;
  probe.ClearHash();
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 2);
  probe.FormatIndex = 8;
  probe.ClearHash();
  ASSERT_TRUE(list.FindXF(probe, position));
  EXPECT_EQ(position, 0);

  // Detach hands the record out but leaves its slot, now null, so the count does not change and
  // the detached record is no longer found.
  TRecordPtr<TXFRecord> detached = list.Detach(0);
  EXPECT_FALSE(list.FindXF(probe, position));
  EXPECT_EQ(list.GetItem(0), nullptr);
  EXPECT_THROW(list.GetItem(3), EArgumentOutOfRangeError);
  // In this state the list refuses TotalSize and SaveToStream, and copying the list onto itself
  // gives code 0.
  EXPECT_THROW(list.TotalSize(), ESheetCoreException);
  CollectingWriter w;
  EXPECT_THROW(list.SaveToStream(w), ESheetXlsAdapterException);
  EXPECT_EQ(XlsCode([&] { list.CopyFrom(list); }), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Builds an XFEXT payload: a 20-byte head that holds the target XF file number at offset 14 and
// the property count at offset 18, followed by the property bytes exactly as given.
TBytes XFExt(uint16_t number, std::initializer_list<TBytes> props) {
  TBytes d(20, 0);
  LittleEndianSet16(d, 0, 0x087D);
  LittleEndianSet16(d, 14, number);
  LittleEndianSet16(d, 18, static_cast<uint16_t>(props.size()));
  for (const TBytes& p : props) d.insert(d.end(), p.begin(), p.end());
  return d;
}

// Each property is a 16-bit type, a 16-bit size that counts its own four-byte head, then data:
// indent is type 15, size 6, value 20. The first record targets file number 1, which is cell XF 0
// after the single style. The second targets 7, which was never loaded, and is applied without
// error.
TEST(XFExtTest, PropertiesApplyToTheNamedXF) {
  TWorkbookFormats wb;
  wb.Fonts.FindOrAdd(TFontRecord());
  TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
  map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, kStyleBits), wb.Borders, wb.Fills, &map));
  // Cell XF with a solid fill of palette colour 10 and a left border.
  map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, 1, 0x20, 0, 0, 1, 9, 1u << 26, 10),
                                           wb.Borders, wb.Fills, &map));
  const TBytes indent = {15, 0, 6, 0, 20, 0};
  const TBytes fg = {4, 0, 20, 0, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  const TBytes scheme = {14, 0, 5, 0, 1};
  const TBytes unknown = {99, 0, 4, 0};
  // Type 99 is not a known property; it is passed over and the others still apply.
  const TBytes records[] = {XFExt(1, {indent, fg, scheme, unknown}), XFExt(7, {indent})};
  map.ApplyXFExtensions({records[0], records[1]}, wb);
  const TXFRecord& xf = *wb.CellXFs.GetItem(0);
  EXPECT_EQ(xf.Alignment.IndentLevel, 20);
  const TSheetFillPattern& fill = wb.Fills.Get(xf.FillIndex);
  EXPECT_EQ(fill.FgColor, TExcelColor::FromRgb(0x123456));
  EXPECT_EQ(fill.Pattern, 2);
  // The scheme property changes font 0 in place. The font list still finds the changed font at 0,
  // so its lookup follows the change.
  EXPECT_EQ(wb.Fonts.Get(0).Scheme, 2);
  TFontRecord changed;
  changed.Scheme = 2;
  EXPECT_EQ(wb.Fonts.Find(changed), 0);  // the list still finds the changed font
  // The palette index the file gave stays with the new colour.
  TXFRecord& mutableXf = *wb.CellXFs.GetItem(0);
  // The fill colour cache still answers palette index 10, the index the XF record gave, for the
  // new RGB colour.
  EXPECT_EQ(mutableXf.ColorIndexCaches[kCacheFillFg].GetIndex(fill.FgColor, 2), 10);
  // Only the named XF is touched: style XF 0 keeps indent 0.
  EXPECT_EQ(wb.StyleXFs.GetItem(0)->Alignment.IndentLevel, 0);

  // A size of 9 runs past the six bytes present, and a size of 2 is smaller than the property
  // head; both raise ERangeError, as does data shorter than the 20-byte head.
  const TBytes cut = XFExt(1, {{15, 0, 9, 0, 20, 0}});
  EXPECT_THROW(map.ApplyXFExtensions({cut}, wb), ERangeError);
  const TBytes tiny = XFExt(1, {{15, 0, 2, 0}});
  EXPECT_THROW(map.ApplyXFExtensions({tiny}, wb), ERangeError);
  EXPECT_THROW(map.ApplyXFExtensions({TBytes(15, 0)}, wb), ERangeError);
}

// On an empty workbook the defaults create font 0 (Calibri), a Normal style at style position 0,
// and a cell XF whose parent is 0.
TEST(XFDefaultsTest, EmptyWorkbookGetsNormalStyleAndOneCellXF) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  ASSERT_EQ(wb.CellXFs.Count(), 1);
  ASSERT_EQ(wb.StyleXFs.Count(), 1);
  EXPECT_EQ(wb.StyleNames.XFOfName(u"Normal"), 0);
  const TXFRecord& cell = *wb.CellXFs.GetItem(0);
  EXPECT_EQ(cell.ParentIndex, 0);
  EXPECT_TRUE(wb.StyleXFs.GetItem(0)->IsStyle);
  EXPECT_EQ(wb.Fonts.Get(0).Font.Name, u"Calibri");
  EXPECT_TRUE(cell.LinkedAttributes.NumberFormat);
  EXPECT_FALSE(cell.LinkedAttributes.Automatic);

  // ToSheetFormat resolves the parent to its name and sets Automatic on the format, even though
  // the record's own Automatic flag is false. A style has no parent name.
  const TSheetFormat format = cell.ToSheetFormat(wb);
  EXPECT_EQ(format.ParentStyle, u"Normal");
  EXPECT_EQ(format.VAlignment, 2);
  EXPECT_TRUE(format.LinkedAttributes.Automatic);
  EXPECT_EQ(wb.StyleXFs.GetItem(0)->ToSheetFormat(wb).ParentStyle, u"");
  // Back again: the automatic flag recomputes the links against the parent.
  auto again = TXFRecord::CreateFromFormat(format, false, wb, false);
  EXPECT_TRUE(again->Equals(cell));
}

// Two style XFs are read, but no name is registered, so Normal is not found by name and a third
// style is made along with the one cell XF.
TEST(XFDefaultsTest, StylesButNoCellXFs) {
  TWorkbookFormats wb;
  TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
  map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, kStyleBits), wb.Borders, wb.Fills, &map));
  map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(0, 0, kStyleBits), wb.Borders, wb.Fills, &map));
  EnsureDefaults(wb);
  EXPECT_EQ(wb.CellXFs.Count(), 1);
  EXPECT_EQ(wb.StyleXFs.Count(), 3);  // Normal was missing by name: made as a new style
}

// Naming the built-in outline style as parent creates it, at style position 1 here, and registers
// it. The name lookup ignores case.
TEST(XFDefaultsTest, OutlineStyleIsCreatedForItsName) {
  TWorkbookFormats wb;
  wb.CellXFs.EnsureDefaultCellXF(wb);
  TSheetFormat format = TSheetFormat::Default();
  format.ParentStyle = u"RowLevel_3";
  format.Format = u"0.0%";
  auto xf = TXFRecord::CreateFromFormat(format, false, wb, true);
  EXPECT_EQ(xf->ParentIndex, 1);
  EXPECT_EQ(wb.StyleNames.XFOfName(u"rowlevel_3"), 1);
  // "0.0%" is not a built-in format, so it is added as number 164, and the XF unlinks its number
  // format from the parent.
  EXPECT_EQ(xf->FormatIndex, 164);
  EXPECT_FALSE(xf->LinkedAttributes.NumberFormat);
  int32_t level = -1;
  // Surrounding spaces are ignored. RowLevel_3 gives style number 1 with level 2 (the name's 3
  // less one). ColLevel_0 gives -1, and a name that is not built in gives 0.
  EXPECT_EQ(BuiltInStyleNumber(u" RowLevel_3 ", level), 1);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(BuiltInStyleNumber(u"ColLevel_0", level), -1);
  EXPECT_EQ(EnsureBuiltInParentStyle(u"My style", wb), 0);
}

// With the second argument true and no fonts yet, the style's font becomes font 0 instead of a
// lookup against an existing list. As a style, its parent is 4095.
TEST(XFDefaultsTest, FirstFontModeOnEmptyFontList) {
  TWorkbookFormats wb;
  TSheetFormat style = TSheetFormat::Default();
  style.IsStyle = true;
  style.Font.Font.Name = u"宋体";
  auto xf = TXFRecord::CreateFromFormat(style, true, wb, false);
  EXPECT_EQ(xf->FontIndex, 0);
  EXPECT_EQ(wb.Fonts.Get(0).Font.Name, u"宋体");
  EXPECT_EQ(xf->ParentIndex, 4095);
}

// Changing Normal through SetStyle returns its position 0, and cell XF 0, which links its format
// to Normal, takes the new format index.
TEST(XFDefaultsTest, SetStyleUpdatesLinkedCellXFs) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  TSheetFormat normal = TSheetFormat::Default();
  normal.Format = u"0.000";
  EXPECT_EQ(wb.SetStyle(normal, u"Normal"), 0);
  EXPECT_EQ(wb.CellXFs.GetItem(0)->FormatIndex, wb.Formats.FindOrAddFormat(u"0.000"));
}

// The source has seven fonts (S0-S6) and the destination three (D0-D2). The source XFs use font
// numbers 0, 1, 3, 5 and 7, that is list positions 0, 1, 3, 4 and 6.
TEST(XFCopyTest, MovedXFsKeepTheirFonts) {
  TWorkbookFormats source, dest;
  for (int i = 0; i < 7; ++i) {
    TFontRecord f;
    f.Font.Name = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    source.Fonts.FindOrAdd(f);
  }
  for (int i = 0; i < 3; ++i) {
    TFontRecord f;
    f.Font.Name = u"D" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    dest.Fonts.FindOrAdd(f);
  }
  TBiff8XFMap map(source.StyleXFs, source.CellXFs);
  for (uint16_t font : {0, 1, 3, 5, 7})
    map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, Biff8Xf(font, 0, 1), source.Borders, source.Fills, &map));
  source.Formats.AddFormat(TFormatRecord::CreateFromText(u"0.0", 0, false, {}));
  // The merge appends the source fonts after font 0 and offsets by the
  // destination count less one.
  const int32_t offset = dest.Fonts.Count() - 1;
  for (int32_t i = 1; i < source.Fonts.Count(); ++i) dest.Fonts.FindOrAdd(source.Fonts.Get(i));
  dest.CellXFs.CopyFromWorkbook(source.CellXFs, offset, dest, source);
  ASSERT_EQ(dest.CellXFs.Count(), 5);
  const int32_t sourceFonts[] = {0, 1, 3, 5, 7};
  for (int32_t i = 0; i < 5; ++i) {
    TXFRecord probe;
    probe.FontIndex = sourceFonts[i];
    const std::u16string want =
        i == 0 ? u"D0" : source.Fonts.Get(probe.FontListIndex(source.Fonts.Count())).Font.Name;
    const TXFRecord& moved = *dest.CellXFs.GetItem(i);
    EXPECT_EQ(dest.Fonts.Get(moved.FontListIndex(dest.Fonts.Count())).Font.Name, want) << i;
    // Each moved XF's format is carried into the destination's formats and keeps its code "0.0".
    EXPECT_EQ(dest.Formats.GetFormatCode(moved.FormatIndex), u"0.0");
  }
  // CopyFromWorkbook detaches the records from the source list, leaving null slots.
  EXPECT_EQ(source.CellXFs.GetItem(0), nullptr);  // detached
}

// --- Writing ---------------------------------------------------------------------------------

void AddCell(TWorkbookFormats& wb, TSheetFormat format) { wb.CellXFs.Add(TXFRecord::CreateFromFormat(format, false, wb, false)); }

// The written table runs: Normal (file number 0), 14 default style XFs (1-14), cell XF 0 (15),
// styles One and Two (16, 17), then the new cell XF (18). StyleNumbers records the file number
// that each style position got.
TEST(XFWriteTest, DefaultTableNumbers) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  TSheetFormat s = TSheetFormat::Default();
  s.IsStyle = true;
  s.Format = u"0.0";
  wb.StyleNames.Register(u"One", wb.SetStyle(s, u"One"));
  s.Format = u"0.00";
  wb.StyleNames.Register(u"Two", wb.SetStyle(s, u"Two"));
  TSheetFormat cell = TSheetFormat::Default();
  cell.ParentStyle = u"Two";
  cell.Format = u"@";
  AddCell(wb, cell);

  TXFSaveData save{&wb, {}, 0};
  const auto records = WriteTables(save);
  ASSERT_EQ(records.size(), 1u + 14u + 1u + 2u + 1u);
  EXPECT_EQ(save.DefaultXFsWritten, 14);
  const TBytes defaultStyle = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};
  // The 14 default records are compared as raw bytes; each of them is identical.
  for (size_t i = 1; i <= 14; ++i) EXPECT_EQ(records[i].data, defaultStyle);
  EXPECT_EQ(save.StyleNumbers, (std::vector<int32_t>{0, 16, 17}));
  // Cell XF 1 is file number 18 and names style "Two" as 17.
  EXPECT_EQ(LittleEndianGet16(records[18].data, 4) >> 4, 17);
  // Bits 4-15 of offset 4 hold the parent: cell XF 0 names Normal as 0, while style One has no
  // parent (0xFFF).
  EXPECT_EQ(LittleEndianGet16(records[15].data, 4) >> 4, 0);
  EXPECT_EQ(LittleEndianGet16(records[16].data, 4) >> 4, 0xFFF);
}

// Three style XFs and three cell XFs are read, written, and read again. Style 2 is registered as
// ColLevel_1 and keeps file number 2 on writing, while style 1 goes after the defaults as 16.
TEST(XFWriteTest, RoundTripThroughWritingAndReading) {
  // XFs as a file gives them: three style XFs, three cell XFs.
  const TBytes file[] = {
      Biff8Xf(0, 0, kStyleBits),
      Biff8Xf(6, 164, kStyleBits, 0x21, 0, 0, 0x0200, 0, 9 | (10u << 7) | (1u << 26), 0x2000 | 12),
      Biff8Xf(1, 3, kStyleBits & ~1, 0x12, 90),
      Biff8Xf(0, 0, 1),
      Biff8Xf(5, 14, 0x0002 | 0x0008 | (1 << 4), 0x07 | 0x08 | 0x10 | 0x80, 135, 4 | 0x10 | 0x80 | 0x0800 | 0x4000,
              0x0005 | 0x7000, 12 | (13 << 7) | (3u << 14), 9 | (20u << 7) | (5u << 14) | (7u << 21) | (4u << 26),
              14 | (15 << 7) | 0x4000),
      Biff8Xf(2, 49, 0x0001 | (2 << 4), 0x31, 255, 15 | 0x7C00, 0x1111, 8 | (9 << 7), 10 | (11u << 7) | (17u << 26),
              64 | (65 << 7)),
  };
  TWorkbookFormats wb;
  TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
  for (const TBytes& d : file) map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, d, wb.Borders, wb.Fills, &map));
  wb.StyleNames.Register(u"Normal", 0);
  wb.StyleNames.Register(u"ColLevel_1", 2);  // goes out as file number 2

  TXFSaveData save{&wb, {}, 0};
  const auto records = WriteTables(save);
  EXPECT_EQ(save.StyleNumbers, (std::vector<int32_t>{0, 16, 2}));

  TWorkbookFormats back;
  TBiff8XFMap backMap(back.StyleXFs, back.CellXFs);
  for (const RawRecord& r : records) {
    ASSERT_EQ(r.id, kXFRecordId);
    backMap.AddXF(TXFRecord::CreateFromBiff8Data(r.id, r.data, back.Borders, back.Fills, &backMap));
  }
  // File numbers 0-14 and 16 are styles, and 15, 17 and 18 are the three cell XFs.
  ASSERT_EQ(back.StyleXFs.Count(), 16);
  ASSERT_EQ(back.CellXFs.Count(), 3);
  // Style positions after reading: file number n is position n (cell XF 0
  // sits at file number 15, so 16 is style position 15).
  const int32_t stylePosition[] = {0, 15, 2};
  // Compares a reread XF with a copy of the original whose parent is set to the expected position.
  // Borders and fills are compared by value, because the two workbooks' lists may give them
  // different positions.
  auto same = [&](const TXFRecord& before, const TXFRecord& after, int32_t parent) {
    TRecordPtr<TXFRecord> expected(static_cast<TXFRecord*>(before.ShallowCopy()));
    expected->ParentIndex = parent;
    expected->ClearHash();
    EXPECT_TRUE(after.Equals(*expected));
    EXPECT_EQ(back.Borders.Get(after.BorderIndex), wb.Borders.Get(before.BorderIndex));
    EXPECT_EQ(back.Fills.Get(after.FillIndex), wb.Fills.Get(before.FillIndex));
  };
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TXFRecord& style = *wb.StyleXFs.GetItem(i);
    same(style, *back.StyleXFs.GetItem(stylePosition[i]), style.ParentIndex);
    const TXFRecord& cell = *wb.CellXFs.GetItem(i);
    same(cell, *back.CellXFs.GetItem(i), stylePosition[cell.ParentIndex]);
  }
}

// An indent of 20 does not fit the XF field: the record stores 15 and the full value goes to an
// XFEXT. The green RGB border colour also needs the XFEXT, while the XF carries its nearest
// palette index.
TEST(XFWriteTest, LargeIndentGoesToXFExtWithChecksum) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  TSheetFormat c = TSheetFormat::Default();
  c.Indent = 20;
  c.Borders.Top = {1, TExcelColor::FromBiffIndex(0)};
  c.Borders.Bottom = {1, TExcelColor::FromRgb(0x00FF00)};
  AddCell(wb, c);

  TXFSaveData save{&wb, {}, 0};
  const auto records = WriteTables(save);
  // Seventeen XF records, then the checksum record, then one XFEXT.
  ASSERT_EQ(records.size(), 17u + 1u + 1u);
  const TBytes& xf = records[16].data;
  EXPECT_EQ(LittleEndianGet16(xf, 8) & 0xF, 15);
  EXPECT_EQ(LittleEndianGetUInt32(xf, 14) & 0x7F, 64u);          // colour index 0 with a line: automatic
  EXPECT_EQ((LittleEndianGetUInt32(xf, 14) >> 7) & 0x7F, 11u);   // nearest palette entry to pure green
  EXPECT_NE(LittleEndianGetUInt32(xf, 14) & (1u << 25), 0u);

  uint32_t checksum = 0;
  // The checksum is built with XFChecksumAdd over every XF payload in written order. The CRC
  // record stores the XF count at offset 14 and the checksum at offset 16.
  for (size_t i = 0; i < 17; ++i) checksum = XFChecksumAdd(checksum, records[i].data);
  const RawRecord& crc = records[17];
  EXPECT_EQ(crc.id, kXFCrcRecordId);
  EXPECT_EQ(LittleEndianGet16(crc.data, 14), 17);  // 1 style + 2 cells + 14 defaults
  EXPECT_EQ(LittleEndianGetUInt32(crc.data, 16), checksum);

  const RawRecord& ext = records[18];
  EXPECT_EQ(ext.id, kXFExtRecordId);
  // The XFEXT names file number 16, the new cell XF, and carries 2 properties: the indent and the
  // bottom colour.
  EXPECT_EQ(LittleEndianGet16(ext.data, 14), 16);
  EXPECT_EQ(LittleEndianGet16(ext.data, 18), 2);
  // Applying the written XFEXT restores the indent and the colour.
  TWorkbookFormats back;
  TBiff8XFMap map(back.StyleXFs, back.CellXFs);
  for (size_t i = 0; i < 17; ++i)
    map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, records[i].data, back.Borders, back.Fills, &map));
  map.ApplyXFExtensions({ext.data}, back);
  const TXFRecord& read = *back.CellXFs.GetItem(1);
  EXPECT_EQ(read.Alignment.IndentLevel, 20);
  EXPECT_EQ(back.Borders.Get(read.BorderIndex).Bottom.Color, TExcelColor::FromRgb(0x00FF00));
}

// The defaults plus 4049 added records make 4050 cell XFs, which SaveXFTables refuses with code
// 74. CheckXFIndex accepts the number 4050 itself but refuses -1 with the same code.
TEST(XFWriteTest, Limits) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  for (int i = 0; i < 4049; ++i) wb.CellXFs.Add(TRecordPtr<TXFRecord>(new TXFRecord()));
  CollectingWriter w;
  TXFSaveData save{&wb, {}, 0};
  EXPECT_EQ(XlsCode([&] { SaveXFTables(w, save); }), 74);
  EXPECT_NO_THROW(CheckXFIndex(4050));
  EXPECT_EQ(XlsCode([] { CheckXFIndex(-1); }), 74);

  TXFRecord bad;
  TWorkbookFormats colours;
  TSheetFillPattern fill;
  fill.Pattern = 2;
  fill.FgColor.Kind = TColorKind::None;
  fill.FgColor.Kind = TColorKind::Theme;
  bad.FillIndex = colours.Fills.FindOrAdd(fill);
  // A patterned fill with a theme foreground needs an XFEXT under the default option, but not once
  // XFExtOption is 1.
  EXPECT_TRUE(bad.NeedsXFExt(colours));
  colours.XFExtOption = 1;
  EXPECT_FALSE(bad.NeedsXFExt(colours));
}

// One style position registered under two outline names is refused when saving, with code 4.
TEST(XFWriteTest, OutlineStyleReachedTwiceIsRefused) {
  TWorkbookFormats wb;
  EnsureDefaults(wb);
  TSheetFormat s = TSheetFormat::Default();
  s.IsStyle = true;
  const int32_t position = wb.SetStyle(s, u"RowLevel_1");
  wb.StyleNames.Register(u"RowLevel_1", position);
  wb.StyleNames.Register(u"ColLevel_1", position);
  CollectingWriter w;
  TXFSaveData save{&wb, {}, 0};
  EXPECT_EQ(XlsCode([&] { SaveXFTables(w, save); }), 4);
}

// Only palette entries that are drawn count as used: BIFF index 12 is entry 4 and index 11 is
// entry 3. A border colour with no line and the background of a solid fill do not count.
TEST(XFPaletteTest, UsedEntriesAndFreeEntriesForRgbColours) {
  TWorkbookFormats wb;
  TSheetFormat c = TSheetFormat::Default();
  c.LinkedAttributes.Automatic = false;  // no style XFs to compare with
  c.Borders.Left = {1, TExcelColor::FromBiffIndex(12)};  // entry 4
  c.Borders.Right = {0, TExcelColor::FromBiffIndex(13)};  // no line: not used
  c.FillPattern.Pattern = kFillSolid;
  c.FillPattern.FgColor = TExcelColor::FromBiffIndex(11);  // entry 3
  c.FillPattern.BgColor = TExcelColor::FromBiffIndex(20);  // solid: background unused
  wb.CellXFs.Add(TXFRecord::CreateFromFormat(c, false, wb, false));
  c.FillPattern.Pattern = 3;
  c.FillPattern.FgColor = TExcelColor::FromRgb(0x123456);
  c.FillPattern.BgColor = TExcelColor::FromRgb(0x654321);
  wb.CellXFs.Add(TXFRecord::CreateFromFormat(c, false, wb, false));
  const std::vector<bool> used = wb.CellXFs.FlagUsedPaletteEntries(56, wb);
  for (int32_t e = 0; e < 56; ++e) EXPECT_EQ(used[static_cast<size_t>(e)], e == 3 || e == 4) << e;
  // FitColorsInPalette gives the two RGB colours palette entries, 5 and 6 here, leaving the used
  // entries 3 and 4 alone. Entry 7 keeps its default colour.
  wb.CellXFs.FitColorsInPalette(56, wb);
  ASSERT_EQ(wb.PaletteColorCount(), 56);
  EXPECT_EQ(wb.Palette[5].ARGB, 0xFF123456u);  // entries 3 and 4 are taken
  EXPECT_EQ(wb.Palette[6].ARGB, 0xFF654321u);
  EXPECT_EQ(wb.Palette[7], DefaultPaletteColor(8));
}

// The Pocket Excel record is 23 bytes. Font number 6 is written as 5 at offset 1, the same shift
// FontListIndex makes above 4, and format 1 as 7 at offset 3. The expected values at offsets 9 and
// 11 come from the hidden flag and the alignment and wrap settings.
TEST(XFWriteTest, PocketExcelRecord) {
  TWorkbookFormats wb;
  TXFRecord xf;
  xf.FontIndex = 6;
  xf.FormatIndex = 1;  // "0" is Pocket Excel number 7
  xf.Hidden = true;
  xf.Alignment.HorizontalAlign = 2;
  xf.Alignment.WrapText = true;
  xf.Alignment.VerticalAlign = 2;
  const TBytes d = xf.BuildPxlData(wb);
  ASSERT_EQ(d.size(), 23u);
  EXPECT_EQ(d[0], 0xE0);
  EXPECT_EQ(LittleEndianGet16(d, 1), 5);
  EXPECT_EQ(LittleEndianGet16(d, 3), 7);
  EXPECT_EQ(LittleEndianGet16(d, 9), 2 + 4);
  EXPECT_EQ(d[11], 2 + 8 + 3 * 16);
  EXPECT_EQ(LittleEndianGet16(d, 15), 0xFF);
}

}  // namespace
}  // namespace kestrane
