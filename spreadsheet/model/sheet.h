// Sheets: the base of every sheet kind with its cell store, its windows (the
// WINDOW2 records that say whether zeros show), its page setup (the SETUP
// record that says how errors print) and its default row height. Records
// that carry no cell text are kept without being looked into.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/workbook_services.h"
#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/sections.h"

namespace kestrane {

class TWorkbookGlobals;
class TBaseRecordLoader;

// WINDOW2 (0x023E): the sheet view's option word. Data of 10 (chart sheet)
// or 18 bytes; any other length raises XlsErr 4.
class TWindow2Record final : public TxBaseRecord {
 public:
  static constexpr uint16_t kDefaultOptions = 0x00B6;
  static constexpr uint16_t kShowZeros = 0x0010;
  static constexpr uint16_t kSelected = 0x0600;

  static TRecordPtr<TWindow2Record> CreateFromData(TBytes data);
  static TRecordPtr<TWindow2Record> CreateDefault(bool chartSheet);
  // An xlsx view: 18 bytes with the given option word.
  static TRecordPtr<TWindow2Record> CreateWithOptions(uint16_t options);

  uint16_t StoredOptions() const { return ReadUInt16At(0); }
  void SetStoredOptions(uint16_t options) { WriteUInt16At(0, options); }
  // A chart sheet's WINDOW2 always shows zeros and keeps only bit 0x0200.
  uint16_t Options() const;
  bool ChartSheet = false;

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TWindow2Record(TBytes{}); }

 private:
  explicit TWindow2Record(TBytes data) : TxBaseRecord(0x023E, std::move(data)) {}
};

// SETUP (0x00A1): the print-errors mode lives in the option word at data
// offset 10; shorter data raises XlsErr 4.
class TSetupRecord final : public TxBaseRecord {
 public:
  static TRecordPtr<TSetupRecord> CreateFromData(TBytes data);
  static TRecordPtr<TSetupRecord> CreateDefault();

  uint16_t OptionWord() const { return ReadUInt16At(10); }
  void SetOptionWord(uint16_t value) { WriteUInt16At(10, value); }
  // 0 while "no printer data" (bit 2) is set, else bits 10-11.
  TPrintErrors PrintErrors() const;

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TSetupRecord(TBytes{}); }

 private:
  explicit TSetupRecord(TBytes data) : TxBaseRecord(0x00A1, std::move(data)) {}
};

// DEFAULTROWHEIGHT (0x0225): option word at 0, height at 2; shorter than 4
// bytes raises XlsErr 4.
class TDefaultRowHeightRecord final : public TxBaseRecord {
 public:
  static TRecordPtr<TDefaultRowHeightRecord> CreateFromData(TBytes data);
  static TRecordPtr<TDefaultRowHeightRecord> Create(uint16_t options, uint16_t height);

  uint16_t OptionWord() const { return ReadUInt16At(0); }
  uint16_t Height() const { return ReadUInt16At(2); }
  void SetOptionWord(uint16_t value) { WriteUInt16At(0, value); }
  void SetHeight(uint16_t value) { WriteUInt16At(2, value); }

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TDefaultRowHeightRecord(TBytes{}); }

 private:
  explicit TDefaultRowHeightRecord(TBytes data) : TxBaseRecord(0x0225, std::move(data)) {}
};

// One sheet view: its WINDOW2 and the PANE, SELECTION, SCL and PLV records
// and unknown view elements kept with it.
class TWindow {
 public:
  TRecordPtr<TWindow2Record> Window2;
  std::vector<TRecordPtr<TBaseRecord>> Kept;
  void AddFutureStorage(TRecordPtr<TBaseRecord> record) { Kept.push_back(std::move(record)); }
};

enum class TSheetKind : int32_t { Worksheet = 0, Chart = 1, Dialog = 2, Macro = 3, Unsupported = 4 };

class TSheet : public TBaseSection {
 public:
  ~TSheet() override;

  // Reads records until the section's EOF is set (the loader supplies one
  // at the end of the stream).
  virtual void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof);
  virtual TSheetKind SheetKind() const = 0;
  virtual bool IsChartSheet() const { return false; }
  virtual bool GetInternational() const { return false; }
  virtual void SetInternational(bool) {}
  // Default BOF, EOF and DEFAULTROWHEIGHT where the section gave none.
  virtual void CompleteSection();

  TWorkbookGlobals& Globals() const { return *globals_; }
  TCellList& Cells() { return *cells_; }
  const TCellList& Cells() const { return *cells_; }
  const TGuid& Guid() const { return guid_; }

  // --- windows ---
  int32_t WindowCount() const { return static_cast<int32_t>(windows_.size()); }
  // Null for a position without a window.
  TWindow* Window(int32_t index) const;
  void AddWindow();
  TWindow& CurrentWindow();
  void EnsureWindow();
  // An index outside the workbook's windows frees the window and changes
  // nothing.
  void SetWindowAt(std::unique_ptr<TWindow> window, int32_t viewIndex);
  // A BIFF WINDOW2: the first goes into window 0, each further one into a
  // new window.
  void StoreWindow2(TRecordPtr<TWindow2Record> record);
  // Drops windows beyond the workbook's and gives window 0 a WINDOW2. A
  // window is made only for what is read, never one per WINDOW1 record.
  void FixWindows();
  void SetWindowSelected(int32_t viewIndex, bool selected);
  // The option word of a view's WINDOW2, the default for a view without one.
  uint16_t WindowOptions(int32_t viewIndex) const;

  // --- page setup ---
  const TSetupRecord& Setup() const { return *setup_; }
  void SetSetup(TRecordPtr<TSetupRecord> record);
  TPrintErrors PrintErrorsMode() const { return setup_->PrintErrors(); }
  void InitXlsxPageSetup();

  // --- sheet globals ---
  TDefaultRowHeightRecord* DefaultRowHeightRecord() const { return defaultRowHeight_.get(); }
  void SetDefaultRowHeightRecord(TRecordPtr<TDefaultRowHeightRecord> record) {
    defaultRowHeight_ = std::move(record);
  }
  int32_t DefaultRowHeight() const;
  int32_t DefaultRowFlags() const;
  // Needs the record; cut to 0..8190.
  void SetDefaultRowHeight(int32_t twips);
  bool DialogFlag = false;
  // Rows that hold notes: they survive the trimming of trailing rows.
  void AddNoteRow(int32_t row) { noteRows_.insert(row); }
  const std::set<int32_t>& NoteRows() const { return noteRows_; }
  void ApplyRowDefaults();

  // --- column formats ---
  // A column's own XF (-1 when it has none). With applyToCells every
  // stored cell of the column takes the XF.
  void SetColumnXF(int32_t column, int32_t xf, bool applyToCells);
  int32_t ColumnXF(int32_t column) const;

  // Pocket Excel: moves the other sheet's default row height, rows and
  // first window's WINDOW2 into this one.
  void TakeLoadedContent(TSheet& other);

 protected:
  TSheet(TWorkbookGlobals& globals, const TGuid& guid, bool macroSheet);

 private:
  TWorkbookGlobals* globals_;
  TGuid guid_;
  TRecordPtr<TDefaultRowHeightRecord> defaultRowHeight_;
  std::unique_ptr<TCellList> cells_;
  std::vector<std::unique_ptr<TWindow>> windows_;
  TRecordPtr<TSetupRecord> setup_;
  std::set<int32_t> noteRows_;
  std::map<int32_t, int32_t> columnXFs_;
  bool window2Stored_ = false;
};

class TWorkSheet final : public TSheet {
 public:
  TWorkSheet(TWorkbookGlobals& globals, const TGuid& guid) : TSheet(globals, guid, false) {}
  TSheetKind SheetKind() const override { return DialogFlag ? TSheetKind::Dialog : TSheetKind::Worksheet; }
};

class TMacroSheet final : public TSheet {
 public:
  TMacroSheet(TWorkbookGlobals& globals, const TGuid& guid) : TSheet(globals, guid, true) {}
  TSheetKind SheetKind() const override { return TSheetKind::Macro; }
  bool GetInternational() const override { return international_; }
  void SetInternational(bool value) override { international_ = value; }

 private:
  bool international_ = false;
};

// Chart sheets keep their records; their cell store stays empty.
class TSheetChart final : public TSheet {
 public:
  TSheetChart(TWorkbookGlobals& globals, const TGuid& guid) : TSheet(globals, guid, false) {}
  TSheetKind SheetKind() const override { return TSheetKind::Chart; }
  bool IsChartSheet() const override { return true; }
};

// A section of a kind not interpreted: its records, nested sections
// included, are kept raw.
class TSheetUnsupportedSheet final : public TSheet {
 public:
  TSheetUnsupportedSheet(TWorkbookGlobals& globals, const TGuid& guid) : TSheet(globals, guid, false) {}
  TSheetKind SheetKind() const override { return TSheetKind::Unsupported; }
  void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) override;
};

// A new identity for each sheet.
TGuid NewSheetGuid();

}  // namespace kestrane
