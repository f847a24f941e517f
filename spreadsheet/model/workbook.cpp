/*
 * Holds one workbook's globals and its list of sheets, and drives both kinds of load. A binary
 * load walks the stream one section at a time: the globals section goes to the globals, and every
 * other BOF gets a new sheet from AddSheet. An xlsx load calls the part loader in a fixed order:
 * the workbook part, external links, names, styles, shared strings, then one sheet part per
 * declared sheet. Both loads end in FinishLoading. Sheets hold references to the globals, so every
 * rebuild drops the sheets before the globals. Each change to the sheet list resets the selection
 * caches that SelectSheetInWindow relies on.
 */
#include "spreadsheet/model/workbook.h"

namespace kestrane {

TWorkbook::TWorkbook(const IWorkbookServices* owner, TWorkbookBudget* budget)
    : owner_(owner),
      budget_(budget),
      globals_(std::make_unique<TWorkbookGlobals>(owner, budget)),
      sheets_(std::make_unique<TSheetList>()) {}

TWorkbook::~TWorkbook() {
  // Sheets refer to the globals: they go first.
  sheets_.reset();
  globals_.reset();
}

// Rebuilds the globals with the same owner and budget. Only ExtensionOption carries over, and it
// is read before the old globals are destroyed. The budget's counts are left as they are.
void TWorkbook::Clear() {
  int32_t extensionOption = globals_->ExtensionOption;
  sheets_.reset();
  globals_.reset();
  globals_ = std::make_unique<TWorkbookGlobals>(owner_, budget_);
  globals_->ExtensionOption = extensionOption;
  sheets_ = std::make_unique<TSheetList>();
  loaded_ = false;
  ForgetSelection();
}

// The budget is charged before the sheet is built, so a spent budget throws EDataLimitExceeded and
// leaves the list unchanged. Worksheet and Dialog share one class and differ only in DialogFlag.
// Unsupported and any other kind get a TSheetUnsupportedSheet.
TSheet& TWorkbook::AddSheetOfKind(TSheetKind kind) {
  if (budget_ != nullptr) budget_->AddLoadedSheets(1);
  std::unique_ptr<TSheet> sheet;
  switch (kind) {
    case TSheetKind::Worksheet:
    case TSheetKind::Dialog:
      sheet = std::make_unique<TWorkSheet>(*globals_, NewSheetGuid());
      sheet->DialogFlag = kind == TSheetKind::Dialog;
      break;
    case TSheetKind::Chart:
      sheet = std::make_unique<TSheetChart>(*globals_, NewSheetGuid());
      break;
    case TSheetKind::Macro:
      sheet = std::make_unique<TMacroSheet>(*globals_, NewSheetGuid());
      break;
    default:
      sheet = std::make_unique<TSheetUnsupportedSheet>(*globals_, NewSheetGuid());
      break;
  }
  // The reference is taken before the move, because the unique_ptr is empty once the list owns the
  // sheet.
  TSheet& ref = *sheet;
  sheets_->Add(std::move(sheet));
  ForgetSelection();
  return ref;
}

// The globals type is never passed here, since LoadSections handles it itself. Any other unknown
// type word becomes an unsupported sheet.
TSheet& TWorkbook::AddSheet(uint16_t sectionType) {
  switch (sectionType) {
    case SectionType::Worksheet:
      return AddSheetOfKind(TSheetKind::Worksheet);
    case SectionType::Chart:
      return AddSheetOfKind(TSheetKind::Chart);
    case SectionType::Macro:
      return AddSheetOfKind(TSheetKind::Macro);
    default:
      return AddSheetOfKind(TSheetKind::Unsupported);
  }
}

void TWorkbook::InsertEmptyWorksheet(int32_t position, std::u16string_view baseName) {
  if (budget_ != nullptr) {
    budget_->AddLoadedSheets(1);
    budget_->AddDeclaredSheets(1);
  }
  TBoundSheetList& declared = globals_->BoundSheets();
  // The position may equal the count, which appends. It must be valid for both the declared list
  // and the loaded list.
  if (position < 0 || position > declared.Count() || position > sheets_->Count())
    throw EArgumentOutOfRangeError(u"Index out of bounds");
  // A free name: the base followed by the first free number from the count
  // of names on.
  std::u16string name;
  // Example: with 3 declared names and base "Sheet", the first try is "Sheet4". If that is taken,
  // the next is "Sheet5", and so on until a name is free.
  for (int64_t i = static_cast<int64_t>(declared.Names.Count()) + 1;; ++i) {
    name = std::u16string(baseName);
    // std::to_string yields ASCII digits, so each char widens to exactly one UTF-16 unit.
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    if (!declared.Names.Contains(name)) break;
  }
  // The declaration goes in at the same index as the sheet, so both lists stay aligned by
  // position.
  declared.InsertSheet(position, TBoundSheetRecord::CreateWithPosition(0, 0, name));
  auto sheet = std::make_unique<TWorkSheet>(*globals_, NewSheetGuid());
  // The new sheet goes through the same completion and window fixing that loaded sheets get in
  // LoadFromXlsxLoader and FinishLoading.
  sheet->CompleteSection();
  sheet->FixWindows();
  sheets_->Insert(position, std::move(sheet));
  ForgetSelection();
}

// Checks by count and adds through FindOrAdd. An equal fill already present is reused, and a list
// of two or more fills is left alone whatever those fills are.
void TWorkbook::EnsureDefaultFills() {
  TFillList& fills = globals_->Formats().Fills;
  // The two fills the package format reserves: none, and gray 12.5 %.
  if (fills.Count() < 1) {
    TSheetFillPattern none;
    none.Pattern = 1;
    fills.FindOrAdd(none);
  }
  if (fills.Count() < 2) {
    TSheetFillPattern gray;
    gray.Pattern = 18;
    fills.FindOrAdd(gray);
  }
}

void TWorkbook::LoadFromBinaryLoader(TBaseRecordLoader& loader) {
  loaded_ = false;
  // Here the fills go in before the sections load; the xlsx path adds them after all its parts
  // instead.
  EnsureDefaultFills();
  LoadSections(loader);
  FinishLoading(loader.OpeningPassword());
}

void TWorkbook::LoadSections(TBaseRecordLoader& loader) {
  loader.ReadHeader();
  while (!loader.Eof() && loader.RecordHeader.Id() != 0) {
    uint16_t id = loader.RecordHeader.Id();
    // ReadBOF is called whatever the id is. A record is required only when the id is BOF.
    TRecordPtr<TBOFRecord> bof = loader.ReadBOF();
    if (id == RecordId::Bof) {
      if (!bof) RaiseFileInvalid();
      // Example: a globals section read first gets index 0, the first sheet also gets 0, and the
      // second sheet gets 1.
      loader.SetSectionIndex(sheets_->Count());
      uint16_t type = bof->SheetType();
      if (type == SectionType::Globals) {
        globals_->LoadFromStream(loader, std::move(bof));
        loaded_ = true;
      } else {
        TSheet& sheet = AddSheet(type);
        sheet.LoadFromStream(loader, std::move(bof));
      }
    } else if (id != RecordId::Eof && !IsContinueRecordId(id)) {
      // A continuation between sections continues nothing: it is passed
      // over, as when the EOF before it was read with its chain.
      RaiseFileInvalid();
    }
    // Records after the last declared sheet are never read.
    int32_t declared = globals_->BoundSheetCount();
    // Example: with three sheets declared, the loop stops once the third sheet has loaded. With
    // none declared yet the count is 0, so the loop runs until end of stream or a zero id.
    if (declared >= 1 && sheets_->Count() >= declared) break;
  }
}

void TWorkbook::LoadFromXlsxLoader(TXlsxPartLoader& loader, bool& macroEnabled) {
  loaded_ = false;
  // Cleared first, so only the workbook part can set it.
  macroEnabled = false;
  std::vector<std::u16string> externalLinks, names;
  loader.LoadWorkbookPart(externalLinks, names, macroEnabled);
  for (const auto& id : externalLinks) loader.LoadExternalLinkPart(id);
  for (const auto& name : names) loader.ResolveDefinedName(name);
  loader.LoadStylesPart();
  globals_->EnsureDefaultRecords(true);
  globals_->MakeAllXFsUnique();
  loaded_ = true;
  // A package that declares no sheets is rejected before any sheet part is read.
  if (globals_->BoundSheetCount() <= 0) RaiseFileInvalid();
  loader.LoadSharedStringsPart(globals_->SST());
  // The index is re-read from the list on each pass because LoadSheetPart appends through this
  // workbook. Sheet i is therefore paired with the i-th declared relationship id, and sheets
  // already present are skipped.
  for (int32_t i = sheets_->Count(); i < globals_->BoundSheetCount(); i = sheets_->Count()) {
    loader.LoadSheetPart(globals_->BoundSheetRelId(i), *this);
    // A loader that appends nothing would loop forever.
    if (sheets_->Count() <= i) RaiseFileInvalid();
    // The sheet just appended is the last one, and it is the one completed.
    sheets_->GetItem(sheets_->Count() - 1).CompleteSection();
  }
  EnsureDefaultFills();
  FinishLoading(loader.OpeningPassword());
}

void TWorkbook::FinishLoading(const std::u16string& openingPassword) {
  globals_->SST().ClearLoadIndex();
  // Row defaults are applied to every sheet before any sheet's windows are fixed.
  for (int32_t i = 0; i < sheets_->Count(); ++i) sheets_->GetItem(i).ApplyRowDefaults();
  for (int32_t i = 0; i < sheets_->Count(); ++i) sheets_->GetItem(i).FixWindows();
  password_ = openingPassword;
  loaded_ = true;
  ForgetSelection();
}

// Resets both caches to unknown: -1 for window 0, and a lone -1 so that the next selection in
// another window rebuilds the multi-view list.
void TWorkbook::ForgetSelection() {
  selectedInFirstWindow_ = -1;
  multiViewSheets_.assign(1, -1);
}

void TWorkbook::SelectSheetInWindow(int32_t i, int32_t s) {
  // Looked up first, so an invalid s fails before any mark changes.
  TSheet& selected = sheets_->GetItem(s);
  // Only sheets that may carry the selected mark for the window are visited:
  // a workbook of many sheets is walked once, not once per selection.
  if (i == 0 && selectedInFirstWindow_ >= 0 && selectedInFirstWindow_ < sheets_->Count()) {
    sheets_->GetItem(selectedInFirstWindow_).SetWindowSelected(0, false);
  } else if (i == 0) {
    for (int32_t k = 0; k < sheets_->Count(); ++k) sheets_->GetItem(k).SetWindowSelected(0, false);
  } else {
    // Only sheets with more than one window can carry a mark for a window above 0. That list is
    // built once and then reused until ForgetSelection.
    if (!multiViewSheets_.empty() && multiViewSheets_.front() == -1) {
      multiViewSheets_.clear();
      for (int32_t k = 0; k < sheets_->Count(); ++k)
        if (sheets_->GetItem(k).WindowCount() > 1) multiViewSheets_.push_back(k);
    }
    for (int32_t k : multiViewSheets_) sheets_->GetItem(k).SetWindowSelected(i, false);
  }
  if (i == 0) selectedInFirstWindow_ = s;
  // The globals' window i then shows tabs from 0 with s as the active tab.
  globals_->SetWindowFirstTab(i, 0);
  globals_->SetWindowActiveTab(i, s);
  selected.SetWindowSelected(i, true);
}

// The globals move before the sheet contents. The cached selection is dropped because the sheets
// have changed.
void TWorkbook::TakePocketContent(TWorkbook& other) {
  globals_->TakePocketGlobals(other.Globals());
  sheets_->TakeContentFrom(other.Sheets());
  ForgetSelection();
}

}  // namespace kestrane
