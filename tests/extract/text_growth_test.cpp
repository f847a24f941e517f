#include "extract/text_growth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bench/hostile_files.h"
#include "extract/text_cap.h"
#include "extract/xls_getter.h"
#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/model_builder.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xlsx/xlsx_format_attempt.h"

namespace kestrane {
namespace {

using namespace hostile;

constexpr size_t kMi = size_t{1} << 20;
constexpr int64_t kNoLimit = INT64_MAX / 4;

TEST(TextGrowth, FirstReserveTrustsOnlyASmallEstimateWithinTheBudget) {
  const int64_t large = static_cast<int64_t>(kLargeTextUnits);
  const int64_t room = static_cast<int64_t>(kTextRoomUnits);
  struct Case {
    int64_t likely, roomy, budgetRoom;
    size_t reserve;
  } cases[] = {
      {0, 0, kNoLimit, 0},
      {-5, 10, kNoLimit, 0},
      {10'000'000, 16'000'000, kNoLimit, 16'000'000},
      {10'000'000, 9'000'000, kNoLimit, 10'000'000},
      // The room stops at the large-document size, and at the budget's end
      // with a row past it.
      {large - 1, 2 * large, kNoLimit, kLargeTextUnits + kTextRoomUnits},
      {10'000'000, 16'000'000, 12'000'000, 12'000'000 + kTextRoomUnits},
      // Blank formatted cells or one long string shown by a million cells
      // claim any size: nothing is reserved on their word.
      {large, large, kNoLimit, 0},
      {int64_t{1} << 40, int64_t{1} << 41, kNoLimit, 0},
      {10'000'000, 16'000'000, 9'999'999, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstTextReserve(c.likely, c.roomy, c.budgetRoom), c.reserve)
        << c.likely << " " << c.roomy << " " << c.budgetRoom << " " << room;
}

TEST(TextGrowth, GrownTextKeepsItsContentAndTakesTheCapacityAsked) {
  std::u16string text = u"[Sheet1]\r\nabc|";
  const TextGrowthTally before = ThreadTextGrowthTally();
  GrowText(text, 3 * kMi);
  EXPECT_EQ(text, u"[Sheet1]\r\nabc|");
  EXPECT_EQ(text.capacity(), 3 * kMi);
  // A step of a third, not the string's own doubling.
  GrowText(text, 4 * kMi);
  EXPECT_EQ(text, u"[Sheet1]\r\nabc|");
  EXPECT_EQ(text.capacity(), 4 * kMi);
  GrowText(text, kMi);  // never shrinks
  EXPECT_EQ(text.capacity(), 4 * kMi);
  EXPECT_EQ(ThreadTextGrowthTally().Moves - before.Moves, 2u);
  EXPECT_EQ(ThreadTextGrowthTally().UnitsCopied - before.UnitsCopied, 2 * text.size());
}

// --- The getter's own growth, counted ------------------------------------------

struct Walked {
  size_t text = 0;      // units the walk made (up to the budget's breach)
  uint64_t copied = 0;  // units its growth moved
  uint64_t moves = 0;
  size_t capacity = 0;  // units the text held room for at the end
  bool breached = false;
};

// The real getter over a loaded workbook.
Walked WalkFile(TXlsFile& file);

// The real getter over a package loaded with the given text budget.
Walked WalkPackage(const std::string& zip, int64_t textLimit = kNoLimit) {
  TXlsFile file(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
  TWorkbookLimits limits;
  limits.TextUnits = textLimit;
  file.SetBudgetLimits(limits);
  TMemoryStream stream(TBytes(zip.begin(), zip.end()));
  file.LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return WalkFile(file);
}

// The same over a BIFF8 workbook filed record by record.
Walked WalkScript(std::vector<testing::TRec> script, int64_t textLimit = kNoLimit) {
  TXlsFile file;
  TWorkbookLimits limits;
  limits.TextUnits = textLimit;
  file.SetBudgetLimits(limits);
  testing::LoadScript(file, std::move(script));
  return WalkFile(file);
}

Walked WalkFile(TXlsFile& file) {
  Walked w;
  std::u16string text, failure;
  const TextGrowthTally before = ThreadTextGrowthTally();
  try {
    EXPECT_EQ(AppendXlsFileText(file, text, failure, CancelToken()), TextStatus::Done);
  } catch (const EDataLimitExceeded&) {
    w.breached = true;
  }
  EXPECT_EQ(failure, u"");
  w.text = text.size();
  w.copied = ThreadTextGrowthTally().UnitsCopied - before.UnitsCopied;
  w.moves = ThreadTextGrowthTally().Moves - before.Moves;
  w.capacity = text.capacity();
  return w;
}

// Each shape at n and 4n: the units the growth moved stay within twice the
// text it made, where a growth by a fixed room would move the whole text on
// every row.
void ExpectLinearGrowth(const char* shape, const std::function<Walked(int)>& walkAt) {
  for (int scale : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << shape << " at " << scale << "n");
    const Walked w = walkAt(scale);
    EXPECT_GE(w.text, kTextGrowthFrom);
    EXPECT_LE(w.copied, 2 * w.text) << w.moves << " moves";
  }
}

TEST(TextGrowth, GetterCopiesLinearlyFarFromTheBudget) {
  // Inline strings are estimated as numbers, so their text grows as it
  // comes; long ones first and blank cells after mislead the projection.
  ExpectLinearGrowth("inline strings, one a row",
                     [](int k) { return WalkPackage(XlsxOneStringShown(1000, 1500 * k, 1, 0, false)); });
  ExpectLinearGrowth("inline strings, ten a row",
                     [](int k) { return WalkPackage(XlsxOneStringShown(300, 5000 * k, 10, 0, false)); });
  ExpectLinearGrowth("long strings, then blank cells",
                     [](int k) { return WalkPackage(XlsxOneStringShown(30000, 50 * k, 1, 20000 * k, false)); });
  // Shared strings are estimated exactly: reserved once, never moved.
  for (int k : {1, 4}) {
    const Walked w = WalkPackage(XlsxOneStringShown(1000, 1500 * k, 1));
    EXPECT_EQ(w.moves, 0u) << k;
  }
  // So are the line ends of empty rows: the rows walked, not only the cells,
  // say what the rest will give once the reserve's last room is reached.
  const Walked empty = WalkPackage(XlsxEmptyRows(600000));
  EXPECT_GE(empty.text, kTextGrowthFrom);
  EXPECT_EQ(empty.moves, 0u) << empty.copied << " units copied";
}

TEST(TextGrowth, GetterCopiesLinearlyWhateverRoomTheBudgetLeaves) {
  // Rows of one 32,000-character string bring the text within shortOf units
  // of its budget, 1.5 Mi units of text away, then each blank row adds a
  // line end (or passes the budget, for the shortest room).
  for (uint64_t shortOf : {uint64_t{0}, uint64_t{100}, uint64_t{16} << 10, uint64_t{60} << 10, uint64_t{1} << 20}) {
    const uint64_t limit = kMi + kMi / 2 + shortOf;
    ExpectLinearGrowth(("blank rows " + std::to_string(shortOf) + " units short of the budget").c_str(), [&](int k) {
      const std::string zip = XlsxTextNearBudget(32000, 250 * k, shortOf, [&](uint64_t) { return limit; });
      return WalkPackage(zip, static_cast<int64_t>(limit));
    });
  }
  // One string shown until the budget stops the walk: 150 characters ten a
  // row, 30,000 characters one a row.
  ExpectLinearGrowth("150 characters until the budget", [](int k) {
    const Walked w = WalkPackage(XlsxOneStringShown(150, 40000 * k, 10), 1500000 * k);
    EXPECT_TRUE(w.breached);
    return w;
  });
  ExpectLinearGrowth("30,000 characters until the budget", [](int k) {
    const Walked w = WalkPackage(XlsxOneStringShown(30000, 200 * k, 1), 1500000 * k);
    EXPECT_TRUE(w.breached);
    return w;
  });
}

// A row of many cells of one long string passes the budget within itself:
// the walk ends one cell past the budget's end, and the text never held
// room for much more, where a check after the row let it grow to the whole
// row (16,384 cells of 32,767 characters: a gigabyte).
TEST(TextGrowth, BudgetHoldsWithinARow) {
  constexpr int64_t kLimit = 100000;
  constexpr uint64_t kUnits = 5000;  // a cell's string; with its "|" a cell's text
  std::vector<testing::TRec> row;
  for (uint16_t c = 0; c < 256; ++c) row.push_back(testing::LabelSst(0, c, 0, 0));
  std::vector<testing::TRec> wideRow =
      testing::Book({{u"S", row}}, {testing::Sst({std::u16string(kUnits, u'w')})});
  struct Case {
    const char* what;
    std::function<Walked()> walk;
  } cases[] = {
      {".xlsx, 1,000 cells in one row", [] { return WalkPackage(XlsxOneStringShown(kUnits, 1000, 1000), kLimit); }},
      {".xlsx, the row after a short one",
       [] { return WalkPackage(XlsxOneStringShown(kUnits, 1010, 1000), kLimit); }},
      {".xls, 256 cells in one row", [&] { return WalkScript(wideRow, kLimit); }},
  };
  for (const Case& c : cases) {
    const Walked w = c.walk();
    EXPECT_TRUE(w.breached) << c.what;
    EXPECT_LE(w.text, static_cast<size_t>(kLimit) + kUnits + 1) << c.what;
    EXPECT_LE(w.capacity, static_cast<size_t>(3 * kLimit)) << c.what;
  }
}

TEST(TextGrowth, CommonNumbersFitTheFirstReserve) {
  // Numbers that print longer than most: General decimals, percentages of
  // large values, dates and times. Their text is reserved once and never
  // moved, where a copy late in the walk would hold the text twice.
  struct Case {
    const char* code;
    std::function<double(uint64_t)> value;
  } cases[] = {
      {"", [](uint64_t i) { return static_cast<double>(i % 1000 + 1) / 3; }},
      {"", [](uint64_t i) { return -static_cast<double>(i % 997 + 1) / 7; }},
      {"0.0%", [](uint64_t i) { return static_cast<double>(i) * 1.0000001 + 1.0 / 3; }},
      {"yyyy-mm-dd", [](uint64_t i) { return 36526.0 + static_cast<double>(i % 9000); }},
      {"yyyy-mm-dd hh:mm:ss", [](uint64_t i) { return 36526.0 + static_cast<double>(i % 9000) + 0.4321; }},
  };
  for (const Case& c : cases) {
    const Walked w = WalkPackage(XlsxNumbersInFormat(c.code, 100000, 20, c.value));
    EXPECT_GT(w.text, 900000u) << c.code;  // 9 units a cell and more
    EXPECT_EQ(w.moves, 0u) << c.code << ": " << w.copied << " units copied";
  }
}

}  // namespace
}  // namespace kestrane
