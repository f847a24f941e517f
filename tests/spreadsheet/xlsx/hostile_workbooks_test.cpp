// Packages a few kilobytes long that would make tables or tokens of hundreds
// of megabytes: each spends the workbook's budget as it grows and ends with
// its message, while the same structures at an honest size load.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (its header is not always installed).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
}
#endif

#include "bench/hostile_files.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/formula_texts.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_budget.h"
#include "tests/heap_in_use.h"
#include "tests/spreadsheet/xlsx/xlsx_test_package.h"

namespace kestrane {
namespace {

using namespace hostile;

std::unique_ptr<TXlsFile> OpenWith(const std::string& zip, const TWorkbookLimits& limits,
                                   bool keepFormulaTexts = true) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
  file->KeepFormulaTexts = keepFormulaTexts;
  file->SetBudgetLimits(limits);
  TMemoryStream stream(TBytes(zip.begin(), zip.end()));
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

TWorkbookLimits TableLimit(int64_t bytes) {
  TWorkbookLimits l;
  l.TableBytes = bytes;
  return l;
}

// A block's cells count as cells, and no longer as records of their own.
TWorkbookLimits CellLimit(int64_t cells, int64_t tableBytes) {
  TWorkbookLimits l;
  l.Cells = cells;
  l.TableBytes = tableBytes;
  return l;
}

TWorkbookLimits TextLimit(int64_t units) {
  TWorkbookLimits l;
  l.TextUnits = units;
  return l;
}

// Formulas whose cached results all name one long shared string: each
// keeps a copy of it.
std::string XlsxCachedSharedStrings(int formulas) {
  std::string rows;
  for (int r = 0; r < formulas; ++r) rows += "<row><c t='s'><f>B1</f><v>0</v></c></row>";
  xlsxtest::TestPackage p({xlsxtest::SheetXml(rows)});
  p.Parts["xl/sharedStrings.xml"] = xlsxtest::SstXml({"<t>" + std::string(30000, 'w') + "</t>"});
  return p.Zip();
}

struct HostileCase {
  const char* what;
  std::string honest;   // loads within the limits
  std::string hostile;  // ends with the budget's message
  TWorkbookLimits limits;
  bool keepFormulaTexts = true;
};

TEST(HostileWorkbooks, TablesAndTokensSpendTheBudget) {
  constexpr int64_t kTable = 1 << 20;
  constexpr int64_t kText = 100000;
  constexpr int64_t kCells = 64 * 16384;
  const HostileCase cases[] = {
      {"array block", XlsxFormulaBlock(false, "A1:XFD64"), XlsxFormulaBlock(false, "A1:XFD65"), CellLimit(kCells, kTable)},
      {"data-table block", XlsxFormulaBlock(true, "A1:XFD64"), XlsxFormulaBlock(true, "A1:XFD65"), CellLimit(kCells, kTable)},
      {"array block, results alone", XlsxFormulaBlock(false, "A1:XFD64"), XlsxFormulaBlock(false, "A1:XFD65"),
       CellLimit(kCells, kTable), false},
      {"data-table block, results alone", XlsxFormulaBlock(true, "A1:XFD64"), XlsxFormulaBlock(true, "A1:XFD65"),
       CellLimit(kCells, kTable), false},
      {"cellXfs", XlsxManyXfs(100), XlsxManyXfs(100000), TableLimit(kTable)},
      {"cellStyleXfs", XlsxManyXfs(100, false), XlsxManyXfs(100000, false), TableLimit(kTable)},
      // An entry of one shared code is 8 bytes: 100,000 pass a quarter of the limit.
      {"numFmts", XlsxManyNumFmts(100), XlsxManyNumFmts(100000), TableLimit(kTable / 4)},
      {"empty shared strings", XlsxManySharedStrings(1000, false), XlsxManySharedStrings(200000, false),
       TableLimit(kTable)},
      {"unique shared strings", XlsxManySharedStrings(1000, true), XlsxManySharedStrings(100000, true),
       TableLimit(kTable)},
      {"shared-formula followers", XlsxSharedFormulaFollowers(100, true), XlsxSharedFormulaFollowers(100000, true),
       TableLimit(kTable)},
      {"formulas caching a shared string", XlsxCachedSharedStrings(4), XlsxCachedSharedStrings(40), TableLimit(kTable)},
      {"sheet name", XlsxLongToken(LongToken::SheetName, 31), XlsxLongToken(LongToken::SheetName, 2 * kText),
       TextLimit(kText)},
      {"value", XlsxLongToken(LongToken::Value, 1000), XlsxLongToken(LongToken::Value, 2 * kText), TextLimit(kText)},
      {"CDATA", XlsxLongToken(LongToken::CData, 1000), XlsxLongToken(LongToken::CData, 2 * kText), TextLimit(kText)},
      {"attribute", XlsxLongToken(LongToken::Attribute, 1000), XlsxLongToken(LongToken::Attribute, 2 * kText),
       TextLimit(kText)},
      {"attribute list", XlsxManyAttributes(100), XlsxManyAttributes(kText / 100), TextLimit(kText)},
  };
  for (const HostileCase& c : cases) {
    EXPECT_NO_THROW(OpenWith(c.honest, c.limits, c.keepFormulaTexts)) << c.what;
    try {
      OpenWith(c.hostile, c.limits, c.keepFormulaTexts);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EDataLimitExceeded& e) {
      EXPECT_EQ(e.Message(), DataLimitExceededText()) << c.what;
    }
  }
}

// What a table holds is what it spends: an item no cell shows waits in a
// few bytes, an entry a cell made costs its record, a repeated item one
// index place. Only the strings cells show become entries.
TEST(HostileWorkbooks, SharedStringsSpendByEntry) {
  constexpr int64_t kItems = 10000;
  struct Spent {
    int64_t Bytes;
    size_t Entries;
  };
  auto load = [](const std::string& zip) {
    auto file = OpenWith(zip, TWorkbookLimits{});
    return Spent{file->Budget().TableBytes(), file->Workbook().Globals().SST().EntryCount()};
  };
  const Spent empty = load(XlsxManySharedStrings(kItems, false));
  const Spent waiting = load(XlsxManySharedStrings(kItems, true, 1));
  const Spent shown = load(XlsxManySharedStrings(kItems, true, kItems));
  EXPECT_GE(empty.Bytes, kItems * static_cast<int64_t>(sizeof(uint32_t)));
  EXPECT_LT(empty.Bytes, kItems * 16);
  EXPECT_EQ(empty.Entries, 0u);
  EXPECT_GE(waiting.Bytes, kItems * 8);
  // A waiting string spends less than the entry a cell makes of it.
  EXPECT_LT(waiting.Bytes, shown.Bytes - waiting.Bytes);
  EXPECT_EQ(waiting.Entries, 1u);
  EXPECT_GE(shown.Bytes - waiting.Bytes, (kItems - 1) * static_cast<int64_t>(sizeof(TSSTEntry)));
  EXPECT_EQ(shown.Entries, static_cast<size_t>(kItems));
}

// Sheets of many distinct short texts, shared or inline, as writers make
// them: each text's entry (with its share of the index) costs less than what
// its own text earns in the memory promise, 6 bytes a unit with its "|", and
// is charged. Reckoned between n and 4n rows, so each of the 3n extra rows'
// ten texts ("2000-0" to "7999-9", 6 units) counts once and the cost stays
// the same per text; a shared-string table's waiting items are reckoned
// apart (the same table beside the numbers alone).
TEST(HostileWorkbooks, DistinctShortTextsCostLessThanTheirText) {
  constexpr uint64_t kRows = 2000;
  constexpr int64_t kUnits = 6 + 1;
  for (const bool inlineStrings : {false, true}) {
    auto spent = [&](uint64_t rows, bool textCells) {
      auto file = OpenWith(XlsxDistinctTexts(rows, inlineStrings, textCells), TWorkbookLimits{});
      EXPECT_EQ(file->Workbook().Globals().SST().EntryCount(), textCells ? rows * 10 : 0) << inlineStrings;
      return file->Budget().TableBytes();
    };
    auto entries = [&](uint64_t rows) { return spent(rows, true) - spent(rows, false); };
    const int64_t perText = (entries(4 * kRows) - entries(kRows)) / static_cast<int64_t>(3 * kRows * 10);
    EXPECT_GE(perText, static_cast<int64_t>(sizeof(TSSTEntry))) << "inline: " << inlineStrings;
    EXPECT_LT(perText, 6 * kUnits) << "inline: " << inlineStrings;
  }
}

// A number-format entry costs a few bytes, not a record object and a tree
// node: 100,000 entries sharing one code spend about 8 bytes each.
TEST(HostileWorkbooks, NumberFormatsSpendByEntry) {
  const int64_t spent = OpenWith(XlsxManyNumFmts(100000), TWorkbookLimits{})->Budget().TableBytes();
  EXPECT_GE(spent, 100000 * 8);
  EXPECT_LT(spent, 100000 * 16);
}

// What a workbook keeps per distinct code or style no text pays for, the
// number-format table and the XF records, is charged against the memory
// promise (the file's size, three times its text, a floor) as the load
// makes it. The text is not made yet, so the load goes on to twice the
// promise, the workbook read, and ends with the limit past that. Here the
// promise is the file and 1 MB: 2,000 codes of some 250 units, or 2,000
// styles, pass it, 8,000 pass it twice (80,000 such codes in 1.4 MB are
// read at 100 MB against a promise of 69).
TEST(HostileWorkbooks, KeptTablesStayWithinThePromise) {
  auto codes = [](uint64_t count) {
    return XlsxPackage({{"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><numFmts>",
                         [](uint64_t i, std::string& out) {
                           out += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0;&quot;" +
                                  std::to_string(i) + std::string(240, 'x') + "&quot;\"/>";
                         },
                         count, "</numFmts></styleSheet>"}});
  };
  auto outcome = [](const std::string& zip) -> std::string {
    TWorkbookLimits l;
    l.FileBytes = static_cast<int64_t>(zip.size());
    l.PromiseFloor = 1 << 20;
    l.ProgramBytes = 0;
    l.KeptFloor = 0;
    try {
      OpenWith(zip, l);
      return "read";
    } catch (const EDataLimitExceeded&) {
      return "limit";
    }
  };
  const struct {
    const char* what;
    std::string within, past, limit;
  } cases[] = {
      {"numFmts", codes(100), codes(2000), codes(8000)},
      {"cellXfs", XlsxManyXfs(100), XlsxManyXfs(2000), XlsxManyXfs(8000)},
      {"cellStyleXfs", XlsxManyXfs(100, false), XlsxManyXfs(2000, false), XlsxManyXfs(8000, false)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.within), "read") << c.what;
    EXPECT_EQ(outcome(c.past), "read") << c.what;
    EXPECT_EQ(outcome(c.limit), "limit") << c.what;
  }
}

using test::HeapBytesInUse;

// What a loaded sheet of one cell a row keeps per row: a million rows that
// say nothing of their own, with a number, or with a shared formula's
// follower, cost their row entry and little more; a follower with a result
// of its own adds its formula record.
TEST(HostileWorkbooks, OneCellRowsCostABoundedNumberOfBytes) {
  constexpr uint64_t kRows = 1000000;
  const std::string master = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A" + std::to_string(kRows + 1) +
                             "\" si=\"0\">B1+1</f><v>1</v></c></row>";
  struct Case {
    const char* what;
    std::string zip;
    size_t bytesPerRow;
  };
  const Case cases[] = {
      {"followers with one result", XlsxSharedFormulaFollowers(kRows), 80},
      {"followers with results of their own",
       XlsxPackage({SheetDataPart(master,
                                  [](uint64_t i, std::string& out) {
                                    const std::string r = std::to_string(i + 2);
                                    out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><f t=\"shared\" si=\"0\"/><v>" + r +
                                           "</v></c></row>";
                                  },
                                  kRows, "")}),
       160},
      {"numbers",
       XlsxPackage({SheetDataPart("",
                                  [](uint64_t i, std::string& out) {
                                    const std::string r = std::to_string(i + 1);
                                    out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c></row>";
                                  },
                                  kRows, "")}),
       80},
  };
  for (const Case& c : cases) {
    const size_t before = HeapBytesInUse();
    auto file = OpenWith(c.zip, TWorkbookLimits{});
    const size_t held = HeapBytesInUse() - before;
    EXPECT_GE(file->Workbook().Sheets().GetItem(0).Cells().RowEntryCount(), static_cast<int32_t>(kRows)) << c.what;
    EXPECT_LE(held, kRows * c.bytesPerRow) << c.what << ": " << held / kRows << " bytes a row";
  }
}

// A formula cell of its own keeps its result (none, or a number) and its
// text, nothing more, and the text is charged: what the heap holds for the
// sheet and its charge grow with the rows, each formula cell a few tens of
// bytes (the text's 10 units included), at n and 4n rows.
TEST(HostileWorkbooks, FormulaCellsHoldTheirResultAndText) {
  constexpr uint64_t kRows = 20000;
  constexpr uint64_t kFormulasPerRow = 9;
  for (FormulaResults results : {FormulaResults::EmptyV, FormulaResults::Cached, FormulaResults::NoV}) {
    int64_t charged[2] = {0, 0};
    for (int scale = 0; scale < 2; ++scale) {
      const uint64_t rows = kRows << (2 * scale);
      const std::string zip = XlsxFormulaRows(rows, results);
      const size_t before = HeapBytesInUse();
      auto file = OpenWith(zip, TWorkbookLimits{});
      const size_t held = HeapBytesInUse() - before;
      const uint64_t formulas = rows * kFormulasPerRow;
      charged[scale] = file->Budget().TableBytes();
      ASSERT_EQ(file->Workbook().Sheets().GetItem(0).Cells().CellCount(), static_cast<int64_t>(rows * 10));
      // The cell entries, the rows, and per formula its text of some 10
      // units with what places it.
      EXPECT_LE(held, formulas * 48 + rows * 96)
          << static_cast<int>(results) << ": " << held / formulas << " bytes a formula at " << rows << " rows";
      EXPECT_GE(charged[scale], static_cast<int64_t>(formulas * 20)) << static_cast<int>(results) << " at " << rows;
    }
    EXPECT_GE(charged[1], 4 * charged[0] - (4 << 20)) << static_cast<int>(results);
    EXPECT_LE(charged[1], 4 * charged[0] + (4 << 20)) << static_cast<int>(results);
  }
}

// Each of ten columns one array over all `rows` rows, its master's result
// and its other cells given with none, as openpyxl writes them (each shows
// the block's 0). twin: each of those cells a 0.
std::string XlsxSpilledColumnsGivenEmpty(uint64_t rows, bool twin) {
  return XlsxPackage({SheetDataPart(
      "",
      [rows, twin](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c>";
        for (char column = 'B'; column <= 'K'; ++column) {
          const std::string at = column + r;
          if (twin)
            out += "<c r=\"" + at + "\"><v>0</v></c>";
          else if (i == 0)
            out += "<c r=\"" + at + "\"><f t=\"array\" ref=\"" + at + ":" + column + std::to_string(rows) +
                   "\">A1:A" + std::to_string(rows) + "*0</f><v></v></c>";
          else
            out += "<c r=\"" + at + "\" t=\"n\"></c>";
        }
        out += "</row>";
      },
      rows, "")});
}

// Where the file object keeps no formula texts (the text getter's load), a
// formula cell holds what the value cell showing its result would: the
// workbooks office programs write (fill-down columns whose results repeat,
// one formula a cell with or without results, text results, array formulas
// of one cell or spilled, their cells given values or none, data tables, a
// shared group a row or a cell) hold and charge what their value twins do,
// at n and 4n rows, and a promise of the file and 1 MB that their twins keep
// within never ends their loads.
TEST(HostileWorkbooks, FormulaCellsHoldWhatTheirValueTwinsHold) {
  struct Shape {
    const char* what;
    std::function<std::string(uint64_t rows, bool twin)> make;
    uint64_t cellsPerRow = 10;
    uint64_t rows = 10000;  // and four times as many
  };
  auto arrays = [](ArrayShape shape) {
    return [shape](uint64_t rows, bool twin) { return XlsxArrayFormulas(rows, shape, twin); };
  };
  const Shape shapes[] = {
      {"one-cell dynamic arrays", arrays(ArrayShape::DynamicArray), 11, 5000},
      {"one-cell arrays over a range", arrays(ArrayShape::OneCellArray), 11, 5000},
      {"an array spilled over each row", arrays(ArrayShape::SpilledRow), 11, 5000},
      {"each column one spilled array", arrays(ArrayShape::SpilledColumns), 11, 5000},
      {"a data table over each row", arrays(ArrayShape::DataTable), 11, 5000},
      {"one shared group a row", arrays(ArrayShape::GroupPerRow), 11, 5000},
      {"each cell a shared master of its own", arrays(ArrayShape::OwnMasters), 11, 5000},
      {"each column one array, its cells given empty (openpyxl)", XlsxSpilledColumnsGivenEmpty, 11, 5000},
      {"fill-down, results in runs of 3",
       [](uint64_t rows, bool twin) { return XlsxFillDown(rows, 10, 3, twin); }},
      {"fill-down, one result a column",
       [](uint64_t rows, bool twin) { return XlsxFillDown(rows, 10, rows, twin); }},
      {"a formula a cell, results cached",
       [](uint64_t rows, bool twin) {
         return XlsxFormulaRows(rows, twin ? FormulaResults::Values : FormulaResults::Cached);
       }},
      {"a formula a cell, no results (openpyxl)",
       [](uint64_t rows, bool twin) {
         return twin ? XlsxFormulaRows(rows, FormulaResults::Values) : XlsxFormulaRows(rows, FormulaResults::EmptyV);
       }},
      {"text results", [](uint64_t rows, bool twin) { return XlsxTextResults(rows, 10, twin); }},
  };
  for (const Shape& shape : shapes) {
    for (uint64_t rows : {shape.rows, 4 * shape.rows}) {
      SCOPED_TRACE(std::string(shape.what) + " at " + std::to_string(rows) + " rows");
      int64_t held[2], charged[2];
      for (int twin = 0; twin < 2; ++twin) {
        const std::string zip = shape.make(rows, twin == 1);
        TWorkbookLimits l;
        l.FileBytes = static_cast<int64_t>(zip.size());
        l.PromiseFloor = 1 << 20;
        l.ProgramBytes = 0;
        l.KeptFloor = 0;
        const size_t before = HeapBytesInUse();
        auto file = OpenWith(zip, l, false);
        held[twin] = static_cast<int64_t>(HeapBytesInUse() - before);
        charged[twin] = file->Budget().TableBytes();
        ASSERT_EQ(file->Workbook().Sheets().GetItem(0).Cells().CellCount(),
                  static_cast<int64_t>(rows * shape.cellsPerRow));
      }
      // The twin's package is smaller, and with it the reader's buffers.
      EXPECT_LE(held[0], held[1] + held[1] / 50 + (256 << 10)) << held[0] / static_cast<int64_t>(rows) << " against "
                                                                << held[1] / static_cast<int64_t>(rows) << " a row";
      EXPECT_LE(charged[0], charged[1] + 4096);
    }
  }
}

// Where the load keeps formula texts for the cell-value query, what it
// charges for them is what the heap holds (a follower the record beside or
// above holds is charged no record), and the limit reckons with the text
// the query gives for them: sheets of ordinary formulas read within a
// promise of the file and 1 MB, each cell's formula text as the query
// gives it.
TEST(HostileWorkbooks, KeptFormulaTextsAreChargedWhatTheyHold) {
  struct Case {
    const char* what;
    std::string zip;
    std::u16string lastText;  // the formula text the query gives for the last cell
  };
  constexpr uint64_t kRows = 40000;
  const Case cases[] = {
      {"fill-down, results in runs of 3", XlsxFillDown(kRows, 10, 3, false), u"=$Z$1*10+1"},
      {"a formula a cell, no results (openpyxl)", XlsxFormulaRows(kRows, FormulaResults::EmptyV), u"=A40000*10+1"},
      {"a formula a cell, results cached", XlsxFormulaRows(kRows, FormulaResults::Cached), u"=A40000*10+1"},
      {"text results", XlsxTextResults(kRows, 10, false), u"=IF(Z40000>0,\"grade 1 band 10\",\"none\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbookLimits l;
    l.FileBytes = static_cast<int64_t>(c.zip.size());
    l.PromiseFloor = 1 << 20;
    l.ProgramBytes = 0;
    l.KeptFloor = 0;
    const size_t before = HeapBytesInUse();
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenWith(c.zip, l));
    const int64_t held = static_cast<int64_t>(HeapBytesInUse() - before);
    const TWorkbookBudget& budget = file->Budget();
    EXPECT_LE(budget.TableBytes(), held);
    int32_t xf = -1;
    EXPECT_EQ(file->SheetCellValue(1, static_cast<int32_t>(kRows), 10, xf).AsFormula().FText,
              FormulaTokenText(3) + c.lastText);
  }
}

// After an array block a later value of a cell is merged into the cell
// there. A text merged into a formula kept in its entry leaves the formula's
// text in the sheet's list: a sheet that writes each row's cells out of
// order must not put that list in order at every such cell, only once when
// a query first asks for a text (n and 4n rows).
TEST(HostileWorkbooks, FormulaTextsMergedOutOfOrderAreSortedOnce) {
  uint64_t work[2] = {0, 0};
  for (int scale = 0; scale < 2; ++scale) {
    const uint64_t rows = uint64_t{5000} << (2 * scale);
    const std::string zip = XlsxPackage({SheetDataPart(
        "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">1</f><v>1</v></c></row>",
        [](uint64_t i, std::string& out) {
          const std::string r = std::to_string(i + 3);
          out += "<row r=\"" + r + "\"><c r=\"C" + r + "\"><f>1+1</f><v>2</v></c><c r=\"B" + r +
                 "\"><f>2+2</f><v>4</v></c><c r=\"B" + r + "\" t=\"str\"><v>x</v></c></row>";
        },
        rows, "")});
    ThreadFormulaTextSortWork() = 0;
    auto file = OpenWith(zip, TWorkbookLimits{});
    const int32_t last = static_cast<int32_t>(rows + 2);
    int32_t xf = -1;
    const TCellValue b = file->SheetCellValue(1, last, 2, xf);
    EXPECT_EQ(b.AsFormula().FText, FormulaTokenText(3) + u"=2+2");
    EXPECT_EQ(file->SheetCellValue(1, last, 3, xf).AsFormula().FText, FormulaTokenText(3) + u"=1+1");
    work[scale] = ThreadFormulaTextSortWork();
    EXPECT_LE(work[scale], 4 * rows) << rows;
  }
  EXPECT_LE(work[1], 4 * work[0] + 64);
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> gTracking{false};
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};
std::atomic<int64_t> gBlocks{0};

void OnMalloc(const volatile void*, size_t bytes) {
  if (!gTracking) return;
  ++gBlocks;
  const int64_t held = gHeld += static_cast<int64_t>(bytes);
  for (int64_t peak = gPeak; held > peak && !gPeak.compare_exchange_weak(peak, held);) {
  }
}

void OnFree(const volatile void* p) {
  if (gTracking && p != nullptr) {
    --gBlocks;
    gHeld -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
  }
}

// Once for the program: hooks installed twice would count every block twice.
void InstallHeapHooks() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  EXPECT_TRUE(installed);
}
#endif

// The most the heap held at once while f ran, beyond what it held before
// (blocks allocated before and freed meanwhile count against it).
#if defined(__SANITIZE_ADDRESS__)
// Runs f with every block it allocates or frees counted from zero.
template <typename F>
void TrackHeap(F&& f) {
  InstallHeapHooks();
  gHeld = 0;
  gPeak = 0;
  gBlocks = 0;
  gTracking = true;
  try {
    f();
  } catch (...) {
    gTracking = false;
    throw;
  }
  gTracking = false;
}
#endif

template <typename F>
int64_t PeakHeapGrowth(F&& f) {
#if defined(__SANITIZE_ADDRESS__)
  TrackHeap(f);
  return gPeak;
#else
  (void)f;
  return -1;
#endif
}

// What f left the heap holding beyond what it held before, each block with
// the 16-byte header the allocator keeps before it (the sanitizer's count
// has none; the allocator's own has them).
template <typename F>
int64_t HeapGrowthWithHeaders(F&& f) {
#if defined(__SANITIZE_ADDRESS__)
  TrackHeap(f);
  return gHeld + 16 * gBlocks;
#else
  const size_t before = HeapBytesInUse();
  f();
  return static_cast<int64_t>(HeapBytesInUse() - before);
#endif
}

// The outcome of a load: "loaded", the budget's message, or "refused" (a
// reading error).
std::string LoadOutcome(const std::string& zip, const TWorkbookLimits& limits) {
  try {
    OpenWith(zip, limits);
    return "loaded";
  } catch (const EDataLimitExceeded&) {
    return "limit";
  } catch (const ESheetXlsAdapterException&) {
    return "refused";
  }
}

// One long text or one item of many runs: the load ends as it always did
// (a text longer than a cell can show is refused where a cell uses it, an
// item past the table's room ends with the limit), but the text is never
// held whole on its way: only what a cell could show of it is kept, and
// runs past the room end the load as they come. The texts are 8 MB in
// UTF-16; the reader's own buffers and the package take some hundred KB.
TEST(HostileWorkbooks, LongTextsAreNotHeldWhole) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap's peak is read through the address sanitizer's hooks";
#endif
  constexpr uint64_t kUnits = 4 * 1024 * 1024;
  constexpr int64_t kTextBytes = kUnits * 2;
  struct Case {
    const char* what;
    std::string zip;
    TWorkbookLimits limits;
    const char* outcome;
  };
  const Case cases[] = {
      {"inline string", XlsxLongString(false, kUnits), {}, "refused"},
      {"shared string", XlsxLongString(true, kUnits), {}, "refused"},
      {"shared string no cell shows",
       XlsxPackage({{"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(kSheetMain) + "\"><si><t>", Repeat("a"),
                     kUnits, "</t></si><si><t>b</t></si></sst>"},
                    SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", Repeat(""), 0, "")}),
       {},
       "loaded"},
      {"shared string past the table's room", XlsxLongString(true, kUnits), TableLimit(kTextBytes), "limit"},
      {"shared string of runs past the table's room", XlsxSharedStringOfRuns(kUnits / 4096, 4096),
       TableLimit(kTextBytes / 8), "limit"},
      {"shared string of runs within the table's room", XlsxSharedStringOfRuns(kUnits / 4096, 4096),
       TableLimit(kTextBytes * 2), "refused"},
  };
  for (const Case& c : cases) {
    std::string outcome;
    const int64_t peak = PeakHeapGrowth([&] { outcome = LoadOutcome(c.zip, c.limits); });
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_LT(peak, kTextBytes / 8) << c.what << ": " << peak / 1000 << " KB at once";
  }
}

// Where formula texts are kept, an array formula's master is charged its
// records, text and result, and a cell of a block that takes a value of its
// own its record: what the heap holds, never more. Text results of their
// own, which the promise of the file and its formula texts does not pay
// for, end the load with the limit.
TEST(HostileWorkbooks, KeptArrayFormulasAreChargedWhatTheyHold) {
  constexpr uint64_t kRows = 20000;
  for (ArrayShape shape : {ArrayShape::DynamicArray, ArrayShape::SpilledRow, ArrayShape::SpilledColumns,
                           ArrayShape::DataTable}) {
    SCOPED_TRACE(static_cast<int>(shape));
    const std::string zip = XlsxArrayFormulas(kRows, shape, false);
    std::unique_ptr<TXlsFile> file;
    const int64_t held = HeapGrowthWithHeaders([&] { ASSERT_NO_THROW(file = OpenWith(zip, TWorkbookLimits{})); });
    const int64_t charged = file->Budget().TableBytes();
    EXPECT_LE(charged, held);
    // Records, texts and results are most of what these sheets hold; the
    // cell entries and rows are the rest.
    EXPECT_GE(charged, held * 2 / 3);
  }

  const std::string longTexts = XlsxLongTextArrays(400, 20000, 0, false);
  TWorkbookLimits l;
  l.FileBytes = static_cast<int64_t>(longTexts.size());
  l.PromiseFloor = 1 << 20;
  l.ProgramBytes = 0;
  l.KeptFloor = 0;
  EXPECT_THROW(OpenWith(longTexts, l), EDataLimitExceeded);
  // The text getter's load holds each text as its twin's inline string does.
  const std::string twin = XlsxLongTextArrays(400, 20000, 0, true);
  l.FileBytes = static_cast<int64_t>(twin.size());
  bool twinRead = true, formulasRead = true;
  try {
    OpenWith(twin, l, false);
  } catch (const EDataLimitExceeded&) {
    twinRead = false;
  }
  l.FileBytes = static_cast<int64_t>(longTexts.size());
  try {
    OpenWith(longTexts, l, false);
  } catch (const EDataLimitExceeded&) {
    formulasRead = false;
  }
  EXPECT_EQ(formulasRead, twinRead);
}

// Where no formula texts are kept, the load notes only which shared groups
// were given, as runs of their numbers: groups numbered in order (a group a
// row or a cell, as writers number them) keep one run whatever their count,
// and numbers that make a run each are charged as they come (n and 4n).
TEST(HostileWorkbooks, SharedGroupNumbersAreKeptAsRuns) {
  auto masters = [](uint64_t count, uint64_t step) {
    return XlsxPackage({SheetDataPart(
        "",
        [step](uint64_t i, std::string& out) {
          const std::string r = std::to_string(i + 1);
          out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><f t=\"shared\" ref=\"A" + r + ":B" + r + "\" si=\"" +
                 std::to_string(i * step) + "\">C" + r + "</f><v>1</v></c><c r=\"B" + r +
                 "\"><f t=\"shared\" si=\"" + std::to_string(i * step) + "\"/><v>2</v></c></row>";
        },
        count, "")});
  };
  constexpr uint64_t kCount = 20000;
  int64_t charged[2][2];
  for (int scale = 0; scale < 2; ++scale) {
    for (uint64_t step : {uint64_t{1}, uint64_t{2}}) {
      auto file = OpenWith(masters(kCount << (2 * scale), step), TWorkbookLimits{}, false);
      charged[scale][step - 1] = file->Budget().TableBytes();
      EXPECT_EQ(file->ActiveSheetCellText(static_cast<int32_t>(kCount << (2 * scale)), 2).GetText(), u"2");
    }
  }
  EXPECT_LT(charged[1][0], 4096);
  EXPECT_GE(charged[0][1], static_cast<int64_t>(kCount * 64));
  EXPECT_GE(charged[1][1], 4 * charged[0][1] - 4096);
  EXPECT_LE(charged[1][1], 4 * charged[0][1] + 4096);
}

}  // namespace
}  // namespace kestrane
