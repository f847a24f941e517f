/*
 * Builds, checks and holds a sheet's view, page-setup and row-height records, and ties them to the
 * sheet's cell store and list of views. A load runs the loader's record loop between BeginSheet
 * and EndSheet. CompleteSection then supplies any BOF, EOF or DEFAULTROWHEIGHT the stream lacked,
 * and the BOF handed in replaces the default one. Views are made lazily: a null slot in windows_
 * is a position without a view. FixWindows caps the list at the workbook's WINDOW1 count (at least
 * one) and gives view 0 a WINDOW2.
 */
#include "spreadsheet/model/sheet.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/model/record_loader.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

// --- View and setup records ------------------------------------------------------------

TRecordPtr<TWindow2Record> TWindow2Record::CreateFromData(TBytes data) {
  // Only the two lengths the record can have are accepted, so ReadUInt16At(0) always has its two
  // bytes.
  if (data.size() != 10 && data.size() != 18) RaiseFileInvalid();
  return TRecordPtr<TWindow2Record>(new TWindow2Record(std::move(data)));
}

TRecordPtr<TWindow2Record> TWindow2Record::CreateDefault(bool chartSheet) {
  TRecordPtr<TWindow2Record> r(new TWindow2Record(TBytes(chartSheet ? 10 : 18, 0)));
  r->SetStoredOptions(kDefaultOptions);
  r->ChartSheet = chartSheet;
  return r;
}

TRecordPtr<TWindow2Record> TWindow2Record::CreateWithOptions(uint16_t options) {
  TRecordPtr<TWindow2Record> r(new TWindow2Record(TBytes(18, 0)));
  r->SetStoredOptions(options);
  return r;
}

uint16_t TWindow2Record::Options() const {
  uint16_t stored = StoredOptions();
  // Example: stored 0x06B6 gives 0x0010 | 0x0200 = 0x0210, since 0x06B6 & 0x0200 is 0x0200.
  return ChartSheet ? static_cast<uint16_t>(kShowZeros | (stored & 0x0200)) : stored;
}

TRecordPtr<TSetupRecord> TSetupRecord::CreateFromData(TBytes data) {
  // The option word at offset 10 is what the reader uses.
  if (data.size() < 12) RaiseFileInvalid();
  return TRecordPtr<TSetupRecord>(new TSetupRecord(std::move(data)));
}

TRecordPtr<TSetupRecord> TSetupRecord::CreateDefault() {
  TBytes d(34, 0);
  LittleEndianSet16(d, 0, 0);      // paper size
  LittleEndianSet16(d, 2, 255);    // scale
  LittleEndianSet16(d, 4, 1);      // first page
  LittleEndianSet16(d, 6, 1);      // fit to width
  LittleEndianSet16(d, 8, 1);      // fit to height
  // This option word has bit 2 (0x0004) set, so a default SETUP reports print-errors mode 0.
  LittleEndianSet16(d, 10, 0x0104);
  LittleEndianSet16(d, 12, 256);
  LittleEndianSet16(d, 14, 257);
  DoubleToBytesAt(0.5, d, 16);
  DoubleToBytesAt(0.5, d, 24);
  LittleEndianSet16(d, 32, 1);
  return TRecordPtr<TSetupRecord>(new TSetupRecord(std::move(d)));
}

TPrintErrors TSetupRecord::PrintErrors() const {
  uint16_t options = OptionWord();
  // Bit 2 wins over bits 10-11. Without it, 0x0800 gives (0x0800 >> 10) & 3 = 2.
  if (options & 0x0004) return 0;
  return (options >> 10) & 3;
}

TRecordPtr<TDefaultRowHeightRecord> TDefaultRowHeightRecord::CreateFromData(TBytes data) {
  if (data.size() < 4) RaiseFileInvalid();
  return TRecordPtr<TDefaultRowHeightRecord>(new TDefaultRowHeightRecord(std::move(data)));
}

TRecordPtr<TDefaultRowHeightRecord> TDefaultRowHeightRecord::Create(uint16_t options, uint16_t height) {
  TRecordPtr<TDefaultRowHeightRecord> r(new TDefaultRowHeightRecord(TBytes(4, 0)));
  r->SetOptionWord(options);
  r->SetHeight(height);
  return r;
}

// --- Sheets ----------------------------------------------------------------------------

TGuid NewSheetGuid() {
  // Each thread has its own engine, seeded once from random_device, so threads share no generator
  // state.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  TGuid g;
  uint64_t a = engine(), b = engine();
  g.D1 = static_cast<uint32_t>(a);
  g.D2 = static_cast<uint16_t>(a >> 32);
  // The top nibble of D3 is forced to 4 and the top two bits of D4[0] to binary 10, the version
  // and variant of a random (version 4) GUID.
  g.D3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

TSheet::TSheet(TWorkbookGlobals& globals, const TGuid& guid, bool macroSheet)
    : globals_(&globals),
      guid_(guid),
      cells_(std::make_unique<TCellList>(&globals, this, macroSheet)),
      setup_(TSetupRecord::CreateDefault()) {
  windows_.push_back(std::make_unique<TWindow>());
}

TSheet::~TSheet() = default;

void TSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
  loader.BeginSheet(*this);
  // Cleared just before EndSheet, so an exception thrown by EndSheet itself does not call it a
  // second time.
  bool begun = true;
  try {
    while (Eof() == nullptr) loader.ReadSheetRecord(*this);
    loader.FinishSection();
    CompleteSection();
    begun = false;
    loader.EndSheet();
  } catch (...) {
    if (begun) loader.EndSheet();
    throw;
  }
  // Set only after a successful load; it overrides the default BOF that CompleteSection made.
  SetBof(std::move(bof));
}

void TSheetUnsupportedSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
  // Starts at 1 for the section's own BOF. CopyRawRecord updates it, and the loop ends when it
  // reaches 0.
  int32_t depth = 1;
  while (depth > 0) loader.CopyRawRecord(*this, depth);
  CompleteSection();
  SetBof(std::move(bof));
}

void TSheet::CompleteSection() {
  if (Bof() == nullptr) SetBof(TBOFRecord::CreateSheetBof(static_cast<int32_t>(SheetKind())));
  if (Eof() == nullptr) SetEof(NewEofRecord());
  // Option word 0 and 255 twips, the same values DefaultRowHeight and DefaultRowFlags report
  // without a record.
  if (!defaultRowHeight_) defaultRowHeight_ = TDefaultRowHeightRecord::Create(0, 255);
}

TWindow* TSheet::Window(int32_t index) const {
  if (index < 0 || index >= WindowCount()) return nullptr;
  return windows_[static_cast<size_t>(index)].get();
}

void TSheet::AddWindow() { windows_.push_back(std::make_unique<TWindow>()); }

void TSheet::EnsureWindow() {
  if (windows_.empty()) windows_.push_back(std::make_unique<TWindow>());
  if (!windows_.front()) windows_.front() = std::make_unique<TWindow>();
  if (!windows_.front()->Window2) windows_.front()->Window2 = TWindow2Record::CreateDefault(IsChartSheet());
}

TWindow& TSheet::CurrentWindow() {
  EnsureWindow();
  // EnsureWindow repairs only the front; the back may be a null slot left by SetWindowAt's resize.
  if (!windows_.back()) windows_.back() = std::make_unique<TWindow>();
  return *windows_.back();
}

void TSheet::SetWindowAt(std::unique_ptr<TWindow> window, int32_t viewIndex) {
  int32_t workbookWindows = std::max(1, globals_->Window1Count());
  if (viewIndex < 0 || viewIndex >= workbookWindows) return;  // the window is freed
  // Slots skipped by the resize stay null, and Window returns null for them.
  if (static_cast<size_t>(viewIndex) >= windows_.size()) windows_.resize(static_cast<size_t>(viewIndex) + 1);
  windows_[static_cast<size_t>(viewIndex)] = std::move(window);
}

void TSheet::StoreWindow2(TRecordPtr<TWindow2Record> record) {
  if (windows_.empty() || !windows_.front()) EnsureWindow();
  // A default WINDOW2 made before the file's first one gives way to it.
  if (window2Stored_) AddWindow();
  // Lets Options apply the chart-sheet masking to this record.
  record->ChartSheet = IsChartSheet();
  if (!windows_.back()) windows_.back() = std::make_unique<TWindow>();
  windows_.back()->Window2 = std::move(record);
  window2Stored_ = true;
}

void TSheet::FixWindows() {
  // Example: three views read and two WINDOW1 records leave two views; a count of 0 still keeps
  // one.
  size_t n = static_cast<size_t>(std::max(1, globals_->Window1Count()));
  if (windows_.size() > n) windows_.resize(n);
  EnsureWindow();
}

void TSheet::SetWindowSelected(int32_t viewIndex, bool selected) {
  // Only view 0 is created on demand. Other positions without a view or WINDOW2 are ignored.
  if (viewIndex == 0) EnsureWindow();
  TWindow* w = Window(viewIndex);
  if (w == nullptr || !w->Window2) return;
  uint16_t o = w->Window2->StoredOptions();
  // kSelected is 0x0600, so both bits are set or cleared together.
  o = selected ? static_cast<uint16_t>(o | TWindow2Record::kSelected)
               : static_cast<uint16_t>(o & ~TWindow2Record::kSelected);
  w->Window2->SetStoredOptions(o);
}

uint16_t TSheet::WindowOptions(int32_t viewIndex) const {
  const TWindow* w = Window(viewIndex);
  if (w == nullptr || !w->Window2) return IsChartSheet() ? TWindow2Record::kShowZeros : TWindow2Record::kDefaultOptions;
  return w->Window2->Options();
}

void TSheet::SetSetup(TRecordPtr<TSetupRecord> record) {
  // A null record is ignored, so setup_ stays non-null for PrintErrorsMode and InitXlsxPageSetup,
  // which dereference it.
  if (record) setup_ = std::move(record);
}

void TSheet::InitXlsxPageSetup() {
  // Overwrites the words at offsets 0, 12 and 14; the option word at 10 is left as loaded.
  setup_->WriteUInt16At(0, 1);
  setup_->WriteUInt16At(12, 600);
  setup_->WriteUInt16At(14, 600);
}

int32_t TSheet::DefaultRowHeight() const { return defaultRowHeight_ ? defaultRowHeight_->Height() : 255; }
int32_t TSheet::DefaultRowFlags() const { return defaultRowHeight_ ? defaultRowHeight_->OptionWord() : 0; }

void TSheet::SetDefaultRowHeight(int32_t twips) {
  // Needs the record, which CompleteSection guarantees after a load.
  if (!defaultRowHeight_) RaiseSheetError(0);
  // Example: -20 is stored as 0; anything above MaxRowHeight is stored as MaxRowHeight.
  defaultRowHeight_->SetHeight(static_cast<uint16_t>(std::clamp(twips, 0, SheetConsts::MaxRowHeight())));
}

// Passing noteRows_ keeps rows that hold notes when the row records are normalized.
void TSheet::ApplyRowDefaults() { cells_->NormalizeRowRecords(DefaultRowHeight(), DefaultRowFlags(), noteRows_); }

void TSheet::SetColumnXF(int32_t column, int32_t xf, bool applyToCells) {
  auto it = columnXFs_.find(column);
  if (it != columnXFs_.end()) {
    // An existing column given a negative XF keeps an entry of 0 instead of being erased. A new
    // column with a negative XF gets no entry at all.
    it->second = std::max(xf, 0);
  } else if (xf >= 0) {
    columnXFs_[column] = xf;
  }
  if (!applyToCells || xf < 0) return;
  // Visits every row entry but changes only rows that store a cell in this column.
  for (int32_t r = 0; r < cells_->RowEntryCount(); ++r) {
    TCellAndRowRecordList* row = cells_->RowListOrNull(r);
    int32_t index;
    if (row != nullptr && row->FindColumn(column, index)) row->SetCellXF(index, xf);
  }
}

int32_t TSheet::ColumnXF(int32_t column) const {
  auto it = columnXFs_.find(column);
  return it != columnXFs_.end() ? it->second : -1;
}

void TSheet::TakeLoadedContent(TSheet& other) {
  columnXFs_ = other.columnXFs_;
  // Moved only when the other sheet has one, so this sheet's own record is not replaced by a null.
  if (other.defaultRowHeight_) defaultRowHeight_ = std::move(other.defaultRowHeight_);
  cells_->TakeRowsFrom(*other.cells_);
  if (!other.windows_.empty() && other.windows_.front() && other.windows_.front()->Window2) {
    EnsureWindow();
    // Only view 0's WINDOW2 and kept records move; the other sheet's further views stay behind.
    windows_.front()->Window2 = std::move(other.windows_.front()->Window2);
    windows_.front()->Kept = std::move(other.windows_.front()->Kept);
  }
}

}  // namespace kestrane
