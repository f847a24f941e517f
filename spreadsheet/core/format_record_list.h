// A workbook's number formats: FORMAT records (id and code) and the list that
// maps ids to codes, with the built-in codes behind every id no record
// defines (ids 14 and 22 follow the current locale), the conditional-format
// and Pocket Excel built-in tables, and FORMAT record writing.
//
// The list is sparse: a file may name any id without the list growing to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

inline constexpr int32_t kFormatRecordId = 0x041E;
inline constexpr int32_t kFirstAddedFormatId = 164;
inline constexpr int32_t kMaxSavedFormatId = 382;
inline constexpr int32_t kFirstPxlCustomFormat = 233;
// The longest code the file formats store (units).
inline constexpr size_t kMaxFormatCodeLength = 255;

class TEncoding;

// The FORMAT record layouts of the file variants.
enum class TFormatLayout { Biff2To3, Biff4, Biff5To7, Biff8 };

class TFormatRecord final : public TBaseRecord {
 public:
  TFormatRecord(int32_t id, std::u16string code) : FormatId(id), FormatCode(std::move(code)) {}

  // BIFF8 FORMAT data: the id, then a string with a 16-bit count. A short
  // record raises ERangeError.
  static TRecordPtr<TFormatRecord> CreateFromData(TByteSpan data);
  // Any variant: the 8-bit forms decode their code with encoding
  // (Windows-1252 when null); BIFF2-4 records have no id and take
  // fileOrderId. Short data raises ERangeError.
  static TRecordPtr<TFormatRecord> CreateFromFileData(TFormatLayout layout, TByteSpan data, int32_t fileOrderId,
                                                      const TEncoding* encoding, bool tolerant,
                                                      std::u16string_view context);
  // A code over 255 characters raises XlsErr 81 unless tolerant; a negative
  // id XlsErr 82.
  static TRecordPtr<TFormatRecord> CreateFromText(std::u16string code, int32_t id, bool tolerant,
                                                  std::u16string_view context);

  TBaseRecord* Duplicate(const TSheetContext* context) const override;
  TBaseRecord* ShallowCopy() const override { return new TFormatRecord(FormatId, FormatCode); }
  int32_t GetRecordId() const override { return kFormatRecordId; }
  // Ids outside 0..382 raise XlsErr 82.
  void SaveToStream(TBiffDataWriter& writer, int32_t saveParam1, int32_t saveParam2) const override;
  int64_t TotalSize(const TSaveContext* context) const override { return DataSize(context) + 4; }
  int64_t DataSize(const TSaveContext* context) const override;

  bool Equals(const TFormatRecord& other) const {
    return FormatId == other.FormatId && FormatCode == other.FormatCode;
  }
  size_t GetHashCode() const;

  int32_t FormatId = 0;
  std::u16string FormatCode;
};

// Built-in codes. Outside their id ranges (0..49, 0..31) they raise
// ERangeError.
std::u16string BuiltInFormatCode(int32_t id);
std::u16string CondFmtBuiltInFormatCode(int32_t id);
// Pocket Excel numbers 0..157; the empty code outside or where none is set.
std::u16string_view PxlBuiltInFormatCode(int32_t number);

// Codes are kept compactly: every distinct code text once in one buffer, an
// id's entry a code number. A file of a million entries sharing one code
// then costs a few bytes per entry, and a TFormatRecord is made only when a
// caller asks for one.
class TFormatRecordList : public TSheetObject {
 public:
  TFormatRecordList() = default;
  TFormatRecordList(const TFormatRecordList&) = delete;
  TFormatRecordList& operator=(const TFormatRecordList&) = delete;

  // A stored record's code, else the built-in code for 0..49, else "".
  std::u16string GetFormatCode(int32_t id) const;
  // The number of a stored record's code, the same for every id that
  // stores the same text, below CodeNumbers(); -1 where no record is stored.
  int64_t CodeNumberOf(int32_t id) const {
    const TEntry* e = FindEntry(id);
    return e != nullptr ? static_cast<int64_t>(e->Code) : -1;
  }
  size_t CodeNumbers() const { return codes_.size(); }
  // Stores the record's code at its id, replacing the one there (the last
  // record of an id wins). Gives the bytes the list holds beyond what it
  // held before.
  int64_t AddFormat(TRecordPtr<TFormatRecord> record);
  // The id of a stored or built-in code, else a new record at
  // max(164, Count()).
  int32_t FindOrAddFormat(std::u16string_view code);
  // Built-in code -> lowest id, made on first use.
  const std::unordered_map<std::u16string, int32_t>& BuiltInCodes();

  std::u16string CondFmtFormatCode(int32_t id) const;
  std::u16string PxlFormatCode(int32_t number) const;
  int32_t PxlFormatIndex(std::u16string_view code) const;

  // Highest stored id + 1 (0 when empty): the number of positions.
  int64_t Count() const { return entries_.empty() ? 0 : static_cast<int64_t>(maxId_) + 1; }
  bool IsEmpty() const { return entries_.empty(); }
  // A record made for the position, null where none is stored; outside
  // 0..Count()-1 raises EArgumentOutOfRangeError.
  TRecordPtr<TFormatRecord> Items(int64_t position) const;
  // Number of records actually stored.
  size_t StoredCount() const;
  // Bytes the entries, the code texts and their index hold.
  int64_t HeldBytes() const;
  // The slots the code index goes past to find each distinct code once,
  // summed over them: near the code count when their hashes spread, its
  // square when they share one. For tests.
  uint64_t IndexProbes() const;

  // Every stored record from FirstCustomId on, in id order.
  void SaveToStream(TBiffDataWriter& writer) const;
  // Overflow past 32 bits raises EIntOverflowError.
  int64_t TotalSize() const;

  int32_t FirstCustomId = 0;

 private:
  struct TEntry {
    int32_t Id;
    uint32_t Code;  // into codes_
  };
  struct TCode {
    uint32_t Block;   // into blocks_
    uint32_t Offset;  // into that block
    uint32_t Length;
    // The id the code was last stored at while that entry stands, else -1:
    // what FindOrAddFormat answers.
    int32_t Id;
    uint32_t Hash;  // kept: the index grows without hashing every code again
  };
  static constexpr uint32_t kFreeSlot = UINT32_MAX;

  std::u16string_view CodeText(uint32_t code) const {
    const TCode& c = codes_[code];
    return {blocks_[c.Block].data() + c.Offset, c.Length};
  }
  // The code's number, kFreeSlot when it was never stored.
  uint32_t FindCode(std::u16string_view text, uint32_t hash) const;
  uint32_t FindCode(std::u16string_view text) const { return FindCode(text, CodeHash(text)); }
  uint32_t InternCode(std::u16string_view text);
  void PlaceCode(std::vector<uint32_t>& index, uint32_t code) const;
  // Keyed: a file cannot choose codes that share one probe chain.
  static uint32_t CodeHash(std::u16string_view text);
  void GrowCodeIndex();
  // Sorts entries added out of id order into place; for an id given more
  // than once the last entry stays. Look-ups call it, so a list is not read
  // from two threads at once.
  void Settle() const;
  const TEntry* FindEntry(int32_t id) const;
  size_t LowerBound(int32_t id) const;

  // Sorted by id and unique up to sorted_; later entries in file order.
  mutable std::vector<TEntry> entries_;
  mutable size_t sorted_ = 0;
  int32_t maxId_ = -1;
  // The code texts, in blocks that never move: the list holds what they
  // hold and no more than one block besides, never a text twice its size
  // or, while it grows, two copies of it.
  std::vector<std::u16string> blocks_;
  size_t blockBytes_ = 0;  // what the blocks' buffers hold
  mutable std::vector<TCode> codes_;
  std::vector<uint32_t> codeIndex_;  // open addressing over codes_, kFreeSlot where empty
  std::unique_ptr<std::unordered_map<std::u16string, int32_t>> builtInCodeToId_;
};

}  // namespace kestrane
