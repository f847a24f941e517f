#include "spreadsheet/model/cell_list.h"

#include <algorithm>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

namespace {
[[noreturn]] void IndexOutOfBounds() { throw EArgumentOutOfRangeError(u"Index out of bounds"); }
}  // namespace

TCellList::TCellList(TWorkbookGlobals* globals, const TSheet* sheet, bool macroSheet)
    : globals_(globals), sheet_(sheet), macroSheet_(macroSheet) {}

TCellList::~TCellList() {
  // The cache first: the rows' formula records then die unlinked.
  cache_.Clear();
  rows_.clear();
  lastRowRecord_.reset();
}

const IWorkbookServices* TCellList::GetOwnerFile() const { return globals_ != nullptr ? globals_->Owner() : nullptr; }
bool TCellList::GetDate1904() const { return globals_ != nullptr && globals_->Date1904; }

TWorkbookBudget* TCellList::Budget() const { return globals_ != nullptr ? globals_->Budget() : nullptr; }

std::unique_ptr<TCellAndRowRecordList> TCellList::CreateRowList(int32_t capacity) {
  return std::make_unique<TCellAndRowRecordList>(&cache_, capacity);
}

TFormulaTexts::THandle TCellList::KeepFormulaText(std::u16string_view text) {
  int64_t bytes = 0;
  const TFormulaTexts::THandle handle = formulaTexts_.Keep(text, bytes);
  SpendKeptTableBytes(Budget(), bytes);
  return handle;
}

void TCellList::PlaceFormulaText(int32_t row, int32_t column, TFormulaTexts::THandle handle) {
  SpendKeptTableBytes(Budget(), TFormulaTexts::kEntryBytes);
  formulaTexts_.Place(row, column, handle);
}

void TCellList::Clear() {
  TWorkbookBudget* b = Budget();
  if (b != nullptr) {
    b->ReturnCells(cellCount_);
    b->ReturnRowEntries(RowEntryCount());
  }
  cache_.Clear();
  formulaTexts_.Clear();
  TBaseRowColList::Clear();
  cellCount_ = 0;
  currentRow_ = -1;
  cellsAtEntry_ = 0;
}

void TCellList::CheckRowForAdd(int32_t row) const {
  if (row < 0) IndexOutOfBounds();
  // A row number beyond the sheet would otherwise make that many entries.
  if (row > SheetConsts::MaxRow()) RaiseXlsAdapterError(37, {TFormatArg(row)});
}

void TCellList::EnterRow(int32_t row) {
  if (currentRow_ >= 0 && currentRow_ < RowEntryCount()) {
    if (TCellAndRowRecordList* left = RowListOrNull(currentRow_)) {
      // A row that got at least half its cells in this visit keeps no room:
      // a row filled in one visit, as most are, or mostly so (a block's
      // cell, then the row's own). One the cells come back to a few at a
      // time (a sheet written a column at a time, blocks laid down columns,
      // cells going back and forth between rows) keeps a thirty-second of
      // its cells as room for those still to come: it is then copied a few
      // dozen times for each cell it gains, not once a visit. The room lies
      // among the cells until the sheet is read, and then the heap cannot
      // give it back for the text: so little of it that no count of cells
      // the rows stop at makes it matter.
      const int32_t count = left->Count();
      left->LimitSpareRoom(count - cellsAtEntry_ >= cellsAtEntry_ ? 0 : count / kCellsPerSpareCell);
    }
  }
  currentRow_ = row;
  const TCellAndRowRecordList* entered = row < RowEntryCount() ? RowListOrNull(row) : nullptr;
  cellsAtEntry_ = entered != nullptr ? entered->Count() : 0;
}

void TCellList::MakeRoom(TCellAndRowRecordList& list, int32_t row) {
  const int32_t count = list.Count();
  if (count == 0) {
    // A row its ROW record made is given room only when its first cell
    // comes: the row above holds all its cells by then, and a row no cell
    // comes to holds no room.
    if (const int32_t hint = CapacityHint(row); hint > 0) {
      list.Reserve(hint);
      return;
    }
  }
  if (cellsAtEntry_ == 0) {
    list.Grow();  // the row's first visit
    return;
  }
  // Back in a row: the cell that came and the room the row may keep once
  // it holds that cell, or, while this visit brings many, as much again as
  // it has brought; so it is copied once per step, never doubled and cut
  // back when the cells leave. (Room for the one cell alone would copy a
  // row of 32 to 63 cells at every visit.)
  const int32_t added = count - cellsAtEntry_;
  list.Reserve(count + std::max(1 + (count + 1) / kCellsPerSpareCell, added));
}

void TCellList::EnsureRows(int32_t row) {
  int32_t n = RowEntryCount();
  if (row < n) return;
  if (TWorkbookBudget* b = Budget()) b->AddRowEntries(static_cast<int64_t>(row) + 1 - n);
  AppendNullRows(row + 1 - n);
}

TFormulaRecord* TCellList::NeighbourToHold(const TFormulaRecord& formula, int32_t row, int32_t column,
                                           const TCellAndRowRecordList& list, int32_t index) const {
  // Far below the holder count's range: a longer run starts a new record.
  constexpr uint32_t kMaxHolders = 1u << 30;
  auto fits = [&](const TCell& neighbour) -> TFormulaRecord* {
    TFormulaRecord* n = neighbour.FormulaRecord();
    return n != nullptr && n != &formula && n->Holders() < kMaxHolders && formula.CanBeHeldAs(*n) ? n : nullptr;
  };
  if (index > 0 && list.Cells()[index - 1].Column() == column - 1)
    if (TFormulaRecord* n = fits(list.Cells()[index - 1])) return n;
  if (row > 0) {
    if (const TCellAndRowRecordList* above = RowListOrNull(row - 1)) {
      int32_t i;
      if (above->FindColumn(column, i)) return fits(above->Cells()[i]);
    }
  }
  return nullptr;
}

bool TCellList::NeighbourWouldHold(const TFormulaRecord& formula, int32_t row, int32_t column) const {
  // A row with no list yet is taken as holding nothing: the record is
  // charged, which only ever says more than is held.
  const TCellAndRowRecordList* list = row >= 0 && row < RowEntryCount() ? RowListOrNull(row) : nullptr;
  int32_t index = 0;
  if (list == nullptr || list->FindColumn(column, index)) return false;  // a cell there is replaced, not held
  return NeighbourToHold(formula, row, column, *list, index) != nullptr;
}

void TCellList::StoreCell(const TCell& cell, int32_t row, TCellAndRowRecordList& list) {
  int32_t index;
  if (list.FindColumn(cell.Column(), index)) {
    list.ReplaceCellAt(index, cell);
    return;
  }
  if (TWorkbookBudget* b = Budget()) b->AddCells(1);
  if (list.Count() == list.Capacity()) MakeRoom(list, row);
  TFormulaRecord* formula = cell.FormulaRecord();
  TFormulaRecord* held = formula != nullptr ? NeighbourToHold(*formula, row, cell.Column(), list, index) : nullptr;
  if (held != nullptr) {
    held->AddHolder();
    TCell shared = TCell::Create(cell.Column(), cell.XF(), held);
    try {
      list.InsertCellInRoom(index, shared, held);
    } catch (...) {
      shared.FreeRecord();  // drops the hold; the caller frees the cell's own
      throw;
    }
    cell.FreeRecord();
  } else {
    list.InsertCellInRoom(index, cell, formula);
  }
  ++cellCount_;
}

void TCellList::AddCellFull(const TCell& cell, int32_t row, bool merge, TSST* sst) {
  bool owned = true;  // the cell's record is still ours to give up
  try {
    CheckRowForAdd(row);
    if (row != currentRow_) EnterRow(row);
    EnsureRows(row);
    TCellAndRowRecordList& list = MaterializeRow(row);
    if (merge && cell.HasValue()) {
      owned = false;
      MergeIntoFormula(cell, row, list);
    } else if (sst != nullptr && cell.IsLabel()) {
      TCellValue value;
      cell.GetValue(value, this, TFormulaTextOptions());
      TSSTEntry* entry = sst->AddString(TRichString::FromText(CellValueToPlainText(value)));
      TCell stored = TCell::Create(cell.Column(), cell.XF(), entry);
      try {
        StoreCell(stored, row, list);
      } catch (...) {
        stored.FreeRecord();
        throw;
      }
      owned = false;
      cell.FreeRecord();
    } else {
      owned = false;
      try {
        StoreCell(cell, row, list);
      } catch (...) {
        cell.FreeRecord();
        throw;
      }
    }
  } catch (...) {
    if (owned) cell.FreeRecord();
    throw;
  }
}

void TCellList::MergeIntoFormula(const TCell& cell, int32_t row, TCellAndRowRecordList& list) {
  int32_t index;
  if (!list.FindColumn(cell.Column(), index)) {
    try {
      if (TWorkbookBudget* b = Budget()) b->AddCells(1);
      if (list.Count() == list.Capacity()) MakeRoom(list, row);
    } catch (...) {
      cell.FreeRecord();
      throw;
    }
    list.InsertCellInRoom(index, cell, cell.FormulaRecord());
    ++cellCount_;
    return;
  }
  TCell present = list.Cells()[index];
  if (present.IsBlockCell()) {
    // A block's cell whose formula is not kept: a cell with a result takes
    // its place as a value cell would anywhere (a spilled block holds what
    // its values alone would); one with none shows the block's 0 under its
    // own format.
    const bool noResult = cell.IsBlank() || (cell.IsInlineFormula() &&
                                             cell.InlineFormulaResult().Kind() == TFormulaValueKind::Empty);
    if (!noResult) {
      list.ReplaceCellAt(index, cell);
      return;
    }
    list.SetCellXF(index, cell.XF());
    cell.FreeRecord();
    return;
  }
  if (present.IsInlineFormula()) {
    MergeIntoInlineFormula(cell, present, row, list, index);
    return;
  }
  TFormulaRecord* f = present.FormulaRecord();
  if (f == nullptr) {
    list.ReplaceCellAt(index, cell);
    return;
  }
  TCellValue value;
  try {
    cell.GetValue(value, this, TFormulaTextOptions());
    if (f->IsShared()) {
      // A cell of a block's shared record: the value is this cell's alone,
      // and so is the record it takes.
      SpendTableBytes(Budget(), static_cast<int64_t>(sizeof(TFormulaRecord)) + 16);
      TRecordPtr<TFormulaRecord> own = f->CopyForOneCell();
      f = own.get();
      list.ReplaceCellAt(index, TCell::Create(present.Column(), present.XF(), std::move(own)));
    }
  } catch (...) {
    cell.FreeRecord();
    throw;
  }
  const int64_t extraBefore = f->ExtraBytes();
  f->SetCachedResult(value.ToFormulaResult());
  if (cell.XF() != present.XF()) list.SetCellXF(index, cell.XF());
  cell.FreeRecord();
  // A text result is held beside the record.
  if (f->ExtraBytes() > extraBefore) SpendTableBytes(Budget(), f->ExtraBytes() - extraBefore);
}

void TCellList::MergeIntoInlineFormula(const TCell& cell, const TCell& present, int32_t row,
                                       TCellAndRowRecordList& list, int32_t index) {
  TCell merged;
  try {
    TCellValue value;
    cell.GetValue(value, this, TFormulaTextOptions());
    const TSingleFormulaValue result = value.ToFormulaResult();
    if (!present.TryWithInlineResult(result, merged)) {
      // A result with no inline form (a text): the cell takes a record of
      // its own. Its formula's text stays in the list, found when a query
      // asks (an empty text marks it): looking it up now would put the list
      // in order at every such cell of a sheet written out of order.
      SpendTableBytes(Budget(), static_cast<int64_t>(sizeof(TFormulaRecord)));
      TRecordPtr<TFormulaRecord> own = TFormulaRecord::CreateFromTokens(
          row, present.Column(), TFormulaTokens::FromText(std::u16string()), nullptr, result, 0, false);
      merged = TCell::Create(present.Column(), present.XF(), std::move(own));
    }
  } catch (...) {
    cell.FreeRecord();
    throw;
  }
  list.ReplaceCellAt(index, TCell::WithXF(merged, cell.XF()));
  cell.FreeRecord();
}

TRecordPtr<TRowRecord> TCellList::ShareRowRecord(TRecordPtr<TRowRecord> record) {
  // Holders stay far below the count's range: a long run starts a new record.
  constexpr uint32_t kMaxHolders = 1u << 30;
  if (lastRowRecord_ && lastRowRecord_->SameAs(*record) && lastRowRecord_->Holders() < kMaxHolders) {
    lastRowRecord_->AddHolder();
    return TRecordPtr<TRowRecord>(lastRowRecord_.get());
  }
  record->AddHolder();
  lastRowRecord_.reset(record.get());
  return record;
}

void TCellList::AddRowRecord(int32_t row, TRecordPtr<TRowRecord> record) {
  CheckRowForAdd(row);
  // The row's room comes with its first cell (MakeRoom).
  int32_t n = RowEntryCount();
  if (row < n) {
    TCellAndRowRecordList& list = MaterializeRow(row, 0);
    if (list.RowRecord() == nullptr) list.SetRowRecord(ShareRowRecord(std::move(record)));
    return;  // a later ROW record for the row is released with `record`
  }
  if (TWorkbookBudget* b = Budget()) b->AddRowEntries(static_cast<int64_t>(row) + 1 - n);
  AppendNullRows(row - n);
  auto list = CreateRowList(0);
  list->SetRowRecord(ShareRowRecord(std::move(record)));
  AddRowList(std::move(list));
}

void TCellList::AddMultipleCells(std::unique_ptr<IMultipleCellSource> source, int32_t row) {
  while (source->HasMoreCells()) AddCell(source->NextCell(), row);
}

int32_t TCellList::DefaultRowHeight() const {
  const TDefaultRowHeightRecord* r = sheet_ != nullptr ? sheet_->DefaultRowHeightRecord() : nullptr;
  return r != nullptr ? r->Height() : 255;
}

bool TCellList::DefaultRowSynced() const {
  const TDefaultRowHeightRecord* r = sheet_ != nullptr ? sheet_->DefaultRowHeightRecord() : nullptr;
  return r != nullptr && (r->OptionWord() & 1) == 0;
}

TRecordPtr<TRowRecord> TCellList::CreateDefaultRowRecord() const {
  return TRowRecord::CreateWithHeight(DefaultRowHeight(), DefaultRowSynced());
}

void TCellList::NormalizeRowRecords(int32_t defaultHeight, int32_t defaultOptions,
                                    const std::set<int32_t>& noteRows) {
  bool hiddenByDefault = (defaultOptions & 2) != 0;
  for (int32_t i = RowEntryCount() - 1; i >= 0; --i) {
    TCellAndRowRecordList* list = RowListOrNull(i);
    if (list == nullptr) continue;  // a filler row: no cells, no ROW record
    // The rows that kept room for cells still to come, and the last, give
    // it up now.
    if (list->Capacity() > list->Count()) list->TrimCapacity();
    if (list->Count() > 0) {
      if (list->RowRecord() == nullptr) list->SetRowRecord(ShareRowRecord(CreateDefaultRowRecord()));
      continue;
    }
    TRowRecord* r = list->RowRecord();
    if (r == nullptr || r->DiffersFromDefault(defaultHeight, hiddenByDefault) || noteRows.count(i) != 0) continue;
    if (i == RowEntryCount() - 1) {
      RemoveLastRow();
      if (TWorkbookBudget* b = Budget()) b->ReturnRowEntries(1);
    } else {
      list->SetRowRecord(nullptr);
    }
  }
}

bool TCellList::HasRowRecord(int32_t row) const {
  if (row < 0 || row >= RowEntryCount()) return false;
  const TCellAndRowRecordList* list = RowListOrNull(row);
  return list != nullptr && list->RowRecord() != nullptr;
}

int32_t TCellList::RowHeight(int32_t row, bool hiddenAsZero) const {
  if (row < 0 || row >= RowEntryCount()) return -1;
  const TCellAndRowRecordList* list = RowListOrNull(row);
  if (list == nullptr || list->RowRecord() == nullptr) return -1;
  if (hiddenAsZero && list->RowRecord()->IsHidden()) return 0;
  return list->RowRecord()->Height();
}

void TCellList::TakeRowsFrom(TCellList& other) {
  int32_t n = other.RowEntryCount();
  if (TWorkbookBudget* b = Budget(); b != nullptr && b != other.Budget()) {
    b->AddRowEntries(n);
    b->AddCells(other.cellCount_);
  }
  formulaTexts_.TakeFrom(other.formulaTexts_, RowEntryCount());
  for (int32_t i = 0; i < n; ++i) {
    std::unique_ptr<TCellAndRowRecordList> list = other.DetachRowList(i);
    if (list) list->RelinkFormulas(&cache_);
    AddRowList(std::move(list));
  }
  cellCount_ += other.cellCount_;
  if (TWorkbookBudget* b = other.Budget(); b != nullptr && b != Budget()) {
    b->ReturnCells(other.cellCount_);
    b->ReturnRowEntries(n);
  }
  other.cellCount_ = 0;
  other.rows_.clear();
  other.currentRow_ = -1;
}

int32_t TCellList::RowCellCount(int32_t row) const {
  if (row < 0 || row >= RowEntryCount()) return 0;
  return GetRowList(row).Count();
}

void TCellList::CellValueAt(int32_t row, int32_t column, int32_t index, TCellValue& value, int32_t& xf,
                            const TFormulaTextOptions& options) const {
  TCellValue::Reset(value);
  if (row < 0 || row > SheetConsts::MaxRow()) RaiseXlsAdapterError(37, {TFormatArg(row)});
  TCell cell;
  if (index < 0) {
    if (column < 0 || column > SheetConsts::MaxColumn()) RaiseXlsAdapterError(38, {TFormatArg(column)});
    if (row >= RowEntryCount()) {
      xf = -1;
      return;
    }
    const TCellAndRowRecordList& list = GetRowList(row);
    int32_t i;
    if (!list.FindColumn(column, i)) {
      xf = -1;
      return;
    }
    cell = list.Cells()[i];
  } else {
    const TCellAndRowRecordList& list = GetRowList(row);
    if (index >= list.Count()) RaiseXlsAdapterError(38, {TFormatArg(column)});
    const TCell* cells = list.Cells();
    cell = cells[index];
    // A row is read cell after cell, and its records (shared strings above
    // all) lie anywhere: the records four cells on and what the one two
    // cells on will read are asked for now, so the misses overlap.
    if (index + 4 < list.Count()) cells[index + 4].PrefetchRecord();
    if (index + 2 < list.Count()) {
      if (const TCellRecord* ahead = cells[index + 2].Record()) ahead->PrefetchValue();
    }
  }
  xf = cell.XF();
  if (cell.IsInlineFormula()) {
    std::u16string text;
    if (options.WithFormulaText && formulaTexts_.TextAt(row, cell.Column(), text)) text = FormulaTokenText(3) + u"=" + text;
    value = TCellValue::FromFormula(TFormula::Create(std::move(text), cell.InlineFormulaResult(), TFormulaSpan::CreateSingle()));
    return;
  }
  cell.GetValue(value, this, options);
  if (!options.WithFormulaText) return;
  // A formula whose later value was a text keeps its text in the list.
  const TFormulaRecord* f = cell.FormulaRecord();
  const std::u16string* own = f != nullptr ? f->Tokens().Text() : nullptr;
  std::u16string text;
  if (own != nullptr && own->empty() && formulaTexts_.TextAt(row, cell.Column(), text))
    value = TCellValue::FromFormula(
        TFormula::Create(FormulaTokenText(3) + u"=" + text, f->GetCachedValue(), TFormulaSpan::CreateSingle()));
}

TFormulaRecord* TCellList::FormulaAt(int32_t row, int32_t column) const {
  if (row < 0 || row >= RowEntryCount() || column < 0 || column > SheetConsts::MaxColumn()) return nullptr;
  const TCellAndRowRecordList& list = GetRowList(row);
  int32_t i;
  if (!list.FindColumn(column, i)) return nullptr;
  return list.Cells()[i].FormulaRecord();
}

bool TCellList::TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const {
  TFormulaRecord* f = FormulaAt(row, column);
  record = f != nullptr ? f->ArrayRecord() : nullptr;
  return record != nullptr;
}

bool TCellList::TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const {
  TFormulaRecord* f = FormulaAt(row, column);
  record = f != nullptr ? f->TableRecord() : nullptr;
  return record != nullptr;
}

namespace {
void CheckLookup(const TCellList& list, int32_t row, int32_t column) {
  if (row < 0 || row >= list.RowEntryCount()) RaiseXlsAdapterError(37, {TFormatArg(row)});
  if (column < 0 || column > SheetConsts::MaxColumn()) RaiseXlsAdapterError(38, {TFormatArg(column)});
}
}  // namespace

const TFormulaTokens& TCellList::GetArrayFormulaData(int32_t row, int32_t column) const {
  CheckLookup(*this, row, column);
  TFormulaRecord* f = FormulaAt(row, column);
  if (f == nullptr) RaiseXlsAdapterError(40);
  if (f->ArrayRecord() == nullptr) RaiseXlsAdapterError(8, {TFormatArg(row), TFormatArg(column), TFormatArg(1)});
  return f->ArrayRecord()->Tokens;
}

TTableRecord* TCellList::GetTableRecord(int32_t row, int32_t column) const {
  CheckLookup(*this, row, column);
  TFormulaRecord* f = FormulaAt(row, column);
  if (f == nullptr) RaiseXlsAdapterError(40);
  if (f->TableRecord() == nullptr) RaiseXlsAdapterError(8, {TFormatArg(row), TFormatArg(column), TFormatArg(1)});
  return f->TableRecord();
}

}  // namespace kestrane
