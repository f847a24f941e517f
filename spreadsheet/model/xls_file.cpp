#include "spreadsheet/model/xls_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/file_facts.h"
#include "platform/huge_pages.h"
#include "platform/text.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/model/shared_strings.h"

namespace kestrane {

// --- File stream ------------------------------------------------------------------------

TFileStream::TFileStream(const std::u16string& fileName, const CancelToken& cancel) : fileName_(fileName) {
  // The name's own bytes: a name that is not UTF-8 opens as it is on disk.
  const int fd = OpenRegularFile(ToNativePath(fileName), nullptr, cancel);
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    if (fd >= 0) close(fd);
    throw ERuntimeError(u"Cannot open file \"" + fileName + u"\". " + Utf8ToU16(std::strerror(err)));
  }
  file_ = f;
  // Sectors are read a few hundred bytes at a time: a larger buffer takes
  // fewer reads from the system.
  constexpr size_t kBufferBytes = 64 * 1024;
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  std::setvbuf(f, buffer_.get(), _IOFBF, kBufferBytes);
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  std::fseek(f, 0, SEEK_SET);
}

TFileStream::~TFileStream() {
  if (file_ != nullptr) std::fclose(static_cast<std::FILE*>(file_));
}

size_t TFileStream::Read(uint8_t* buffer, size_t count) {
  if (count == 0 || position_ >= size_) return 0;
  auto* f = static_cast<std::FILE*>(file_);
  // A read that goes on where the last one ended needs no seek (a seek
  // costs a system call and may drop the buffered bytes).
  if (position_ != filePosition_ || std::feof(f) || std::ferror(f)) {
    filePosition_ = UINT64_MAX;
    if (std::fseek(f, static_cast<long>(position_), SEEK_SET) != 0) return 0;
  }
  size_t n = std::fread(buffer, 1, count, f);
  position_ += n;
  filePosition_ = position_;
  return n;
}

size_t TFileStream::Write(const uint8_t*, size_t) { throw EStreamWriteError(u"Stream write error"); }

void TFileStream::SetPosition(uint64_t position) { position_ = position; }

std::u16string StreamBaseName(const TStream& stream) {
  const auto* file = dynamic_cast<const TFileStream*>(&stream);
  if (file == nullptr) return {};
  std::u16string_view name = file->FileName();
  size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}

void CheckParameterRange(int64_t value, int64_t minimum, int64_t maximum, std::u16string_view name) {
  if (maximum < minimum) RaiseSheetError(6, {TFormatArg(name), TFormatArg(static_cast<long long>(value))});
  if (value < minimum || value > maximum)
    RaiseSheetError(5, {TFormatArg(name), TFormatArg(static_cast<long long>(value)),
                        TFormatArg(static_cast<long long>(minimum)), TFormatArg(static_cast<long long>(maximum))});
}

// --- The file object ------------------------------------------------------------------------

TXlsFile::TXlsFile(TFormatAttempts attempts)
    : attempts_(std::move(attempts)), workbook_(std::make_unique<TWorkbook>(this, &budget_)) {}

TXlsFile::~TXlsFile() {
  const bool large = budget_.ModelBytes() >= kReleaseHeapAfterBytes;
  workbook_.reset();
  // A large workbook's rows and records were freed one by one, among
  // blocks that live on: the allocator keeps their holes mapped. They go
  // back once the work stops (NoteLargeHeapFree): a run's next workbook
  // or the next preview reuses them meanwhile. A small one leaves too
  // little to be worth the walk.
  if (large) NoteLargeHeapFree();
}

std::unique_ptr<TXlsFile> TXlsFile::CreateAndOpen(const std::u16string& fileName, TFormatAttempts attempts,
                                                 const CancelToken& cancel, bool keepFormulaTexts) {
  auto file = std::make_unique<TXlsFile>(std::move(attempts));
  file->KeepFormulaTexts = keepFormulaTexts;
  file->loadedFormat_ = TOpenFormat::Automatic;
  file->LoadWorkbookFile(fileName, TOpenFormat::Automatic, cancel);
  return file;
}

void TXlsFile::SetBudgetLimits(const TWorkbookLimits& limits) {
  fixedLimits_ = true;
  budget_.SetLimits(limits);
}

void TXlsFile::LoadWorkbookFile(const std::u16string& fileName, TOpenFormat format, const CancelToken& cancel) {
  storedFileName_.clear();
  TFileStream stream(fileName, cancel);
  LoadWorkbookStream(stream, format);
  storedFileName_ = fileName;
}

IFormatAttempt* TXlsFile::AttemptOf(TFormatAttemptKind kind) const {
  for (const auto& a : attempts_)
    if (a && a->Kind() == kind) return a.get();
  return nullptr;
}

namespace {
void CheckStreamReadable(const TStream& stream) {
  if (stream.Size() == 0) RaiseXlsAdapterError(84);
  if (stream.Position() >= stream.Size()) RaiseXlsAdapterError(85);
}
}  // namespace

void TXlsFile::LoadWorkbookStream(TStream& stream, TOpenFormat format) {
  storedFileName_.clear();
  if (!fixedLimits_) budget_.SetLimits(TWorkbookLimits::ForFileSize(stream.Size()));
  auto forced = [&](TFormatAttemptKind kind, int missingCode) {
    CheckStreamReadable(stream);
    IFormatAttempt* a = AttemptOf(kind);
    if (a == nullptr) RaiseXlsAdapterError(missingCode);
    a->TryLoad(*this, stream, false);
  };
  switch (format) {
    case TOpenFormat::Automatic: {
      CheckStreamReadable(stream);
      bool loaded = false;
      for (const auto& a : attempts_)
        if (a && a->TryLoad(*this, stream, true)) {
          loaded = true;
          break;
        }
      if (!loaded) RaiseXlsAdapterError(65);
      break;
    }
    case TOpenFormat::Xls:
      forced(TFormatAttemptKind::BiffContainer, 7);
      break;
    case TOpenFormat::Pocket:
      forced(TFormatAttemptKind::Pocket, 65);
      break;
    case TOpenFormat::Xlsx:
    case TOpenFormat::Xlsm:
      forced(TFormatAttemptKind::Package, 65);
      break;
    default:
      // Delimited text is not read by this program.
      RaiseXlsAdapterError(65);
  }
  if (const auto* file = dynamic_cast<const TFileStream*>(&stream)) storedFileName_ = file->FileName();
}

void TXlsFile::ForgetFormats() const {
  formatCodes_.clear();
  preparedFormats_.clear();
  codesMet_.clear();
  preparedByCode_.clear();
  unkeptFormat_.reset();
}

void TXlsFile::ResetForLoad() {
  currentSheet_ = nullptr;
  ForgetFormats();
  budget_.Reset();
  workbook_->Clear();
  workbook_->Globals().ExtensionOption = ExtensionOption;
}

bool TXlsFile::RunBinaryLoad(
    const std::function<std::unique_ptr<TBaseRecordLoader>(TWorkbookGlobals&)>& makeLoader) {
  ResetForLoad();
  TWorkbookGlobals& globals = workbook_->Globals();
  globals.CreateXFMap();
  struct FreeMap {
    TWorkbook& wb;
    ~FreeMap() { wb.Globals().FreeXFMap(); }
  } freeMap{*workbook_};
  std::unique_ptr<TBaseRecordLoader> loader = makeLoader(globals);
  if (!loader) return false;
  loader->KeepFormulaTexts = KeepFormulaTexts;
  workbook_->LoadFromBinaryLoader(*loader);
  loader->AfterLoadGlobals(*workbook_);
  workbook_->Globals().FreeXFMap();
  ActivateFromWindows();
  loadedFormat_ = TOpenFormat::Xls;
  loader->AfterLoadWorkbook(*workbook_);
  return true;
}

void TXlsFile::RunPackageLoad(
    const std::function<std::unique_ptr<TXlsxPartLoader>(TWorkbookGlobals&)>& makeLoader) {
  ResetForLoad();
  std::unique_ptr<TXlsxPartLoader> loader = makeLoader(workbook_->Globals());
  if (!loader) RaiseXlsAdapterError(65);
  bool macro = false;
  workbook_->LoadFromXlsxLoader(*loader, macro);
  loader->ResolveWaitingFormulas();
  ActivateFromWindows();
  loadedFormat_ = macro ? TOpenFormat::Xlsm : TOpenFormat::Xlsx;
}

bool TXlsFile::RunPocketLoad(
    const std::function<std::unique_ptr<TBaseRecordLoader>(TWorkbookGlobals&, int32_t)>& makeLoader,
    const std::function<void(TWorkbook&)>& afterMove) {
  NewFile(1);
  budget_.Reset();
  TWorkbook scratch(this, &budget_);
  scratch.Globals().CreateXFMap();
  std::unique_ptr<TBaseRecordLoader> loader =
      makeLoader(scratch.Globals(), workbook_->Globals().Formats().CellXFs.Count());
  if (!loader) return false;
  scratch.LoadFromBinaryLoader(*loader);
  // The empty sheets are replaced by the loaded ones position by position,
  // so appending them gives what inserting them before sheet 2 gives, and
  // costs nothing per sheet already there.
  if (scratch.Sheets().Count() > 1) InsertEmptySheets(0, SheetTotal() + 1, scratch.Sheets().Count() - 1);
  workbook_->TakePocketContent(scratch);
  loader.reset();
  scratch.Globals().FreeXFMap();
  if (afterMove) afterMove(*workbook_);
  ActivateFromWindows();
  loadedFormat_ = TOpenFormat::Pocket;
  return true;
}

void TXlsFile::NewFile(int32_t sheetCount) {
  CheckParameterRange(sheetCount, 1, 65531, u"SheetCount");
  ResetForLoad();
  TWorkbookGlobals& globals = workbook_->Globals();
  globals.EnsureDefaultRecords(true);
  for (int32_t i = 1; i <= sheetCount; ++i) {
    std::u16string name = u"Sheet";
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    globals.AddBoundSheet(static_cast<uint32_t>(i), TBoundSheetRecord::CreateWithPosition(0, 0, std::move(name)));
    workbook_->AddSheetOfKind(TSheetKind::Worksheet).CompleteSection();
  }
  workbook_->FinishLoading(u"");
  ActivateFromWindows();
}

void TXlsFile::InsertAndCopySheets(int32_t, int32_t before, int32_t count) {
  for (int32_t k = 0; k < count; ++k) workbook_->InsertEmptyWorksheet(before - 1 + k, u"Sheet");
  ForgetFormats();
}

void TXlsFile::ActivateFromWindows() {
  TWorkbookGlobals& globals = workbook_->Globals();
  int32_t declared = globals.BoundSheetCount();
  int32_t loaded = workbook_->Sheets().Count();
  for (int32_t i = 0; i < globals.Window1Count(); ++i) {
    int32_t tab = globals.WindowActiveTab(i);
    // A tab naming a declared sheet that never loaded falls back to the
    // first sheet too; the walk reports the missing sheet when it gets there.
    if (tab < 0 || tab >= declared || tab >= loaded) {
      if (loaded > 0 || declared == 0)
        workbook_->SelectSheetInWindow(i, 0);
      else
        globals.SetWindowActiveTab(i, 0);
    }
  }
  activeSheet_ = globals.WindowActiveTab(0) + 1;
  SetCurrentFromActive();
}

void TXlsFile::SetCurrentFromActive() {
  TSheetList& sheets = workbook_->Sheets();
  currentSheet_ = activeSheet_ >= 1 && activeSheet_ <= sheets.Count() ? &sheets.GetItem(activeSheet_ - 1) : nullptr;
}

// --- Checks --------------------------------------------------------------------------------

void TXlsFile::CheckFileOpen() const {
  if (activeSheet_ < 1) RaiseSheetError(2);
}

void TXlsFile::CheckWorkbookLoaded() const {
  if (!workbook_ || !workbook_->Loaded()) RaiseSheetError(2);
}

void TXlsFile::CheckRow(int32_t row) {
  if (row < 1 || row > SheetConsts::RowCount()) RaiseSheetError(3, {TFormatArg(row)});
}

void TXlsFile::CheckColumn(int32_t column) {
  if (column < 1 || column > SheetConsts::ColumnCount()) RaiseSheetError(4, {TFormatArg(column)});
}

void TXlsFile::CheckSheetNumber(int32_t sheet) const {
  int32_t count = workbook_->Sheets().Count();
  if (sheet < 1 || sheet > count) RaiseXlsAdapterError(34, {TFormatArg(sheet), TFormatArg(1), TFormatArg(count)});
}

const TSheet& TXlsFile::Current() const {
  if (currentSheet_ == nullptr) throw EArgumentOutOfRangeError(u"Index out of bounds");
  return *currentSheet_;
}

// --- Queries ---------------------------------------------------------------------------------

void TXlsFile::SelectSheet(int32_t n) {
  CheckFileOpen();
  CheckParameterRange(n, 1, SheetTotal(), u"ActiveSheet");
  workbook_->SelectSheetInWindow(0, n - 1);
  activeSheet_ = n;
  currentSheet_ = &workbook_->Sheets().GetItem(n - 1);
}

int32_t TXlsFile::SheetTotal() const { return workbook_->Globals().BoundSheetCount(); }

std::u16string TXlsFile::ActiveSheetTitle() const {
  CheckWorkbookLoaded();
  return workbook_->Globals().BoundSheetName(activeSheet_ - 1);
}

int32_t TXlsFile::RowEntryCount() const {
  CheckFileOpen();
  return Current().Cells().RowEntryCount();
}

bool TXlsFile::PrecisionAsDisplayed() const {
  CheckFileOpen();
  return workbook_->Globals().PrecisionAsDisplayed;
}

TCellValue TXlsFile::SheetCellValue(int32_t sheet, int32_t row, int32_t column, int32_t& xf) const {
  CheckFileOpen();
  CheckRow(row);
  CheckColumn(column);
  CheckSheetNumber(sheet);
  TCellValue value;
  workbook_->Sheets().GetItem(sheet - 1).Cells().CellValueAt(row - 1, column - 1, -1, value, xf,
                                                             TFormulaTextOptions());
  return value;
}

const std::u16string& TXlsFile::FormatCodeOfXF(int32_t xf) const {
  const TWorkbookFormats& formats = workbook_->Globals().Formats();
  if (xf < 0 || xf >= formats.CellXFs.Count()) xf = 0;
  // The workbook does not change once loaded: each XF's code is looked up
  // once.
  if (formatCodes_.size() != static_cast<size_t>(formats.CellXFs.Count())) {
    formatCodes_.assign(static_cast<size_t>(formats.CellXFs.Count()), std::nullopt);
  }
  if (formatCodes_.empty()) {
    static const std::u16string general = u"General";
    return general;
  }
  auto& slot = formatCodes_[static_cast<size_t>(xf)];
  if (!slot) {
    const TXFRecord* record = formats.CellXFs.GetItem(xf);
    slot = formats.Formats.GetFormatCode(record != nullptr ? record->FormatIndex : 0);
  }
  return *slot;
}

namespace {
// What a prepared format's own count of its bytes comes to in the heap:
// the count leaves out each block's header and rounding, which add up to
// 30 % of a plan's many small blocks (KeptBytesCoverWhatTheHeapHolds).
int64_t KeptBytesOf(size_t reported) { return static_cast<int64_t>(reported + reported / 2); }
}  // namespace

const TPreparedFormat& TXlsFile::PreparedFormatOfXF(int32_t xf) const {
  const TWorkbookFormats& formats = workbook_->Globals().Formats();
  if (xf < 0 || xf >= formats.CellXFs.Count()) xf = 0;
  const size_t count = std::max<size_t>(static_cast<size_t>(formats.CellXFs.Count()), 1);
  if (preparedFormats_.size() != count) {
    preparedFormats_.assign(count, nullptr);
    codesMet_.assign(formats.Formats.CodeNumbers() + kBuiltInCodesMet, false);
  }
  auto& slot = preparedFormats_[static_cast<size_t>(xf)];
  if (slot) return *slot;
  // Not through FormatCodeOfXF: that keeps a copy of the code per XF.
  const TXFRecord* record = formats.CellXFs.GetItem(xf);
  const int32_t formatIndex = record != nullptr ? record->FormatIndex : 0;
  const std::u16string code = formats.CellXFs.Count() == 0 ? std::u16string(u"General")
                                                            : formats.Formats.GetFormatCode(formatIndex);
  const std::u16string_view key = code.size() > kMaxRenderedCodeLength ? std::u16string_view() : code;
  if (auto it = preparedByCode_.find(key); it != preparedByCode_.end()) {
    slot = it->second.get();
    return *slot;
  }
  // Past the budget, the code last refused serves its next cell as well
  // (it keeps no plan): not prepared again for each cell.
  if (unkeptFormat_ && unkeptRefused_ && unkeptFormat_->Code() == key) return *unkeptFormat_;
  auto made = std::make_unique<const TPreparedFormat>(code);
  // A code's first cell, whatever its XF, takes a format prepared for it
  // alone: a workbook of many distinct codes mostly shows each in one cell.
  // Codes are met by the list's number for their text (one per distinct
  // text), built-in ones by their id.
  const int64_t number = formats.Formats.CodeNumberOf(formatIndex);
  const size_t met = number >= 0 ? static_cast<size_t>(number)
                                 : formats.Formats.CodeNumbers() +
                                       static_cast<size_t>(std::clamp<int32_t>(formatIndex, 0, kBuiltInCodesMet - 1));
  if (met < codesMet_.size() && !codesMet_[met]) {
    codesMet_[met] = true;
    made->StopKeepingPlan();
    unkeptFormat_ = std::move(made);
    unkeptRefused_ = false;
    return *unkeptFormat_;
  }
  // The entry: its node, its slot in the buckets and what it holds.
  if (!budget_.AddKeptBytes(KeptBytesOf(made->TakeNewBytes()) + static_cast<int64_t>(
                                4 * sizeof(void*) + sizeof(std::pair<std::u16string_view, void*>)))) {
    made->StopKeepingPlan();
    unkeptFormat_ = std::move(made);
    unkeptRefused_ = true;
    return *unkeptFormat_;
  }
  // Its first cell was read with the format prepared for it alone; it
  // keeps a plan from its next cell on (a code's third), where one pays.
  const TPreparedFormat* format = made.get();
  preparedByCode_.emplace(format->Code(), std::move(made));
  slot = format;
  return *slot;
}

void TXlsFile::ChargePreparedFormat(const TPreparedFormat& format) const {
  if (&format == unkeptFormat_.get()) return;  // goes with the next one
  const size_t added = format.TakeNewBytes();
  if (added == 0) return;
  // What it holds past its entry is its plan's. Past the table budget or
  // the memory promise its cells read the code afresh each: slower, within
  // the promise.
  if (!budget_.AddKeptBytes(KeptBytesOf(added))) format.StopKeepingPlan();
}

TRichString TXlsFile::CellDisplayText(int32_t sheet, int32_t row, int32_t column, int32_t& xfRef, TUIColor& colour,
                                      bool ignorePrintErrors) const {
  CheckFileOpen();
  CheckRow(row);
  CheckColumn(column);
  CheckSheetNumber(sheet);
  (void)xfRef;  // read, never changed
  TCellValue value;
  int32_t xf = -1;
  // The display shows a formula's cached result: its text is not built.
  workbook_->Sheets().GetItem(sheet - 1).Cells().CellValueAt(row - 1, column - 1, -1, value, xf,
                                                             TFormulaTextOptions::NoText());
  return TSheetNumberFormat::FormatForDisplay(value, FormatCodeOfXF(xf), colour, this, ignorePrintErrors);
}

TSheetFormat TXlsFile::GetCellFormat(int32_t xf) const {
  const TWorkbookFormats& formats = workbook_->Globals().Formats();
  if (xf < 0 || xf >= formats.CellXFs.Count()) xf = 0;
  return formats.CellXFs.GetItem(xf)->ToSheetFormat(formats);
}

TSheetFormat TXlsFile::EffectiveCellFormat(int32_t sheet, int32_t row, int32_t column) const {
  int32_t xf = -1;
  SheetCellValue(sheet, row, column, xf);
  const TSheet& s = workbook_->Sheets().GetItem(sheet - 1);
  if (xf < 0 && row <= s.Cells().RowEntryCount()) {
    const TRowRecord* r = s.Cells().GetRowList(row - 1).RowRecord();
    if (r != nullptr && r->HasXF()) xf = r->XF();
  }
  if (xf < 0) xf = s.ColumnXF(column - 1);
  return GetCellFormat(std::max(xf, 0));
}

TSheetFormat TXlsFile::GetStyleFormat(int32_t n) const {
  const TWorkbookFormats& formats = workbook_->Globals().Formats();
  int32_t styles = static_cast<int32_t>(formats.StyleNames.Count());
  if (n < 1 || n > styles) RaiseSheetError(159, {TFormatArg(n - 1)});
  // The style list keeps names by style XF; style n is read as style XF
  // n - 1, the first one when that lies outside the list.
  int32_t xf = n - 1;
  if (xf < 0 || xf >= formats.StyleXFs.Count()) xf = 0;
  return formats.StyleXFs.GetItem(xf)->ToSheetFormat(formats);
}

int32_t TXlsFile::RowCellCount(int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return Current().Cells().RowCellCount(row - 1);
}

int32_t TXlsFile::RowCellColumn(int32_t row, int32_t index) const {
  CheckFileOpen();
  CheckRow(row);
  const TCellList& cells = Current().Cells();
  if (row > cells.RowEntryCount()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  return cells.GetRowList(row - 1).GetCell(index).Column() + 1;
}

TRichString TXlsFile::RowCellText(int32_t row, int32_t index) const {
  CheckFileOpen();
  CheckRow(row);
  TCellValue value;
  int32_t xf = -1;
  TUIColor colour{};
  const TCellList& cells = Current().Cells();
  if (row > cells.RowEntryCount() || index < 0) throw EArgumentOutOfRangeError(u"Index out of bounds");
  cells.CellValueAt(row - 1, 0, index, value, xf, TFormulaTextOptions::NoText());
  return TSheetNumberFormat::FormatForDisplay(value, FormatCodeOfXF(xf), colour, this, false);
}

bool TXlsFile::AppendRowCellText(int32_t row, int32_t index, std::u16string& out) const {
  CheckFileOpen();
  // Every sheet holds 65,536 rows: only a row past them asks the limit.
  if (row < 1 || row > 65536) CheckRow(row);
  const TCellList& cells = Current().Cells();
  if (row > cells.RowEntryCount() || index < 0) throw EArgumentOutOfRangeError(u"Index out of bounds");
  const TCellAndRowRecordList& list = cells.GetRowList(row - 1);
  if (index < list.Count()) {
    // The two kinds most cells are, read straight from the cell entry: a
    // number kept in it and a shared string shown as itself. Whatever a row
    // walk reads ahead (the records four cells on, the text two cells on) is
    // asked for now, as the cell list's own reading does.
    const TCell* entries = list.Cells();
    const TCell cell = entries[index];
    // An XF met before is looked up straight away: the table of prepared
    // formats is sized to the XFs once and forgotten only with the workbook.
    const auto xf = static_cast<size_t>(static_cast<uint32_t>(cell.XF()));
    const TPreparedFormat* known = xf < preparedFormats_.size() ? preparedFormats_[xf] : nullptr;
    const TPreparedFormat& format = known != nullptr ? *known : PreparedFormatOfXF(cell.XF());
    const TCellRecord* record = cell.Record();
    const bool plainString = record != nullptr && record->GetRecordId() == RecordId::LabelSst &&
                             format.ShowsTextAsIs() && !static_cast<const TSSTEntry*>(record)->HasRuns() &&
                             static_cast<const TSSTEntry*>(record)->Length() != 0;
    // A formula kept in its entry with a number for its result shows that
    // number as a number cell would.
    const bool numberResult =
        cell.IsInlineFormula() && cell.InlineFormulaResult().Kind() == TFormulaValueKind::Number;
    if (cell.IsInlineNumber() || plainString || numberResult) {
      if (index + 4 < list.Count()) entries[index + 4].PrefetchRecord();
      if (index + 2 < list.Count()) {
        if (const TCellRecord* ahead = entries[index + 2].Record()) ahead->PrefetchValue();
      }
      if (plainString) {
        static_cast<const TSSTEntry*>(record)->AppendText(out);
        return true;
      }
      const double x = numberResult ? cell.InlineFormulaResult().FNumber : cell.InlineValue();
      const bool some = TSheetNumberFormat::AppendDisplayText(TCellValue::FromNumber(x), format, this, false, out);
      ChargePreparedFormat(format);
      return some;
    }
  }
  TCellValue value;
  int32_t xf = -1;
  cells.CellValueAt(row - 1, 0, index, value, xf, TFormulaTextOptions::NoText());
  const TPreparedFormat& format = PreparedFormatOfXF(xf);
  const bool some = TSheetNumberFormat::AppendDisplayText(value, format, this, false, out);
  ChargePreparedFormat(format);
  return some;
}

TRichString TXlsFile::ActiveSheetCellText(int32_t row, int32_t column) const {
  int32_t xf = -1;
  TUIColor colour{};
  return ActiveSheetCellTextAndXF(row, column, xf, colour);
}

TRichString TXlsFile::ActiveSheetCellTextAndXF(int32_t row, int32_t column, int32_t& xf, TUIColor& colour) const {
  return SheetCellTextAndXF(activeSheet_, row, column, xf, colour);
}

TRichString TXlsFile::SheetCellTextAndXF(int32_t sheet, int32_t row, int32_t column, int32_t& xf,
                                         TUIColor& colour) const {
  return CellDisplayText(sheet, row, column, xf, colour, false);
}

bool TXlsFile::HideZeroValues() const {
  if (currentSheet_ == nullptr) return false;
  currentSheet_->FixWindows();
  return (currentSheet_->WindowOptions(activeWindow_ - 1) & TWindow2Record::kShowZeros) == 0;
}

bool TXlsFile::Uses1904Dates() const { return workbook_->Globals().Date1904; }

TPrintErrors TXlsFile::PrintErrorsMode() const {
  return currentSheet_ != nullptr ? currentSheet_->PrintErrorsMode() : 0;
}

TUIColor TXlsFile::GetPaletteColor(int32_t n) const {
  const auto& palette = workbook_->Globals().Formats().Palette;
  if (n >= 1 && n <= static_cast<int32_t>(palette.size())) return palette[static_cast<size_t>(n - 1)];
  return DefaultPaletteColor(n);
}

TSheetFont TXlsFile::GetFont(int32_t fontIndex) const {
  const TFontList& fonts = workbook_->Globals().Formats().Fonts;
  if (fonts.Count() == 0) return TSheetFont{};
  // BIFF font numbers skip 4.
  if (fontIndex == 4) fontIndex = 0;
  if (fontIndex > 4) --fontIndex;
  if (fontIndex < 0 || fontIndex >= fonts.Count()) fontIndex = 0;
  return fonts.Get(fontIndex).Font;
}

std::u16string TXlsFile::SheetName(int32_t sheetIndex) const {
  CheckParameterRange(sheetIndex, 1, SheetTotal(), u"SheetIndex");
  return workbook_->Globals().BoundSheetName(sheetIndex - 1);
}

}  // namespace kestrane
