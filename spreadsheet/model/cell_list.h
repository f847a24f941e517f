// TCellList: the cell store of one sheet. Loaders add cells and ROW records
// in file order; the file object's queries read row-entry counts, row cell
// counts and cell values from it. Rows and columns are 0-based here.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/formula_texts.h"
#include "spreadsheet/model/row_lists.h"

namespace kestrane {

class TSST;
class IWorkbookServices;
class TWorkbookGlobals;
class TWorkbookBudget;
class TSheet;

// A MULRK or MULBLANK record as the store splits it: one cell after another.
class IMultipleCellSource {
 public:
  virtual ~IMultipleCellSource() = default;
  virtual bool HasMoreCells() const = 0;
  virtual TCell NextCell() = 0;
};

class TCellList final : public TBaseRowColList, public ICellList {
 public:
  // sheet may be null: the store then makes default ROW records of height
  // 255, automatic.
  TCellList(TWorkbookGlobals* globals, const TSheet* sheet, bool macroSheet);
  ~TCellList() override;

  // Adds one loaded cell; the store owns its record from here on, also when
  // the add fails. A row beyond the sheet's last row raises XlsErr 37, a
  // negative one "Index out of bounds", a cell past the budget
  // EDataLimitExceeded.
  void AddCell(const TCell& cell, int32_t row) { AddCellFull(cell, row, false, nullptr); }
  // merge: a value for a position holding a formula becomes its cached
  // result; at a block's cell (TCell::CreateBlockCell) a cell with a result
  // takes its place, one with none gives it only its format. sst: a LABEL
  // cell becomes a shared-string cell.
  void AddCellFull(const TCell& cell, int32_t row, bool merge, TSST* sst);
  // The first ROW record of a row stays; a later one is released.
  void AddRowRecord(int32_t row, TRecordPtr<TRowRecord> record);
  // Adds each cell of the source to the row; the source is freed also when
  // an add fails.
  void AddMultipleCells(std::unique_ptr<IMultipleCellSource> source, int32_t row);

  // The text of inline formula cells (TCell::TryCreateInlineFormula): kept
  // once, then given to each cell that shows it, before the cell is added.
  // Both are charged as tables the load cannot give back.
  TFormulaTexts::THandle KeepFormulaText(std::u16string_view text);
  void PlaceFormulaText(int32_t row, int32_t column, TFormulaTexts::THandle handle);
  // Whether formula, stored at (row, column) now, would be held by the
  // record of the cell to its left or above instead (it then costs no
  // record of its own).
  bool NeighbourWouldHold(const TFormulaRecord& formula, int32_t row, int32_t column) const;

  // Gives every row with cells a ROW record; drops ROW records of cell-less
  // rows that say nothing beyond the defaults, and such rows at the end.
  void NormalizeRowRecords(int32_t defaultHeight, int32_t defaultOptions, const std::set<int32_t>& noteRows);
  bool HasRowRecord(int32_t row) const;
  int32_t DefaultRowHeight() const;
  bool DefaultRowSynced() const;
  TRecordPtr<TRowRecord> CreateDefaultRowRecord() const;
  // Twips of the row's ROW record; 0 when hiddenAsZero and hidden; -1
  // without one.
  int32_t RowHeight(int32_t row, bool hiddenAsZero) const;

  // Moves every row list of other to the end of this store, linking their
  // formulas into this store's cache.
  void TakeRowsFrom(TCellList& other);

  // index < 0: the cell of that column; index >= 0: the index-th cell of the
  // row. No cell gives the empty value and xf -1. XlsErr 37/38 for a row or
  // column outside the sheet.
  void CellValueAt(int32_t row, int32_t column, int32_t index, TCellValue& value, int32_t& xf,
                   const TFormulaTextOptions& options) const;
  int32_t RowCellCount(int32_t row) const;

  std::unique_ptr<TCellAndRowRecordList> CreateRowList(int32_t capacity) override;
  void Clear() override;

  // ICellList
  bool TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const override;
  bool TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const override;
  const TFormulaTokens& GetArrayFormulaData(int32_t row, int32_t column) const override;
  TTableRecord* GetTableRecord(int32_t row, int32_t column) const override;
  TWorkbookGlobals* GetWorkbookGlobals() const override { return globals_; }

  const IWorkbookServices* GetOwnerFile() const;
  bool GetDate1904() const;

  // A row the cells have come back to keeps at most one cell of room for
  // this many cells it holds once they go on to another row.
  static constexpr int32_t kCellsPerSpareCell = 32;

  const TFormulaCache& FormulaCache() const { return cache_; }
  bool IsMacroSheet() const { return macroSheet_; }
  int64_t CellCount() const { return cellCount_; }

 private:
  TFormulaRecord* FormulaAt(int32_t row, int32_t column) const;
  void MergeIntoFormula(const TCell& cell, int32_t row, TCellAndRowRecordList& list);
  void MergeIntoInlineFormula(const TCell& cell, const TCell& present, int32_t row, TCellAndRowRecordList& list,
                              int32_t index);
  // Entries up to row, the new ones without row lists until a cell or
  // ROW record needs one.
  void EnsureRows(int32_t row);
  void StoreCell(const TCell& cell, int32_t row, TCellAndRowRecordList& list);
  // The record of the cell above or to the left of (row, column) when it
  // can stand for formula, a new cell's own record, else null.
  TFormulaRecord* NeighbourToHold(const TFormulaRecord& formula, int32_t row, int32_t column,
                                  const TCellAndRowRecordList& list, int32_t index) const;
  void CheckRowForAdd(int32_t row) const;
  // The loader goes on with another row: the one it leaves gives up its
  // spare room.
  [[gnu::noinline]] void EnterRow(int32_t row);
  // A cell is about to enter the current row, whose list is full: room
  // for it at least.
  [[gnu::noinline]] void MakeRoom(TCellAndRowRecordList& list, int32_t row);
  TWorkbookBudget* Budget() const;
  // The record itself, or the last one stored when that says the same: the
  // rows then hold one record.
  TRecordPtr<TRowRecord> ShareRowRecord(TRecordPtr<TRowRecord> record);

  TWorkbookGlobals* globals_;
  const TSheet* sheet_;
  TFormulaCache cache_;
  TFormulaTexts formulaTexts_;
  // The store's own hold on the ROW record the next equal one shares.
  TRecordPtr<TRowRecord> lastRowRecord_;
  int32_t currentRow_ = -1;
  // The current row's cells when the loader came to it.
  int32_t cellsAtEntry_ = 0;
  int64_t cellCount_ = 0;
  bool macroSheet_;
};

}  // namespace kestrane
