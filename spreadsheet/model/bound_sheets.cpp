/*
 * Keeps a workbook's sheet declaration records together with a case-insensitive map from sheet
 * name to sheet position and the sheet tab ids. Records are made from BIFF data (stream position,
 * option word, name), from a given stream position, or with a relationship id. TBoundSheetList
 * adds each record and its name together, so a name's stored position matches its record's
 * position. Insertion shifts the later names before the records move. An insertion that leaves the
 * tab ids out of step with the records drops them.
 */
#include "spreadsheet/model/bound_sheets.h"

#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateFromData(TByteSpan data) {
  // The first 6 bytes are the 32-bit stream position and the 16-bit option word.
  if (data.size() < 6) RaiseFileInvalid();
  TRecordPtr<TBoundSheetRecord> r(new TBoundSheetRecord());
  r->StreamPosition = BytesToUInt32(data, 0);
  r->OptionWord = BytesToUInt16(data, 4);
  // A count byte that is the last byte of the record gives an empty name.
  if (data.size() > 7) {
    std::u16string name;
    int64_t size = 0;
    // The name starts at offset 6; the size read back is not used.
    ReadUnicodeStringAt(false, data, 6, false, 0, name, size);
    r->SheetName = std::move(name);
  }
  return r;
}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateWithPosition(int64_t streamPosition, uint16_t optionWord,
                                                                    std::u16string name) {
  TRecordPtr<TBoundSheetRecord> r(new TBoundSheetRecord());
  r->StreamPosition = streamPosition;
  r->OptionWord = optionWord;
  r->SheetName = std::move(name);
  return r;
}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateWithRelationship(uint16_t optionWord, std::u16string name,
                                                                        std::u16string relationshipId) {
  TRecordPtr<TBoundSheetRecord> r(new TBoundSheetRecord());
  r->OptionWord = optionWord;
  r->SheetName = std::move(name);
  r->RelationshipId = std::move(relationshipId);
  return r;
}

TBaseRecord* TBoundSheetRecord::ShallowCopy() const {
  auto* r = new TBoundSheetRecord();
  r->RelationshipId = RelationshipId;
  r->SheetName = SheetName;
  r->OptionWord = OptionWord;
  r->StreamPosition = StreamPosition;
  return r;
}

// A single record is not written through this path; it raises SheetErr 0.
void TBoundSheetRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }

int64_t TBoundSheetRecord::DataSize(const TSaveContext*) const {
  // Counts 6 fixed bytes plus 2, then one byte per character, or two when the name needs wide
  // characters: "Sheet1" takes 6 + 2 + 6 = 14.
  return 6 + 2 + static_cast<int64_t>(SheetName.size()) * (NeedsWideChars(SheetName) ? 2 : 1);
}

// --- Names --------------------------------------------------------------------------

std::u16string TSheetNameList::Key(std::u16string_view name) { return StrToUpperInvariant(name); }

bool TSheetNameList::Contains(std::u16string_view name) const { return names_.count(Key(name)) != 0; }

int32_t TSheetNameList::Find(std::u16string_view name) const {
  auto it = names_.find(Key(name));
  return it != names_.end() ? it->second : -1;
}

void TSheetNameList::AddName(const TBoundSheetRecordList* records, int32_t position, std::u16string_view name,
                             int32_t value) {
  std::u16string key = Key(name);
  // Names match without regard to case, so adding "SHEET1" beside "Sheet1" raises XlsErr 35.
  if (names_.count(key) != 0) RaiseXlsAdapterError(35, {TFormatArg(name)});
  // Only the sheet a name stores moves: a loaded name may be shared by
  // later sheets, and from the last down no value moves twice.
  if (records != nullptr)
    for (int32_t i = records->Count() - 1; i >= position; --i) {
      // With sheets A, B and C at 0, 1 and 2, inserting at 1 moves C to 3, then B to 2, and the
      // new name takes 1.
      auto it = names_.find(Key(records->SheetName(i)));
      if (it != names_.end() && it->second == i) ++it->second;
    }
  names_.emplace(std::move(key), value);
}

// A duplicate name from a file keeps its first position and raises nothing.
void TSheetNameList::AddLoadedName(std::u16string_view name, int32_t value) { names_.try_emplace(Key(name), value); }

std::u16string TSheetNameList::MakeValidSheetName(std::u16string_view text) {
  std::u16string s(text.substr(0, std::min<size_t>(text.size(), 31)));
  for (char16_t& c : s) {
    switch (c) {
      case u'/':
      case u'\\':
      case u'?':
      case u'[':
      case u']':
      case u'*':
        c = u'_';
        break;
      case u':':
        c = u'.';
        break;
      default:
        break;
    }
  }
  // An empty name becomes one space, and an apostrophe at either end becomes _.
  if (s.empty()) s = u" ";
  if (s.back() == u'\'') s.back() = u'_';
  if (s.front() == u'\'') s.front() = u'_';
  return s;
}

std::u16string TSheetNameList::MakeUniqueName(const TBoundSheetRecordList* records, int32_t position,
                                              std::u16string_view base, int32_t value) {
  // Suffixes start at the name count plus one and climb until one is free: with three names, base
  // "Sheet" first tries "Sheet4". The chosen name is registered before it is returned.
  for (int64_t i = static_cast<int64_t>(names_.size()) + 1;; ++i) {
    std::u16string candidate(base);
    for (char c : std::to_string(i)) candidate.push_back(static_cast<char16_t>(c));
    if (!Contains(candidate)) {
      AddName(records, position, candidate, value);
      return candidate;
    }
  }
}

// --- Declarations and tab ids ----------------------------------------------------------

void TBoundSheetList::AddSheet(TRecordPtr<TBoundSheetRecord> record) {
  // The count before adding is the new record's position; no list is passed, since an appended
  // sheet shifts no other name.
  Names.AddName(nullptr, 0, record->SheetName, Records.Count());
  Records.Add(std::move(record));
}

void TBoundSheetList::LoadSheet(TRecordPtr<TBoundSheetRecord> record) {
  // Loaded names may repeat; only the first keeps its position.
  Names.AddLoadedName(record->SheetName, Records.Count());
  Records.Add(std::move(record));
}

void TBoundSheetList::InsertSheet(int32_t position, TRecordPtr<TBoundSheetRecord> record) {
  // The position may equal Count, which appends.
  if (position < 0 || position > Records.Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  // Names are shifted first, so a duplicate name raises before any record moves.
  Names.AddName(&Records, position, record->SheetName, position);
  // The record list has no insertion of its own: rebuild its tail.
  std::vector<TRecordPtr<TBoundSheetRecord>> tail;
  while (Records.Count() > position) {
    // Detach empties the last slot, so Delete then drops that slot without calling RecordRemoved
    // or freeing the record.
    tail.push_back(Records.Detach(Records.Count() - 1));
    Records.Delete(Records.Count() - 1);
  }
  Records.Add(std::move(record));
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) Records.Add(std::move(*it));
  // Tab ids that matched the old count are now one short, so they are dropped together with their
  // highest value.
  if (tabIds_.size() != static_cast<size_t>(Records.Count())) {
    tabIds_.clear();
    highestTabId_ = 0;
  }
}

void TBoundSheetList::AddTabId(uint32_t id) {
  tabIds_.push_back(id);
  if (id > highestTabId_) highestTabId_ = id;
}

void TBoundSheetList::LoadTabIds(TByteSpan data) {
  highestTabId_ = 0;
  tabIds_.clear();
  // Ids are read as 16-bit pairs, and a trailing odd byte is ignored. A zero id drops every id
  // read so far and ends the load.
  for (size_t p = 0; p + 2 <= data.size(); p += 2) {
    uint16_t id = BytesToUInt16(data, p);
    if (id == 0) {
      tabIds_.clear();
      highestTabId_ = 0;
      return;
    }
    AddTabId(id);
  }
}

}  // namespace kestrane
