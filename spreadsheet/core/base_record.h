// Root of every record object of the spreadsheet reader (TBaseRecord), the
// raw-bytes record with its owned CONTINUE chain (TxBaseRecord), the 4-byte
// BIFF record header, and the little-endian field helpers.
//
// Containers give records up through Release() (ReleaseRecord), never by
// deleting them: shared records override Release. TRecordPtr does that.
// Chains are walked iteratively everywhere, so a chain of any length is
// copied, sized, saved and freed without deep recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "spreadsheet/core/byte_helpers.h"

namespace kestrane {

class TSheetContext;  // the sheet a duplicated record will belong to (opaque here)
class TSaveContext;   // writer-side context (opaque here)

// Receives the bytes of saved records (the writing side).
class TBiffDataWriter {
 public:
  virtual ~TBiffDataWriter() = default;
  virtual void WriteBytes(TByteSpan bytes) = 0;
};

class TPxlWriter {
 public:
  virtual ~TPxlWriter() = default;
};

class TBaseRecord {
 public:
  TBaseRecord() = default;
  TBaseRecord(const TBaseRecord&) = delete;
  TBaseRecord& operator=(const TBaseRecord&) = delete;
  virtual ~TBaseRecord() = default;

  // Deep copy; nothing is shared with the source afterwards.
  virtual TBaseRecord* Duplicate(const TSheetContext* context) const = 0;
  // A new instance of the record's own class carrying the plain fields
  // (first step of Duplicate).
  virtual TBaseRecord* ShallowCopy() const = 0;
  virtual int32_t GetRecordId() const = 0;
  virtual bool HasNonFiniteValue() const { return false; }
  // Gives the record up; frees it unless a class shares its instances.
  virtual void Release() { delete this; }
  virtual void SaveToStream(TBiffDataWriter& writer, int32_t saveParam1, int32_t saveParam2) const = 0;
  virtual void SaveToPxl(TPxlWriter&, const TSaveContext*) const {}
  virtual int64_t TotalSize(const TSaveContext* context) const = 0;
  virtual int64_t DataSize(const TSaveContext* context) const = 0;
  virtual int CompareRecord(const TBaseRecord&) const { return 0; }
};

// nullptr gives nullptr / does nothing.
TBaseRecord* DuplicateRecord(const TBaseRecord* record, const TSheetContext* context);
void ReleaseRecord(TBaseRecord* record);

struct TRecordReleaser {
  void operator()(TBaseRecord* record) const { ReleaseRecord(record); }
};
template <typename T = TBaseRecord>
using TRecordPtr = std::unique_ptr<T, TRecordReleaser>;

class TContinueRecord;

class TxBaseRecord : public TBaseRecord {
 public:
  // Takes the chain over (the caller's pointer becomes empty).
  TxBaseRecord(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain);
  TxBaseRecord(int32_t id, TBytes data);  // CreateFromData: no chain
  ~TxBaseRecord() override;

  TBaseRecord* Duplicate(const TSheetContext* context) const override;
  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return Id; }
  void SaveToStream(TBiffDataWriter& writer, int32_t saveParam1, int32_t saveParam2) const override;
  int64_t TotalSize(const TSaveContext* context) const override;
  int64_t DataSize(const TSaveContext* context) const override;

  // Attaches the first CONTINUE record; SheetErr 0 when one is attached
  // already (the new record is then freed and the old chain kept).
  void SetContinue(TRecordPtr<TContinueRecord> record);
  TContinueRecord* Continue() const { return continue_.get(); }

  size_t DataLength() const { return Data.size(); }
  // Field reads and writes at a byte position of Data; out of range raises
  // ERangeError.
  uint16_t ReadUInt16At(size_t position) const;
  int16_t ReadInt16At(size_t position) const;
  uint32_t ReadUInt32At(size_t position) const;
  void WriteUInt16At(size_t position, uint16_t value);
  void WriteUInt32At(size_t position, uint32_t value);
  TBytes CopyDataBytes(size_t position, size_t count) const;
  // Header (Id, length of this record's own data) then the given bytes.
  void WriteRecordTo(TBiffDataWriter& writer, TByteSpan bytes) const;

  int32_t Id = 0;
  TBytes Data;

 protected:
  // A new, empty instance of the most derived class.
  virtual TxBaseRecord* CreateEmpty() const;

 private:
  TRecordPtr<TContinueRecord> continue_;
};

// One BIFF CONTINUE record (ids 0x003C, 0x043C, 0x0812, 0x0875, 0x087F,
// 0x089F).
class TContinueRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TContinueRecord(0, TBytes{}); }
};

// The six ids that continue the record before them.
bool IsContinueRecordId(uint16_t id);

// The 4-byte header of a binary record: id (16-bit LE), then size.
struct TRecordHeader {
  uint8_t Bytes[4] = {};

  uint16_t Id() const { return LoadU16(Bytes); }
  void SetId(uint16_t id) {
    Bytes[0] = static_cast<uint8_t>(id);
    Bytes[1] = static_cast<uint8_t>(id >> 8);
  }
  // Sizes 0..8233 are accepted; larger raise XlsErr 4.
  uint16_t GetSize() const;
  void SetSize(uint16_t size) {
    Bytes[2] = static_cast<uint8_t>(size);
    Bytes[3] = static_cast<uint8_t>(size >> 8);
  }
};

inline constexpr uint16_t kMaxRecordDataSize = 8233;

// XlsErr 4 "Error reading Excel records. File invalid".
[[noreturn]] void RaiseFileInvalid();

// Little-endian fields inside a byte array; the whole value must lie
// inside (ERangeError otherwise).
uint16_t LittleEndianGet16(TByteSpan bytes, size_t offset);
int32_t LittleEndianGet32(TByteSpan bytes, size_t offset);
uint32_t LittleEndianGetUInt32(TByteSpan bytes, size_t offset);
void LittleEndianSet16(std::span<uint8_t> bytes, size_t offset, uint16_t value);
void LittleEndianSet32(std::span<uint8_t> bytes, size_t offset, uint32_t value);
// Adds delta to the signed 32-bit value, stores and returns the sum;
// overflow raises EIntOverflowError.
int32_t LittleEndianAdd32(std::span<uint8_t> bytes, size_t offset, int32_t delta);

// value + delta limited to [lower, upper]; overflow raises EIntOverflowError.
int32_t AddClamped(int32_t value, int32_t delta, int32_t upper, int32_t lower);
// index + offset; overflow raises EIntOverflowError.
int32_t ShiftXFIndex(int32_t index, int32_t offset);
// 2^(bit mod 32) when flag is set, else 0.
uint32_t FlagToBit(bool flag, int bit);
// Bit i set when flags[i] is set (the first 32 flags).
uint32_t BoolsToBits(std::span<const bool> flags);

bool SameBytes(TByteSpan a, TByteSpan b);
// A null buffer counts as empty.
bool SameBuffers(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB);
// bytes from index start with the whole pattern (false when it does not fit).
bool BytesEqualAt(TByteSpan pattern, TByteSpan bytes, size_t index);
// -1/0/1: the shorter sorts first, then unsigned bytes.
int CompareByteArrays(TByteSpan a, TByteSpan b);
int CompareBytes(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB);

}  // namespace kestrane
