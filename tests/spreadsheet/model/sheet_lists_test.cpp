/*
 * Checks the sheet-declaration list, the sheet-name helpers, the BOF record builders and
 * cell-range parsing through their public calls. Each test builds its inputs inline, often as a
 * table of cases walked in a loop, and asserts on counts, indexes, byte fields and error codes.
 * Failures are observed by catching the adapter or core exception types and reading ErrorCode.
 */
#include <gtest/gtest.h>

#include "spreadsheet/model/bound_sheets.h"
#include "spreadsheet/model/cell_range.h"
#include "spreadsheet/model/model_builder.h"
#include "spreadsheet/model/sections.h"

namespace kestrane {
namespace {

TEST(BoundSheets, NamesAreUniqueIgnoringCase) {
  TBoundSheetList list;
  list.AddSheet(TBoundSheetRecord::CreateWithPosition(0, 0, u"Data"));
  try {
    // AddSheet compares names ignoring case, so "DATA" clashes with "Data" and throws code 35 with
    // the refused name in its message.
    list.AddSheet(TBoundSheetRecord::CreateWithPosition(0, 0, u"DATA"));
    FAIL();
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 35);
    EXPECT_NE(e.Message().find(u"DATA"), std::u16string::npos);
  }
  // The refused sheet is not stored.
  EXPECT_EQ(list.Count(), 1);
}

TEST(BoundSheets, LoadedNamesEqualIgnoringCaseAreEachKept) {
  // Other writers store such names; a file's declarations are never
  // refused, and a lookup finds the first sheet of the name.
  TBoundSheetList list;
  // Index 6 repeats index 0 exactly, and LoadSheet keeps even that duplicate.
  const std::u16string names[] = {u"Data", u"DATA", u"ıd", u"ID", u"ΣΑΣ", u"σας", u"Data"};
  for (const std::u16string& name : names) list.LoadSheet(TBoundSheetRecord::CreateWithPosition(0, 0, name));
  ASSERT_EQ(list.Count(), 7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(list.Records.SheetName(i), names[i]);
  EXPECT_EQ(list.Names.Find(u"data"), 0);
  // "id" finds index 2, "ıd", ahead of "ID" at 3, so under this folding both match and the first
  // one wins.
  EXPECT_EQ(list.Names.Find(u"id"), 2);
  EXPECT_EQ(list.Names.Find(u"σασ"), 4);
  // Adding a sheet still refuses a name present.
  EXPECT_THROW(list.AddSheet(TBoundSheetRecord::CreateWithPosition(0, 0, u"dAtA")), ESheetXlsAdapterException);
  // A sheet inserted before them moves each name on by one, once.
  list.InsertSheet(0, TBoundSheetRecord::CreateWithPosition(0, 0, u"New"));
  EXPECT_EQ(list.Names.Find(u"New"), 0);
  EXPECT_EQ(list.Names.Find(u"data"), 1);
  EXPECT_EQ(list.Names.Find(u"id"), 3);
  EXPECT_EQ(list.Names.Find(u"σασ"), 5);
}

TEST(BoundSheets, RecordFromBiff8Data) {
  TBytes data;
  // 4660 is the stream position read back below; the option word 0x0200 comes out as kind byte 2
  // and visibility 0.
  testing::Put32(data, 4660);
  testing::Put16(data, 0x0200);
  // A length byte of 6 and a zero byte, then six single-byte characters.
  data.push_back(6);
  data.push_back(0);
  for (char c : std::string("Chart1")) data.push_back(static_cast<uint8_t>(c));
  auto r = TBoundSheetRecord::CreateFromData(data);
  EXPECT_EQ(r->GetStreamPosition(), 4660);
  EXPECT_EQ(r->SheetKindByte(), 2);
  EXPECT_EQ(r->Visibility(), 0);
  EXPECT_EQ(r->SheetName, u"Chart1");
  // Seven bytes whose length byte asks for 5 characters, with none after it, still load, with an
  // empty name.
  TBytes lastByteCount = {0, 0, 0, 0, 0, 0, 5};
  EXPECT_EQ(TBoundSheetRecord::CreateFromData(lastByteCount)->SheetName, u"");
  // Five bytes, fewer than the fixed fields, are refused.
  TBytes tooShort = {0, 0, 0, 0, 0};
  EXPECT_THROW(TBoundSheetRecord::CreateFromData(tooShort), ESheetXlsAdapterException);
}

TEST(BoundSheets, TabIds) {
  struct Case {
    TBytes data;
    std::vector<uint32_t> ids;
    uint32_t highest;
  } cases[] = {
      {{1, 0, 3, 0, 2, 0}, {1, 3, 2}, 3},
      {{1, 0, 0, 0, 4, 0}, {}, 0},
      {{1, 0, 3}, {1}, 1},  // a lone last byte is no id
  };
  for (const Case& c : cases) {
    TBoundSheetList list;
    list.LoadTabIds(c.data);
    EXPECT_EQ(list.TabIds(), c.ids);
    EXPECT_EQ(list.HighestTabId(), c.highest);
  }
}

TEST(SheetNames, MakeValidSheetName) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"Q1/Q2: totals", u"Q1_Q2. totals"},
      {u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890"},
      {u"'abc'", u"_abc_"},
      {u"", u" "},
      {u"a[b]*c?\\", u"a_b__c__"},
  };
  for (const Case& c : cases) EXPECT_EQ(TSheetNameList::MakeValidSheetName(c.in), c.out);
}

TEST(SheetNames, MakeUniqueNameStartsAfterTheNamesStored) {
  TSheetNameList names;
  names.AddName(nullptr, 0, u"a", 0);
  names.AddName(nullptr, 0, u"b", 1);
  names.AddName(nullptr, 0, u"Sheet4", 2);
  // With three names stored, numbering starts past them at Sheet4, which is taken, so Sheet5 comes
  // back.
  EXPECT_EQ(names.MakeUniqueName(nullptr, 0, u"Sheet", 3), u"Sheet5");
  // The made name is also stored, and it is found under a different case.
  EXPECT_TRUE(names.Contains(u"sheet5"));
}

TEST(BofRecord, VersionsAndTemplates) {
  TBytes biff5 = TBOFRecord::Template();
  // Setting the version byte to 0x05 makes the BIFF8 reader refuse the record.
  biff5[1] = 0x05;
  EXPECT_THROW(TBOFRecord::CreateFromBytes(0x0809, biff5), ESheetXlsAdapterException);

  TBytes sheet5 = {0x00, 0x05, 0x10, 0x00};
  // A four-byte BIFF5 header keeps its sheet type 0x0010 and gets 0x04 at byte 13, while a globals
  // type 0x0005 converts to the plain template.
  auto converted = TBOFRecord::ConvertBiff5Bof(sheet5);
  EXPECT_EQ(converted->SheetType(), 0x0010);
  EXPECT_EQ(converted->Data[13], 0x04);
  TBytes globals5 = {0x00, 0x05, 0x05, 0x00};
  EXPECT_EQ(TBOFRecord::ConvertBiff5Bof(globals5)->Data, TBOFRecord::Template());

  // The second argument picks the bytes: 14000 gives 7 at byte 13 and 1 at byte 10, and 14420
  // gives 8 and 2. The value 14000 is also stored as the word at offset 4.
  auto g7 = TBOFRecord::CreateGlobalsBof(7, 14000);
  EXPECT_EQ(g7->Data[13], 7);
  EXPECT_EQ(g7->Data[10], 1);
  EXPECT_EQ(BytesToUInt16(g7->Data, 4), 14000);
  auto g8 = TBOFRecord::CreateGlobalsBof(7, 14420);
  EXPECT_EQ(g8->Data[13], 8);
  EXPECT_EQ(g8->Data[10], 2);
  // With -1 the globals BOF equals the template.
  EXPECT_EQ(TBOFRecord::CreateGlobalsBof(4, -1)->Data, TBOFRecord::Template());
  EXPECT_EQ(TBOFRecord::CreateSheetBof(1)->SheetType(), 0x0020);
  EXPECT_EQ(TBOFRecord::CreateSheetBof(3)->SheetType(), 0x0040);
  EXPECT_EQ(TBOFRecord::CreateSheetBof(4)->SheetType(), 0x0005);
}

TEST(CellRange, ParsesRangeTexts) {
  struct Case {
    std::u16string text;
    int32_t r1, c1, r2, c2;
  } cases[] = {
      {u"B2:C5", 2, 2, 5, 3},
      {u"B2", 2, 2, 2, 2},
      {u"C:A", 1, 1, 1048576, 3},
      {u"5:2", 2, 1, 5, 16384},
      {u"$A$1:$B$2", 1, 1, 2, 2},
      {u"C5:B2", 5, 3, 2, 2},
  };
  for (const Case& c : cases) {
    TXlsCellRange r = ParseRangeTextOrRaise(c.text);
    EXPECT_EQ(r, TXlsCellRange::Create(c.r1, c.c1, c.r2, c.c2)) << std::string(c.text.begin(), c.text.end());
  }
  // A third part, an empty text, a missing end or a sheet prefix each throw code 26.
  for (std::u16string bad : {u"A1:B2:C3", u"", u"A1:", u"Sheet1!A1"}) {
    try {
      ParseRangeTextOrRaise(bad);
      ADD_FAILURE();
    } catch (const ESheetCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 26);
    }
  }
  // The row count is r2 - r1 + 1, here 2 - 5 + 1 = -2.
  EXPECT_EQ(ParseRangeTextOrRaise(u"C5:B2").RowCount(), -2);
  EXPECT_TRUE(TXlsCellRange::CreateEmpty().IsEmpty());
  EXPECT_FALSE(TXlsCellRange::Create(0, 0, 0, 0).IsEmpty());
  // Across the whole int32 range the row count overflows and throws.
  EXPECT_THROW(TXlsCellRange::Create(INT32_MIN, 0, INT32_MAX, 0).RowCount(), EIntOverflowError);
  // The full grid holds 1048576 × 16384 cells, which is past int32, so the count must be wider.
  EXPECT_EQ(TXlsCellRange::Create(0, 0, 1048575, 16383).CellCount(), int64_t{1048576} * 16384);
}

}  // namespace
}  // namespace kestrane
