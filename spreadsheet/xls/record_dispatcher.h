// RecordDispatcher: the one place where a record object read from a binary
// stream becomes part of the workbook model. Every binary loader owns one;
// its factory builds a record and calls the operation of the record's kind.
// It keeps the little per-section state that joins records belonging
// together (a FORMULA with its SHRFMLA, ARRAY, TABLE and STRING records, an
// HLINK with its tooltip, the conditional-format records). Records that
// carry no cell text are stored whole, without being looked into.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/xls/loading_records.h"

namespace kestrane {

class TSheet;
class TWorkbookGlobals;
class TCellList;
class TSST;
struct TWorkbookLoader;

// What the dispatcher asks of the loader that owns it.
class IDispatchingLoader {
 public:
  virtual ~IDispatchingLoader() = default;
  virtual bool IsBiff8() const = 0;
  // False only for raw BIFF2-4 worksheets, which keep their WINDOW1 and
  // PALETTE records in the sheet stream.
  virtual bool HasGlobalsSection() const { return true; }
  // The id of the next record, already read into the header buffer.
  virtual uint16_t NextRecordId() const = 0;
  // Reads and dispatches the next record as a sheet record without a TRCX.
  virtual void ReadRecordNoRcx(bool isGlobals) = 0;
  // Reads the next record whole and gives it back undispatched.
  virtual TRecordPtr<TxBaseRecord> LoadGenericRecord() = 0;
  // False for the text getter's load: a formula cell then keeps its cached
  // result alone, as the value cell showing it would.
  virtual bool KeepsFormulaTexts() const { return true; }
};

// Per-section state; a fresh one for each section.
struct TLoaderInfo {
  std::map<int64_t, TFormulaTokens> SharedFormulas;  // by anchor cell (row << 32 | column)
  TFormulaRecord* LastFormula = nullptr;              // owned by the cell store
  int32_t LastFormulaRow = -1;
  // A load that keeps no formulas: the last formula's cell, which holds its
  // result alone, and whether its tokens were a lone tExp.
  bool HasLastResult = false;
  bool LastResultPoints = false;
  int32_t LastResultColumn = 0;
  int32_t LastResultXF = 0;
  bool HasHyperlink = false;
  int32_t LastRecordId = -1;
  bool HasConditionalFormats = false;
  bool InCustomView = false;
  int32_t RawDepth = 0;  // chart sheets: nesting of the substreams copied raw
  bool HasDrawing = false;  // an MSODRAWING came: later CONTINUE, OBJ and TXO records join it
};

class RecordDispatcher {
 public:
  RecordDispatcher(TWorkbookGlobals& globals, IDispatchingLoader& loader);
  ~RecordDispatcher();

  // --- section control ---
  void PushSheet(TSheet& sheet);
  void PopSheet();
  void FinishSection() {}
  void SetWorkbookLoader(TWorkbookLoader* state) { workbookLoader_ = state; }
  TWorkbookLoader* WorkbookLoader() const { return workbookLoader_; }
  void EndGlobals(TRecordPtr<TBaseRecord> eof);
  void EndSheetSection(TRecordPtr<TBaseRecord> eof);
  void SetLastRecordId(int32_t id) { info_.LastRecordId = id; }
  TSheet* CurrentSheet() const { return sheet_; }
  TLoaderInfo& Section() { return info_; }

  // --- cells and strings (current sheet) ---
  void AddCell(const TRCX& rcx, TCellRecord* record);
  void AddMultipleCells(const TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record);
  void AddLabel(const TRCX& rcx, std::unique_ptr<TLabelRecord> record);
  void AddRString(const TRCX& rcx, std::unique_ptr<TRStringRecord> record);
  void AddRow(const TRCX& rcx, TRecordPtr<TRowRecord> record);
  void LoadSST(TRecordPtr<TSSTRecord> record);

  // --- formulas (current sheet) ---
  void AddFormula(const TRCX& rcx, TRecordPtr<TFormulaRecord> record);
  // A load that keeps no formulas: the cell of a FORMULA record holds this
  // result alone; pointsToBlock: its tokens were a lone tExp. SHRFMLA,
  // ARRAY, TABLE and STRING records after it are checked as they are for a
  // formula record, and only a STRING's text is kept.
  void AddFormulaResult(const TRCX& rcx, const TSingleFormulaValue& result, bool pointsToBlock);
  bool KeepsFormulaTexts() const { return keepFormulaTexts_; }
  // The SHRFMLA data: tokens at offset 10, their length at offset 8; they
  // may go on in the chain (may be null).
  void AddSharedFormula(const TRCX& rcx, TByteSpan data, const TContinueRecord* chain = nullptr);
  void AddArray(TRecordPtr<TArrayRecord> record);
  void AddTable(TRecordPtr<TTableRecord> record);
  void SetFormulaString(TRecordPtr<TStringRecord> record);

  // --- workbook globals ---
  void SetDate1904(uint16_t value);
  void SetPrecision(uint16_t value);
  // Kept with the globals; the last one is what older loaders decode their
  // 8-bit strings with (BIFF8 strings do not depend on it).
  void SetCodePage(TRecordPtr<TCodePageRecord> record);
  const TCodePageRecord* CodePage() const { return codePage_; }
  void AddGlobalsWindow1(TRecordPtr<TWindow1Record> record);
  // A WINDOW1 in a sheet section: freed when the stream has a globals
  // section, else the workbook's window.
  void AddSheetWindow1(TRecordPtr<TWindow1Record> record);

  // --- sheet structure (current sheet) ---
  void AddWindow2(TRecordPtr<TWindow2Record> record);
  void SetSetup(TRecordPtr<TSetupRecord> record);
  void SetDefaultRowHeight(TRecordPtr<TDefaultRowHeightRecord> record);
  // COLINFO: the XF of each column of its range (a BIFF8 sheet has 256);
  // the record is kept whole for its widths and options.
  void AddColInfo(TRecordPtr<TxBaseRecord> record, const TBiff8XFMap* xfMap);
  // The note is kept whole; its row survives the trimming of empty rows.
  void AddNote(const TRCX& rcx, TRecordPtr<TBaseRecord> record);

  // --- records kept whole ---
  // The join checks of the records that complete another one run here too:
  // HLINKTOOLTIP right after an HLINK, CF and CF12 after a CONDFMT,
  // CONDFMT12 or CFEX, CHART only in a chart sheet.
  void AddSheetRecord(TRecordPtr<TBaseRecord> record);
  void AddGlobalsRecord(TRecordPtr<TBaseRecord> record);

  // A cell or a record only a sheet holds, met while the globals load.
  [[noreturn]] static void RejectInGlobals();
  TCellList& Cells() const;
  TSheet& Sheet() const;

 private:
  void CheckJoins(int32_t id);
  void ForgetFormulaAt(int32_t row, int32_t firstColumn, int32_t lastColumn);
  // Puts a formula's result alone in the cell: a number, Boolean, error or
  // none in the entry, a text in the string table, as value cells hold them.
  void StoreFormulaResult(int32_t row, int32_t column, int32_t xf, const TSingleFormulaValue& result);
  // Reads an ARRAY or TABLE record that comes right after a formula.
  void ReadBlockAfterFormula();
  bool HasLastFormula() const { return info_.LastFormula != nullptr || info_.HasLastResult; }

  TWorkbookGlobals& globals_;
  IDispatchingLoader& loader_;
  TSheet* sheet_ = nullptr;
  TLoaderInfo info_;
  std::vector<TSheet*> sheetStack_;
  std::vector<TLoaderInfo> infoStack_;
  TWorkbookLoader* workbookLoader_ = nullptr;
  const TCodePageRecord* codePage_ = nullptr;  // owned by the globals
  bool keepFormulaTexts_ = true;  // the loader's, taken when a sheet begins
};

}  // namespace kestrane
