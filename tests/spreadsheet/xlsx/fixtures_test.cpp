// Workbooks written by other programs from our own sources (see
// tests/fixtures/xlsx): LibreOffice from flat ODF, SheetJS from a script.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/locale_profile.h"
#include "tests/spreadsheet/xlsx/xlsx_test_package.h"

namespace kestrane {
namespace {

using namespace xlsxtest;
using Strings = std::vector<std::string>;

// An unopenable file gives an empty string, not an exception, so a missing fixture fails inside
// Open.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/xlsx/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class XlsxFixtures : public ::testing::Test {
 protected:
  // Runs before each test, so every expected display text below is formatted under one fixed
  // locale profile.
  void SetUp() override { SetCurrentLocaleProfile(ZhCnProfile()); }
};

TEST_F(XlsxFixtures, LibreOfficeWorkbook) {
  // The macro-enabled package must read exactly like the plain one; only its reported format
  // differs.
  for (const char* name : {"workbook.xlsx", "workbook.xlsm"}) {
    SCOPED_TRACE(name);
    auto f = Open(Fixture(name));
    ASSERT_EQ(f->SheetTotal(), 3);
    // Rows 4 to 9 are empty and give no entries, but A10 still appears at its own row.
    EXPECT_EQ(Cells(*f, 1), (Strings{"A1=Kestrane sheet", "B1=1,234.50", "C1=2024-03-15", "D1=1", "E1=12.5%",
                                     "A2=plain bold red tail", "B2=#DIV/0!", "C2=#N/A", "D2=中文单元格", "E2=0",
                                     "A3=2,469.00", "B3=Kestrane sheet & more", "C3=-0.000123",
                                     "D3=line one\nline two", "A10=row ten"}));
    // Both notes' rows hold their place in the sheet.
    EXPECT_EQ(f->Workbook().Sheets().GetItem(0).NoteRows(), (std::set<int32_t>{1, 9}));
    EXPECT_EQ(Cells(*f, 2), (Strings{"A1=1", "B1=10", "C1=6", "A2=2", "B2=20", "C2=6", "A3=3", "B3=30", "C3=6"}));
    EXPECT_EQ(Cells(*f, 3), (Strings{"A1=hidden sheet text"}));
    // Index 2 is the third sheet, the one holding "hidden sheet text"; visibility 1 is expected
    // there.
    EXPECT_EQ(f->Workbook().Globals().BoundSheets().Records.GetItem(2)->Visibility(), 1);
  }
  EXPECT_EQ(Open(Fixture("workbook.xlsm"))->LoadedFormat(), TOpenFormat::Xlsm);
}

TEST_F(XlsxFixtures, LibreOfficeHiddenZeros) {
  auto f = Open(Fixture("zeros.xlsx"));
  EXPECT_TRUE(f->HideZeroValues());
  // The zero in A1 is left out because the workbook hides zero values.
  EXPECT_EQ(Cells(*f), (Strings{"B1=5", "C1=zero hidden"}));
}

TEST_F(XlsxFixtures, SheetJsSharedAndInlineStrings) {
  for (const char* name : {"sheetjs.xlsx", "sheetjs_inline.xlsx"}) {
    SCOPED_TRACE(name);
    auto f = Open(Fixture(name));
    // Both the shared-string package and the inline-string one must give these same cells. The
    // number 1E21 appears in scientific form.
    EXPECT_EQ(Cells(*f, 1), (Strings{"A1=SheetJS made", "B1=3.25", "C1=TRUE", "D1=#DIV/0!", "E1=2021-07-04",
                                     "A2=长文本 with ünïcode & <markup>", "B2=1E+21", "C2=FALSE", "D2=6",
                                     "E2=note here", "A3=SheetJS made"}));
    EXPECT_EQ(Cells(*f, 2), (Strings{"A1=second", "B1=2"}));
  }
}

}  // namespace
}  // namespace kestrane
