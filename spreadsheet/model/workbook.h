// TWorkbook: the globals and the loaded sheets of one file. It walks a
// binary stream section by section, runs the xlsx parts in their fixed
// order, and ends every load with the same finishing steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/model/record_loader.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

class TWorkbook {
 public:
  // owner: the file object; budget: the file's, may be null (no limits).
  TWorkbook(const IWorkbookServices* owner, TWorkbookBudget* budget);
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;
  ~TWorkbook();

  TWorkbookGlobals& Globals() { return *globals_; }
  const TWorkbookGlobals& Globals() const { return *globals_; }
  TSheetList& Sheets() { return *sheets_; }
  const TSheetList& Sheets() const { return *sheets_; }
  bool Loaded() const { return loaded_; }
  TWorkbookBudget* Budget() const { return budget_; }

  // New empty globals and sheet list.
  void Clear();
  // A new sheet of the kind a BOF type word names (0x10 worksheet, 0x20
  // chart, 0x40 macro sheet, any other unsupported), appended; spends one
  // loaded sheet of the budget.
  TSheet& AddSheet(uint16_t sectionType);
  TSheet& AddSheetOfKind(TSheetKind kind);
  // An empty worksheet inserted at a 0-based position (declared too).
  void InsertEmptyWorksheet(int32_t position, std::u16string_view baseName);

  void LoadFromBinaryLoader(TBaseRecordLoader& loader);
  void LoadFromXlsxLoader(TXlsxPartLoader& loader, bool& macroEnabled);
  // The binary section loop (part of LoadFromBinaryLoader).
  void LoadSections(TBaseRecordLoader& loader);
  void FinishLoading(const std::u16string& openingPassword);
  // The password that opened the file, after a load.
  const std::u16string& OpeningPassword() const { return password_; }

  int32_t WindowActiveTab(int32_t i) const { return globals_->WindowActiveTab(i); }
  // Sheet s alone selected in window i; "Index out of bounds" when s names
  // no loaded sheet.
  void SelectSheetInWindow(int32_t i, int32_t s);
  // Moves a Pocket Excel load (the other workbook) into this one, which
  // holds as many sheets.
  void TakePocketContent(TWorkbook& other);

 private:
  void EnsureDefaultFills();
  void ForgetSelection();

  const IWorkbookServices* owner_;
  TWorkbookBudget* budget_;
  std::unique_ptr<TWorkbookGlobals> globals_;
  std::unique_ptr<TSheetList> sheets_;
  std::u16string password_;
  bool loaded_ = false;
  // Selection upkeep without a pass over every sheet at each selection: the
  // sheet last selected in window 0 (-1: unknown, one full pass first), and
  // the sheets with views beyond the first (-1 in front: not yet listed).
  int32_t selectedInFirstWindow_ = -1;
  std::vector<int32_t> multiViewSheets_{-1};
};

}  // namespace kestrane
