// The one BIFF record cursor every binary loader reads through: a 4-byte
// header look-ahead, the record's data with its CONTINUE chain joined, the
// decryption hook, and a cancel check every few thousand records.
#pragma once

#include <cstdint>
#include <functional>

#include "spreadsheet/core/base_record.h"

namespace kestrane {

class TEncryptionData;

inline constexpr uint16_t kEofRecordId = 0x000A;
inline constexpr uint16_t kBofRecordId = 0x0809;
inline constexpr uint16_t kInterfaceHdrRecordId = 0x00E1;
inline constexpr uint16_t kBoundSheetRecordId = 0x0085;

// The byte stream records are read from (the workbook stream of a compound
// file, or a raw BIFF file).
class IBiffStream {
 public:
  virtual ~IBiffStream() = default;
  // Exactly count bytes; null skips them. Past the end: XlsErr 13.
  virtual void Read(uint8_t* buffer, int64_t count) = 0;
  // Forward only (XlsErr 4 backwards).
  virtual void SkipTo(int64_t target) = 0;
  virtual int64_t Position() const = 0;
  // True when position + n reaches the end.
  virtual bool Eof(int64_t n) const = 0;
};

struct TBiffRecordData {
  int32_t Id = 0;
  TBytes Data;
  TRecordPtr<TContinueRecord> Chain;  // the continuation records, in stream order
  int64_t Position = 0;               // stream position of the data's first byte
};

class TBiffRecordCursor {
 public:
  // header: where the look-ahead header lives (the loader's own buffer, so
  // the workbook sees it); the cursor's own when null.
  explicit TBiffRecordCursor(IBiffStream& stream, TRecordHeader* header = nullptr)
      : stream_(stream), header_(header ? *header : ownHeader_) {}

  // Called every few thousand records; it throws to end the load.
  void SetCancelCheck(std::function<void()> check) { cancelCheck_ = std::move(check); }
  // Records read from now on are decrypted by its engine, when it has one.
  void SetDecryption(TEncryptionData* data) { encryption_ = data; }
  TEncryptionData* Decryption() const { return encryption_; }

  // Reads the next 4 bytes into the header buffer.
  void ReadHeader();
  const TRecordHeader& Header() const { return header_; }
  TRecordHeader& Header() { return header_; }
  uint16_t NextId() const { return header_.Id(); }
  // Fewer than 4 bytes left.
  bool AtEnd() const { return stream_.Eof(3); }
  IBiffStream& Stream() { return stream_; }

  // Reads the record in the header buffer (a size above 8233: XlsErr 4),
  // decrypts it, steps to the next header and, when withChain, gathers the
  // continuation records after it (never after an EOF; empty ones are
  // stepped over). A chain of so many records that their objects would
  // hold 16 MiB beside their bytes ends the load (EDataLimitExceeded). At the stream's end the buffer holds a
  // made-up EOF header (id 0x000A, size 0).
  TBiffRecordData ReadRecord(bool withChain = true);
  // Moves over the current record's data; nothing else.
  void SkipRecordData();

 private:
  TBytes ReadData(uint16_t id, uint16_t size, int64_t& position);
  void StepToNextHeader();

  IBiffStream& stream_;
  TRecordHeader ownHeader_;
  TRecordHeader& header_;
  TEncryptionData* encryption_ = nullptr;
  std::function<void()> cancelCheck_;
  uint32_t sinceCheck_ = 0;
};

}  // namespace kestrane
