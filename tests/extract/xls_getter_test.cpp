#include <gtest/gtest.h>

#include "bench/hostile_files.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "extract/xls_getter.h"
#include "platform/text.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/model/model_builder.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xlsx/xlsx_format_attempt.h"
#include "test_support.h"
#include "tests/spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// A marker file that the script attempt opens with the script under key.
class ScriptFile {
 public:
  ScriptFile(const std::string& key, std::vector<TRec> script) {
    ScriptAttempt::Scripts()[key] = std::move(script);
    path_ = dir_.Write(key + ".xls", "KSTW" + key);
  }
  const std::u16string& Path() const { return path_; }

 private:
  test::TempDir dir_;
  std::u16string path_;
};

struct Answer {
  std::u16string text, message;
  TextStatus status;
};

Answer GetText(const std::u16string& path, const CancelToken& cancel = {}) {
  Answer a;
  a.status = GetXlsFileTextWith(path, {std::make_shared<ScriptAttempt>()}, a.text, a.message, cancel);
  return a;
}

TEST(XlsGetter, SheetsRowsAndCells) {
  ScriptFile f("AB01", Book({{u"A", {LabelSst(0, 0, 0, 0), LabelSst(0, 1, 0, 1)}}, {u"B", {}}}, {Sst({u"x", u"y"})}));
  Answer a = GetText(f.Path());
  EXPECT_EQ(a.message, u"");
  EXPECT_EQ(a.text, u"[A]\r\nx|y|[B]");
}

TEST(XlsGetter, EmptyRowsGapsAndEveryKindOfValue) {
  ScriptFile f("KIND",
               Book({{u"S",
                      {Number(2, 0, 1, 45000), Number(2, 3, 0, 2.5),  // a gap between A and D
                       BoolErr(3, 0, 0, 0, 0), BoolErr(3, 1, 0, 15, 1), Blank(3, 2, 0),
                       FormulaNumber(4, 0, 0, 7), FormulaSpecial(4, 1, 0, 0, 0), StringRecord(u"cached"),
                       Rk(4, 2, 0, 0x405EC001u)}},
                     {u"Z", {Window2(0x00A6), Number(0, 0, 0, 0), Number(0, 1, 0, 4)}}},
                    {Format(164, u"yyyy-mm-dd"), CellXF(0), CellXF(164)}));
  Answer a = GetText(f.Path());
  EXPECT_EQ(a.message, u"");
  EXPECT_EQ(a.text,
            u"[S]\r\n\r\n\r\n2023-03-15|2.5|\r\nFALSE|#VALUE!|\r\n7|cached|1.23|"
            u"[Z]\r\n4|");
}

TEST(XlsGetter, WorkbookWithoutCellTextStillGivesItsSheetNames) {
  ScriptFile f("EMPT", Book({{u"Only", {Blank(1, 1, 0)}}}));
  Answer a = GetText(f.Path());
  EXPECT_EQ(a.text, u"[Only]\r\n\r\n");
  EXPECT_EQ(a.message, u"");
}

TEST(XlsGetter, UnreadableFileGivesTheHint) {
  test::TempDir dir;
  std::u16string name = dir.Write("plain.xls", "just some text, no workbook");
  Answer a = GetText(name);
  EXPECT_EQ(a.text, u"");
  EXPECT_EQ(a.message, msg::XlsHint(name));
  std::u16string missing = dir.PathOf("missing.xls");
  EXPECT_EQ(GetText(missing).message, msg::XlsHint(missing));
}

TEST(XlsGetter, MissingDeclaredSheetKeepsTheTextAndReportsIt) {
  ScriptFile f("MISS", {Bof(0x0005), BoundSheet(u"A"), BoundSheet(u"B"), Eof(), Bof(0x0010), Number(0, 0, 0, 1), Eof()});
  Answer a = GetText(f.Path());
  EXPECT_EQ(a.text, u"[A]\r\n1|");
  EXPECT_EQ(a.message, msg::XlsFailure(u"Index out of bounds", f.Path()));
}

TEST(XlsGetter, BudgetBreachesAreErrorsNotHints) {
  // An 8-byte file may declare 256 sheets: 300 is beyond it.
  std::vector<std::pair<std::u16string, std::vector<TRec>>> many;
  for (int i = 0; i < 300; ++i) {
    std::u16string n = u"s";
    for (char c : std::to_string(i)) n.push_back(static_cast<char16_t>(c));
    many.push_back({n, {}});
  }
  ScriptFile sheets("SHTS", Book(many));
  // Five sheets with a cell in the last row: more row entries than a small
  // file may make.
  std::vector<std::pair<std::u16string, std::vector<TRec>>> tall;
  for (int i = 0; i < 5; ++i) tall.push_back({std::u16string(1, static_cast<char16_t>(u'a' + i)), {Number(65535, 0, 0, 1)}});
  std::vector<TRec> tallScript = Book(tall);
  for (auto& r : tallScript)
    if (r.Id == 0x0203) r = Hook([](TWorkbookGlobals&, TSheet* s) {
        s->Cells().AddCell(TCell::Create(0, 0, TNumberRecord::CreateFromNumber(1)), SheetConsts::MaxRow());
      });
  ScriptFile rows("ROWS", tallScript);
  // One long string in 600 cells: more text than the file may give.
  std::vector<TRec> cells;
  for (uint16_t r = 0; r < 600; ++r) cells.push_back(LabelSst(r, 0, 0, 0));
  ScriptFile text("TEXT", Book({{u"L", cells}}, {Sst({std::u16string(30000, u'w')})}));
  for (const ScriptFile* f : {&sheets, &rows, &text}) {
    Answer a = GetText(f->Path());
    EXPECT_EQ(a.text, u"");
    EXPECT_EQ(a.message, msg::XlsFailure(u"数据超出上限，文件可能已损坏", f->Path()));
  }
}

// The tables a load keeps per distinct code or style (the number-format
// table, the XF records) may pass the memory promise while the text that
// would pay for them is not made; the text, once made, is never dropped for
// them, whether it pays for them (each code's three cells show its long
// text) or not (a short number). Here the promise is the file and 1 MB,
// passed by 1,000 codes of some 250 units and their XFs.
TEST(XlsGetter, TextIsNeverDroppedForTheKeptTables) {
  constexpr uint64_t kCodes = 1000;
  auto package = [](bool shown) {
    using namespace hostile;
    XlsxPart styles{"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><numFmts>",
                    [shown](uint64_t i, std::string& out) {
                      if (i < kCodes) {
                        out += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0" +
                               (shown ? " " : ";") + "&quot;" + std::to_string(i) + std::string(240, 'x') +
                               "&quot;\"/>";
                      } else {
                        if (i == kCodes) out += "</numFmts><cellXfs><xf numFmtId=\"0\"/>";
                        out += "<xf numFmtId=\"" + std::to_string(164 + i - kCodes) + "\" applyNumberFormat=\"1\"/>";
                      }
                    },
                    2 * kCodes, "</cellXfs></styleSheet>"};
    XlsxPart sheet = SheetDataPart(
        "",
        [](uint64_t i, std::string& out) {
          out += "<row><c s=\"" + std::to_string(i / 3 + 1) + "\"><v>" + std::to_string(i) + "</v></c></row>";
        },
        3 * kCodes, "");
    return XlsxPackage({styles, sheet});
  };
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "long text shown" : "a short number shown");
    const std::string zip = package(shown);
    TXlsFile file(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
    TWorkbookLimits limits;
    limits.FileBytes = static_cast<int64_t>(zip.size());
    limits.PromiseFloor = 1 << 20;
    limits.ProgramBytes = 0;
    limits.KeptFloor = 0;
    file.SetBudgetLimits(limits);
    TMemoryStream stream(TBytes(zip.begin(), zip.end()));
    file.LoadWorkbookStream(stream, TOpenFormat::Automatic);
    std::u16string text, failure;
    EXPECT_EQ(AppendXlsFileText(file, text, failure, CancelToken()), TextStatus::Done);
    EXPECT_EQ(failure, u"");
    if (shown) {
      EXPECT_GT(text.size(), 3 * kCodes * 240);
    } else {
      EXPECT_TRUE(text.ends_with(u"\r\n2999|")) << U16ToUtf8(text.substr(text.size() - 16));
    }
  }
}

TEST(XlsGetter, CancelledBetweenRows) {
  ScriptFile f("CANC", Book({{u"S", {Number(0, 0, 0, 1), Number(1, 0, 0, 2)}}}));
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  Answer a = GetText(f.Path(), cancel);
  EXPECT_EQ(a.status, TextStatus::Cancelled);
  EXPECT_EQ(a.text, u"");
  EXPECT_EQ(a.message, u"");
}

// The text shows a formula's result, never its own text: each workbook of
// formulas as office programs write them gives its value twin's text (each
// formula cell a value cell showing the same), also in the other locale.
// A fill-down of ten columns whose results repeat in fives, 150,000 rows,
// reads within its promise where keeping every formula's text ended it
// with the limit.
TEST(XlsGetter, FormulaWorkbooksGiveTheirValueTwinsText) {
  using namespace hostile;
  test::TempDir dir;
  auto text = [&](const std::string& name, const std::string& zip) {
    Answer a;
    a.status = GetXlsFileText(dir.Write(name, zip), a.text, a.message, CancelToken());
    EXPECT_EQ(a.status, TextStatus::Done) << name;
    EXPECT_EQ(a.message, u"") << name;
    return a.text;
  };
  struct Shape {
    const char* what;
    std::string formulas, twin;
  };
  const Shape shapes[] = {
      {"fill-down", XlsxFillDown(1000, 10, 3, false), XlsxFillDown(1000, 10, 3, true)},
      {"results cached", XlsxFormulaRows(1000, FormulaResults::Cached), XlsxFormulaRows(1000, FormulaResults::Values)},
      {"text results", XlsxTextResults(1000, 10, false), XlsxTextResults(1000, 10, true)},
      {"dynamic arrays", XlsxArrayFormulas(1000, ArrayShape::DynamicArray, false),
       XlsxArrayFormulas(1000, ArrayShape::DynamicArray, true)},
      {"one-cell arrays", XlsxArrayFormulas(1000, ArrayShape::OneCellArray, false),
       XlsxArrayFormulas(1000, ArrayShape::OneCellArray, true)},
      {"spilled rows", XlsxArrayFormulas(1000, ArrayShape::SpilledRow, false),
       XlsxArrayFormulas(1000, ArrayShape::SpilledRow, true)},
      {"spilled columns", XlsxArrayFormulas(1000, ArrayShape::SpilledColumns, false),
       XlsxArrayFormulas(1000, ArrayShape::SpilledColumns, true)},
      {"data tables", XlsxArrayFormulas(1000, ArrayShape::DataTable, false),
       XlsxArrayFormulas(1000, ArrayShape::DataTable, true)},
      {"a shared group a row", XlsxArrayFormulas(1000, ArrayShape::GroupPerRow, false),
       XlsxArrayFormulas(1000, ArrayShape::GroupPerRow, true)},
  };
  for (const LocaleProfile* locale : {&ZhCnProfile(), &EnUsProfile()}) {
    LocalePin pin(*locale);
    for (const Shape& s : shapes) {
      const std::u16string formulas = text("f.xlsx", s.formulas);
      EXPECT_GT(formulas.size(), 10000u) << s.what;
      EXPECT_EQ(formulas, text("t.xlsx", s.twin)) << s.what << (locale == &ZhCnProfile() ? " in zh-CN" : " in en-US");
    }
  }

  constexpr uint64_t kRows = 150000;
  const std::u16string big = text("big.xlsx", XlsxFillDown(kRows, 10, 5, false));
  std::string last = "\r\n";
  for (uint64_t k = 1; k <= 10; ++k) last += std::to_string(k * ((kRows - 1) / 5) + 1) + "|";
  EXPECT_TRUE(big.ends_with(Utf8ToU16(last))) << U16ToUtf8(big.substr(big.size() - std::min<size_t>(big.size(), 80)));
}

// The text of an .xlsx of one sheet of these rows, whose cells' formats are
// 1: 0.00, 2: a code with a zero section, 3: the short date, 4: 0.0; its
// shared strings "x" and "".
std::u16string XlsxSheetText(const std::string& rows) {
  using namespace hostile;
  const std::string main(kSheetMain);
  const std::string zip = XlsxPackage(
      {FixedPart("xl/styles.xml",
                 "<styleSheet xmlns=\"" + main +
                     "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"0;-0;&quot;zero&quot;\"/>"
                     "<numFmt numFmtId=\"165\" formatCode=\"0.0\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>"
                     "<xf numFmtId=\"2\" applyNumberFormat=\"1\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
                     "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" applyNumberFormat=\"1\"/>"
                     "</cellXfs></styleSheet>"),
       FixedPart("xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"><si><t>x</t></si><si><t></t></si></sst>"),
       FixedPart("xl/worksheets/sheet1.xml",
                 "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>")});
  test::TempDir dir;
  Answer a;
  a.status = GetXlsFileText(dir.Write("b.xlsx", zip), a.text, a.message, CancelToken());
  EXPECT_EQ(a.status, TextStatus::Done);
  EXPECT_EQ(a.message, u"");
  return a.text;
}

// An .xlsx block (array, dynamic array, data table) whose master shows 5
// under 0.0, its cells in B each given in one form writers use, C left out.
// A cell given with no result shows the block's 0 under its own format; one
// with a result of its own (an empty text too) shows that result; a cell
// left out shows 0 under the master's format. In both locales (the short
// date is theirs).
TEST(XlsGetter, BlockCellsGivenWithNoResultShowTheBlocksZeroInTheirOwnFormat) {
  struct Form {
    const char* what;
    std::string cell;  // at B, "@" standing for the row number
    std::u16string zhCn, enUs;  // what B shows
  };
  const Form forms[] = {
      {"a bare blank", "<c r=\"B@\"/>", u"0", u"0"},
      {"a styled blank", "<c r=\"B@\" s=\"1\"/>", u"0.00", u"0.00"},
      {"a number with no v", "<c r=\"B@\" s=\"2\" t=\"n\"></c>", u"zero", u"zero"},
      {"an untyped empty v", "<c r=\"B@\" s=\"3\"><v></v></c>", u"1899/12/31", u"12/31/1899"},
      {"a shared string with an empty v", "<c r=\"B@\" s=\"1\" t=\"s\"><v></v></c>", u"0.00", u"0.00"},
      {"a formula of its own with no v", "<c r=\"B@\" s=\"1\"><f>A@*2</f></c>", u"0.00", u"0.00"},
      {"a formula of its own with an empty v", "<c r=\"B@\" s=\"2\"><f>A@*2</f><v></v></c>", u"zero", u"zero"},
      {"an empty text result", "<c r=\"B@\" s=\"1\" t=\"str\"><v></v></c>", u"", u""},
      {"a formula's empty text result", "<c r=\"B@\" s=\"1\" t=\"str\"><f>\"\"</f><v></v></c>", u"", u""},
      {"an empty shared string", "<c r=\"B@\" s=\"1\" t=\"s\"><v>1</v></c>", u"", u""},
      {"a number", "<c r=\"B@\" s=\"1\"><v>7</v></c>", u"7.00", u"7.00"},
      {"a shared string", "<c r=\"B@\" s=\"1\" t=\"s\"><v>0</v></c>", u"x", u"x"},
      {"a formula's text result", "<c r=\"B@\" t=\"str\"><f>\"y\"</f><v>y</v></c>", u"y", u"y"},
      {"a Boolean", "<c r=\"B@\" t=\"b\"><v>1</v></c>", u"TRUE", u"TRUE"},
      {"a styled blank, then a number", "<c r=\"B@\" s=\"1\"/><c r=\"B@\" s=\"2\"><v>0</v></c>", u"zero", u"zero"},
  };
  struct Block {
    const char* what;
    std::string master;  // at A, "@" standing for the row number
  };
  const Block blocks[] = {
      {"an array", "<c r=\"A@\" s=\"4\"><f t=\"array\" ref=\"A@:C@\">D@:F@*2</f><v>5</v></c>"},
      {"a dynamic array",
       "<c r=\"A@\" s=\"4\" cm=\"1\"><f t=\"array\" ref=\"A@:C@\">SEQUENCE(1,3,5,0)</f><v>5</v></c>"},
      {"a data table",
       "<c r=\"A@\" s=\"4\"><f t=\"dataTable\" ref=\"A@:C@\" dt2D=\"0\" dtr=\"1\" r1=\"D1\"/><v>5</v></c>"},
  };
  auto at = [](std::string xml, size_t row) {
    for (size_t p; (p = xml.find('@')) != std::string::npos;) xml.replace(p, 1, std::to_string(row));
    return xml;
  };
  for (const LocaleProfile* locale : {&ZhCnProfile(), &EnUsProfile()}) {
    LocalePin pin(*locale);
    const char* where = locale == &ZhCnProfile() ? " in zh-CN" : " in en-US";
    for (const Block& block : blocks) {
      std::string rows;
      for (size_t i = 0; i < std::size(forms); ++i)
        rows += at("<row r=\"@\">" + block.master + forms[i].cell + "</row>", i + 1);
      const std::u16string text = XlsxSheetText(rows);
      std::vector<std::u16string> shown;
      for (size_t from = text.find(u"\r\n"); from != std::u16string::npos;) {
        const size_t end = text.find(u"\r\n", from + 2);
        shown.push_back(text.substr(from + 2, end == std::u16string::npos ? end : end - from - 2));
        from = end;
      }
      ASSERT_EQ(shown.size(), std::size(forms)) << block.what << where << ": " << U16ToUtf8(text);
      for (size_t i = 0; i < std::size(forms); ++i) {
        const std::u16string& b = locale == &ZhCnProfile() ? forms[i].zhCn : forms[i].enUs;
        EXPECT_EQ(U16ToUtf8(shown[i]), U16ToUtf8(u"5.0|" + b + (b.empty() ? u"" : u"|") + u"0.0|"))
            << forms[i].what << " in " << block.what << where;
      }
    }
  }
}

// Blocks as writers lay them over several rows, and blocks laid over cells
// already given or over each other: what each cell shows.
TEST(XlsGetter, BlocksOverRowsAndOverOtherCells) {
  struct Case {
    const char* what;
    std::string rows;
    std::u16string text;  // after the sheet's name
  };
  const Case cases[] = {
      {"openpyxl's array over a column formatted 0.00, no results",
       "<row r=\"1\"><c r=\"C1\"><v>10</v></c><c r=\"E1\" s=\"1\"><f t=\"array\" ref=\"E1:E3\">C1:C3*2</f><v></v></c>"
       "</row><row r=\"2\"><c r=\"C2\"><v>20</v></c><c r=\"E2\" s=\"1\" t=\"n\"></c></row>"
       "<row r=\"3\"><c r=\"C3\"><v>30</v></c><c r=\"E3\" s=\"1\" t=\"n\"></c></row>",
       u"\r\n10|0.00|\r\n20|0.00|\r\n30|0.00|"},
      {"LibreOffice's array of empty texts and numbers",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"str\"><f t=\"array\" ref=\"B1:B4\">IF(A1:A4&gt;2,A1:A4,"
       "&quot;&quot;)</f><v></v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"str\"><v></v></c></row>"
       "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><v>3</v></c></row>"
       "<row r=\"4\"><c r=\"A4\"><v>4</v></c><c r=\"B4\"><v>4</v></c></row>",
       u"\r\n1|\r\n2|\r\n3|3|\r\n4|4|"},
      {"a block over a cell given before its master",
       "<row r=\"1\"><c r=\"C1\" s=\"1\"><v>9</v></c><c r=\"A1\" s=\"4\"><f t=\"array\" ref=\"A1:C1\">1</f><v>5</v></c>"
       "</row>",
       u"\r\n5.0|0.0|0.0|"},
      {"a block whose master lies in a block before it",
       "<row r=\"1\"><c r=\"A1\" s=\"1\"><f t=\"array\" ref=\"A1:B2\">1</f><v>5</v></c>"
       "<c r=\"B1\"><f t=\"array\" ref=\"B1:C1\">2</f><v>2</v></c></row><row r=\"2\"><c r=\"A2\" t=\"n\"></c></row>",
       u"\r\n5.00|2|0|\r\n0|0.00|"},
      {"a block whose master gives no result in a block before it",
       "<row r=\"1\"><c r=\"A1\" s=\"1\"><f t=\"dataTable\" ref=\"A1:C1\" dt2D=\"0\" dtr=\"1\" r1=\"D1\"/><v>5</v></c>"
       "<c r=\"B1\" s=\"2\"><f t=\"array\" ref=\"B1:B2\">2</f></c></row>",
       u"\r\n5.00|zero|0.00|\r\nzero|"},
  };
  for (const Case& c : cases) EXPECT_EQ(U16ToUtf8(XlsxSheetText(c.rows)), U16ToUtf8(u"[Sheet1]" + c.text)) << c.what;
}

}  // namespace
}  // namespace kestrane
