// Binary helpers of the spreadsheet reader: byte arrays, little-endian
// numbers in buffers, memory streams with exact-length reads, base64, GUID
// and package-URI text forms, encodings without byte-order mark, code-page
// names and ownership helpers.
//
// Every read from a buffer is bounds-checked: an offset or count outside
// the array raises ERangeError, so hostile data never reads out of bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binary/le_cursor.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

using TBytes = std::vector<uint8_t>;
using TByteSpan = std::span<const uint8_t>;

// --- Byte arrays --------------------------------------------------------------

// count 0 does nothing; otherwise both ranges must lie inside their arrays.
void ByteArrayCopy(TByteSpan source, size_t sourceIndex, TBytes& dest, size_t destIndex, size_t count);
void ByteArrayCopyToIndex(TByteSpan source, TBytes& dest, size_t destIndex, size_t count);
// Both arrays must be non-empty.
void ByteArrayCopyFromStart(TByteSpan source, TBytes& dest, size_t count);
void MemToByteArray(const void* memory, size_t offset, TBytes& dest, size_t destIndex, size_t count);
void DoubleToBytesAt(double value, TBytes& dest, size_t index);
bool ByteArraysEqual(TByteSpan a, TByteSpan b);
TBytes ByteArrayFromMemory(const void* memory, size_t lastIndex);
// count 0 raises ERangeError.
TBytes ByteArrayFromBuffer(const void* memory, size_t count);
StringArray StringArrayFromList(const std::vector<std::u16string>& strings);

// The binary layer's cursor over a buffer, its overruns raising ERangeError.
LeCursor SheetCursor(TByteSpan buffer);

// Little-endian values at a byte offset (IEEE 754 for the float forms).
uint16_t BytesToUInt16(TByteSpan buffer, size_t offset);
int16_t BytesToInt16(TByteSpan buffer, size_t offset);
int32_t BytesToInt32(TByteSpan buffer, size_t offset);
uint32_t BytesToUInt32(TByteSpan buffer, size_t offset);
int64_t BytesToInt64(TByteSpan buffer, size_t offset);
float BytesToSingle(TByteSpan buffer, size_t offset);
double BytesToDouble(TByteSpan buffer, size_t offset);

int64_t DoubleToInt64Bits(double value);
TBytes DoubleToBytes(double value);
TBytes Int64ToBytes(int64_t value);
TBytes Int16ToBytes(int16_t value);
TBytes UInt16ToBytes(uint16_t value);
TBytes Int32ToBytes(int32_t value);
TBytes UInt32ToBytes(uint32_t value);

// --- Streams ------------------------------------------------------------------

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes actually moved; 0 at the end of a stream.
  virtual size_t Read(uint8_t* buffer, size_t count) = 0;
  virtual size_t Write(const uint8_t* buffer, size_t count) = 0;
  virtual uint64_t Position() const = 0;
  virtual void SetPosition(uint64_t position) = 0;
  virtual uint64_t Size() const = 0;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes data, bool readOnly = false) : data_(std::move(data)), readOnly_(readOnly) {}
  size_t Read(uint8_t* buffer, size_t count) override;
  size_t Write(const uint8_t* buffer, size_t count) override;
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override { position_ = position; }
  uint64_t Size() const override { return data_.size(); }
  const TBytes& Memory() const { return data_; }

 private:
  TBytes data_;
  uint64_t position_ = 0;
  bool readOnly_ = false;
};

// A copy of the bytes at position 0; an empty array raises ERangeError.
std::unique_ptr<TMemoryStream> MemoryStreamFromBytes(TByteSpan bytes);
std::unique_ptr<TMemoryStream> MemoryStreamFromBytesRange(TByteSpan bytes, size_t index, size_t count);
TBytes MemoryStreamToBytes(const TMemoryStream& stream);
void StreamWriteByte(TStream& stream, uint8_t value);
// Exactly count bytes; a read that returns nothing raises EStreamReadError
// "Stream read error" (a write that takes nothing: EStreamWriteError).
void StreamReadFully(TStream& stream, uint8_t* buffer, size_t count);
void StreamWriteFully(TStream& stream, const uint8_t* buffer, size_t count);

// Raw-data resources by name ("." in the name stands for "_"). A missing
// one raises EResourceNotFoundError.
void RegisterResource(std::u16string_view name, TBytes data);
std::unique_ptr<TStream> OpenResourceStream(std::u16string_view name);
bool DeleteFileByName(std::u16string_view path);

// --- Text forms ---------------------------------------------------------------

// RFC 4648 with "=" padding; breakLines puts CR LF after every 76 characters.
std::u16string Base64Encode(TByteSpan bytes, bool breakLines);
// Skips tab, CR, LF and space; stops with success at the first "=".
TBytes TryBase64Decode(std::u16string_view text, bool& ok);
// Bad text raises ERuntimeError "Invalid BASE64 String: " + text.
TBytes Base64Decode(std::u16string_view text);

struct TGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};

std::u16string GuidToText(const TGuid& guid);        // lower case, 8-4-4-4-12
std::u16string GuidToBracedText(const TGuid& guid);  // "{...}"
std::u16string GuidToHex32(const TGuid& guid);       // upper case, no dashes
bool SameGuid(const TGuid& a, const TGuid& b);

struct TUri {
  std::u16string Text;
  int32_t Kind = 0;
  static TUri Create(std::u16string text, int32_t kind) { return TUri{std::move(text), kind}; }
  void Clear() { *this = TUri{}; }
};

// "%41" -> "A" (one code unit per escape, no UTF-8 decoding); bad hex raises
// EConvertError.
std::u16string UnescapeUri(std::u16string_view text);
// Relative path from base to target: ("/xl/workbook.xml",
// "/xl/worksheets/sheet1.xml") -> "worksheets/sheet1.xml".
std::u16string RelativeUri(std::u16string_view base, std::u16string_view target);

// --- Encodings ----------------------------------------------------------------

class TEncoding {
 public:
  virtual ~TEncoding() = default;
  virtual int CodePage() const = 0;
  virtual TBytes GetPreamble() const { return {}; }
  virtual TBytes GetBytes(std::u16string_view text) const = 0;
  virtual std::u16string GetString(TByteSpan bytes) const = 0;
};

// UTF-8 and UTF-16 LE with empty preambles; a code page through ICU.
class TUTF8EncodingNoBom final : public TEncoding {
 public:
  int CodePage() const override { return 65001; }
  TBytes GetBytes(std::u16string_view text) const override;
  std::u16string GetString(TByteSpan bytes) const override;
};

class TUnicodeEncodingNoBom final : public TEncoding {
 public:
  int CodePage() const override { return 1200; }
  TBytes GetBytes(std::u16string_view text) const override;
  std::u16string GetString(TByteSpan bytes) const override;
};

class TCodePageEncoding final : public TEncoding {
 public:
  explicit TCodePageEncoding(int codePage) : codePage_(codePage) {}
  int CodePage() const override { return codePage_; }
  TBytes GetBytes(std::u16string_view text) const override;
  std::u16string GetString(TByteSpan bytes) const override;

 private:
  int codePage_;
};

const TEncoding& Utf8NoBomEncoding();
size_t CountEncodedBytes(const TEncoding& encoding, const char16_t* chars, size_t count);
size_t CountDecodedChars(const TEncoding& encoding, const uint8_t* bytes, size_t count);
// Characters written (at most charCapacity).
size_t DecodeBytesToChars(const TEncoding& encoding, const uint8_t* bytes, size_t byteCount, char16_t* chars,
                          size_t charCapacity);

// Name of the encoding's code page ("Windows-1252", "gb2312"); empty when
// the code page is not in the list.
std::u16string CodePageName(const TEncoding& encoding);
std::u16string CodePageNameOf(int codePage);

// --- Objects ------------------------------------------------------------------

// a absent: true when b is absent too; else a's own equality.
bool ObjectEquals(const TSheetObject* a, const TSheetObject* b);

template <typename T>
void FreeObject(std::unique_ptr<T>& object) {
  object.reset();
}

// Clears the variable first, then frees what it held.
template <typename T>
void FreeAndClear(std::unique_ptr<T>& object) {
  std::unique_ptr<T> held = std::move(object);
  held.reset();
}

template <typename T, typename U>
void ReplaceOwnedObject(std::unique_ptr<T>& target, std::unique_ptr<U>& source) {
  target.reset();
  target = std::move(source);
}

}  // namespace kestrane
