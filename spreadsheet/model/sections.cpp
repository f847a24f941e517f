/*
 * Builds the BOF records that open BIFF8 sections by patching a copied 16-byte template, makes the
 * empty EOF record, and stores a section's unparsed records. TBaseSection owns one BOF, one EOF
 * and the kept records, and TotalSize needs both BOF and EOF set. Plain kept records are packed
 * into one byte buffer as they stood in the stream, while subclassed ones stay objects. TSheetList
 * owns sheets by position and can take loaded content pairwise from another list.
 */
#include "spreadsheet/model/sections.h"

#include <typeinfo>

#include "spreadsheet/model/sheet.h"

namespace kestrane {

namespace {
constexpr uint8_t kBofTemplate[16] = {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                                      0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};

void CheckBiff8Bof(const TBytes& data) {
  if (data.size() < 4) RaiseFileInvalid();
  if (BytesToUInt16(data, 0) != 0x0600) RaiseXlsAdapterError(16);
}

TBytes WithType(uint16_t type) {
  TBytes b = TBOFRecord::Template();
  // The type goes little-endian into bytes 2 and 3, where SheetType reads it back.
  b[2] = static_cast<uint8_t>(type);
  b[3] = static_cast<uint8_t>(type >> 8);
  return b;
}
}  // namespace

TBytes TBOFRecord::Template() { return TBytes(std::begin(kBofTemplate), std::end(kBofTemplate)); }

TRecordPtr<TBOFRecord> TBOFRecord::CreateFromData(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain) {
  CheckBiff8Bof(data);
  return TRecordPtr<TBOFRecord>(new TBOFRecord(id, std::move(data), chain));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateFromBytes(int32_t id, TBytes data) {
  CheckBiff8Bof(data);
  return TRecordPtr<TBOFRecord>(new TBOFRecord(id, std::move(data)));
}

TRecordPtr<TBOFRecord> TBOFRecord::ConvertBiff5Bof(TByteSpan data) {
  if (data.size() < 4) RaiseFileInvalid();
  uint16_t type = BytesToUInt16(data, 2);
  // Version 4 and build -1 match neither branch below, so a BIFF5 globals BOF becomes the template
  // unchanged.
  if (type == SectionType::Globals) return CreateGlobalsBof(4, -1);
  return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, WithType(type)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateWorksheetBof() {
  return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, WithType(SectionType::Worksheet)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateGlobalsBof(int32_t version, int32_t build) {
  TBytes b = Template();
  // A build of zero or less keeps the template's bytes 4 and 5.
  if (build > 0) {
    b[4] = static_cast<uint8_t>(build);
    b[5] = static_cast<uint8_t>(build >> 8);
  }
  if (version == 5) {
    b[13] = 6;
  } else if (version > 5) {
    // For example, version 8 with build 14000 sets byte 13 to 7, byte 10 to 1 and the top two bits
    // of byte 9. Build 14420 or more gives 8 and 2 instead and clears those bits.
    if (build < 14420) {
      b[13] = 7;
      b[10] = 1;
      b[9] |= 0xC0;
    } else {
      b[13] = 8;
      b[10] = 2;
      b[9] &= 0x3F;
    }
  }
  return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, std::move(b)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateSheetBof(int32_t sheetKind) {
  switch (sheetKind) {
    case 0:
    case 2:
      return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, WithType(SectionType::Worksheet)));
    case 1:
      return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, WithType(SectionType::Chart)));
    case 3:
      return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, WithType(SectionType::Macro)));
    default:
      return TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, Template()));
  }
}

TRecordPtr<TxBaseRecord> NewEofRecord() { return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x000A, TBytes{})); }

void TBaseSection::AddFutureStorage(TRecordPtr<TBaseRecord> record) {
  const TBaseRecord* raw = record.get();
  // Exact type match only: null and any subclass of TxBaseRecord stay objects in kept_.
  if (raw == nullptr || typeid(*raw) != typeid(TxBaseRecord)) {
    kept_.push_back(std::move(record));
    return;
  }
  // Each continuation gets its own header of id and data length, both cut to 16 bits, so the
  // buffer reads back as consecutive records.
  for (const TxBaseRecord* link = static_cast<const TxBaseRecord*>(raw); link != nullptr;
       link = link->Continue()) {
    const uint16_t id = static_cast<uint16_t>(link->Id);
    const uint16_t size = static_cast<uint16_t>(link->DataLength());
    const uint8_t header[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(size),
                               static_cast<uint8_t>(size >> 8)};
    keptRaw_.insert(keptRaw_.end(), header, header + 4);
    keptRaw_.insert(keptRaw_.end(), link->Data.begin(), link->Data.end());
  }
  // Counted once per kept record, however many continuations it added.
  ++keptRawCount_;
}

int64_t TBaseSection::TotalSize() const {
  if (!bof_ || !eof_) RaiseXlsAdapterError(29);
  int64_t total = bof_->TotalSize(nullptr) + eof_->TotalSize(nullptr);
  for (const auto& r : kept_) total += r->TotalSize(nullptr);
  // keptRaw_ already holds the headers, so its size is the raw records' full written size.
  return total + static_cast<int64_t>(keptRaw_.size());
}

// --- Sheet list -------------------------------------------------------------------------

TSheetList::TSheetList() = default;
TSheetList::~TSheetList() = default;

int32_t TSheetList::Add(std::unique_ptr<TSheet> sheet) {
  sheets_.push_back(std::move(sheet));
  // The new sheet's index, as it is always appended last.
  return Count() - 1;
}

void TSheetList::Insert(int32_t position, std::unique_ptr<TSheet> sheet) {
  // A position equal to Count is allowed and appends.
  if (position < 0 || position > Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  sheets_.insert(sheets_.begin() + position, std::move(sheet));
}

TSheet& TSheetList::GetItem(int32_t position) const {
  if (position < 0 || position >= Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  return *sheets_[static_cast<size_t>(position)];
}

void TSheetList::TakeContentFrom(TSheetList& other) {
  // Pairs stop at the shorter list, and extra sheets in either list are left unchanged.
  for (int32_t i = 0; i < Count() && i < other.Count(); ++i) GetItem(i).TakeLoadedContent(other.GetItem(i));
}

}  // namespace kestrane
