// The two levels of a sheet's cells: the list of rows (entry i is 0-based
// row i) and one row's cells, kept sorted by column, with the row's ROW
// record.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "spreadsheet/model/cell_records.h"
#include "spreadsheet/model/row_record.h"

namespace kestrane {

class TFormulaCache;
class TFormulaRecord;

// One row's cells as 12-byte entries, columns strictly ascending. The list
// owns the record behind every entry that is not inline. A capacity of one
// keeps its entry in the list itself: most rows of a long sheet hold a
// single cell, and a separate block for it would cost more than the cell.
// A long sheet has a row list per row, so the classes have no virtual
// functions: the list keeps the sheet's formula cache (null: none) in step
// with its cells itself.
class TBaseRowColRecordList {
 public:
  explicit TBaseRowColRecordList(int32_t capacity = 0, TFormulaCache* cache = nullptr);
  TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
  TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
  // Releases every record, last to first, without notifications.
  ~TBaseRowColRecordList();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // "Index out of bounds" outside 0..Count-1.
  TCell GetCell(int32_t index) const;
  const TCell* Cells() const { return capacity_ > 1 ? storage_.heap : &storage_.one; }

  // True and the cell's index, or false and where a cell of that column
  // goes; first probe at index = column.
  bool FindColumn(int32_t column, int32_t& index) const;
  // Returns true when a cell was replaced rather than inserted.
  bool AddOrReplaceCell(const TCell& cell);
  void InsertCellAt(int32_t index, const TCell& cell);
  // As InsertCellAt, the cell's formula record (null: none) already known.
  void InsertCellAt(int32_t index, const TCell& cell, TFormulaRecord* formula);
  // The same where the list has room for the cell (Count() < Capacity()):
  // inline, as the loaders' every cell takes this way.
  void InsertCellInRoom(int32_t index, const TCell& cell, TFormulaRecord* formula) {
    if (index < 0 || index > count_ || count_ == capacity_) [[unlikely]]
      RefuseIndex();
    TCell* cells = Data();
    if (index < count_)
      std::memmove(&cells[index + 1], &cells[index], sizeof(TCell) * static_cast<size_t>(count_ - index));
    cells[index] = cell;
    ++count_;
    if (formula != nullptr) NotifyFormulaAdded(formula);
  }
  void ReplaceCellAt(int32_t index, const TCell& cell);
  void SetCellXF(int32_t index, int32_t xf);
  void DeleteCellAt(int32_t index);
  // As DeleteCellAt without releasing the record.
  void RemoveCellAt(int32_t index);
  void ClearCells();
  void SetCellColumn(int32_t index, int32_t column);
  bool HasData() const { return count_ > 0; }
  void TrimCapacity();
  // Gives up the room past `spare` free entries.
  void LimitSpareRoom(int32_t spare);
  // Room for at least `capacity` cells; never gives any up.
  void Reserve(int32_t capacity);
  // Room for one more cell by the list's own rule: 4 when empty, doubling
  // below 1,000, then 1,000 more at a time.
  void Grow();

 protected:
  void NotifyCellAdded(const TCell& cell);
  void NotifyFormulaAdded(TFormulaRecord* formula);
  void NotifyCellRemoved(const TCell& cell);
  void ReleaseAllRecords();
  TFormulaCache* cache_;

 private:
  void CheckIndex(int32_t index) const;
  [[noreturn]] static void RefuseIndex();
  void SetCapacity(int32_t capacity);
  TCell* Data() { return capacity_ > 1 ? storage_.heap : &storage_.one; }

  // heap while the capacity is above one, else one (the entry, if any).
  union Storage {
    Storage() : heap(nullptr) {}
    TCell* heap;
    TCell one;
  } storage_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// A row list of a sheet's store, linked to the store's formula cache.
class TCellRecordList : public TBaseRowColRecordList {
 public:
  TCellRecordList(TFormulaCache* cache, int32_t capacity) : TBaseRowColRecordList(capacity, cache) {}
  TFormulaCache* FormulaCache() const { return cache_; }
  // Moves the row's formula cells to another cache (a row list that changes
  // store).
  void RelinkFormulas(TFormulaCache* cache);
};

class TCellAndRowRecordList final : public TCellRecordList {
 public:
  TCellAndRowRecordList(TFormulaCache* cache, int32_t capacity) : TCellRecordList(cache, capacity) {}
  ~TCellAndRowRecordList();

  TRowRecord* RowRecord() const { return rowRecord_.get(); }
  void SetRowRecord(TRecordPtr<TRowRecord> record) { rowRecord_ = std::move(record); }
  TRecordPtr<TRowRecord> TakeRowRecord() { return std::move(rowRecord_); }
  bool HasData() const { return Count() > 0 || rowRecord_ != nullptr; }

 private:
  TRecordPtr<TRowRecord> rowRecord_;
};

// The list of rows. An entry may be null: a row without content (a filler
// row, or a row list moved elsewhere) costs one pointer and reads as an
// empty row.
class TBaseRowColList {
 public:
  TBaseRowColList() = default;
  TBaseRowColList(const TBaseRowColList&) = delete;
  TBaseRowColList& operator=(const TBaseRowColList&) = delete;
  virtual ~TBaseRowColList() = default;

  int32_t RowEntryCount() const { return static_cast<int32_t>(rows_.size()); }
  // "Index out of bounds" outside 0..RowEntryCount-1; an entry without a
  // row list reads as the shared empty row.
  const TCellAndRowRecordList& GetRowList(int32_t row) const;
  // Null for an entry without a row list.
  TCellAndRowRecordList* RowListOrNull(int32_t row) const;
  // 0 for row < 1, else the cell count of the row above.
  int32_t CapacityHint(int32_t row) const;
  void AddRowList(std::unique_ptr<TCellAndRowRecordList> list);
  // Hands the row list over without freeing it; the entry becomes null.
  std::unique_ptr<TCellAndRowRecordList> DetachRowList(int32_t row);
  virtual std::unique_ptr<TCellAndRowRecordList> CreateRowList(int32_t capacity) = 0;
  virtual void Clear() { rows_.clear(); }

 protected:
  // The row list at an entry, made when the entry has none: with room for
  // as many cells as the row above holds, or for `capacity`.
  TCellAndRowRecordList& MaterializeRow(int32_t row);
  TCellAndRowRecordList& MaterializeRow(int32_t row, int32_t capacity);
  void AppendNullRows(int32_t count);
  void RemoveLastRow() { rows_.pop_back(); }
  std::vector<std::unique_ptr<TCellAndRowRecordList>> rows_;
};

}  // namespace kestrane
