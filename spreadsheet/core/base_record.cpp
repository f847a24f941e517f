/*
 * Implements the shared behaviour of spreadsheet records. TxBaseRecord holds a record id, its data
 * bytes and an owned singly linked chain of continue records, each of which is itself a
 * TxBaseRecord. Duplicating copies every link, writing emits a 4-byte header plus data for each
 * link, and the size queries sum over the chain. Free helpers read and write little-endian fields
 * with bounds checks, add with overflow checks, and compare byte buffers with null treated as
 * empty.
 */
#include "spreadsheet/core/base_record.h"

#include <cstring>
#include <limits>

namespace kestrane {

// Both helpers accept null: this one returns null, and ReleaseRecord does nothing.
TBaseRecord* DuplicateRecord(const TBaseRecord* record, const TSheetContext* context) {
  return record == nullptr ? nullptr : record->Duplicate(context);
}

void ReleaseRecord(TBaseRecord* record) {
  if (record != nullptr) record->Release();
}

// --- TxBaseRecord -------------------------------------------------------------

TxBaseRecord::TxBaseRecord(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain)
    : Id(id), Data(std::move(data)), continue_(std::move(chain)) {}

TxBaseRecord::TxBaseRecord(int32_t id, TBytes data) : Id(id), Data(std::move(data)) {}

TxBaseRecord::~TxBaseRecord() {
  // Link by link, so a long chain never recurses.
  TContinueRecord* link = continue_.release();
  while (link != nullptr) {
    TContinueRecord* next = static_cast<TxBaseRecord*>(link)->continue_.release();
    link->Release();
    link = next;
  }
}

TxBaseRecord* TxBaseRecord::CreateEmpty() const { return new TxBaseRecord(0, TBytes{}); }

// Copies Id and Data only and leaves the continue chain empty. Duplicate relies on this to copy
// one link at a time.
TBaseRecord* TxBaseRecord::ShallowCopy() const {
  TxBaseRecord* r = CreateEmpty();
  r->Id = Id;
  r->Data = Data;
  return r;
}

// Walks the chain and appends a shallow copy of each link behind tail, so the copy keeps the same
// order and length without recursion.
TBaseRecord* TxBaseRecord::Duplicate(const TSheetContext*) const {
  TRecordPtr<TxBaseRecord> copy(static_cast<TxBaseRecord*>(ShallowCopy()));
  TxBaseRecord* tail = copy.get();
  for (const TContinueRecord* link = continue_.get(); link != nullptr; link = link->Continue()) {
    TRecordPtr<TContinueRecord> linkCopy(static_cast<TContinueRecord*>(link->ShallowCopy()));
    TxBaseRecord* next = linkCopy.get();
    tail->continue_ = std::move(linkCopy);
    tail = next;
  }
  return copy.release();
}

// A record takes one link; a longer chain is built by setting the next link on the last one. A
// second call on the same record raises.
void TxBaseRecord::SetContinue(TRecordPtr<TContinueRecord> record) {
  if (continue_ != nullptr) RaiseSheetError(0);
  continue_ = std::move(record);
}

void TxBaseRecord::WriteRecordTo(TBiffDataWriter& writer, TByteSpan bytes) const {
  TRecordHeader header;
  header.SetId(static_cast<uint16_t>(Id));
  header.SetSize(static_cast<uint16_t>(Data.size()));
  writer.WriteBytes(TByteSpan(header.Bytes, 4));
  writer.WriteBytes(bytes);
}

void TxBaseRecord::SaveToStream(TBiffDataWriter& writer, int32_t, int32_t) const {
  WriteRecordTo(writer, Data);
  for (const TContinueRecord* link = continue_.get(); link != nullptr; link = link->Continue())
    link->WriteRecordTo(writer, link->Data);
}

// Each record counts its data plus 4 header bytes. Data of 10 bytes with one 6-byte link gives 24
// here and 16 from DataSize.
int64_t TxBaseRecord::TotalSize(const TSaveContext*) const {
  int64_t total = static_cast<int64_t>(Data.size()) + 4;
  for (const TContinueRecord* link = continue_.get(); link != nullptr; link = link->Continue())
    total += static_cast<int64_t>(link->Data.size()) + 4;
  return total;
}

int64_t TxBaseRecord::DataSize(const TSaveContext*) const {
  int64_t total = static_cast<int64_t>(Data.size());
  for (const TContinueRecord* link = continue_.get(); link != nullptr; link = link->Continue())
    total += static_cast<int64_t>(link->Data.size());
  return total;
}

uint16_t TxBaseRecord::ReadUInt16At(size_t position) const { return LittleEndianGet16(Data, position); }
int16_t TxBaseRecord::ReadInt16At(size_t position) const {
  return static_cast<int16_t>(LittleEndianGet16(Data, position));
}
uint32_t TxBaseRecord::ReadUInt32At(size_t position) const { return LittleEndianGetUInt32(Data, position); }
void TxBaseRecord::WriteUInt16At(size_t position, uint16_t value) { LittleEndianSet16(Data, position, value); }
void TxBaseRecord::WriteUInt32At(size_t position, uint32_t value) { LittleEndianSet32(Data, position, value); }

TBytes TxBaseRecord::CopyDataBytes(size_t position, size_t count) const {
  TBytes r(count);
  ByteArrayCopy(Data, position, r, 0, count);
  return r;
}

bool IsContinueRecordId(uint16_t id) {
  switch (id) {
    case 0x003C:  // CONTINUE
    case 0x043C:  // CONTINUEBIGNAME
    case 0x0812:  // CONTINUEFRT
    case 0x0875:  // CONTINUEFRT11
    case 0x087F:  // CONTINUEFRT12
    case 0x089F:  // CRTMLFRTCONTINUE
      return true;
    default:
      return false;
  }
}

// --- Header and helpers ---------------------------------------------------------

uint16_t TRecordHeader::GetSize() const {
  // A size field above kMaxRecordDataSize rejects the file instead of being used.
  const uint16_t size = LoadU16(Bytes + 2);
  if (size > kMaxRecordDataSize) RaiseFileInvalid();
  return size;
}

void RaiseFileInvalid() { RaiseXlsAdapterError(4); }

namespace {

// Written as width > size - offset so the check cannot overflow. offset >= size is tested first,
// so the subtraction never wraps. With size 4, offset 3 and width 2 it raises, since 2 > 1.
void CheckField(size_t size, size_t offset, size_t width) {
  if (offset >= size || width > size - offset) RaiseRangeError();
}

}  // namespace

uint16_t LittleEndianGet16(TByteSpan bytes, size_t offset) { return SheetCursor(bytes).At(offset).U16(); }

uint32_t LittleEndianGetUInt32(TByteSpan bytes, size_t offset) {
  return SheetCursor(bytes).At(offset).U32();
}

int32_t LittleEndianGet32(TByteSpan bytes, size_t offset) {
  return static_cast<int32_t>(LittleEndianGetUInt32(bytes, offset));
}

// Stores the low byte first: 0x1234 becomes 0x34 then 0x12.
void LittleEndianSet16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  CheckField(bytes.size(), offset, 2);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void LittleEndianSet32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  CheckField(bytes.size(), offset, 4);
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// On overflow it throws before writing, so the field keeps its old value; otherwise it returns the
// new value.
int32_t LittleEndianAdd32(std::span<uint8_t> bytes, size_t offset, int32_t delta) {
  int32_t sum = 0;
  if (__builtin_add_overflow(LittleEndianGet32(bytes, offset), delta, &sum)) throw EIntOverflowError(u"Integer overflow");
  LittleEndianSet32(bytes, offset, static_cast<uint32_t>(sum));
  return sum;
}

// The overflow check comes before clamping. The lower bound is applied last, so if lower exceeds
// upper the result is lower.
int32_t AddClamped(int32_t value, int32_t delta, int32_t upper, int32_t lower) {
  int32_t sum = 0;
  if (__builtin_add_overflow(value, delta, &sum)) throw EIntOverflowError(u"Integer overflow");
  if (sum > upper) sum = upper;
  if (sum < lower) sum = lower;
  return sum;
}

int32_t ShiftXFIndex(int32_t index, int32_t offset) {
  int32_t r = 0;
  if (__builtin_add_overflow(index, offset, &r)) throw EIntOverflowError(u"Integer overflow");
  return r;
}

// The bit number is taken modulo 32, so bit 33 sets bit 1.
uint32_t FlagToBit(bool flag, int bit) {
  if (!flag) return 0;
  return uint32_t{1} << (static_cast<unsigned>(bit) % 32u);
}

// Flag i sets bit i; flags past the 32nd are ignored.
uint32_t BoolsToBits(std::span<const bool> flags) {
  uint32_t r = 0;
  for (size_t i = 0; i < flags.size() && i < 32; ++i)
    if (flags[i]) r |= uint32_t{1} << i;
  return r;
}

bool SameBytes(TByteSpan a, TByteSpan b) { return ByteArraysEqual(a, b); }

// A null pointer counts as an empty buffer. memcmp runs only for a non-zero length, so it never
// receives null.
bool SameBuffers(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB) {
  if (a == nullptr) lengthA = 0;
  if (b == nullptr) lengthB = 0;
  return lengthA == lengthB && (lengthA == 0 || std::memcmp(a, b, lengthA) == 0);
}

// The bounds test avoids an index + size overflow. An empty pattern matches at any index up to
// bytes.size().
bool BytesEqualAt(TByteSpan pattern, TByteSpan bytes, size_t index) {
  if (index > bytes.size() || pattern.size() > bytes.size() - index) return false;
  return pattern.empty() || std::memcmp(pattern.data(), bytes.data() + index, pattern.size()) == 0;
}

// Orders by length first, then by content: {9} sorts before {1, 2} because it is shorter.
int CompareBytes(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB) {
  if (a == nullptr) lengthA = 0;
  if (b == nullptr) lengthB = 0;
  if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
  if (lengthA == 0) return 0;
  const int c = std::memcmp(a, b, lengthA);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareByteArrays(TByteSpan a, TByteSpan b) { return CompareBytes(a.data(), a.size(), b.data(), b.size()); }

}  // namespace kestrane
