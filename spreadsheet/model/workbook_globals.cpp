/*
 * Holds the workbook-wide records: BOF and EOF, WINDOW1 views, declared sheets, defined names,
 * shared strings and the format tables. It reads them from a binary globals section.
 * LoadFromStream hands each record to the loader until EOF and applies XF extension records only
 * under matching checks. It then fills in default records, registers missing outline styles, and
 * points XFs at a single copy of equal borders and fills. A TWorkbookLoader on the stack carries
 * per-section state and is detached from the loader on every exit. The budget, which may be null,
 * is charged per declared sheet and shared with the string table.
 */
#include "spreadsheet/model/workbook_globals.h"

#include <string>

#include "spreadsheet/model/record_loader.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {

TRecordPtr<TWindow1Record> TWindow1Record::CreateFromData(TBytes data) {
  // The active tab, first tab and selected count end at offset 16.
  if (data.size() < 16) RaiseFileInvalid();
  return TRecordPtr<TWindow1Record>(new TWindow1Record(std::move(data)));
}

TRecordPtr<TWindow1Record> TWindow1Record::CreateDefault() {
  static constexpr uint8_t kDefault[18] = {0x00, 0x00, 0x00, 0x00, 0xF9, 0x51, 0x47, 0x31, 0x38,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x58, 0x02};
  // Each call builds a new record from the same bytes, so slots filled by default never share an
  // object.
  return TRecordPtr<TWindow1Record>(new TWindow1Record(TBytes(std::begin(kDefault), std::end(kDefault))));
}

TWorkbookGlobals::TWorkbookGlobals(const IWorkbookServices* owner, TWorkbookBudget* budget)
    : owner_(owner),
      budget_(budget),
      boundSheets_(std::make_unique<TBoundSheetList>()),
      sst_(std::make_unique<TSST>()), formats_(std::make_unique<TWorkbookFormats>()) {
  // The string table charges the same budget; null means no limits.
  sst_->SetBudget(budget);
}

TWorkbookGlobals::~TWorkbookGlobals() = default;

void TWorkbookGlobals::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
  TWorkbookLoader state;
  loader.SetWorkbookLoader(&state);
  try {
    uint16_t id;
    // The id is read before ReadGlobalsRecord consumes the record, so the EOF record itself is
    // read before the loop stops.
    do {
      id = loader.RecordHeader.Id();
      loader.ReadGlobalsRecord(*this);
    } while (id != RecordId::Eof);
    // Extensions are applied only when all of these hold: an XF map exists, extension records were
    // seen, the announced count and checksum match the XFs read, and ExtensionOption is not 1.
    // Otherwise they are dropped.
    if (xfMap_ && !state.XFExtRecords.empty() && state.AnnouncedXFCount == loader.XFRecordCount() &&
        state.AnnouncedXFChecksum == loader.XFChecksum() && ExtensionOption != 1) {
      std::vector<TByteSpan> spans(state.XFExtRecords.begin(), state.XFExtRecords.end());
      xfMap_->ApplyXFExtensions(spans, *formats_);
    }
  } catch (...) {
    // The loader's pointer to this stack state is cleared before rethrowing, so it never outlives
    // this frame.
    loader.SetWorkbookLoader(nullptr);
    throw;
  }
  // A BOF is created only when none was passed in; a passed BOF is set at the end instead.
  EnsureDefaultRecords(bof == nullptr);
  // The built-in outline styles 1..14 (row levels odd, column levels even).
  for (int32_t i = 1; i <= 14; ++i) {
    std::u16string name = (i % 2 == 1) ? u"RowLevel_" : u"ColLevel_";
    for (char c : std::to_string((i - 1) / 2 + 1)) name.push_back(static_cast<char16_t>(c));
    if (formats_->StyleNames.XFOfName(name) < 0) formats_->StyleNames.Register(name, i);
  }
  // Runs after the defaults exist, so the default XFs are merged as well.
  MakeAllXFsUnique();
  loader.SetWorkbookLoader(nullptr);
  if (bof) SetBof(std::move(bof));
}

void TWorkbookGlobals::EnsureDefaultRecords(bool createBof) {
  // With createBof false only the EOF, windows, default XFs and a font are ensured.
  if (createBof && Bof() == nullptr) SetBof(TBOFRecord::CreateGlobalsBof(4, -1));
  if (Eof() == nullptr) SetEof(NewEofRecord());
  if (windows_.empty()) AddWindow1(TWindow1Record::CreateDefault());
  // An empty slot (a WINDOW1 slot never filled) gets the default record.
  for (auto& w : windows_)
    if (!w) w = TWindow1Record::CreateDefault();
  formats_->CellXFs.EnsureDefaultCellXF(*formats_);
  formats_->StyleXFs.EnsureDefaultStyleXF(*formats_);
  if (formats_->Fonts.Count() == 0) formats_->Fonts.FindOrAdd(TFontRecord{});
}

namespace {
// Rewrites each XF's border and fill index to the index Find returns for an equal entry, so XFs
// pointing at duplicate borders or fills share one. Null XFs and out-of-range indexes are left
// untouched.
void MakeXFsUnique(TXFRecordList& list, TWorkbookFormats& formats) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TXFRecord* xf = list.GetItem(i);
    if (xf == nullptr) continue;
    int32_t border = xf->BorderIndex, fill = xf->FillIndex;
    if (border >= 0 && border < formats.Borders.Count()) border = formats.Borders.Find(formats.Borders.Get(border));
    if (fill >= 0 && fill < formats.Fills.Count()) fill = formats.Fills.Find(formats.Fills.Get(fill));
    // Only XFs whose indexes changed go through ModifyXF.
    if (border != xf->BorderIndex || fill != xf->FillIndex)
      list.ModifyXF(i, [&](TXFRecord& x) {
        x.BorderIndex = border;
        x.FillIndex = fill;
      });
  }
}
}  // namespace

void TWorkbookGlobals::MakeAllXFsUnique() {
  MakeXFsUnique(formats_->CellXFs, *formats_);
  MakeXFsUnique(formats_->StyleXFs, *formats_);
}

// The map reads both XF lists. LoadFromStream applies extensions only while the map exists.
void TWorkbookGlobals::CreateXFMap() { xfMap_ = std::make_unique<TBiff8XFMap>(formats_->StyleXFs, formats_->CellXFs); }
void TWorkbookGlobals::FreeXFMap() { xfMap_.reset(); }

void TWorkbookGlobals::AddBoundSheet(uint32_t tabId, TRecordPtr<TBoundSheetRecord> record) {
  // The budget is charged first, so a spent budget throws before the record or tab id is stored.
  if (budget_ != nullptr) budget_->AddDeclaredSheets(1);
  boundSheets_->LoadSheet(std::move(record));
  boundSheets_->AddTabId(tabId);
}

void TWorkbookGlobals::AddBoundSheetRecord(TRecordPtr<TBoundSheetRecord> record) {
  if (budget_ != nullptr) budget_->AddDeclaredSheets(1);
  boundSheets_->LoadSheet(std::move(record));
}

void TWorkbookGlobals::SetLastWindow1(TRecordPtr<TWindow1Record> record) {
  // With no windows yet, an empty slot is made first; otherwise the last record is replaced.
  if (windows_.empty()) windows_.emplace_back();
  windows_.back() = std::move(record);
}

TWindow1Record& TWorkbookGlobals::Window1(int32_t i) const {
  // Both an index past the list and a slot still empty raise the range error.
  if (i < 0 || i >= Window1Count() || !windows_[static_cast<size_t>(i)]) RaiseRangeError();
  return *windows_[static_cast<size_t>(i)];
}

void TWorkbookGlobals::SetWindowActiveTab(int32_t i, int32_t s) {
  TWindow1Record& w = Window1(i);
  w.SetActiveTab(s);
  // Selecting a tab also resets the first tab to 0 and the selected count to 1.
  w.SetFirstTab(0);
  w.SetSelectedTabs(1);
}

void TWorkbookGlobals::AddName(std::u16string name, TRecordPtr<TBaseRecord> record) {
  names_.push_back(TDefinedName{std::move(name), std::move(record)});
}

void TWorkbookGlobals::FixLegacyNames() {
  std::erase_if(names_, [](const TDefinedName& n) { return n.IsLegacy(); });
}

void TWorkbookGlobals::TakePocketGlobals(TWorkbookGlobals& other) {
  // Tables move whole, and the other globals get fresh empty ones in their place. Fonts and cell
  // XFs are merged instead. The BOF is taken only if the other side has one.
  if (other.Bof() != nullptr) SetBof(other.TakeBof());
  sst_ = std::move(other.sst_);
  other.sst_ = std::make_unique<TSST>();
  boundSheets_ = std::move(other.boundSheets_);
  other.boundSheets_ = std::make_unique<TBoundSheetList>();
  names_ = std::move(other.names_);
  other.names_.clear();
  windows_ = std::move(other.windows_);
  other.windows_.clear();
  // Example: 5 fonts here give an offset of 4. It is computed before the other workbook's fonts
  // are added through FindOrAdd.
  int32_t fontOffset = formats_->Fonts.Count() - 1;
  formats_->CellXFs.CopyFromWorkbook(other.formats_->CellXFs, fontOffset, *formats_, *other.formats_);
  for (int32_t i = 0; i < other.formats_->Fonts.Count(); ++i) formats_->Fonts.FindOrAdd(other.formats_->Fonts.Get(i));
}

}  // namespace kestrane
