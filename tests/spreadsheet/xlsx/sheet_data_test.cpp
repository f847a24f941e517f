#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <random>

#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/sections.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xlsx/xlsx_record_loader.h"
#include "tests/hill_climb.h"
#include "tests/spreadsheet/xlsx/xlsx_test_package.h"

namespace kestrane {
namespace {

using namespace xlsxtest;
using Strings = std::vector<std::string>;

std::unique_ptr<TXlsFile> OpenSheet(const std::string& data, const std::vector<std::string>& sst = {}) {
  TestPackage p({SheetXml(data)});
  p.Parts["xl/sharedStrings.xml"] = SstXml(sst);
  return Open(p.Zip());
}

TEST(XlsxSheetData, CellTypes) {
  auto f = OpenSheet(
      "<row r='1'><c r='A1'><v>12</v></c><c r='B1'><v>abc</v></c><c r='C1' t='b'><v>on</v></c>"
      "<c r='D1' t='b'><v>0</v></c><c r='E1' t='e'><v>#N/A</v></c><c r='F1' t='s'><v>1</v></c>"
      "<c r='G1' t='str'><v>  x </v></c><c r='H1' t='inlineStr'><is><t>in</t><r><t>line</t></r>"
      "<rPh><t>ph</t></rPh></is><v>ignored</v></c><c r='I1' t='n'><v>1.5</v></c><c r='J1' t='d'><v>2020-01-01</v></c>"
      "<c r='K1'><v>1e400</v></c></row>",
      {"<t>zero</t>", "<r><t>o</t></r><r><rPr><b/></rPr><t>ne</t></r>"});
  EXPECT_EQ(Cells(*f), (Strings{"A1=12", "B1=#NULL!", "C1=TRUE", "D1=FALSE", "E1=#N/A", "F1=one", "G1=  x ",
                                "H1=inline", "I1=1.5", "J1=43831", "K1=#NULL!"}));
}

TEST(XlsxSheetData, NumberTexts) {
  auto f = OpenSheet(
      "<row><c><v>007</v></c><c><v>-12</v></c><c><v>123456789012345</v></c><c><v>1234567890123456789</v></c>"
      "<c><v> 2.5 </v></c><c><v>-</v></c><c><v>1e3</v></c><c t='n'><v>+4</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=7", "B1=-12", "C1=1.23457E+14", "D1=1.23457E+18", "E1=2.5",
                                "F1=#NULL!", "G1=1000", "H1=4"}));
}

// Plain decimals take a shorter road than other number texts; every value
// must still be the one the general parse reads, to the last bit.
TEST(XlsxSheetData, DecimalTextsReadAsTheGeneralParse) {
  const std::vector<std::string> texts = {"0.1", "-2.675", "123456789.012345", "0.075", "99999999999999.9",
                                          "1.0000000000001", "12345678901234.56", "0.30000000000000004", "5.", ".5",
                                          "1.5e2", "000000000000001.5", "9007199254740993.0", "-0.000000000000001"};
  std::string row = "<row>";
  for (const auto& t : texts) row += "<c><v>" + t + "</v></c>";
  auto f = OpenSheet(row + "</row>");
  for (size_t i = 0; i < texts.size(); ++i) {
    double expected = 0;
    ASSERT_TRUE(TryTextToFloat(Utf8ToU16(texts[i]), expected, TSheetFormatSettings::Invariant().Settings()));
    int32_t xf = -1;
    const TCellValue v = f->SheetCellValue(1, 1, static_cast<int32_t>(i) + 1, xf);
    ASSERT_TRUE(v.IsNumber()) << texts[i];
    EXPECT_EQ(std::bit_cast<uint64_t>(v.FNumber), std::bit_cast<uint64_t>(expected)) << texts[i];
  }
}

TEST(XlsxSheetData, DatesIn1904) {
  TestPackage p({SheetXml("<row><c t='d'><v>2020-01-01</v></c><c t='d'><v>12:00:00</v></c></row>")}, "",
                "<workbookPr date1904='1'/>");
  auto f = Open(p.Zip());
  EXPECT_EQ(Cells(*f), (Strings{"A1=42369", "B1=0.5"}));
}

TEST(XlsxSheetData, BadValuesFailTheLoad) {
  struct Case {
    const char* name;
    std::string data;
    std::u16string message;
  } cases[] = {
      {"bool upper", "<row><c t='b'><v>TRUE</v></c></row>", u"Invalid cell value: \"TRUE\""},
      {"error text", "<row><c t='e'><v>#OOPS</v></c></row>", u"Invalid error code: \"#OOPS\"."},
      {"number", "<row><c t='n'><v>abc</v></c></row>", u""},
      {"row zero", "<row r='0'><c><v>1</v></c></row>", u"Index out of bounds"},
      {"row past sheet", "<row r='1048577'><c><v>1</v></c></row>", u"Invalid Row (1048577)"},
      {"row overflow", "<row r='99999999999999999999'/>", u""},
      {"column past sheet", "<row><c r='XFD1'/><c/></row>", u"Invalid Column (16385)"},
      {"cut short", "<row><c><v>1</v></c>", u"Error reading Excel records. File invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPackage p({SheetXml(c.data)});
    p.Parts["xl/sharedStrings.xml"] = SstXml({"<t>a</t>"});
    if (c.name == std::string("cut short"))
      p.Parts["xl/worksheets/sheet1.xml"] = "<worksheet xmlns='" + kMain + "'><sheetData>" + c.data;
    std::u16string error = LoadError(p.Zip());
    EXPECT_NE(error, u"(no error)");
    if (!c.message.empty()) {
      EXPECT_EQ(error, c.message);
    }
  }
}

// One row read under each shared-string table (or none): the cells shown and
// the row's cell count, whatever the table holds.
struct TableCase {
  const char* what;
  std::optional<std::string> sst;
  Strings cells;
};

template <size_t N>
void ExpectRowUnderEachTable(const std::string& row, const TableCase (&cases)[N], int32_t rowCells) {
  for (const TableCase& c : cases) {
    TestPackage p({SheetXml(row)});
    if (c.sst) p.Parts["xl/sharedStrings.xml"] = *c.sst;
    std::unique_ptr<TXlsFile> f;
    ASSERT_EQ(MessageOf([&] { f = Open(p.Zip()); }), u"(no error)") << c.what;
    EXPECT_EQ(Cells(*f), c.cells) << c.what;
    f->SelectSheet(1);
    EXPECT_EQ(f->RowCellCount(1), rowCells) << c.what;
  }
}

// A cell showing a position no shared string has is left empty (its format
// kept) and the rest of the workbook read, with a table or without one.
TEST(XlsxSheetData, CellPastEveryStringIsLeftEmpty) {
  const std::string row =
      "<row><c t='s'><v>1</v></c><c t='s' s='0'><v>0</v></c><c t='s'><v>-1</v></c>"
      "<c t='s'><v>99999999999</v></c><c><v>5</v></c></row>";
  const TableCase cases[] = {
      {"one string", SstXml({"<t>a</t>"}), {"B1=a", "E1=5"}},
      {"no string", SstXml({}), {"E1=5"}},
      {"no table", std::nullopt, {"E1=5"}},
  };
  ExpectRowUnderEachTable(row, cases, 5);
}

// A t='s' value that is the same whole number in another spelling shows
// that string; any other text leaves the cell empty, the rest of the
// workbook read. Plain cells and cells the general reading takes alike.
TEST(XlsxSheetData, SharedStringIndexInOtherSpellings) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "one"},    {" 1", "one"},  {"1 ", "one"},   {"1.0", "one"},   {"1e0", "one"},
      {"+1", "one"},   {"0.1e1", "one"}, {"00000000000000000001", "one"}, {"-0", "zero"},
      {"abc", ""},     {"0x1", ""},    {"12345678901234567890", ""},      {"1.5", ""},
      {"-1", ""},      {"1e400", ""},  {"NaN", ""},     {"1,0", ""},      {"9223372036854775808", ""},
      // Any XML white space around it, as around a space.
      {"\t1", "one"}, {"1\t", "one"}, {"\n1\r\n", "one"}, {"&#9; \t1&#13;", "one"}, {"&#13;&#10;0.1e1\t", "one"},
  };
  for (const char* tail : {"", "<extLst/>"}) {
    std::string row = "<row>";
    Strings expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
      row += "<c t='s'><v>" + std::string(cases[i].first) + "</v>" + tail + "</c>";
      const std::string name(1, static_cast<char>('A' + i));
      if (*cases[i].second) expected.push_back(name + "1=" + cases[i].second);
    }
    row += "<c><v>7</v></c></row>";
    expected.push_back(std::string(1, static_cast<char>('A' + std::size(cases))) + "1=7");
    std::unique_ptr<TXlsFile> f;
    ASSERT_NO_THROW(f = OpenSheet(row, {"<t>zero</t>", "<t>one</t>"})) << tail;
    EXPECT_EQ(Cells(*f), expected) << tail;
    f->SelectSheet(1);
    EXPECT_EQ(f->RowCellCount(1), static_cast<int32_t>(std::size(cases)) + 1) << tail;
  }
}

// A formula whose cached result is a shared string shows that string, read
// as a value cell reads its position; where the table has none there, the
// formula shows nothing and the rest of the workbook is read.
TEST(XlsxSheetData, FormulaCachedSharedStringShowsThatString) {
  const std::string row =
      "<row><c t='s'><f>A2</f><v>1</v></c><c t='s'><f>A2</f><v> 1</v></c><c t='s'><f>A2</f><v>0</v></c>"
      "<c t='s'><f>A2</f><v>2</v></c><c t='s'><f>A2</f><v>abc</v></c><c t='s'><f>A2</f><v></v></c>"
      "<c t='s'><f>A2</f></c><c t='s' r='I1'><f t='shared' si='0' ref='I1:J1'>A2</f><v>1</v></c>"
      "<c t='s' r='J1'><f t='shared' si='0'/><v>0</v></c><c><v>7</v></c></row>";
  const TableCase cases[] = {
      {"two strings", SstXml({"<t>zero</t>", "<r><t>o</t></r><r><rPr><b/></rPr><t>ne</t></r>"}),
       {"A1=one", "B1=one", "C1=zero", "I1=one", "J1=zero", "K1=7"}},
      {"no string", SstXml({}), {"K1=7"}},
      {"no table", std::nullopt, {"K1=7"}},
  };
  ExpectRowUnderEachTable(row, cases, 10);
}

TEST(XlsxSheetData, PlacementWithoutReferences) {
  auto f = OpenSheet(
      "<row><c><v>1</v></c><c r='$C$7'><v>2</v></c><c r=' '><v>3</v></c><c r='7'><v>4</v></c></row>"
      "<row><c><v>5</v></c></row><row r='5'><c s='0' r='B5'/></row><row><c r='b6'><v>6</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=1", "C1=2", "D1=3", "E1=4", "A2=5", "B6=6"}));
}

TEST(XlsxSheetData, BlankCellsKeepTheirFormat) {
  auto f = OpenSheet("<row><c r='B2' s='0'/><c r='C2'></c><c r='D2'><v></v></c><c r='E2' t='s'/></row>");
  f->SelectSheet(1);
  EXPECT_EQ(f->RowCellCount(1), 4);
  EXPECT_TRUE(Cells(*f).empty());
}

TEST(XlsxSheetData, RepeatedRowKeepsBothCells) {
  auto f = OpenSheet("<row r='2'><c r='A2'><v>1</v></c></row><row r='2'><c r='B2'><v>2</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A2=1", "B2=2"}));
}

TEST(XlsxSheetData, FormulasShowCachedValues) {
  auto f = OpenSheet(
      "<row><c><f>1+1</f><v>2</v></c><c><f>1+1</f></c><c t='str'><f>\"\"</f><v></v></c><c><f>A1</f><v></v></c>"
      "<c t='b'><f>TRUE()</f><v>1</v></c><c t='e'><f>1/0</f><v>#DIV/0!</v></c><c t='str'><f>\"a\"</f><v>a</v></c>"
      "</row>");
  // Without v the formula was never calculated: no text, as an empty cell.
  // An empty v is the empty text with t='str', 0 without t.
  EXPECT_EQ(Cells(*f), (Strings{"A1=2", "D1=0", "E1=TRUE", "F1=#DIV/0!", "G1=a"}));
  f->SelectSheet(1);
  EXPECT_EQ(f->RowCellCount(1), 7);
}

TEST(XlsxSheetData, MalformedValuesKeepTheWorkbook) {
  // A row height that is no number keeps the default; a t='d' value that is
  // neither a date nor a duration stays as written, a text.
  auto f = OpenSheet(
      "<row r='1' ht='string' customHeight='1'><c t='d'><v>PT24H0X</v></c><c t='d'><v>2020-01-02</v></c>"
      "<c t='d'><f>A1</f><v>P1D</v></c><c t='d'><f>A1</f><v>P1DT</v></c></row>"
      "<row r='2' ht='30'><c><v>2</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=PT24H0X", "B1=43832", "C1=1", "D1=P1DT", "A2=2"}));
}

// t='d' holds a date-time, or an ISO 8601 duration (PnDTnHnMn.nS) that
// exporters write for elapsed times: a number of days, shown through the
// cell's format as any other serial. Anything else stays the text written.
TEST(XlsxSheetData, DurationsAndTheFirstDateInDateCells) {
  const char* const formats[] = {"General", "[h]:mm:ss", "[h]:mm", "yyyy-mm-dd", "[h]:mm:ss.000"};
  const struct {
    const char* v;
    int format;  // index into formats
    const char* shown;
  } cases[] = {
      {"PT24H0M0.000S", 1, "24:00:00"},
      {"PT0H11M0.000S", 2, "0:11"},
      {"PT24H0M0.000S", 0, "1"},
      {"P2D", 0, "2"},
      {"PT36H", 0, "1.5"},
      {"P1DT2H3M4S", 1, "26:03:04"},
      {"PT90M", 2, "1:30"},
      {"PT1.5S", 4, "0:00:01.500"},
      {"PT0S", 1, "0:00:00"},
      {"P0D", 0, "0"},
      {"PT100000H", 0, "4166.666667"},
      {"P00000000000000000000000000000001D", 0, "1"},
      // Not durations as ISO 8601 writes them: the text stays.
      {"P", 0, "P"},
      {"PT", 0, "PT"},
      {"P1DT", 0, "P1DT"},
      {"P1H", 0, "P1H"},
      {"PT1D", 0, "PT1D"},
      {"PT1M1H", 0, "PT1M1H"},
      {"PT1H1H", 0, "PT1H1H"},
      {"P1D1D", 0, "P1D1D"},
      {"PT1.5H", 0, "PT1.5H"},
      {"PT1.S", 0, "PT1.S"},
      {"PT.5S", 0, "PT.5S"},
      {"PT1,5S", 0, "PT1,5S"},
      {"PT1.5.5S", 0, "PT1.5.5S"},
      {"-PT1H", 0, "-PT1H"},
      {"P+1D", 0, "P+1D"},
      {"P-1D", 0, "P-1D"},
      {"P1W", 0, "P1W"},
      {"P1Y", 0, "P1Y"},
      {"P1M", 0, "P1M"},
      {"pt1h", 0, "pt1h"},
      {"PT1H ", 0, "PT1H "},
      {" PT1H", 0, " PT1H"},
      {"PT1e3S", 0, "PT1e3S"},
      {"PTS", 0, "PTS"},
      // Too large for a double: not a number of days.
      {"P1" "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000D",
       0, nullptr},
      // 31 December 1899 is serial 0 in the 1900 system, the day before
      // 1 January 1900 (serial 1).
      {"1899-12-31", 0, "0"},
      {"1899-12-31", 3, "1899-12-31"},
      {"1899-12-31T12:00:00", 0, "0.5"},
      {"1900-01-01", 3, "1900-01-01"},
      {"1900-01-01", 0, "1"},
      {"1900-03-01", 0, "61"},
      // No serial holds a date before the year 100: the text stays.
      {"0001-01-01", 3, "0001-01-01"},
      {"0001-01-01", 0, "0001-01-01"},
      {"0099-12-31T23:59:59", 3, "0099-12-31T23:59:59"},
  };
  std::string styles = "<styleSheet xmlns='" + kMain + "'><numFmts>";
  for (size_t i = 1; i < std::size(formats); ++i)
    styles += "<numFmt numFmtId='" + std::to_string(163 + i) + "' formatCode='" + formats[i] + "'/>";
  styles += "</numFmts><cellXfs><xf numFmtId='0'/>";
  for (size_t i = 1; i < std::size(formats); ++i) styles += "<xf numFmtId='" + std::to_string(163 + i) + "'/>";
  styles += "</cellXfs></styleSheet>";
  std::string rows;
  Strings expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string r = std::to_string(i + 1), s = std::to_string(cases[i].format);
    // As a value and as a formula's cached result.
    rows += "<row r='" + r + "'><c r='A" + r + "' t='d' s='" + s + "'><v>" + cases[i].v + "</v></c><c r='B" + r +
            "' t='d' s='" + s + "'><f>1</f><v>" + cases[i].v + "</v></c></row>";
    const std::string shown = cases[i].shown ? cases[i].shown : cases[i].v;
    expected.push_back("A" + r + "=" + shown);
    expected.push_back("B" + r + "=" + shown);
  }
  TestPackage p({SheetXml(rows)});
  p.Parts["xl/styles.xml"] = styles;
  auto f = Open(p.Zip());
  const Strings cells = Cells(*f);
  ASSERT_EQ(cells.size(), expected.size());
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i], expected[i]);
}

TEST(XlsxSheetData, SharedFormulas) {
  auto f = OpenSheet(
      "<row><c r='A1'><f t='shared' si='0'/><v>7</v></c>"  // follower before its master: a value
      "<c r='B1'><f t='shared' ref='B1:B3' si='0'>A1*2</f><v>14</v></c></row>"
      "<row><c r='B2'><f t='shared' si='0'/><v>28</v></c></row><row><c r='B3'><f t='shared' si='5'/></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=7", "B1=14", "B2=28"}));
}

// Followers giving the same result as the cell above or to the left hold
// that cell's record (counted through the formula cache, which links each
// record once); a formula whose number differs from the follower's before
// keeps it in its cell entry, with no record; every cell still shows its own
// result and its formula's text.
TEST(XlsxSheetData, FollowersWithOneResultHoldOneRecord) {
  auto f = OpenSheet(
      "<row r='1'><c r='A1'><f t='shared' ref='A1:A5' si='0'>B1+1</f><v>1</v></c>"
      "<c r='B1'><f t='shared' ref='B1:D1' si='1'>1</f><v>1</v></c><c r='C1'><f t='shared' si='1'/><v>1</v></c>"
      "<c r='D1'><f t='shared' si='1'/><v>1</v></c></row>"
      "<row r='2'><c r='A2'><f t='shared' si='0'/><v>1</v></c></row>"
      "<row r='3'><c r='A3'><f t='shared' si='0'/><v>1</v></c></row>"
      "<row r='4'><c r='A4'><f t='shared' si='0'/><v>4</v></c></row>"
      "<row r='5'><c r='A5' t='str'><f t='shared' si='0'/><v>x</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=1", "B1=1", "C1=1", "D1=1", "A2=1", "A3=1", "A4=4", "A5=x"}));
  const TCellList& cells = f->Workbook().Sheets().GetItem(0).Cells();
  // A3 and D1 (followers repeating the result before) and A5 (a text).
  EXPECT_EQ(cells.FormulaCache().Count(), 3);
  const std::u16string lead = FormulaTokenText(3);
  const struct {
    int32_t row, column;
    std::u16string text;
  } cases[] = {{1, 1, u"=B1+1"}, {2, 1, u"=B1+1"}, {3, 1, u"=B1+1"}, {4, 1, u"=B1+1"},
               {5, 1, u"=B1+1"}, {1, 2, u"=1"},    {1, 3, u"=1"},    {1, 4, u"=1"}};
  for (const auto& c : cases) {
    int32_t xf = -1;
    EXPECT_EQ(f->SheetCellValue(1, c.row, c.column, xf).AsFormula().FText, lead + c.text) << c.row << "," << c.column;
  }
}

// Formula text is kept as written behind one "=", whether or not the file
// writes it; a shared formula's follower shows its master's text.
TEST(XlsxSheetData, FormulaTextKeptAsWritten) {
  auto f = OpenSheet(
      "<row><c r='A1'><f>SUM(B1:C1)*2</f><v>1</v></c><c r='B1'><f>=SUM(B1:C1)*2</f><v>1</v></c>"
      "<c r='C1'><f t='shared' ref='C1:C2' si='0'>=A1&amp;\"x\"</f><v>1</v></c></row>"
      "<row><c r='C2'><f t='shared' si='0'/><v>2</v></c></row>");
  const std::u16string lead = FormulaTokenText(3);
  const struct {
    int32_t row, column;
    std::u16string text;
  } cases[] = {{1, 1, u"=SUM(B1:C1)*2"}, {1, 2, u"=SUM(B1:C1)*2"}, {1, 3, u"=A1&\"x\""}, {2, 3, u"=A1&\"x\""}};
  for (const auto& c : cases) {
    int32_t xf = -1;
    EXPECT_EQ(f->SheetCellValue(1, c.row, c.column, xf).AsFormula().FText, lead + c.text) << c.row << "," << c.column;
  }
}

TEST(XlsxSheetData, ArrayFormulaFillsItsRange) {
  auto f = OpenSheet(
      "<row r='1'><c r='A1'><f t='array' ref='A1:B2'>{1,2;3,4}</f><v>1</v></c><c r='B1'><v>2</v></c></row>"
      "<row r='2'><c r='A2'><v>3</v></c></row>"
      // After a block a later value of a formula's cell is its result (a
      // text, a number), the formula staying.
      "<row r='3'><c r='A3'><f>1+1</f><v>2</v></c><c r='A3' t='str'><v>x</v></c>"
      "<c r='B3'><f>2+2</f></c><c r='B3' s='1'><v>5</v></c></row>");
  f->SelectSheet(1);
  ASSERT_EQ(f->RowEntryCount(), 3);
  EXPECT_EQ(f->RowCellCount(2), 2);  // B2 exists before any c names it
  EXPECT_EQ(Cells(*f), (Strings{"A1=1", "B1=2", "A2=3", "B2=0", "A3=x", "B3=5"}));
  const std::u16string lead = FormulaTokenText(3);
  int32_t xf = -1;
  EXPECT_EQ(f->SheetCellValue(1, 3, 1, xf).AsFormula().FText, lead + u"=1+1");
  EXPECT_EQ(f->SheetCellValue(1, 3, 2, xf).AsFormula().FText, lead + u"=2+2");
  EXPECT_EQ(xf, 1);
}

TEST(XlsxSheetData, OverlappingArraysLandInTheFirst) {
  // B1 lies in A1:B2 when its own array formula comes: it is merged into the
  // formula already there, and its block is laid from what it declared.
  auto f = OpenSheet(
      "<row r='1'><c r='A1'><f t='array' ref='A1:B2'>1</f><v>1</v></c><c r='B1'><f t='array' ref='B1:C1'>2</f>"
      "<v>2</v></c></row><row r='2'><c r='A2'><v>3</v></c><c r='B2'><v>4</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=1", "B1=2", "C1=0", "A2=3", "B2=4"}));
}

// The cells of a block hold one formula record together; a cell the file
// gives a value of its own shows that value from a record of its own. Counted
// through the sheet's formula cache, which links every record once.
TEST(XlsxSheetData, BlockCellsHoldOneRecord) {
  struct Case {
    const char* what;
    std::string f;
  };
  const Case cases[] = {
      {"array", "<f t='array' ref='A1:C3'>1+1</f>"},
      {"data table", "<f t='dataTable' ref='A1:C3' dt2D='0' dtr='0' r1='E1'/>"},
  };
  for (const Case& c : cases) {
    auto f = OpenSheet("<row r='1'><c r='A1'>" + c.f + "<v>1</v></c></row>"
                       "<row r='2'><c r='B2' s='0'><v>5</v></c><c r='C2' t='str'><v>x</v></c></row>");
    EXPECT_EQ(Cells(*f), (Strings{"A1=1", "B1=0", "C1=0", "A2=0", "B2=5", "C2=x", "A3=0", "B3=0", "C3=0"})) << c.what;
    const TCellList& cells = f->Workbook().Sheets().GetItem(0).Cells();
    EXPECT_EQ(cells.CellCount(), 9) << c.what;
    // A1's record, the one the other six share, and B2's and C2's own.
    EXPECT_EQ(cells.FormulaCache().Count(), 4) << c.what;
    const TFormulaRecord* shared = cells.GetRowList(0).Cells()[1].FormulaRecord();
    ASSERT_NE(shared, nullptr) << c.what;
    EXPECT_EQ(shared->Holders(), 6u) << c.what;
    EXPECT_EQ(cells.GetRowList(2).Cells()[2].FormulaRecord(), shared) << c.what;
    EXPECT_NE(cells.GetRowList(1).Cells()[1].FormulaRecord(), shared) << c.what;
  }
}

// What one cell holds beyond its 12-byte entry when it is a formula of its
// own (a shared formula's follower): the record, with the tokens shared.
TEST(XlsxSheetData, FormulaRecordStaysSmall) { EXPECT_LE(sizeof(TFormulaRecord), 72u); }

TEST(XlsxSheetData, ArrayWithoutTextAndBadRefs) {
  EXPECT_EQ(LoadError(TestPackage({SheetXml("<row><c><f t='array' ref='A1:B2'/><v>1</v></c></row>")}).Zip()),
            u"Spreadsheet reader: Internal Error.");
  EXPECT_EQ(LoadError(TestPackage({SheetXml("<row><c><f t='array' ref='Q!A1:B2'>1</f></c></row>")}).Zip()),
            u"Error reading Excel records. File invalid");
  EXPECT_EQ(LoadError(TestPackage({SheetXml("<row><c><f t='array' ref='A1:'>1</f></c></row>")}).Zip()),
            u"Invalid Cell: \"A1:\"");
}

TEST(XlsxSheetData, ArrayOverTheBudgetFailsBeforeFilling) {
  TestPackage p({SheetXml("<row><c><f t='array' ref='A1:XFD1048576'>1</f><v>1</v></c></row>")});
  try {
    Open(p.Zip());
    FAIL() << "loaded";
  } catch (const EDataLimitExceeded& e) {
    EXPECT_EQ(e.Message(), DataLimitExceededText());
  }
}

// Styles whose formats show which block's format a cell took: xf k (1 to
// 8) shows a 0 as "k:0".
std::string BlockStyles() {
  std::string styles = "<styleSheet xmlns='" + kMain + "'><numFmts>";
  for (int k = 1; k <= 8; ++k)
    styles += "<numFmt numFmtId='" + std::to_string(163 + k) + "' formatCode='\"" + std::to_string(k) + ":\"0'/>";
  styles += "</numFmts><cellXfs><xf numFmtId='0'/>";
  for (int k = 1; k <= 8; ++k) styles += "<xf numFmtId='" + std::to_string(163 + k) + "'/>";
  return styles + "</cellXfs></styleSheet>";
}

std::unique_ptr<TXlsFile> OpenKeeping(const std::string& zip, bool keepFormulaTexts,
                                      std::function<void()> checkCancel = {},
                                      const std::optional<TWorkbookLimits>& limits = std::nullopt) {
  auto file =
      std::make_unique<TXlsFile>(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>(std::move(checkCancel))});
  file->KeepFormulaTexts = keepFormulaTexts;
  if (limits) file->SetBudgetLimits(*limits);
  TMemoryStream stream(TBytes(zip.begin(), zip.end()));
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

// Where no formula texts are kept, a block's rows below the one the load is
// in are laid when the load comes to them; with texts kept the whole block
// is laid at once. Both must leave the same cells whatever the order of the
// rows: seeded sheets of blocks over each other, refs starting below their
// master, rows skipped, repeated and going back, values given for the
// blocks' cells, blocks reaching past the last row. Each block shows its
// own format, so a cell under two blocks shows which was laid last.
TEST(XlsxSheetData, BlocksLaidAsTheLoadReachesTheirRowsHoldWhatBlocksLaidAtOnceDo) {
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto name = [](int column, int row) { return std::string(1, static_cast<char>('A' + column)) + std::to_string(row); };
  const std::string styles = BlockStyles();
  for (int round = 0; round < 300; ++round) {
    std::string xml;
    int value = 1;
    for (int rows = 1 + pick(8); rows > 0; --rows) {
      const int row = 1 + pick(10);
      xml += "<row r='" + std::to_string(row) + "'>";
      for (int column = 0; column < 6; ++column) {
        const int kind = pick(6);
        if (kind == 0) {
          const int top = std::max(1, row - 2 + pick(5)), left = pick(6);
          const std::string ref = name(left, top) + ":" + name(std::min(5, left + pick(3)), top + pick(8));
          xml += "<c r='" + name(column, row) + "' s='" + std::to_string(1 + pick(8)) + "'><f t='array' ref='" + ref +
                 "'>1</f><v>" + std::to_string(value++) + "</v></c>";
        } else if (kind < 3) {
          xml += "<c r='" + name(column, row) + "'><v>" + std::to_string(value++) + "</v></c>";
        }
      }
      xml += "</row>";
    }
    SCOPED_TRACE(xml);
    TestPackage p({SheetXml(xml)});
    p.Parts["xl/sharedStrings.xml"] = SstXml({});
    p.Parts["xl/styles.xml"] = styles;
    const std::string zip = p.Zip();
    auto atOnce = OpenKeeping(zip, true), asReached = OpenKeeping(zip, false);
    ASSERT_EQ(Cells(*asReached), Cells(*atOnce));
  }
}

// Blocks laid over the same cells add no cells, yet each cell they lay is
// work: every one is paid for before it is laid, so a few bytes of refs
// over a million rows end with the limit message having laid no more than
// the file's cells allow, or give the text where the cells truly fit.
TEST(XlsxSheetData, BlocksOverTheSameCellsLayNoMoreThanTheFileEarns) {
  // count masters, in row 1 one after another or one a row down column A.
  auto masters = [](int count, const std::function<std::string(int)>& ref, bool rowEach) {
    std::string xml;
    for (int i = 0; i < count; ++i) {
      const std::string row = std::to_string(rowEach ? i + 1 : 1);
      if (rowEach || i == 0) xml += "<row r='" + row + "'>";
      xml += std::string("<c") + (rowEach ? " r='A" + row + "'" : "") + " s='" + std::to_string(1 + i % 8) +
             "'><f t='array' ref='" + ref(i) + "'>1</f><v>1</v></c>";
      if (rowEach || i == count - 1) xml += "</row>";
    }
    return xml;
  };
  auto column = [](int) { return std::string("A1:A1048576"); };
  auto fromOwnRow = [](int i) { return "A" + std::to_string(i + 1) + ":A1048576"; };
  auto nested = [](int i) {
    return "A" + std::to_string(1 + 4 * i) + ":" + std::string(1, static_cast<char>('H' - i)) +
           std::to_string(131072 - 4 * i);
  };
  auto below = [](int) { return std::string("B2:B1048576"); };
  auto fits = [](int) { return std::string("B2:C400"); };
  struct Case {
    const char* what;
    std::string xml;
    bool limit;
  };
  const Case cases[] = {
      {"2 masters in row 1 over column A", masters(2, column, false), true},
      {"100 masters", masters(100, column, false), true},
      {"1,000 masters", masters(1000, column, false), true},
      {"1,000 rows, each master over its column to the end", masters(1000, fromOwnRow, true), true},
      {"blocks nested inside one another", masters(8, nested, false), true},
      {"blocks whose ref starts below their master", masters(50, below, false), true},
      {"50 blocks of 798 cells over the same cells", masters(50, fits, false), false},
  };
  for (const Case& c : cases) {
    TestPackage p({SheetXml(c.xml)});
    p.Parts["xl/styles.xml"] = BlockStyles();
    const std::string zip = p.Zip();
    const int64_t earned = TWorkbookLimits::ForFileSize(zip.size()).Cells;
    for (const bool keepFormulaTexts : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (keepFormulaTexts ? ", formula texts kept" : ""));
      const uint64_t before = BlockCellsLaid();
      std::unique_ptr<TXlsFile> f;
      bool limited = false;
      try {
        f = OpenKeeping(zip, keepFormulaTexts);
      } catch (const EDataLimitExceeded&) {
        limited = true;
      }
      EXPECT_EQ(limited, c.limit);
      EXPECT_LE(static_cast<int64_t>(BlockCellsLaid() - before), earned);
      if (f == nullptr) continue;
      // The last block's format shows in every cell of its range.
      f->SelectSheet(1);
      EXPECT_EQ(U16ToUtf8(f->ActiveSheetCellText(400, 3).GetText()), "2:0");
      EXPECT_EQ(U16ToUtf8(f->ActiveSheetCellText(3, 2).GetText()), "2:0");
    }
  }
}

// The cells blocks lay stay within the cells the limits allow, whatever the
// blocks: a seeded climb toward the layouts that lay the most, checked at n
// masters and 4n with a limit four times as large.
TEST(XlsxSheetData, BlockCellsLaidStayWithinTheLimitForAnyLayout) {
  struct Step {
    int Down = 0;    // rows from the previous master's
    int Top = 0;     // the ref's first row, from the master's
    int Height = 1;  // the ref's rows
    int Width = 1;   // the ref's columns
  };
  auto randomStep = [](std::mt19937& r) {
    return Step{static_cast<int>(r() % 3), static_cast<int>(r() % 7) - 3, 1 + static_cast<int>(r() % 4000),
                1 + static_cast<int>(r() % 3)};
  };
  auto tweak = [](std::mt19937& r, Step& s) {
    switch (r() % 3) {
      case 0: s.Height = std::max(1, s.Height * 2 - static_cast<int>(r() % 3)); break;
      case 1: s.Down = static_cast<int>(r() % 3); break;
      default: s.Top = static_cast<int>(r() % 7) - 3; break;
    }
  };
  constexpr int64_t kCellsPerMaster = 64;
  auto laid = [&](const std::vector<Step>& genome, int masters, bool keepFormulaTexts) -> int64_t {
    std::string xml;
    int row = 1, openRow = 0;
    for (int i = 0; i < masters; ++i) {
      const Step& s = genome[static_cast<size_t>(i) % genome.size()];
      row = std::min(row + s.Down, 1000000);
      if (row != openRow) {
        if (openRow != 0) xml += "</row>";
        xml += "<row r='" + std::to_string(row) + "'>";
        openRow = row;
      }
      const int top = std::max(1, row + s.Top), last = std::min(top + s.Height - 1, 1048576);
      xml += "<c><f t='array' ref='A" + std::to_string(top) + ":" +
             std::string(1, static_cast<char>('A' + s.Width - 1)) + std::to_string(last) + "'>1</f><v>1</v></c>";
    }
    xml += "</row>";
    TestPackage p({SheetXml(xml)});
    TWorkbookLimits limits;
    limits.Cells = kCellsPerMaster * masters;
    const uint64_t before = BlockCellsLaid();
    try {
      OpenKeeping(p.Zip(), keepFormulaTexts, {}, limits);
    } catch (const EDataLimitExceeded&) {
    }
    return static_cast<int64_t>(BlockCellsLaid() - before);
  };
  std::mt19937 rng(961215);
  for (const bool keepFormulaTexts : {false, true}) {
    SCOPED_TRACE(keepFormulaTexts ? "formula texts kept" : "results alone");
    const std::vector<Step> worst = test::ClimbToCostliest<Step>(
        rng, 4, 25, randomStep, tweak, [&](const std::vector<Step>& g) { return laid(g, 200, keepFormulaTexts); });
    EXPECT_LE(laid(worst, 200, keepFormulaTexts), kCellsPerMaster * 200);
    EXPECT_LE(laid(worst, 800, keepFormulaTexts), kCellsPerMaster * 800);
  }
}

// The rows a block reaches past the sheet's last are laid once the rows
// are read: a cancel reaches that laying as it reaches the rows.
TEST(XlsxSheetData, ACancelReachesTheLayingAfterTheLastRow) {
  struct Stop {};
  for (const std::string ref : {"A1:A1000000", "C2:C1000000"}) {
    SCOPED_TRACE(ref);
    TestPackage p({SheetXml("<row r='1'><c r='A1'><f t='array' ref='" + ref + "'>1</f><v>1</v></c></row>")});
    const std::string zip = p.Zip();
    const uint64_t before = BlockCellsLaid();
    // Stopped once the laying is under way.
    EXPECT_THROW(OpenKeeping(zip, false,
                             [&] {
                               if (BlockCellsLaid() - before > 1000) throw Stop();
                             }),
                 Stop);
    EXPECT_LT(BlockCellsLaid() - before, 200000u);
    // Not stopped, the block is laid whole.
    auto f = OpenKeeping(zip, false);
    f->SelectSheet(1);
    EXPECT_EQ(f->RowEntryCount(), 1000000);
  }
}

TEST(XlsxSheetData, DataTableTagsItsCells) {
  auto f = OpenSheet(
      "<row r='1'><c r='B1'><f t='dataTable' ref='B1:C2' dt2D='1' dtr='1' r1='A1' r2='A2' del2='1'/><v>5</v></c>"
      "<c r='C1'><v>6</v></c></row><row r='2'><c r='B2'><v>7</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"B1=5", "C1=6", "B2=7", "C2=0"}));
}

TEST(XlsxSheetData, RowHeightsAndTrimmedRows) {
  auto f = OpenSheet("<row r='1' ht='15' customHeight='1'><c><v>1</v></c></row><row r='3' ht='12.99'/>");
  f->SelectSheet(1);
  EXPECT_EQ(f->RowEntryCount(), 3);
  EXPECT_EQ(f->Workbook().Sheets().GetItem(0).Cells().RowHeight(0, false), 300);
  EXPECT_EQ(f->Workbook().Sheets().GetItem(0).Cells().RowHeight(2, false), 259);
}

// Rows with attributes of their own among rows with none: each row answers
// with its own height, hidden state, outline level and format, while runs of
// rows saying the same hold one ROW record.
TEST(XlsxSheetData, RowsMixedWithDefaultRowsKeepTheirAnswers) {
  struct Row {
    const char* attributes;
    int32_t height, shownHeight, outline, xf;
    bool holdsAbove;
  };
  const Row rows[] = {
      {"", 255, 255, 0, 0, false},
      {"", 255, 255, 0, 0, true},
      {" hidden='1'", 255, 0, 0, 0, false},
      {" ht='30' customHeight='1'", 600, 600, 0, 0, false},
      {" outlineLevel='1'", 255, 255, 1, 0, false},
      {" outlineLevel='1'", 255, 255, 1, 0, true},
      {" s='1' customFormat='1'", 255, 255, 0, 1, false},
      {"", 255, 255, 0, 0, false},
      {"", 255, 255, 0, 0, true},
  };
  std::string xml;
  Strings text;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string r = std::to_string(i + 1);
    xml += "<row r='" + r + "'" + rows[i].attributes + "><c r='A" + r + "'><v>" + r + "</v></c></row>";
    text.push_back("A" + r + "=" + r);
  }
  auto f = OpenSheet(xml);
  EXPECT_EQ(Cells(*f), text);
  const TCellList& cells = f->Workbook().Sheets().GetItem(0).Cells();
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i) {
    const Row& row = rows[i];
    const TRowRecord* record = cells.GetRowList(i).RowRecord();
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(cells.RowHeight(i, false), row.height) << i;
    EXPECT_EQ(cells.RowHeight(i, true), row.shownHeight) << i;
    EXPECT_EQ(record->Flags & RowFlag::OutlineMask, row.outline) << i;
    EXPECT_EQ(record->XF(), row.xf) << i;
    if (i > 0) {
      EXPECT_EQ(record == cells.GetRowList(i - 1).RowRecord(), row.holdsAbove) << i;
    }
  }
}

TEST(XlsxSheetData, UnknownChildrenSkipped) {
  auto f = OpenSheet(
      "<foo><row><c><v>9</v></c></row></foo><row><x:ext xmlns:x='u'><c><v>8</v></c></x:ext>"
      "<c><extLst><v>0</v></extLst><v>1</v></c></row>");
  EXPECT_EQ(Cells(*f), (Strings{"A1=1"}));
}

// Every stored cell of the first sheet: place, format, kind, value (numbers
// to the bit) and the text shown; or the load's error.
std::vector<std::string> CellDump(const std::string& sheetData) {
  TestPackage p({SheetXml(sheetData)});
  p.Parts["xl/sharedStrings.xml"] = SstXml({"<t>zero</t>", "<t>one</t>"});
  std::unique_ptr<TXlsFile> f;
  const std::u16string error = MessageOf([&] { f = Open(p.Zip()); });
  if (!f) return {"error: " + U16ToUtf8(error)};
  std::vector<std::string> out;
  f->SelectSheet(1);
  for (int32_t r = 1; r <= f->RowEntryCount(); ++r) {
    for (int32_t i = 0; i < f->RowCellCount(r); ++i) {
      const int32_t c = f->RowCellColumn(r, i);
      int32_t xf = -1;
      const TCellValue v = f->SheetCellValue(1, r, c, xf);
      std::string line = std::to_string(r) + "," + std::to_string(c) + " xf " + std::to_string(xf) + " kind " +
                         std::to_string(static_cast<int>(v.Kind())) + " ";
      line += v.IsNumber() ? std::to_string(std::bit_cast<uint64_t>(v.FNumber)) : U16ToUtf8(CellValueToText(v));
      out.push_back(line + " shows " + U16ToUtf8(f->ActiveSheetCellText(r, c).GetText()));
    }
  }
  return out;
}

// Plain cells are read straight from the buffer; they must come out as the
// general reading gives them. Each case is read as written and with a
// comment at the start of every row, which sends the whole row to the
// general reading.
TEST(XlsxSheetData, PlainCellsReadAsTheGeneralReading) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "<c r='" + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i / 26 + 1) +
                                           "' s='" + std::to_string(i % 3) + "'><v>" + std::to_string(i * 0.25) + "</v></c>";
  std::string manyNoRef;
  for (int i = 0; i < 2000; ++i) manyNoRef += i % 7 == 0 ? "<c t='s'><v>1</v></c>" : "<c><v>" + std::to_string(i) + "</v></c>";
  // Cells of every length from 18 to 27 characters: some end exactly where
  // the reader's buffer does.
  std::vector<std::string> manyRows(1500);
  for (size_t r = 0; r < manyRows.size(); ++r)
    for (size_t i = 0; i < 100; ++i)
      manyRows[r] += "<c><v>" + std::to_string((r * 7919 + i * 104729) % 1000000000 / (1 + i % 9)) + "</v></c>";
  const std::string longText(40000, 'x');
  const struct {
    const char* what;
    std::vector<std::string> rows;
  } cases[] = {
      {"numbers with and without r and s",
       {"<c r='A1'><v>12</v></c><c s='1'><v>-0.5</v></c><c><v>1e3</v></c><c r='$E$1'><v> 7 </v></c><c r=''><v>3</v></c>"}},
      {"attribute order, quoting and white space",
       {"<c t=\"s\" s='1' r=\"C1\"><v>1</v></c><c\ts = '2'\nr='E1' ><v >2</v ></c ><c\r\nr='G1'/>"}},
      {"empty cells", {"<c r='B1' s='1'/><c r='C1' s='2' /><c r='D1'></c><c r='E1'><v/></c><c r='F1'><v></v></c>"}},
      {"every type", {"<c t='b'><v>1</v></c><c t='b'><v>false</v></c><c t='e'><v>#DIV/0!</v></c><c t='str'><v> s </v></c>"
                      "<c t='d'><v>2021-03-04T05:06:07</v></c><c t='d'><v>PT24H</v></c><c t='n'><v>+4</v></c>"
                      "<c t='inlineStr'/><c t='inlineStr'><v>x</v></c><c t='s'><v>0</v></c><c t='q'><v>5</v></c>"
                      "<c t='' s='1'><v>6</v></c><c><v>abc</v></c><c><v>1e400</v></c>"}},
      {"references and escapes", {"<c t='str'><v>a&amp;b&#x4E2D;</v></c><c><v>1&#48;</v></c><c t='str'><v>_x0041_b</v></c>"
                                  "<c r='&#66;1'><v>2</v></c><c t='&#115;'><v>1</v></c><c s='&#49;'><v>3</v></c>"
                                  "<c t='str'><v>a_b</v></c><c t='str'><v>_</v></c><c t='str'><v>__x0041_</v></c>"
                                  "<c t='str'><v>a_</v></c><c t='str'><v>_x004</v></c><c><v>1_0</v></c>"}},
      {"CR, CDATA and comments", {"<c t='str'><v>a\r\nb\rc</v></c><c t='str'><v><![CDATA[x<y]]></v></c>"
                                  "<c><!-- note --><v>3</v></c><c><v>4<!-- x --></v></c><c><?pi x?><v>5</v></c>"}},
      {"prefixes and namespace declarations",
       {"<x:c xmlns:x='" + kMain + "' r='A1'><x:v>4</x:v></x:c><c xmlns='urn:other' r='B1'><v>5</v></c>"
        "<c r='C1' xmlns:y='urn:y' y:t='s'><v>1</v></c><c r='D1'><y:v xmlns:y='urn:y'>6</y:v></c>"}},
      {"formulas", {"<c r='A1'><f>1+1</f><v>2</v></c><c r='B1'><f t='shared' ref='B1:C2' si='0'>A1</f><v>3</v></c>"
                    "<c r='C1'><f t='shared' si='0'/><v>4</v></c><c r='D1'><f t='array' ref='D1:D2'>1</f><v>5</v></c>"
                    "<c r='E1' t='str'><f>\"a\"</f><v>a</v></c><c r='F1' t='b'><f>TRUE</f><v>1</v></c>",
                    "<c r='B2'><f t='shared' si='0'/><v>7</v></c><c r='C2'><v>8</v></c>"}},
      {"children other than v", {"<c><v>1</v><v>2</v></c><c><extLst/><v>6</v></c><c> <v>7</v> junk </c><c><is><t>i</t></is></c>"
                                 "<c t='inlineStr'><is><t>in</t></is><v>x</v></c><c><vv>8</vv></c><c><v a='1'>9</v></c>"}},
      {"more attributes than the reader holds inline",
       {"<c a='1' b='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9' k='10' r='K1' s='1'><v>1</v></c>"
        "<c a='1' b='2' d='3' e='4' f='5' g='6' h='7' i='8' r='L1' s='2'><v>2</v></c>"}},
      {"repeated attributes", {"<c r='A1' r='B1' s='1' s='2'><v>1</v></c>", "<c a='1' a='2' b='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' l='12'><v>1</v></c>"}},
      {"long values across buffer ends", {"<c t='str'><v>" + longText + "</v></c><c><v>2</v></c>", "<c r='B2' x='" + longText + "' s='1'><v>3</v></c>"}},
      {"many cells across buffer ends", {many, manyNoRef, many}},
      {"many rows across buffer ends", manyRows},
      {"malformed: mismatched end tags", {"<c r='A1'><v>1</v></x>"}},
      {"malformed: bad value end", {"<c r='A1'><v>1</c></c><c><v>2</v></c>"}},
      {"malformed: slash without >", {"<c r='A1'/ ><c/>"}},
      {"malformed: bad number", {"<c t='n'><v>abc</v></c>"}},
      {"malformed: column past the sheet", {"<c r='XFD1'/><c/>"}},
      {"malformed: shared string past the end", {"<c t='s'><v>9</v></c>"}},
      {"malformed: style no number", {"<c s='x'><v>1</v></c>"}},
      {"malformed: style with an escape", {"<c s='_1'><v>1</v></c>"}},
      {"malformed: attribute without value", {"<c r='A1' s><v>1</v></c>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string plain, general;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      const std::string start = "<row r='" + std::to_string(r + 1) + "'>";
      plain += start + c.rows[r] + "</row>";
      general += start + "<!---->" + c.rows[r] + "</row>";
    }
    const std::vector<std::string> expected = CellDump(general);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(CellDump(plain), expected);
  }
}

}  // namespace
}  // namespace kestrane
