/*
 * Turns each record a binary loader reads into workbook or sheet content, and keeps the
 * per-section state that joins related records. PushSheet and PopSheet switch between the globals
 * (no current sheet) and a sheet section. They stack the outer sheet and its TLoaderInfo, so a
 * nested section gets fresh join state and the outer state comes back afterwards. Formulas are
 * joined through info_.LastFormula, which points into a record owned by the cell store, or through
 * the LastResult fields when the loader keeps no formula texts. Each later SHRFMLA, ARRAY, TABLE
 * and STRING record checks these fields and attaches to them.
 */
#include "spreadsheet/xls/record_dispatcher.h"

#include <algorithm>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/row_record.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {

namespace {

namespace Id {
constexpr int32_t CondFmt = 0x01B0, CondFmt12 = 0x0879, CfEx = 0x087B, Cf = 0x01B1, Cf12 = 0x087A;
constexpr int32_t HLink = 0x01B8, HLinkTooltip = 0x0800, Chart = 0x1002;
constexpr int32_t UsersViewBegin = 0x01AA, UsersViewEnd = 0x01AB;
}  // namespace Id

}  // namespace

RecordDispatcher::RecordDispatcher(TWorkbookGlobals& globals, IDispatchingLoader& loader)
    : globals_(globals), loader_(loader) {}

RecordDispatcher::~RecordDispatcher() = default;

// Error 4 is thrown for any sheet-only record met while no sheet section is open; the function
// never returns.
void RecordDispatcher::RejectInGlobals() { RaiseXlsAdapterError(4); }

// Every sheet-only operation goes through here, so a call made while sheet_ is null throws before
// it touches anything.
TSheet& RecordDispatcher::Sheet() const {
  if (!sheet_) RejectInGlobals();
  return *sheet_;
}

TCellList& RecordDispatcher::Cells() const { return Sheet().Cells(); }

// When a section opens inside another one, the outer sheet and its join state are saved so they
// can be restored by PopSheet.
void RecordDispatcher::PushSheet(TSheet& sheet) {
  if (sheet_) {
    sheetStack_.push_back(sheet_);
    infoStack_.push_back(std::move(info_));
  }
  // Every section starts empty, so no record joins one of another section.
  info_ = TLoaderInfo{};
  sheet_ = &sheet;
  // The loader's setting is read again at each section start, so every section follows the
  // loader's current choice.
  keepFormulaTexts_ = loader_.KeepsFormulaTexts();
}

// The popped section's join state is dropped first. With an empty stack the dispatcher is back in
// the globals; otherwise the outer sheet and its saved state are restored.
void RecordDispatcher::PopSheet() {
  info_ = TLoaderInfo{};
  if (sheetStack_.empty()) {
    sheet_ = nullptr;
    return;
  }
  sheet_ = sheetStack_.back();
  sheetStack_.pop_back();
  info_ = std::move(infoStack_.back());
  infoStack_.pop_back();
}

void RecordDispatcher::EndGlobals(TRecordPtr<TBaseRecord> eof) { globals_.SetEof(std::move(eof)); }

void RecordDispatcher::EndSheetSection(TRecordPtr<TBaseRecord> eof) { Sheet().SetEof(std::move(eof)); }

// ---- cells and strings -------------------------------------------------------

// A cell stored over the last formula frees it; a STRING or ARRAY after that
// must not reach it.
void RecordDispatcher::ForgetFormulaAt(int32_t row, int32_t firstColumn, int32_t lastColumn) {
  // For example, a formula at row 5, column 3 is forgotten when a MULRK-style record at row 5
  // covers columns 2 through INT32_MAX. A cell at row 6, column 3 leaves it in place.
  if (info_.LastFormula && info_.LastFormulaRow == row && info_.LastFormula->Column() >= firstColumn &&
      info_.LastFormula->Column() <= lastColumn)
    info_.LastFormula = nullptr;
  if (info_.HasLastResult && info_.LastFormulaRow == row && info_.LastResultColumn >= firstColumn &&
      info_.LastResultColumn <= lastColumn)
    info_.HasLastResult = false;
}

// The caller hands over the raw record. If no sheet is open, the record is given to ReleaseRecord
// before the throw, since nothing else will take it.
void RecordDispatcher::AddCell(const TRCX& rcx, TCellRecord* record) {
  if (!sheet_) {
    ReleaseRecord(record);
    RejectInGlobals();
  }
  ForgetFormulaAt(rcx.Row, rcx.Column, rcx.Column);
  sheet_->Cells().AddCell(TCell::Create(rcx.Column, rcx.XF, record), rcx.Row);
}

void RecordDispatcher::AddMultipleCells(const TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record) {
  (void)rcx;
  TCellList& cells = Cells();
  int32_t row = record->Row();
  // The first column is the 16-bit value at offset 2 when at least 4 bytes exist, otherwise 0. The
  // range is open-ended because such a record fills the columns from there onward.
  int32_t first = record->DataLength() >= 4 ? record->ReadUInt16At(2) : 0;
  ForgetFormulaAt(row, first, INT32_MAX);
  cells.AddMultipleCells(std::move(record), row);
}

void RecordDispatcher::AddLabel(const TRCX& rcx, std::unique_ptr<TLabelRecord> record) {
  TCellList& cells = Cells();
  // The label's text is copied into the shared string table, and the cell holds that entry. The
  // record itself is then no longer needed.
  TSSTEntry* entry = globals_.SST().AddString(TRichString::FromText(record->Text()));
  record.reset();
  ForgetFormulaAt(rcx.Row, rcx.Column, rcx.Column);
  cells.AddCell(TCell::Create(rcx.Column, rcx.XF, entry), rcx.Row);
}

void RecordDispatcher::AddRString(const TRCX& rcx, std::unique_ptr<TRStringRecord> record) {
  TCellList& cells = Cells();
  TSSTEntry* entry = globals_.SST().AddExcelString(record->ReadString());
  record.reset();
  ForgetFormulaAt(rcx.Row, rcx.Column, rcx.Column);
  cells.AddCell(TCell::Create(rcx.Column, rcx.XF, entry), rcx.Row);
}

void RecordDispatcher::AddRow(const TRCX& rcx, TRecordPtr<TRowRecord> record) {
  Cells().AddRowRecord(rcx.Row, std::move(record));
}

void RecordDispatcher::LoadSST(TRecordPtr<TSSTRecord> record) { globals_.SST().LoadFromRecord(std::move(record)); }

// ---- formulas ----------------------------------------------------------------

void RecordDispatcher::AddFormula(const TRCX& rcx, TRecordPtr<TFormulaRecord> record) {
  // In the result-only mode, the tExp check and the cached value are taken before the record is
  // freed. From then on, only the result's cell stands for the formula.
  if (!keepFormulaTexts_) {
    int64_t anchor = 0;
    const bool points = record->TryGetExpTokenCell(anchor);
    const TSingleFormulaValue result = record->GetCachedValue();
    record.reset();
    AddFormulaResult(rcx, result, points);
    return;
  }
  TCellList& cells = Cells();
  // Result-only state from an earlier formula is cleared, so a STRING record that follows belongs
  // to this formula.
  info_.HasLastResult = false;
  TFormulaRecord* formula = record.get();
  ForgetFormulaAt(rcx.Row, rcx.Column, rcx.Column);
  info_.LastFormula = formula;
  info_.LastFormulaRow = rcx.Row;
  int64_t anchor = 0;
  // A formula whose tokens point at an anchor that already has a SHRFMLA takes those shared tokens
  // straight away.
  if (formula->TryGetExpTokenCell(anchor)) {
    auto shared = info_.SharedFormulas.find(anchor);
    if (shared != info_.SharedFormulas.end()) formula->SetTokensAtOwnColumn(shared->second);
  }
  // The follow-up block is read while LastFormula still points here, so an ARRAY or TABLE record
  // attaches to this formula.
  ReadBlockAfterFormula();
  try {
    cells.AddCell(TCell::Create(rcx.Column, rcx.XF, record.release()), rcx.Row);
  } catch (...) {
    // The store freed the record.
    info_.LastFormula = nullptr;
    // The cell store has already freed the record on failure, so the pointer is cleared before the
    // exception goes on.
    throw;
  }
}

void RecordDispatcher::ReadBlockAfterFormula() {
  // An ARRAY or TABLE right after the formula belongs to it (or, where no
  // formula is kept, is checked) before the cell is filed.
  uint16_t next = loader_.NextRecordId();
  // Only these three record ids are read here; any other record is left for the loader's normal
  // loop.
  if (next != 0x0021 && next != 0x0221 && next != 0x0236) return;
  try {
    loader_.ReadRecordNoRcx(false);
  } catch (...) {
    info_.LastFormula = nullptr;
    // A failure inside the follow-up record clears both join states, so nothing later attaches to
    // a half-filed formula.
    info_.HasLastResult = false;
    throw;
  }
}

void RecordDispatcher::AddFormulaResult(const TRCX& rcx, const TSingleFormulaValue& result, bool pointsToBlock) {
  // The return value is unused; the call only throws when no sheet is open.
  Cells();  // a sheet's record
  ForgetFormulaAt(rcx.Row, rcx.Column, rcx.Column);
  info_.LastFormula = nullptr;
  info_.HasLastResult = true;
  info_.LastResultPoints = pointsToBlock;
  info_.LastResultColumn = rcx.Column;
  info_.LastResultXF = rcx.XF;
  info_.LastFormulaRow = rcx.Row;
  // The result's position and XF are recorded before the follow-up block is read, so a STRING
  // record can later refile the cell as text.
  ReadBlockAfterFormula();
  try {
    StoreFormulaResult(rcx.Row, rcx.Column, rcx.XF, result);
  } catch (...) {
    info_.HasLastResult = false;
    throw;
  }
}

void RecordDispatcher::StoreFormulaResult(int32_t row, int32_t column, int32_t xf, const TSingleFormulaValue& result) {
  TCellList& cells = Cells();
  TCell cell;
  // Text up to kMaxStringChars goes to the shared string table. Longer text, and any other result,
  // is first offered to the cell's inline form.
  if (result.IsText() && result.FText.size() <= kMaxStringChars) {
    cell = TCell::Create(column, xf, globals_.SST().AddString(TRichString::FromText(result.FText)));
  } else if (!TCell::TryCreateInlineFormula(column, xf, result, cell)) {
    // A number no entry holds (an infinity or NaN): a record of its own,
    // without tokens, charged as a formula record.
    auto formula = TFormulaRecord::CreateFromTokens(row, column, TFormulaTokens(), nullptr, result, 0, false);
    // The record is charged against the workbook budget as its struct size plus 16 bytes, plus
    // whatever extra bytes it reports.
    SpendTableBytes(globals_.Budget(), static_cast<int64_t>(sizeof(TFormulaRecord) + 16) + formula->ExtraBytes());
    cell = TCell::Create(column, xf, std::move(formula));
  }
  cells.AddCell(cell, row);
}

void RecordDispatcher::AddSharedFormula(const TRCX& rcx, TByteSpan data, const TContinueRecord* chain) {
  (void)rcx;
  int64_t anchor = 0;
  // In the result-only mode, with a tExp result, the tokens are still parsed so that a malformed
  // SHRFMLA fails as it would for a kept formula.
  if (info_.HasLastResult && info_.LastResultPoints) {
    // Checked as for a formula record; its followers show their own
    // results, so nothing of it is kept.
    if (data.size() < 10) RaiseXlsAdapterError(4);
    // The token length is the little-endian 16-bit value at bytes 8 and 9, and the tokens start at
    // byte 10.
    TFormulaTokens::FromBiff8Record(data, 10, static_cast<size_t>(data[8] | (data[9] << 8)), chain);
    return;
  }
  // A SHRFMLA is accepted only right after a kept formula whose tokens are a tExp naming its
  // anchor.
  if (!info_.LastFormula || !info_.LastFormula->TryGetExpTokenCell(anchor)) RaiseXlsAdapterError(4);
  if (data.size() < 10) RaiseXlsAdapterError(4);
  size_t tokenLength = static_cast<size_t>(data[8] | (data[9] << 8));
  TFormulaTokens tokens = TFormulaTokens::FromBiff8Record(data, 10, tokenLength, chain);
  // The first SHRFMLA of an anchor serves every later formula of the
  // section that points to it.
  auto inserted = info_.SharedFormulas.emplace(anchor, tokens);
  info_.LastFormula->SetTokensAtOwnColumn(inserted.second ? inserted.first->second : tokens);
}

// Where no formula is kept, an array or table block's cells show their own
// results: its record is read and checked, then given up.
void RecordDispatcher::AddArray(TRecordPtr<TArrayRecord> record) {
  // In the result-only mode LastFormula is null, so the block is checked for order and then
  // dropped along with the record pointer.
  if (!HasLastFormula()) RaiseXlsAdapterError(4);
  if (info_.LastFormula) info_.LastFormula->SetArrayRecord(std::move(record));
}

void RecordDispatcher::AddTable(TRecordPtr<TTableRecord> record) {
  if (!HasLastFormula()) RaiseXlsAdapterError(4);
  if (info_.LastFormula) info_.LastFormula->SetTableRecord(std::move(record));
}

void RecordDispatcher::SetFormulaString(TRecordPtr<TStringRecord> record) {
  if (!HasLastFormula()) RaiseXlsAdapterError(4);
  // A kept formula stores the text as its cached value. Otherwise the text is filed again as the
  // result at the last result's row, column and XF.
  if (info_.LastFormula) {
    info_.LastFormula->SetCachedText(record->GetText());
    return;
  }
  StoreFormulaResult(info_.LastFormulaRow, info_.LastResultColumn, info_.LastResultXF,
                     TSingleFormulaValue::CreateText(record->GetText()));
}

// ---- globals -----------------------------------------------------------------

void RecordDispatcher::SetDate1904(uint16_t value) { globals_.Date1904 = value == 1; }

void RecordDispatcher::SetPrecision(uint16_t value) { globals_.SetPrecisionFromRecord(value); }

// The pointer stays valid because the globals take ownership of the record. A later CODEPAGE
// replaces it.
void RecordDispatcher::SetCodePage(TRecordPtr<TCodePageRecord> record) {
  codePage_ = record.get();
  globals_.AddFutureStorage(std::move(record));
}

void RecordDispatcher::AddGlobalsWindow1(TRecordPtr<TWindow1Record> record) { globals_.AddWindow1(std::move(record)); }

void RecordDispatcher::AddSheetWindow1(TRecordPtr<TWindow1Record> record) {
  // With a globals section present, the sheet's WINDOW1 is not stored and goes when the record
  // pointer does.
  if (loader_.HasGlobalsSection()) return;
  globals_.AddWindow1(std::move(record));
}

// ---- sheet structure ---------------------------------------------------------

void RecordDispatcher::AddWindow2(TRecordPtr<TWindow2Record> record) {
  TSheet& sheet = Sheet();
  record->ChartSheet = sheet.IsChartSheet();
  sheet.StoreWindow2(std::move(record));
}

void RecordDispatcher::SetSetup(TRecordPtr<TSetupRecord> record) {
  TSheet& sheet = Sheet();
  // InCustomView is set and cleared by CheckJoins on the user-view begin and end records.
  if (info_.InCustomView) {
    // A custom view's page setup is not the sheet's.
    sheet.AddFutureStorage(std::move(record));
    return;
  }
  sheet.SetSetup(std::move(record));
}

void RecordDispatcher::SetDefaultRowHeight(TRecordPtr<TDefaultRowHeightRecord> record) {
  Sheet().SetDefaultRowHeightRecord(std::move(record));
}

void RecordDispatcher::AddColInfo(TRecordPtr<TxBaseRecord> record, const TBiff8XFMap* xfMap) {
  TSheet& sheet = Sheet();
  // A COLINFO shorter than 8 bytes sets no column XF but is still kept whole.
  if (record->DataLength() >= 8) {
    constexpr int32_t kLastBiff8Column = 255;
    int32_t first = record->ReadUInt16At(0);
    // The last column is capped at 255. For example, first 250 and a stored last of 300 give
    // columns 250 to 255.
    int32_t last = std::min<int32_t>(record->ReadUInt16At(2), kLastBiff8Column);
    int32_t fileXF = record->ReadUInt16At(6);
    // Without an XF map, the file's XF index is used as it stands.
    int32_t xf = xfMap ? xfMap->GetCellXF(fileXF) : fileXF;
    for (int32_t c = first; c <= last; ++c) sheet.SetColumnXF(c, xf, false);
  }
  sheet.AddFutureStorage(std::move(record));
}

void RecordDispatcher::AddNote(const TRCX& rcx, TRecordPtr<TBaseRecord> record) {
  TSheet& sheet = Sheet();
  sheet.AddNoteRow(rcx.Row);
  sheet.AddFutureStorage(std::move(record));
}

// ---- records kept whole ------------------------------------------------------

void RecordDispatcher::CheckJoins(int32_t id) {
  // Each flag lives in the section's TLoaderInfo, so a join is checked only against records of the
  // same section.
  switch (id) {
    case Id::HLink:
      info_.HasHyperlink = true;
      break;
    case Id::HLinkTooltip:
      // The tooltip is accepted only when LastRecordId equals HLINK's id and an HLINK has been
      // seen in this section.
      if (info_.LastRecordId != Id::HLink || !info_.HasHyperlink) RaiseXlsAdapterError(4);
      break;
    case Id::CondFmt:
    case Id::CondFmt12:
    case Id::CfEx:
      info_.HasConditionalFormats = true;
      break;
    case Id::Cf:
    case Id::Cf12:
      if (!info_.HasConditionalFormats) RaiseXlsAdapterError(33);
      break;
    case Id::Chart:
      if (!sheet_ || !sheet_->IsChartSheet()) RaiseXlsAdapterError(4);
      break;
    case Id::UsersViewBegin:
      info_.InCustomView = true;
      break;
    case Id::UsersViewEnd:
      info_.InCustomView = false;
      break;
    default:
      break;
  }
}

void RecordDispatcher::AddSheetRecord(TRecordPtr<TBaseRecord> record) {
  TSheet& sheet = Sheet();
  // The join check runs before storing, so a record that fails it is never added to the sheet.
  CheckJoins(record->GetRecordId());
  sheet.AddFutureStorage(std::move(record));
}

void RecordDispatcher::AddGlobalsRecord(TRecordPtr<TBaseRecord> record) {
  CheckJoins(record->GetRecordId());
  globals_.AddFutureStorage(std::move(record));
}

}  // namespace kestrane
