// BIFF8 unicode strings: the layout every text of a BIFF8 stream uses (count,
// option byte, optional run and phonetic headers, characters, runs, phonetic
// block), read from one record's data or across a record's CONTINUE chain,
// and written back. Older 8-bit strings are decoded with an encoding the
// loader chooses and can be turned into BIFF8 form.
//
// Every read is bounds-checked; sizes taken from the data are checked
// against the bytes that exist before anything is allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/rich_string.h"

namespace kestrane {

// Size of a string's character-count field: 1 (8-bit) or 2 (16-bit).
using TStrLenLength = int32_t;

inline constexpr uint8_t kStrOption16Bit = 0x01;
inline constexpr uint8_t kStrOptionExtData = 0x04;
inline constexpr uint8_t kStrOptionRichRuns = 0x08;

// The most characters a string with a 16-bit count holds: the longest text
// a cell can show. A longer one is refused (RaiseStringTooLong).
inline constexpr size_t kMaxStringChars = 65535;
// XlsErr 15 "Invalid String. Probably too long."
[[noreturn]] void RaiseStringTooLong();

// Where the records that continue a chain come from when the chain read so
// far ends: the BIFF8 loader implements it over its stream.
class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  // The next record of the stream, or null at its end.
  virtual TRecordPtr<TxBaseRecord> LoadGenericRecord() = 0;
};

// Copies count bytes from (record, position) on, moving into the CONTINUE
// records as needed; dest null skips the bytes. On return record and
// position name the next unread byte. A missing continuation, a continuation
// from the source with another id, or a position past the data: XlsErr 14.
void CopyFromRecordChain(TxBaseRecord*& record, size_t& position, uint8_t* dest, size_t count,
                         IRecordSource* source = nullptr);
// count 0 does nothing; a missing or empty destination raises ERangeError.
void CopyFromRecordChainChecked(TxBaseRecord*& record, size_t& position, std::span<uint8_t> dest, size_t count,
                                IRecordSource* source = nullptr);
void FillFromRecordChain(TxBaseRecord*& record, size_t& position, std::span<uint8_t> dest);
// Bytes from position to the end of the chain (64-bit: no overflow). The
// walk stops once `enough` bytes are seen, so a check that the next few
// bytes exist reads only the records they span, not the rest of the chain.
uint64_t BytesLeftInChain(const TxBaseRecord* record, size_t position, uint64_t enough = UINT64_MAX);

// The character part of a string: each continuation that carries characters
// starts with its own option byte, whose bit 0 sets the segment's width.
// Bit 0 of a 16-bit segment is set in stringOptions too.
void ReadContinuedChars(TxBaseRecord*& record, size_t& position, std::u16string& text, uint8_t& stringOptions,
                        uint32_t charCount);

class TExcelString {
 public:
  TExcelString() = default;

  // Runs become 4 bytes each: the first character and the font's index
  // (fontIndex maps a font to it; 0 when not given). Length-field size 1
  // with 256 characters or more, XlsErr 15.
  static TExcelString CreateFromText(TStrLenLength lengthFieldSize, std::u16string text,
                                     std::span<const TRTFRun> runs = {}, bool force16Bit = false,
                                     const std::function<uint16_t(const TSheetFont&)>& fontIndex = {});

  // Reads one string at (record, position) across the CONTINUE chain. With
  // loadBuffers off the runs and phonetic block are neither read nor
  // skipped.
  void LoadFromRecord(TStrLenLength lengthFieldSize, TxBaseRecord*& record, size_t& position, bool loadBuffers);

  void Clear();
  void FreeBuffers();

  // BIFF8 layout with the count field.
  int64_t TotalSize() const;
  // Raises ERangeError when the string does not fit; XlsErr 15 when an
  // 8-bit string meets a character above 255.
  void WriteBytes(std::span<uint8_t> dest, size_t offset, bool withCountField) const;
  void CopyToBytes(std::span<uint8_t> dest, size_t offset) const { WriteBytes(dest, offset, true); }

  int CharSize() const { return (OptionFlags & kStrOption16Bit) ? 2 : 1; }
  bool HasRichRuns() const { return (OptionFlags & kStrOptionRichRuns) != 0; }
  bool HasExtData() const { return (OptionFlags & kStrOptionExtData) != 0; }
  uint32_t HashCode() const { return Hash; }
  void SetText(std::u16string text);

  bool Equals(const TExcelString& other) const;
  friend bool operator==(const TExcelString& a, const TExcelString& b) { return a.Equals(b); }

  TExcelString(const TExcelString& other);
  TExcelString& operator=(const TExcelString& other);
  TExcelString(TExcelString&&) noexcept = default;
  TExcelString& operator=(TExcelString&&) noexcept = default;
  ~TExcelString() = default;

  // 4 bytes a run, as stored; empty when there are none.
  const TBytes& RunBytes() const { return buffers_ ? buffers_->Runs : EmptyBytes(); }
  // Opaque; empty when there is none.
  const TBytes& PhoneticBytes() const { return buffers_ ? buffers_->Phonetic : EmptyBytes(); }
  void SetRunBytes(TBytes bytes);
  void SetPhoneticBytes(TBytes bytes);
  // Heap bytes the string holds beyond its own size: the characters when
  // they do not fit inside the string object, and the runs and phonetic
  // block. Allocator headers are counted as 16 bytes a block.
  size_t HeapBytes() const;

  uint32_t Hash = 0;
  // 1 or 2 (a TStrLenLength), kept in a byte next to the flags.
  uint8_t LengthFieldSize = 2;
  uint8_t OptionFlags = 0;
  std::u16string Data;

 private:
  // Runs and phonetic blocks are rare: most strings of a large table carry
  // neither, so both sit behind one pointer that stays null for them.
  struct TBuffers {
    TBytes Runs;
    TBytes Phonetic;
  };
  static const TBytes& EmptyBytes();
  TBuffers& Buffers();
  // Drops the buffers once both are empty.
  void TrimBuffers();
  std::unique_ptr<TBuffers> buffers_;
};

// A string inside one record's data, no CONTINUE. The count is 16-bit or
// 8-bit at offset unless countGiven. size: the bytes the string occupies
// (count field, option byte and headers, characters, runs, phonetic block).
// The count field outside the data, or 16-bit characters past its end:
// ERangeError; 8-bit characters are cut to the bytes that exist.
void ReadUnicodeStringAt(bool count16, TByteSpan data, size_t offset, bool countGiven, uint32_t givenCount,
                         std::u16string& text, int64_t& size);
// The same size without decoding; every header field must lie inside.
int64_t Biff8StringByteSize(bool count16, TByteSpan data, size_t offset, bool countGiven, uint32_t givenCount);
// encoding null: a BIFF8 string; otherwise count then code-page bytes.
std::u16string ReadShortStringAt(bool count16, TByteSpan data, size_t offset, const TEncoding* encoding);
std::u16string ReadStringBytesAt(bool count16, TByteSpan data, size_t offset, uint32_t count,
                                 const TEncoding* encoding);

// The record data with its 8-bit string (at stringOffset) in BIFF8 form
// after the first prefixLength bytes; the bytes after the string are
// dropped. Empty data stays empty.
TBytes RecordStringToBiff8(bool count16, TByteSpan data, size_t prefixLength, size_t stringOffset,
                           const TEncoding* encoding);
inline TBytes RecordStringToBiff8At(bool count16, TByteSpan data, size_t stringOffset, const TEncoding* encoding) {
  return RecordStringToBiff8(count16, data, stringOffset, stringOffset, encoding);
}

bool NeedsWideChars(std::u16string_view text);
// One character per byte; count cut to the bytes that exist.
std::u16string WidenBytes(TByteSpan data, size_t offset, size_t count);
// False at the first character above 255 (the prefix stays written).
bool WriteCompressedChars(std::u16string_view text, std::span<uint8_t> dest, size_t offset);

}  // namespace kestrane
