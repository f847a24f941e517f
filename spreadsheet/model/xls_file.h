// TXlsFile: the spreadsheet file object. Opened on a file name (or stream),
// it recognises the format through the format attempts it was given, holds
// the loaded workbook, and answers the getter's questions: sheets, their
// names, row entries, cells per row and the displayed text of a cell. The
// number-format engine reaches the workbook's options through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/workbook_services.h"
#include "spreadsheet/model/format_attempt.h"
#include "spreadsheet/model/workbook.h"
#include "platform/keyed_hash.h"
#include "platform/sync.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {

enum class TOpenFormat : int32_t { Automatic = 0, Xls = 1, Text = 2, Pocket = 3, Xlsx = 4, Xlsm = 5 };

// A file opened read-only as a stream; exact reads of the reader.
class TFileStream final : public TStream {
 public:
  // The platform's file-open error (ERuntimeError) when it cannot be opened,
  // also when the token was cancelled while the open waited on a lease.
  explicit TFileStream(const std::u16string& fileName, const CancelToken& cancel = {});
  ~TFileStream() override;
  size_t Read(uint8_t* buffer, size_t count) override;
  size_t Write(const uint8_t*, size_t) override;
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override;
  uint64_t Size() const override { return size_; }
  const std::u16string& FileName() const { return fileName_; }

 private:
  std::u16string fileName_;
  std::unique_ptr<char[]> buffer_;  // the file's buffer, released after it is closed
  void* file_ = nullptr;             // std::FILE
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t filePosition_ = 0;  // where the file's own position stands after the last read
};

// The file name of a stream without folder and extension; empty for a
// stream that is no file.
std::u16string StreamBaseName(const TStream& stream);

class TXlsFile final : public IWorkbookServices {
 public:
  // A file object without a file; the attempts are tried in their order.
  explicit TXlsFile(TFormatAttempts attempts = {});
  TXlsFile(const TXlsFile&) = delete;
  TXlsFile& operator=(const TXlsFile&) = delete;
  // Once a workbook that held this much (its model, not the text) is
  // freed, the heap's free pages go back to the system when the work stops.
  static constexpr int64_t kReleaseHeapAfterBytes = int64_t{8} << 20;
  ~TXlsFile() override;

  // A file object with the file loaded; any failure leaves the constructor.
  // The token ends a wait of the file's open (see TFileStream).
  static std::unique_ptr<TXlsFile> CreateAndOpen(const std::u16string& fileName, TFormatAttempts attempts,
                                                 const CancelToken& cancel = {}, bool keepFormulaTexts = true);

  void OpenFile(const std::u16string& fileName) { LoadWorkbookFile(fileName, TOpenFormat::Automatic); }
  void LoadWorkbookFile(const std::u16string& fileName, TOpenFormat format, const CancelToken& cancel = {});
  void LoadWorkbookStream(TStream& stream, TOpenFormat format);

  // --- queries (sheets, rows and columns 1-based) ---
  const std::u16string& StoredFileName() const { return storedFileName_; }
  void SetStoredFileName(std::u16string name) { storedFileName_ = std::move(name); }
  int32_t ActiveSheetNumber() const { return activeSheet_; }
  void SelectSheet(int32_t n);
  int32_t SheetTotal() const;
  std::u16string ActiveSheetTitle() const;
  int32_t RowEntryCount() const;
  bool PrecisionAsDisplayed() const;
  TCellValue SheetCellValue(int32_t sheet, int32_t row, int32_t column, int32_t& xf) const;
  TRichString CellDisplayText(int32_t sheet, int32_t row, int32_t column, int32_t& xf, TUIColor& colour,
                              bool ignorePrintErrors) const;
  TSheetFormat GetCellFormat(int32_t xf) const;
  TSheetFormat GetStyleFormat(int32_t n) const;
  int32_t RowCellCount(int32_t row) const;
  // The column (1-based) of the index-th stored cell (0-based) of a row of
  // the active sheet, so a caller can visit every stored cell, gaps and all.
  int32_t RowCellColumn(int32_t row, int32_t index) const;
  // The display text of that cell: a walk over the stored cells takes each
  // by its place, without finding its column again.
  TRichString RowCellText(int32_t row, int32_t index) const;
  // RowCellText's text appended to out; false when that rich string is
  // empty (nothing appended).
  bool AppendRowCellText(int32_t row, int32_t index, std::u16string& out) const;

  // The XF that applies to a cell: its own, else its row's, else its
  // column's, else 0.
  TSheetFormat EffectiveCellFormat(int32_t sheet, int32_t row, int32_t column) const;
  int32_t PaletteColorCount() const { return workbook_->Globals().Formats().PaletteColorCount(); }

  TRichString ActiveSheetCellText(int32_t row, int32_t column) const;
  TRichString ActiveSheetCellTextAndXF(int32_t row, int32_t column, int32_t& xf, TUIColor& colour) const;
  TRichString SheetCellTextAndXF(int32_t sheet, int32_t row, int32_t column, int32_t& xf, TUIColor& colour) const;

  // IWorkbookServices
  bool HideZeroValues() const override;
  bool Uses1904Dates() const override;
  TPrintErrors PrintErrorsMode() const override;
  TUIColor GetPaletteColor(int32_t n) const override;
  TSheetFont GetFont(int32_t fontIndex) const override;
  std::u16string SheetName(int32_t sheetIndex) const override;

  // --- what the format attempts use ---
  TWorkbook& Workbook() { return *workbook_; }
  const TWorkbook& Workbook() const { return *workbook_; }
  TWorkbookBudget& Budget() { return budget_; }
  // Fixed limits in place of those scaled to each file's size.
  void SetBudgetLimits(const TWorkbookLimits& limits);
  TOpenFormat LoadedFormat() const { return loadedFormat_; }
  int32_t ExtensionOption = 0;
  bool RecoveryMode = false;
  // Whether the load keeps each formula's own text for the cell-value
  // query. Off, a formula cell keeps its result alone, as a value cell
  // showing the same text would: the display never reads a formula's text.
  bool KeepFormulaTexts = true;
  uint8_t PackageErrorActions = 0x10;
  bool StrictPackage = false;

  // A binary load. makeLoader gets the emptied globals (with their XF map)
  // and gives the loader, or null when the data is not its format (the
  // attempt then answers false). The XF map is freed on every way out.
  bool RunBinaryLoad(const std::function<std::unique_ptr<TBaseRecordLoader>(TWorkbookGlobals&)>& makeLoader);
  // A package load; loadedFormat becomes 5 when the main part is
  // macro-enabled, else 4.
  void RunPackageLoad(const std::function<std::unique_ptr<TXlsxPartLoader>(TWorkbookGlobals&)>& makeLoader);
  // A Pocket Excel load into a scratch workbook, moved into this one.
  // makeLoader gets the scratch globals and this workbook's cell-XF count,
  // and gives null when the data is not Pocket Excel. afterMove, when given,
  // runs once the content is moved (extern-sheet registration).
  bool RunPocketLoad(
      const std::function<std::unique_ptr<TBaseRecordLoader>(TWorkbookGlobals&, int32_t cellXFCount)>& makeLoader,
      const std::function<void(TWorkbook&)>& afterMove = {});

  // An empty workbook of sheetCount empty worksheets (1..65531, else
  // SheetErr 5 "SheetCount").
  void NewFile(int32_t sheetCount);
  // count empty worksheets before the 1-based position before (copyFrom 0:
  // empty sheets, the only kind the reader inserts).
  void InsertAndCopySheets(int32_t copyFrom, int32_t before, int32_t count);
  void InsertEmptySheets(int32_t copyFrom, int32_t before, int32_t count) {
    InsertAndCopySheets(copyFrom, before, count);
  }
  // The shared-string table a load fills: the current globals' own.
  TSST& LoadSharedStringTable() { return workbook_->Globals().SST(); }
  // Active sheet from the first WINDOW1's active tab; a tab naming no
  // loaded sheet falls back to sheet 1.
  void ActivateFromWindows();

 private:
  void CheckFileOpen() const;
  void CheckWorkbookLoaded() const;
  static void CheckRow(int32_t row);
  static void CheckColumn(int32_t column);
  void CheckSheetNumber(int32_t sheet) const;
  // The current sheet; "Index out of bounds" when the active sheet was
  // declared but never loaded.
  const TSheet& Current() const;
  const std::u16string& FormatCodeOfXF(int32_t xf) const;
  const TPreparedFormat& PreparedFormatOfXF(int32_t xf) const;
  void ForgetFormats() const;
  IFormatAttempt* AttemptOf(TFormatAttemptKind kind) const;
  void SetCurrentFromActive();
  void ResetForLoad();

  TFormatAttempts attempts_;
  // Mutable: reading cells charges what prepared formats come to hold.
  mutable TWorkbookBudget budget_;
  std::unique_ptr<TWorkbook> workbook_;
  TSheet* currentSheet_ = nullptr;
  int32_t activeSheet_ = 0;
  int32_t activeWindow_ = 1;
  std::u16string storedFileName_;
  TOpenFormat loadedFormat_ = TOpenFormat::Xls;
  bool fixedLimits_ = false;
  mutable std::vector<std::optional<std::u16string>> formatCodes_;
  // Each XF's code prepared once; XFs with the same code share it. What
  // they hold is charged to the budget (the table is keyed by file text:
  // a keyed hash). Past the budget a code is prepared for the cell alone.
  mutable std::vector<const TPreparedFormat*> preparedFormats_;
  mutable std::unordered_map<std::u16string_view, std::unique_ptr<const TPreparedFormat>, TKeyedTextHash,
                             std::equal_to<>>
      preparedByCode_;
  mutable std::unique_ptr<const TPreparedFormat> unkeptFormat_;
  mutable bool unkeptRefused_ = false;  // unkeptFormat_ is there because the budget refused it
  // A code's first cell was shown: by the format list's number of its text,
  // then built-in codes by id.
  mutable std::vector<bool> codesMet_;
  static constexpr int32_t kBuiltInCodesMet = 64;
  // Charges what a prepared format came to hold since the last cell; past
  // the budget its plan is given back and none kept again.
  void ChargePreparedFormat(const TPreparedFormat& format) const;
};

// Parameter range check: SheetErr 6 when maximum < minimum, SheetErr 5
// outside minimum..maximum.
void CheckParameterRange(int64_t value, int64_t minimum, int64_t maximum, std::u16string_view name);

}  // namespace kestrane
