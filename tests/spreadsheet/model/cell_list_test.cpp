#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/workbook_globals.h"
#include "tests/heap_in_use.h"
#include "tests/hill_climb.h"

namespace kestrane {
namespace {

// A LABEL cell record as the loaders build it (the model keeps none).
class TestLabel final : public TCellRecord {
 public:
  explicit TestLabel(std::u16string t) : text(std::move(t)) { ++live; }
  ~TestLabel() override { --live; }
  TBaseRecord* ShallowCopy() const override { return new TestLabel(text); }
  int32_t GetRecordId() const override { return RecordId::Label; }
  int32_t PxlRecordId() const override { return 4; }
  TRawCellValue GetRawValue() const override { return {}; }
  void GetValue(TCellValue& v, const ICellList*, const TFormulaTextOptions&) const override {
    v = TCellValue::FromText(text);
  }
  std::u16string text;
  static inline int live = 0;
};

TCell Num(int32_t col, double v, int32_t xf = 0) { return TCell::Create(col, xf, TNumberRecord::CreateFromNumber(v)); }

TEST(RowList, FindColumnProbesAndSteps) {
  TCellAndRowRecordList row(nullptr, 0);
  int32_t index = -1;
  EXPECT_FALSE(row.FindColumn(3, index));
  EXPECT_EQ(index, 0);
  for (int32_t c : {2, 5, 9}) row.AddOrReplaceCell(TCell::CreateBlank(c, 0));
  struct Case {
    int32_t column;
    bool found;
    int32_t index;
  } cases[] = {{7, false, 2}, {2, true, 0}, {5, true, 1}, {9, true, 2}, {0, false, 0}, {10, false, 3}, {3, false, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(row.FindColumn(c.column, index), c.found) << c.column;
    EXPECT_EQ(index, c.index) << c.column;
  }
}

TEST(RowList, FindColumnAgreesWithASortedSearchOnSparseRows) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    TCellAndRowRecordList row(nullptr, 0);
    std::set<int32_t> columns;
    for (int i = 0; i < 300; ++i) columns.insert(static_cast<int32_t>(rng() % 16384));
    for (int32_t c : columns) row.AddOrReplaceCell(TCell::CreateBlank(c, 0));
    std::vector<int32_t> sorted(columns.begin(), columns.end());
    for (int q = 0; q < 200; ++q) {
      int32_t c = static_cast<int32_t>(rng() % 16384);
      int32_t index = -1;
      bool found = row.FindColumn(c, index);
      auto it = std::lower_bound(sorted.begin(), sorted.end(), c);
      ASSERT_EQ(found, it != sorted.end() && *it == c);
      ASSERT_EQ(index, it - sorted.begin());
    }
  }
}

TEST(RowList, GrowsByTheListRuleAndKeepsColumnsSorted) {
  TCellAndRowRecordList row(nullptr, 0);
  row.AddOrReplaceCell(Num(7, 1));
  EXPECT_EQ(row.Capacity(), 4);
  row.AddOrReplaceCell(Num(2, 2));
  EXPECT_EQ(row.GetCell(0).Column(), 2);
  EXPECT_EQ(row.GetCell(1).Column(), 7);
  for (int32_t c = 10; c < 13; ++c) row.AddOrReplaceCell(Num(c, c));
  EXPECT_EQ(row.Capacity(), 8);
  EXPECT_THROW(row.GetCell(5), EArgumentOutOfRangeError);
}

namespace {
bool HeldInside(const TCellAndRowRecordList& row) {
  auto* at = reinterpret_cast<const char*>(row.Cells());
  auto* begin = reinterpret_cast<const char*>(&row);
  return at >= begin && at < begin + sizeof(row);
}
}  // namespace

// A row of one cell keeps it in the row list itself (no block of its own),
// and the list is no larger for it; the entry survives every change of room.
TEST(RowList, OneCellIsKeptInTheListItself) {
  EXPECT_LE(sizeof(TCellAndRowRecordList), 40u);
  TCellAndRowRecordList row(nullptr, 1);
  EXPECT_TRUE(HeldInside(row));
  row.AddOrReplaceCell(Num(5, 1));
  EXPECT_EQ(row.Capacity(), 1);
  EXPECT_TRUE(HeldInside(row));
  row.AddOrReplaceCell(Num(3, 2));  // grows out to a block, order kept
  EXPECT_EQ(row.Capacity(), 2);
  EXPECT_FALSE(HeldInside(row));
  EXPECT_EQ(row.GetCell(0).Column(), 3);
  EXPECT_EQ(row.GetCell(1).Column(), 5);
  row.DeleteCellAt(0);
  row.TrimCapacity();  // back in, the remaining cell with it
  EXPECT_EQ(row.Capacity(), 1);
  EXPECT_TRUE(HeldInside(row));
  EXPECT_EQ(row.GetCell(0).Column(), 5);
  EXPECT_EQ(row.GetCell(0).InlineValue(), 1.0);
  row.SetCellXF(0, 9);
  row.ReplaceCellAt(0, TCell::CreateBlank(5, row.GetCell(0).XF()));
  EXPECT_EQ(row.GetCell(0).XF(), 9);
  row.ClearCells();
  EXPECT_EQ(row.Count(), 0);
  EXPECT_EQ(row.Capacity(), 0);

  // The store trims a row it has left: a sheet of one cell per row holds
  // no cell block at all.
  TCellList store(nullptr, nullptr, false);
  for (int32_t r = 0; r < 50; ++r) store.AddCell(Num(r % 3, r), r);
  for (int32_t r = 0; r < 49; ++r) EXPECT_TRUE(HeldInside(store.GetRowList(r))) << r;
  EXPECT_EQ(store.GetRowList(49).Count(), 1);
  TCellValue v;
  int32_t xf;
  store.CellValueAt(30, 0, -1, v, xf, {});
  EXPECT_EQ(v.AsNumber(), 30.0);
}

TEST(CellStore, RowsAreMadeUpToTheCellsRow) {
  TCellList store(nullptr, nullptr, false);
  EXPECT_EQ(store.RowEntryCount(), 0);
  store.AddCell(Num(0, 1), 4);
  EXPECT_EQ(store.RowEntryCount(), 5);
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(store.RowCellCount(r), 0);
  EXPECT_EQ(store.RowCellCount(4), 1);
  EXPECT_EQ(store.RowCellCount(99), 0);
  TCellValue v;
  int32_t xf = 0;
  store.CellValueAt(2, 0, -1, v, xf, {});
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(xf, -1);
}

TEST(CellStore, RowsBeyondTheSheetAreRefusedBeforeAnythingIsMade) {
  TCellList store(nullptr, nullptr, false);
  EXPECT_THROW(store.AddCell(Num(0, 1), 2000000000), ESheetXlsAdapterException);
  EXPECT_THROW(store.AddCell(Num(0, 1), SheetConsts::MaxRow() + 1), ESheetXlsAdapterException);
  EXPECT_THROW(store.AddRowRecord(2000000000, TRowRecord::CreateWithHeight(255, true)), ESheetXlsAdapterException);
  EXPECT_THROW(store.AddCell(Num(0, 1), -1), EArgumentOutOfRangeError);
  EXPECT_EQ(store.RowEntryCount(), 0);
  store.AddCell(Num(0, 1), SheetConsts::MaxRow());
  EXPECT_EQ(store.RowEntryCount(), SheetConsts::RowCount());
}

TEST(CellStore, ValueFetchChecksTheSheetLimits) {
  TCellList store(nullptr, nullptr, false);
  store.AddCell(TCell::CreateBlank(0, 17), 0);
  store.AddCell(Num(3, 2), 0);
  TCellValue v;
  int32_t xf = 0;
  store.CellValueAt(0, 0, -1, v, xf, {});
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(xf, 17);
  EXPECT_EQ(store.RowCellCount(0), 2);
  EXPECT_THROW(store.CellValueAt(0, 16384, -1, v, xf, {}), ESheetXlsAdapterException);
  EXPECT_THROW(store.CellValueAt(-1, 0, -1, v, xf, {}), ESheetXlsAdapterException);
  EXPECT_THROW(store.CellValueAt(0, 0, 2, v, xf, {}), ESheetXlsAdapterException);
  store.CellValueAt(0, 99, 1, v, xf, {});
  EXPECT_EQ(v.AsNumber(), 2.0);
}

TEST(CellStore, RowRecordsFirstStaysAndNormalisingTrimsDefaultTail) {
  struct Case {
    const char* what;
    uint8_t row9Flags;
    uint16_t row9Height;
    bool noteInRow9;
    int32_t entries;
  } cases[] = {
      {"default rows 8 and 9 go", 0, 255, false, 8},
      {"custom height on row 9 stays", 0x40, 400, false, 10},
      {"note in row 9 keeps it", 0, 255, true, 10},
  };
  for (const Case& c : cases) {
    TCellList store(nullptr, nullptr, false);
    store.AddCell(Num(0, 1), 7);
    store.AddRowRecord(8, TRowRecord::CreateWithHeight(255, true));
    auto r9 = TRowRecord::CreateWithHeight(c.row9Height, (c.row9Flags & 0x40) == 0);
    store.AddRowRecord(9, std::move(r9));
    store.AddRowRecord(9, TRowRecord::CreateWithHeight(999, false));  // released, the first stays
    std::set<int32_t> notes;
    if (c.noteInRow9) notes.insert(9);
    store.NormalizeRowRecords(255, 0, notes);
    EXPECT_EQ(store.RowEntryCount(), c.entries) << c.what;
    EXPECT_TRUE(store.HasRowRecord(7)) << c.what;  // a row with cells gets a default record
    if (c.entries == 10) {
      EXPECT_NE(store.RowHeight(9, false), 999) << c.what;
    }
  }
}

// A ROW record the same as the one stored just before it is held by both
// rows, not kept twice; every row answers as its own record said. Rows with
// cells and no record take one default record together.
TEST(CellStore, RowsSayingTheSameHoldOneRowRecord) {
  using Make = TRecordPtr<TRowRecord> (*)();
  const Make plain = [] { return TRowRecord::CreateWithHeight(255, true); };
  const Make hidden = [] {
    auto r = TRowRecord::CreateWithHeight(255, true);
    r->Flags |= RowFlag::Hidden;
    return r;
  };
  const Make tall = [] { return TRowRecord::CreateWithHeight(600, false); };
  const Make outlined = [] {
    auto r = TRowRecord::CreateWithHeight(255, true);
    r->SetOutlineLevel(2);
    return r;
  };
  const Make formatted = [] { return TRowRecord::CreateFromXlsx(3, true, 255, false, false, false, 0, false, false, false); };
  struct Row {
    Make make;  // null: cells only
    int32_t height, shownHeight, outline, xf;
    int32_t holds;  // the row whose record it holds, -1 its own
  };
  const Row rows[] = {
      {plain, 255, 255, 0, 0, -1},    {plain, 255, 255, 0, 0, 0},     {hidden, 255, 0, 0, 0, -1},
      {hidden, 255, 0, 0, 0, 2},      {plain, 255, 255, 0, 0, -1},    {tall, 600, 600, 0, 0, -1},
      {outlined, 255, 255, 2, 0, -1}, {outlined, 255, 255, 2, 0, 6},  {formatted, 255, 255, 0, 3, -1},
      {plain, 255, 255, 0, 0, -1},    {nullptr, 255, 255, 0, 0, -1},  {nullptr, 255, 255, 0, 0, 10},
  };
  const int32_t n = static_cast<int32_t>(std::size(rows));
  TCellList target(nullptr, nullptr, false);
  {
    TCellList store(nullptr, nullptr, false);
    for (int32_t r = 0; r < n; ++r) {
      store.AddCell(Num(0, r), r);
      if (rows[r].make != nullptr) store.AddRowRecord(r, rows[r].make());
    }
    store.AddRowRecord(1, tall());  // a second record for a row: released, the first stays
    store.NormalizeRowRecords(255, 0, {});
    target.TakeRowsFrom(store);
  }
  for (int32_t r = 0; r < n; ++r) {
    const TRowRecord* record = target.GetRowList(r).RowRecord();
    ASSERT_NE(record, nullptr) << r;
    // The default record of a store without a sheet: height 255, not synced.
    const int32_t height = rows[r].make != nullptr ? rows[r].height : 255;
    EXPECT_EQ(target.RowHeight(r, false), height) << r;
    EXPECT_EQ(target.RowHeight(r, true), rows[r].make != nullptr ? rows[r].shownHeight : 255) << r;
    EXPECT_EQ(record->Flags & RowFlag::OutlineMask, rows[r].outline) << r;
    EXPECT_EQ(record->XF(), rows[r].xf) << r;
    if (rows[r].holds >= 0) {
      EXPECT_EQ(record, target.GetRowList(rows[r].holds).RowRecord()) << r;
    } else if (r > 0) {
      EXPECT_NE(record, target.GetRowList(r - 1).RowRecord()) << r;
    }
  }
  EXPECT_FALSE(target.GetRowList(10).RowRecord()->IsAutoHeight());
}

TEST(CellStore, FillerRowStopsTheTrimming) {
  TCellList store(nullptr, nullptr, false);
  for (int32_t r = 0; r < 5; ++r) store.AddCell(Num(0, r), r);
  store.AddRowRecord(100, TRowRecord::CreateWithHeight(255, true));
  store.NormalizeRowRecords(255, 0, {});
  // The default record at row 100 goes with its entry; the fillers 5-99 stay.
  EXPECT_EQ(store.RowEntryCount(), 100);
  TCellList other(nullptr, nullptr, false);
  other.AddCell(Num(0, 1), 0);
  other.AddRowRecord(50, TRowRecord::CreateWithHeight(255, true));
  other.AddRowRecord(100, TRowRecord::CreateWithHeight(255, true));
  other.NormalizeRowRecords(255, 0, {});
  // Row 50 is no longer the last when its turn comes: it only loses its record.
  EXPECT_EQ(other.RowEntryCount(), 100);
  EXPECT_FALSE(other.HasRowRecord(50));
}

TEST(CellStore, HiddenByDefaultRowsDoNotDiffer) {
  auto r = TRowRecord::CreateWithHeight(255, true);
  r->Flags |= RowFlag::Hidden;
  EXPECT_FALSE(r->DiffersFromDefault(255, true));
  EXPECT_TRUE(r->DiffersFromDefault(255, false));
}

TEST(CellStore, LabelsBecomeSharedStringsWithReferences) {
  TSST sst;
  TestLabel::live = 0;
  {
    TCellList store(nullptr, nullptr, false);
    store.AddCellFull(TCell::Create(0, 3, new TestLabel(u"abc")), 0, false, &sst);
    store.AddCellFull(TCell::Create(1, 3, new TestLabel(u"abc")), 0, false, &sst);
    EXPECT_EQ(TestLabel::live, 0);
    EXPECT_EQ(sst.EntryCount(), 1u);
    EXPECT_EQ(sst.Find(u"abc")->RefCount, 2);
    TCellValue v;
    int32_t xf;
    store.CellValueAt(0, 1, -1, v, xf, {});
    EXPECT_EQ(v.AsString(), u"abc");
    EXPECT_EQ(xf, 3);
    store.AddCell(Num(0, 1), 0);  // replacing gives a reference back
    EXPECT_EQ(sst.Find(u"abc")->RefCount, 1);
  }
  EXPECT_EQ(sst.Find(u"abc")->RefCount, 0);
}

TEST(CellStore, MergeModeFillsTheFormulasCachedResult) {
  TCellList store(nullptr, nullptr, false);
  store.AddCell(TCell::Create(2, 0, TFormulaRecord::CreateFromTokens(0, 2, TFormulaTokens::FromText(u"A1*2"), nullptr,
                                                                     {}, 0, false)),
                0);
  store.AddCellFull(Num(2, 42, 9), 0, true, nullptr);
  store.AddCellFull(Num(3, 7), 0, true, nullptr);
  TCellValue v;
  int32_t xf;
  store.CellValueAt(0, 2, -1, v, xf, {});
  ASSERT_TRUE(v.IsFormula());
  EXPECT_EQ(v.ToFormulaResult().GetNumber(), 42.0);
  EXPECT_EQ(xf, 9);
  EXPECT_EQ(store.FormulaCache().Count(), 1);
  store.CellValueAt(0, 3, -1, v, xf, {});
  EXPECT_EQ(v.AsNumber(), 7.0);
}

TEST(CellStore, TakeRowsFromMovesRowsAndRelinksFormulas) {
  TCellList target(nullptr, nullptr, false);
  {
    TCellList source(nullptr, nullptr, false);
    source.AddCell(Num(0, 1), 0);
    source.AddCell(TCell::Create(1, 0, TFormulaRecord::CreateFromTokens(2, 1, TFormulaTokens::FromText(u"1"), nullptr,
                                                                        {}, 0, false)),
                   2);
    target.TakeRowsFrom(source);
    EXPECT_EQ(source.FormulaCache().Count(), 0);
  }
  EXPECT_EQ(target.RowEntryCount(), 3);
  EXPECT_EQ(target.FormulaCache().Count(), 1);
  EXPECT_EQ(target.RowCellCount(2), 1);
}

// The store against a plain map under random adds, replacements and shared
// strings: same cells, sorted rows, every reference accounted for.
TEST(CellStore, RandomOperationsMatchAReferenceMap) {
  std::mt19937 rng(20261212);
  TSST sst;
  std::vector<std::u16string> texts = {u"a", u"b", u"c", u"dd", u"eee"};
  for (int round = 0; round < 20; ++round) {
    std::map<std::pair<int32_t, int32_t>, std::pair<int, double>> reference;  // kind 0 num, 1 text index, 2 blank
    {
      TCellList store(nullptr, nullptr, false);
      for (int op = 0; op < 400; ++op) {
        int32_t row = static_cast<int32_t>(rng() % 30);
        int32_t col = static_cast<int32_t>(rng() % 12);
        int kind = static_cast<int>(rng() % 3);
        if (kind == 0) {
          double v = static_cast<double>(rng() % 1000) / 4;
          store.AddCell(Num(col, v), row);
          reference[{row, col}] = {0, v};
        } else if (kind == 1) {
          size_t t = rng() % texts.size();
          store.AddCellFull(TCell::Create(col, 0, new TestLabel(texts[t])), row, false, &sst);
          reference[{row, col}] = {1, static_cast<double>(t)};
        } else {
          store.AddCell(TCell::CreateBlank(col, 1), row);
          reference[{row, col}] = {2, 0};
        }
      }
      int32_t lastRow = reference.rbegin()->first.first;
      ASSERT_EQ(store.RowEntryCount(), lastRow + 1);
      std::map<std::u16string, int> refs;
      size_t stored = 0;
      for (int32_t r = 0; r < store.RowEntryCount(); ++r) {
        const auto& list = store.GetRowList(r);
        for (int32_t i = 0; i < list.Count(); ++i) {
          TCell c = list.GetCell(i);
          if (i > 0) {
            ASSERT_LT(list.GetCell(i - 1).Column(), c.Column());
          }
          auto it = reference.find({r, c.Column()});
          ASSERT_NE(it, reference.end());
          TCellValue v;
          c.GetValue(v, &store, {});
          if (it->second.first == 0) {
            EXPECT_EQ(v.AsNumber(), it->second.second);
          }
          if (it->second.first == 1) {
            EXPECT_EQ(v.AsString(), texts[static_cast<size_t>(it->second.second)]);
            ++refs[v.AsString()];
          }
          if (it->second.first == 2) {
            EXPECT_TRUE(v.IsEmpty());
          }
          ++stored;
        }
      }
      EXPECT_EQ(stored, reference.size());
      EXPECT_EQ(static_cast<size_t>(store.CellCount()), reference.size());
      for (const auto& t : texts) {
        const TSSTEntry* e = sst.Find(t);
        EXPECT_EQ(e ? e->RefCount : 0, refs[t]) << round;
      }
    }
    for (const auto& t : texts)
      if (const TSSTEntry* e = sst.Find(t)) {
        EXPECT_EQ(e->RefCount, 0);
      }
    EXPECT_EQ(TestLabel::live, 0);
  }
}


// Cells in any order of rows, as a seeded hill-climb over the ways a file
// can go from row to row finds costliest: what the heap hands out grows
// with the cells, never with their square (a row cut back to its cells
// each time they leave it, and grown again when they come back, copies it
// whole at every step), and a row the cells have left never holds room for
// more than a thirty-second of its cells, while the sheet loads as well as
// once it is read.
namespace row_order_search {

// kDown: the next row, the first past the furthest; with kNewRow it lays a
// sheet down a column at a time.
enum Target { kNewRow, kFurthest, kBackOne, kBackThree, kFirst, kSame, kDown, kTargets };
struct Step {
  int To = kNewRow;
  int Cells = 1;
};
constexpr int kCells[] = {1, 3, 16};

Step RandomStep(std::mt19937& rng) {
  return Step{static_cast<int>(rng() % kTargets), kCells[rng() % std::size(kCells)]};
}

// The room a row holds beyond what a row the cells have left may keep.
int32_t RoomPastItsShare(const TCellList& store, int32_t row) {
  const TCellAndRowRecordList* list = store.RowListOrNull(row);
  return list != nullptr
             ? std::max(list->Capacity() - list->Count() - list->Count() / TCellList::kCellsPerSpareCell, 0)
             : 0;
}

// Adds `count` blank cells, the genome's steps in turn; each row takes its
// next column. Returns the most room past its share that a row held once
// the cells had gone on to another.
int32_t AddCells(TCellList& store, const std::vector<Step>& genome, size_t count) {
  std::vector<int32_t> nextColumn;
  int32_t row = 0, furthest = 0, previous = -1, worst = 0;
  for (size_t added = 0, i = 0; added < count; ++i) {
    const Step& step = genome[i % genome.size()];
    switch (step.To) {
      case kNewRow: row = furthest + 1; break;
      case kFurthest: row = furthest; break;
      case kBackOne: row = std::max(furthest - 1, 0); break;
      case kBackThree: row = std::max(furthest - 3, 0); break;
      case kFirst: row = 0; break;
      case kDown: row = row < furthest ? row + 1 : 0; break;
      default: break;
    }
    furthest = std::max(furthest, row);
    if (nextColumn.size() <= static_cast<size_t>(row)) nextColumn.resize(static_cast<size_t>(row) + 1, 0);
    for (int k = 0; k < step.Cells && added < count; ++k, ++added) {
      int32_t& column = nextColumn[static_cast<size_t>(row)];
      store.AddCell(TCell::CreateBlank(column, 0), row);
      column = (column + 1) % 16384;
      if (k == 0 && previous >= 0 && previous != row) worst = std::max(worst, RoomPastItsShare(store, previous));
    }
    previous = row;
  }
  return worst;
}

int64_t BytesPerCell(const std::vector<Step>& genome, size_t count) {
  return test::BytesHandedOut([&] {
           TCellList store(nullptr, nullptr, false);
           AddCells(store, genome, count);
         }) /
         static_cast<int64_t>(count);
}

void ExpectNoSpareRoom(const TCellList& store) {
  for (int32_t r = 0; r < store.RowEntryCount(); ++r)
    if (const TCellAndRowRecordList* list = store.RowListOrNull(r)) {
      EXPECT_EQ(list->Capacity(), list->Count()) << r;
    }
}

int64_t SpareRoom(const TCellList& store) {
  int64_t room = 0;
  for (int32_t r = 0; r < store.RowEntryCount(); ++r)
    if (const TCellAndRowRecordList* list = store.RowListOrNull(r)) room += list->Capacity() - list->Count();
  return room;
}

}  // namespace row_order_search

TEST(CellStore, RowsTheCellsComeBackToKeepAtMostAThirtySecondOfTheirCellsAsRoom) {
  using namespace row_order_search;
  // A few cells a column at a time, as writers fill a sheet column by
  // column and as blocks spilled down columns come. After every column
  // every row left behind is checked, so the load may end at any count of
  // cells a row can reach, 1 to the sheet's last column; the row the cells
  // are in holds at most what this visit brought beyond that.
  struct Shape {
    int32_t Rows, Columns, CellsPerVisit;
  };
  for (const Shape shape : {Shape{3, 16384, 1}, Shape{3, 16384, 2}, Shape{3, 16384, 3}, Shape{2, 16384, 7},
                            Shape{2, 16384, 33}, Shape{600, 300, 1}, Shape{40, 1500, 1}}) {
    SCOPED_TRACE(testing::Message() << shape.Rows << " x " << shape.Columns << ", " << shape.CellsPerVisit
                                    << " a visit");
    TCellList store(nullptr, nullptr, false);
    int32_t worst = 0, worstCurrent = 0;
    int64_t worstTotal = 0;
    for (int32_t c = 0; c < shape.Columns; c += shape.CellsPerVisit) {
      const int32_t last = std::min(c + shape.CellsPerVisit, shape.Columns);
      for (int32_t r = 0; r < shape.Rows; ++r)
        for (int32_t k = c; k < last; ++k) store.AddCell(TCell::CreateBlank(k, 0), r);
      for (int32_t r = 0; r + 1 < shape.Rows; ++r) worst = std::max(worst, RoomPastItsShare(store, r));
      worstCurrent = std::max(worstCurrent, RoomPastItsShare(store, shape.Rows - 1) - (last - c));
      worstTotal = std::max(worstTotal, SpareRoom(store) - store.CellCount() / TCellList::kCellsPerSpareCell -
                                            (last - c));
    }
    EXPECT_EQ(worst, 0);
    EXPECT_LE(worstCurrent, 0);
    EXPECT_LE(worstTotal, 0);
    store.NormalizeRowRecords(255, 0, {});
    ExpectNoSpareRoom(store);
    EXPECT_EQ(store.CellCount(), int64_t{shape.Rows} * shape.Columns);
  }
  {
    std::mt19937 rng(7);
    std::vector<Step> genome(5);
    for (Step& step : genome) step = RandomStep(rng);
    genome.push_back({kFirst, 3});
    TCellList store(nullptr, nullptr, false);
    EXPECT_EQ(AddCells(store, genome, 5000), 0);
    store.NormalizeRowRecords(255, 0, {});
    ExpectNoSpareRoom(store);
  }
}

TEST(CellStore, RowsFilledMostlyInOneVisitKeepNoRoom) {
  {
    // A block down column A lays one cell in each row, then each row's own
    // cells come in one visit: half a row or more brought at once leaves
    // no room behind, at every count from 2 up.
    TCellList store(nullptr, nullptr, false);
    constexpr int32_t kRows = 300;
    for (int32_t r = 0; r < kRows; ++r) store.AddCell(TCell::CreateBlank(0, 0), r);
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 1; c <= r + 1; ++c) store.AddCell(TCell::CreateBlank(c, 0), r);
    store.AddCell(TCell::CreateBlank(0, 0), kRows);
    for (int32_t r = 0; r < kRows; ++r) {
      EXPECT_EQ(store.RowListOrNull(r)->Capacity(), r + 2) << r;
    }
  }
  {
    // A row its ROW record makes holds no room until a cell comes, then
    // the room of the row above, which holds every cell by then.
    TCellList store(nullptr, nullptr, false);
    for (int32_t r = 0; r < 3; ++r) store.AddRowRecord(r, TRowRecord::CreateWithHeight(255, true));
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(store.RowListOrNull(r)->Capacity(), 0) << r;
    }
    for (int32_t c = 0; c < 1000; ++c) store.AddCell(TCell::CreateBlank(c, 0), 0);
    store.AddCell(TCell::CreateBlank(5, 0), 1);
    EXPECT_EQ(store.RowListOrNull(1)->Capacity(), 1000);  // the room the row above suggests
    for (int32_t c = 0; c < 5; ++c) store.AddCell(TCell::CreateBlank(c * 7, 0), 2);
    store.AddCell(TCell::CreateBlank(0, 0), 3);
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(store.RowListOrNull(r)->Capacity(), store.RowListOrNull(r)->Count()) << r;
    }
  }
  {
    // Rows of one cell, their ROW records first as BIFF blocks of 32 give
    // them: each cell stays in its list, with no block of its own.
    TCellList store(nullptr, nullptr, false);
    for (int32_t block = 0; block < 4; ++block) {
      for (int32_t r = 32 * block; r < 32 * block + 32; ++r)
        store.AddRowRecord(r, TRowRecord::CreateWithHeight(255, true));
      for (int32_t r = 32 * block; r < 32 * block + 32; ++r) store.AddCell(TCell::CreateBlank(0, 0), r);
    }
    for (int32_t r = 0; r < 128; ++r) {
      EXPECT_EQ(store.RowListOrNull(r)->Capacity(), 1) << r;
    }
  }
}

TEST(CellStore, CellsInAnyRowOrderCostLinearHeap) {
  using namespace row_order_search;
  if (!test::kCountsHandedOut) GTEST_SKIP() << "the heap's blocks are counted through the address sanitizer's hooks";
  auto growth = [](const std::vector<Step>& genome, size_t count) {
    return BytesPerCell(genome, 4 * count) - BytesPerCell(genome, count);
  };
  std::mt19937 rng(20261215);
  const std::vector<Step> best = test::ClimbToCostliest<Step>(
      rng, 6, 30, RandomStep, [](std::mt19937& r, Step& step) { step.Cells = kCells[r() % std::size(kCells)]; },
      [&](const std::vector<Step>& genome) { return growth(genome, 512); });
  constexpr size_t kCount = 4096;
  const int64_t few = BytesPerCell(best, kCount), many = BytesPerCell(best, 4 * kCount);
  EXPECT_LE(many, few + few / 8 + 64) << "per cell at " << kCount << ": " << few << ", at " << 4 * kCount << ": " << many;
  TCellList store(nullptr, nullptr, false);
  EXPECT_EQ(AddCells(store, best, 4 * kCount), 0);
}

}  // namespace
}  // namespace kestrane
