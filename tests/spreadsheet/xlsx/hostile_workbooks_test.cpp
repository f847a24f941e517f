// Packages a few kilobytes long that would make tables or tokens of hundreds
// of megabytes: each spends the workbook's budget as it grows and ends with
// its message, while the same structures at an honest size load.
#include <gtest/gtest.h>

#include "bench/hostile_files.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_budget.h"
#include "tests/spreadsheet/xlsx/xlsx_test_package.h"

namespace kestrane {
namespace {

using namespace hostile;

std::unique_ptr<TXlsFile> OpenWith(const std::string& zip, const TWorkbookLimits& limits) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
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

struct HostileCase {
  const char* what;
  std::string honest;   // loads within the limits
  std::string hostile;  // ends with the budget's message
  TWorkbookLimits limits;
};

TEST(HostileWorkbooks, TablesAndTokensSpendTheBudget) {
  constexpr int64_t kTable = 1 << 20;
  constexpr int64_t kText = 100000;
  constexpr int64_t kCells = 64 * 16384;
  const HostileCase cases[] = {
      {"array block", XlsxFormulaBlock(false, "A1:XFD64"), XlsxFormulaBlock(false, "A1:XFD65"), CellLimit(kCells, kTable)},
      {"data-table block", XlsxFormulaBlock(true, "A1:XFD64"), XlsxFormulaBlock(true, "A1:XFD65"), CellLimit(kCells, kTable)},
      {"cellXfs", XlsxManyXfs(100), XlsxManyXfs(100000), TableLimit(kTable)},
      {"cellStyleXfs", XlsxManyXfs(100, false), XlsxManyXfs(100000, false), TableLimit(kTable)},
      {"numFmts", XlsxManyNumFmts(100), XlsxManyNumFmts(100000), TableLimit(kTable)},
      {"empty shared strings", XlsxManySharedStrings(1000, false), XlsxManySharedStrings(200000, false),
       TableLimit(kTable)},
      {"unique shared strings", XlsxManySharedStrings(1000, true), XlsxManySharedStrings(100000, true),
       TableLimit(kTable)},
      {"shared-formula followers", XlsxSharedFormulaFollowers(100), XlsxSharedFormulaFollowers(100000),
       TableLimit(kTable)},
      {"sheet name", XlsxLongToken(LongToken::SheetName, 31), XlsxLongToken(LongToken::SheetName, 2 * kText),
       TextLimit(kText)},
      {"value", XlsxLongToken(LongToken::Value, 1000), XlsxLongToken(LongToken::Value, 2 * kText), TextLimit(kText)},
      {"CDATA", XlsxLongToken(LongToken::CData, 1000), XlsxLongToken(LongToken::CData, 2 * kText), TextLimit(kText)},
      {"attribute", XlsxLongToken(LongToken::Attribute, 1000), XlsxLongToken(LongToken::Attribute, 2 * kText),
       TextLimit(kText)},
      {"attribute list", XlsxManyAttributes(100), XlsxManyAttributes(kText / 100), TextLimit(kText)},
  };
  for (const HostileCase& c : cases) {
    EXPECT_NO_THROW(OpenWith(c.honest, c.limits)) << c.what;
    try {
      OpenWith(c.hostile, c.limits);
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
  EXPECT_LT(waiting.Bytes, kItems * static_cast<int64_t>(sizeof(TSSTEntry)) / 2);
  EXPECT_EQ(waiting.Entries, 1u);
  EXPECT_GE(shown.Bytes - waiting.Bytes, (kItems - 1) * static_cast<int64_t>(sizeof(TSSTEntry)));
  EXPECT_EQ(shown.Entries, static_cast<size_t>(kItems));
}

}  // namespace
}  // namespace kestrane
