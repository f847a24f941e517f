// Workbooks a spreadsheet program wrote (tests/fixtures/xls, made by
// make_xls.py from the sources beside it), read through the BIFF8 attempt.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "xls_test_support.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

TEST(XlsFixtures, WorkbookCellsAsDisplayed) {
  auto file = OpenXlsBytes(ReadFixture("workbook.xls"));
  ASSERT_EQ(file->SheetTotal(), 5);
  file->SelectSheet(1);
  EXPECT_EQ(file->ActiveSheetTitle(), u"Values");
  struct Case {
    int sheet, row, column;
    std::u16string text;
  } cases[] = {
      {1, 1, 1, u"Kestrel"},        {1, 1, 2, u"42"},           {1, 1, 3, u"1,234.50"},
      {1, 1, 4, u"7.5%"},           {1, 1, 5, u"2024-03-15"},
      // The writer stores Boolean constants as the numbers 1 and 0.
      {1, 2, 1, u"1"},              {1, 2, 2, u"0"},            {1, 2, 3, u"#DIV/0!"},      {1, 2, 4, u"#N/A"},
      {1, 2, 5, u"0"},              {1, 3, 8, u"after the gap"}, {1, 3, 9, u"Kestrel"},
      {1, 4, 1, u"雨后的山"},        {1, 4, 2, u"-3.25"},
      // Shared formulas, an array formula, a Boolean result. The writer
      // caches 0 for text results and writes no STRING record, so that is
      // what they show.
      {2, 2, 2, u"20"},             {2, 4, 2, u"40"},           {2, 1, 3, u"0"},
      {2, 3, 4, u"6"},              {2, 4, 3, u"TRUE"},
      // Rich text with a note on the cell.
      {3, 1, 1, u"plain bold and italic"}, {3, 2, 2, u"9"},
      {4, 1, 1, u"hidden sheet text"},
      {5, 10, 3, u"string number 9"}, {5, 1500, 3, u"string number 1499"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U16ToUtf8(CellText(*file, c.sheet, c.row, c.column)), U16ToUtf8(c.text))
        << c.sheet << ":" << c.row << ":" << c.column;
  // Strings longer than a record, 8-bit and 16-bit, over CONTINUE records.
  std::u16string long8 = CellText(*file, 5, 1, 1);
  EXPECT_EQ(long8.size(), 10003u);
  EXPECT_EQ(long8.substr(long8.size() - 13), u"long00999 END");
  std::u16string wide = CellText(*file, 5, 1, 2);
  EXPECT_EQ(wide.size(), 9001u);
  EXPECT_EQ(wide.back(), u'终');
}

TEST(XlsFixtures, Date1904AndHiddenZeros) {
  auto file = OpenXlsBytes(ReadFixture("date1904.xls"));
  EXPECT_TRUE(file->Uses1904Dates());
  EXPECT_EQ(CellText(*file, 1, 1, 1), u"2024-03-15");
  EXPECT_EQ(CellText(*file, 1, 1, 2), u"");  // the sheet hides zero values
  EXPECT_EQ(CellText(*file, 1, 1, 3), u"5");
}

TEST(XlsFixtures, Passwords) {
  // Saved with the format's published default password: read as if plain.
  auto file = OpenXlsBytes(ReadFixture("default_password.xls"));
  EXPECT_EQ(CellText(*file, 1, 1, 4), u"7.5%");
  EXPECT_EQ(CellText(*file, 2, 2, 2), u"20");
  EXPECT_EQ(CellText(*file, 1, 3, 8), u"after the gap");
  try {
    OpenXlsBytes(ReadFixture("password.xls"));
    FAIL() << "a workbook with a real password must not open";
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 52);
  }
}

}  // namespace
}  // namespace kestrane
