// TWorkbookGlobals: what belongs to the workbook as a whole: the declared
// sheets, the shared strings, fonts, number formats, cell and style XFs,
// defined names, workbook windows and the date and precision options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/workbook_services.h"
#include "spreadsheet/core/xf_record_list.h"
#include "spreadsheet/model/bound_sheets.h"
#include "spreadsheet/model/cell_records.h"
#include "spreadsheet/model/sections.h"
#include "spreadsheet/model/shared_strings.h"

namespace kestrane {

class TBaseRecordLoader;
class TWorkbookBudget;
class TWorkbook;

// WINDOW1 (0x003D): active tab at data offset 10, first visible tab at 12,
// selected-tab count at 14. Data shorter than 16 bytes raises XlsErr 4.
class TWindow1Record final : public TxBaseRecord {
 public:
  static TRecordPtr<TWindow1Record> CreateFromData(TBytes data);
  // The 18 default bytes: active tab 0, one selected tab, tab ratio 600.
  static TRecordPtr<TWindow1Record> CreateDefault();

  int32_t ActiveTab() const { return ReadUInt16At(10); }
  int32_t FirstTab() const { return ReadUInt16At(12); }
  int32_t SelectedTabs() const { return ReadUInt16At(14); }
  void SetActiveTab(int32_t value) { WriteUInt16At(10, static_cast<uint16_t>(value)); }
  void SetFirstTab(int32_t value) { WriteUInt16At(12, static_cast<uint16_t>(value)); }
  void SetSelectedTabs(int32_t value) { WriteUInt16At(14, static_cast<uint16_t>(value)); }

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TWindow1Record(TBytes{}); }

 private:
  explicit TWindow1Record(TBytes data) : TxBaseRecord(0x003D, std::move(data)) {}
};

// A defined name as the model keeps it: its text and its record, unread.
struct TDefinedName {
  std::u16string Name;
  TRecordPtr<TBaseRecord> Record;
  // A BIFF2-4 name whose text starts with character 1 (and is longer than
  // one character) exists only while loading.
  bool IsLegacy() const { return Name.size() > 1 && Name[0] == u'\x01'; }
};

// State of one globals pass: the XFCRC announcement and the XFEXT records
// met, applied at the end when they agree with the XFs read.
struct TWorkbookLoader {
  int32_t AnnouncedXFCount = -1;
  uint32_t AnnouncedXFChecksum = 0;
  std::vector<TBytes> XFExtRecords;
};

class TWorkbookGlobals final : public TBaseSection {
 public:
  // owner: the file object (fonts of rich strings, the display options);
  // budget: the workbook's, may be null (no limits).
  TWorkbookGlobals(const IWorkbookServices* owner, TWorkbookBudget* budget);
  ~TWorkbookGlobals() override;

  const IWorkbookServices* Owner() const { return owner_; }
  TWorkbookBudget* Budget() const { return budget_; }

  // Reads the globals section up to and including its EOF.
  void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof);
  // A BOF (when asked), an EOF, a WINDOW1, a cell XF, a style XF with the
  // Normal style and a font, each where missing.
  void EnsureDefaultRecords(bool createBof);
  void MakeAllXFsUnique();
  void CreateXFMap();
  void FreeXFMap();
  TBiff8XFMap* XFMap() const { return xfMap_.get(); }

  // --- declared sheets ---
  int32_t BoundSheetCount() const { return boundSheets_->Count(); }
  std::u16string BoundSheetName(int32_t i) const { return boundSheets_->Records.SheetName(i); }
  std::u16string BoundSheetRelId(int32_t i) const { return boundSheets_->Records.GetItem(i)->RelationshipId; }
  // Spends one declared sheet of the budget, then LoadSheet and the tab id.
  void AddBoundSheet(uint32_t tabId, TRecordPtr<TBoundSheetRecord> record);
  // BIFF declarations in record order (their tab ids come from TABID).
  void AddBoundSheetRecord(TRecordPtr<TBoundSheetRecord> record);
  TBoundSheetList& BoundSheets() { return *boundSheets_; }
  const TBoundSheetList& BoundSheets() const { return *boundSheets_; }

  // --- workbook windows ---
  int32_t Window1Count() const { return static_cast<int32_t>(windows_.size()); }
  void AddWindow1Slot() { windows_.emplace_back(); }
  // Stores the record in the last slot (made when there is none).
  void SetLastWindow1(TRecordPtr<TWindow1Record> record);
  void AddWindow1(TRecordPtr<TWindow1Record> record) {
    AddWindow1Slot();
    SetLastWindow1(std::move(record));
  }
  // An index outside the list, or an empty slot, raises ERangeError.
  TWindow1Record& Window1(int32_t i) const;
  int32_t WindowActiveTab(int32_t i) const { return Window1(i).ActiveTab(); }
  void SetWindowActiveTab(int32_t i, int32_t s);
  void SetWindowFirstTab(int32_t i, int32_t t) { Window1(i).SetFirstTab(t); }

  // --- tables ---
  TSST& SST() { return *sst_; }
  const TSST& SST() const { return *sst_; }
  TWorkbookFormats& Formats() { return *formats_; }
  const TWorkbookFormats& Formats() const { return *formats_; }

  // --- options ---
  bool Date1904 = false;
  bool PrecisionAsDisplayed = false;
  bool FullCalcOnLoad = false;
  // The file object's extension option: 1 leaves XFEXT records unapplied.
  int32_t ExtensionOption = 0;
  // PRECISION record: value 0 means precision as displayed.
  void SetPrecisionFromRecord(uint16_t value) { PrecisionAsDisplayed = value == 0; }

  // --- names ---
  void AddName(std::u16string name, TRecordPtr<TBaseRecord> record);
  const std::vector<TDefinedName>& Names() const { return names_; }
  // Drops the BIFF2-4 legacy names. Names carry no cell text, so nothing
  // of theirs is expanded into other names.
  void FixLegacyNames();

  // Moves a Pocket Excel load's content into these globals.
  void TakePocketGlobals(TWorkbookGlobals& other);

 private:
  const IWorkbookServices* owner_;
  TWorkbookBudget* budget_;
  std::unique_ptr<TBoundSheetList> boundSheets_;
  std::unique_ptr<TSST> sst_;
  std::unique_ptr<TWorkbookFormats> formats_;
  std::unique_ptr<TBiff8XFMap> xfMap_;
  std::vector<TRecordPtr<TWindow1Record>> windows_;
  std::vector<TDefinedName> names_;
};

}  // namespace kestrane
