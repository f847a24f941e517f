/*
 * Keeps one row's cells in column order and the sheet's list of rows. Cell entries live in the
 * list itself while the capacity is zero or one, and in a raw heap block above that; SetCapacity
 * alone moves them between the two forms. Inserting, replacing and removing tell the sheet's
 * formula cache about the formula records involved, while ReleaseAllRecords frees records without
 * telling it. The row list holds one owned row list per entry, null for an empty row, and
 * MaterializeRow makes one when a row first needs it.
 */
#include "spreadsheet/model/row_lists.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "spreadsheet/model/formula_record.h"

namespace kestrane {

namespace {
[[noreturn]] void IndexOutOfBounds() { throw EArgumentOutOfRangeError(u"Index out of bounds"); }

// A row's array is raw storage: the cells are copied in and the entries
// past them never read, so making each entry first (new TCell[n] zeroes
// them all) only costs a second write of every entry a row is copied with.
static_assert(std::is_trivially_copyable_v<TCell> && std::is_trivially_destructible_v<TCell>);
TCell* AllocateCells(int32_t capacity) {
  return static_cast<TCell*>(::operator new(sizeof(TCell) * static_cast<size_t>(capacity)));
}
void FreeCells(TCell* cells) { ::operator delete(cells); }
}  // namespace

// --- One row's cells -------------------------------------------------------------

TBaseRowColRecordList::TBaseRowColRecordList(int32_t capacity, TFormulaCache* cache) : cache_(cache) {
  SetCapacity(std::max(capacity, 0));
}

TBaseRowColRecordList::~TBaseRowColRecordList() {
  ReleaseAllRecords();
  // The heap block exists only above capacity one; at zero or one the entry sits in the union and
  // there is no block to free.
  if (capacity_ > 1) FreeCells(storage_.heap);
}

void TBaseRowColRecordList::ReleaseAllRecords() {
  TCell* cells = Data();
  // No cache notification here: the destructor calls this directly, while ClearCells notifies
  // first.
  for (int32_t i = count_ - 1; i >= 0; --i) cells[i].FreeRecord();
  count_ = 0;
}

void TBaseRowColRecordList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= count_) IndexOutOfBounds();
}

TCell TBaseRowColRecordList::GetCell(int32_t index) const {
  CheckIndex(index);
  return Cells()[index];
}

void TBaseRowColRecordList::SetCapacity(int32_t capacity) {
  if (capacity == capacity_) return;
  // The old block is taken before storage_.heap is overwritten, since the union holds either the
  // pointer or the inline entry, never both.
  TCell* heap = capacity_ > 1 ? storage_.heap : nullptr;
  if (capacity > 1) {
    TCell* cells = AllocateCells(capacity);
    // The copy must come before the next line: at capacity one Data() points at storage_.one,
    // which shares its bytes with storage_.heap.
    if (count_ > 0) std::memcpy(cells, Data(), sizeof(TCell) * static_cast<size_t>(count_));
    storage_.heap = cells;
  } else {
    // count_ <= capacity here: at most the one entry moves in.
    TCell kept = count_ > 0 ? Data()[0] : TCell();
    storage_.one = kept;
  }
  if (heap != nullptr) FreeCells(heap);
  capacity_ = capacity;
}

void TBaseRowColRecordList::Grow() {
  // Example: 0 becomes 4, 1 becomes 2, 512 becomes 1024, 1024 becomes 2024.
  int32_t next = capacity_ == 0 ? 4 : capacity_ < 1000 ? capacity_ * 2 : capacity_ + 1000;
  SetCapacity(next);
}

void TBaseRowColRecordList::TrimCapacity() { SetCapacity(count_); }

void TBaseRowColRecordList::LimitSpareRoom(int32_t spare) {
  if (capacity_ - count_ > spare) SetCapacity(count_ + spare);
}

void TBaseRowColRecordList::Reserve(int32_t capacity) {
  if (capacity > capacity_) SetCapacity(capacity);
}

bool TBaseRowColRecordList::FindColumn(int32_t column, int32_t& index) const {
  int32_t low = 0, high = count_ - 1;
  int64_t probe = column;
  // The probe lands at once on rows without gaps; columns far apart can make
  // it step many times, so after a few steps the window is halved instead
  // (the answer is the same: the columns are sorted and unique).
  for (int pass = 0;; ++pass) {
    // Eight steps of the column-difference probe, then plain bisection, which also bounds the
    // loop.
    if (pass >= 8) probe = low + (static_cast<int64_t>(high) - low) / 2;
    if (probe > high) probe = high;
    if (probe < low) probe = low;
    // Checked only after clamping and before any read, so an empty list (high -1) returns index 0
    // without touching a cell.
    if (low > high) {
      index = low;
      return false;
    }
    int32_t c = Cells()[probe].Column();
    if (c == column) {
      index = static_cast<int32_t>(probe);
      return true;
    }
    if (c > column)
      high = static_cast<int32_t>(probe) - 1;
    else
      low = static_cast<int32_t>(probe) + 1;
    // Example: columns 0,1,2,5,9 and column 5: probe 5 clamps to 4 (column 9), high becomes 3 and
    // the probe drops to 0; column 0 raises low to 1 and the probe rises to 5, clamps to 3 and
    // finds it.
    probe += static_cast<int64_t>(column) - c;
  }
}

bool TBaseRowColRecordList::AddOrReplaceCell(const TCell& cell) {
  int32_t index;
  if (FindColumn(cell.Column(), index)) {
    ReplaceCellAt(index, cell);
    return true;
  }
  InsertCellAt(index, cell);
  return false;
}

void TBaseRowColRecordList::InsertCellAt(int32_t index, const TCell& cell) {
  // The formula record is looked up only when a cache exists, since nothing is notified without
  // one.
  InsertCellAt(index, cell, cache_ != nullptr ? cell.FormulaRecord() : nullptr);
}

void TBaseRowColRecordList::InsertCellAt(int32_t index, const TCell& cell, TFormulaRecord* formula) {
  if (index < 0 || index > count_) IndexOutOfBounds();
  if (count_ == capacity_) Grow();
  InsertCellInRoom(index, cell, formula);
}


void TBaseRowColRecordList::ReplaceCellAt(int32_t index, const TCell& cell) {
  CheckIndex(index);
  TCell old = Data()[index];
  // The cache is told before the record is freed, while the record is still live.
  NotifyCellRemoved(old);
  old.FreeRecord();
  Data()[index] = cell;
  NotifyCellAdded(cell);
}

void TBaseRowColRecordList::SetCellXF(int32_t index, int32_t xf) {
  CheckIndex(index);
  TCell& entry = Data()[index];
  entry = TCell::WithXF(entry, xf);
}

void TBaseRowColRecordList::SetCellColumn(int32_t index, int32_t column) {
  CheckIndex(index);
  TCell& entry = Data()[index];
  entry = entry.Moved(column, entry.XF());
}

void TBaseRowColRecordList::RemoveCellAt(int32_t index) {
  CheckIndex(index);
  TCell* cells = Data();
  NotifyCellRemoved(cells[index]);
  if (index < count_ - 1)
    std::memmove(&cells[index], &cells[index + 1], sizeof(TCell) * static_cast<size_t>(count_ - index - 1));
  --count_;
  // The vacated entry is reset so it no longer refers to the record the caller now holds.
  cells[count_] = TCell();
}

void TBaseRowColRecordList::DeleteCellAt(int32_t index) {
  CheckIndex(index);
  // The entry is copied first because RemoveCellAt shifts the following cells over its slot.
  TCell old = Data()[index];
  RemoveCellAt(index);
  old.FreeRecord();
}

void TBaseRowColRecordList::ClearCells() {
  // Notifies for every cell first, because ReleaseAllRecords does not, then gives up the heap
  // block.
  for (int32_t i = count_ - 1; i >= 0; --i) NotifyCellRemoved(Data()[i]);
  ReleaseAllRecords();
  SetCapacity(0);
}

// --- Formula cache upkeep ----------------------------------------------------------

void TBaseRowColRecordList::NotifyFormulaAdded(TFormulaRecord* formula) {
  if (cache_ != nullptr && formula != nullptr) cache_->Add(formula);
}

void TBaseRowColRecordList::RefuseIndex() { IndexOutOfBounds(); }

void TBaseRowColRecordList::NotifyCellAdded(const TCell& cell) {
  if (cache_ == nullptr) return;
  if (TFormulaRecord* f = cell.FormulaRecord()) cache_->Add(f);
}

void TBaseRowColRecordList::NotifyCellRemoved(const TCell& cell) {
  if (cache_ == nullptr) return;
  // A record other cells still hold stays linked for them.
  if (TFormulaRecord* f = cell.FormulaRecord(); f != nullptr && !f->IsShared()) cache_->Remove(f);
}

// The old cache is not told; every formula of the row is added to the new one, and a null cache
// stops all later notifications.
void TCellRecordList::RelinkFormulas(TFormulaCache* cache) {
  cache_ = cache;
  if (cache == nullptr) return;
  for (int32_t i = 0; i < Count(); ++i)
    if (TFormulaRecord* f = Cells()[i].FormulaRecord()) cache->Add(f);
}

TCellAndRowRecordList::~TCellAndRowRecordList() { rowRecord_.reset(); }

// --- The list of rows -------------------------------------------------------------------

namespace {
const TCellAndRowRecordList& EmptyRow() {
  // Built once and never destroyed, so references to it stay valid during static destruction; it
  // has no cache and no room.
  static const TCellAndRowRecordList* const empty = new TCellAndRowRecordList(nullptr, 0);
  return *empty;
}
}  // namespace

const TCellAndRowRecordList& TBaseRowColList::GetRowList(int32_t row) const {
  if (row < 0 || row >= RowEntryCount()) IndexOutOfBounds();
  const auto& list = rows_[static_cast<size_t>(row)];
  return list ? *list : EmptyRow();
}

TCellAndRowRecordList* TBaseRowColList::RowListOrNull(int32_t row) const {
  if (row < 0 || row >= RowEntryCount()) IndexOutOfBounds();
  return rows_[static_cast<size_t>(row)].get();
}

int32_t TBaseRowColList::CapacityHint(int32_t row) const {
  // Row equal to RowEntryCount is allowed, so a row about to be appended gets the size of the
  // current last row.
  if (row < 1 || row > RowEntryCount()) return 0;
  const auto& above = rows_[static_cast<size_t>(row - 1)];
  return above ? above->Count() : 0;
}

void TBaseRowColList::AddRowList(std::unique_ptr<TCellAndRowRecordList> list) { rows_.push_back(std::move(list)); }

std::unique_ptr<TCellAndRowRecordList> TBaseRowColList::DetachRowList(int32_t row) {
  if (row < 0 || row >= RowEntryCount()) IndexOutOfBounds();
  // The moved-from pointer leaves the entry null, which reads as an empty row.
  return std::move(rows_[static_cast<size_t>(row)]);
}

TCellAndRowRecordList& TBaseRowColList::MaterializeRow(int32_t row) {
  // No bounds check: row must already be below RowEntryCount.
  auto& slot = rows_[static_cast<size_t>(row)];
  if (!slot) slot = CreateRowList(CapacityHint(row));
  return *slot;
}

TCellAndRowRecordList& TBaseRowColList::MaterializeRow(int32_t row, int32_t capacity) {
  auto& slot = rows_[static_cast<size_t>(row)];
  if (!slot) slot = CreateRowList(capacity);
  return *slot;
}

void TBaseRowColList::AppendNullRows(int32_t count) {
  if (count > 0) rows_.resize(rows_.size() + static_cast<size_t>(count));
}

}  // namespace kestrane
