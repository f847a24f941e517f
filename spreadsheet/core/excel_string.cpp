/*
 * Reads and writes strings in the byte layout used by records: a count field, an option byte, an
 * optional run count and phonetic size, the characters at one or two bytes each, the run bytes and
 * the phonetic block. A string read from records may run over a chain of continuation records.
 * CopyFromRecordChain and ReadContinuedChars advance a record pointer and a position that callers
 * pass by reference, so successive reads must share the same pair in order. TExcelString holds
 * text, its hash, option flags and lazily created run and phonetic buffers; LoadFromRecord fills
 * it from a chain, and TotalSize with WriteBytes serialize it. The last group reads strings held
 * inside the bytes of a single record.
 */
#include "spreadsheet/core/excel_string.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/core/murmur_hash.h"

namespace kestrane {

namespace {

constexpr int32_t kXlsErrReadingRecord = 14;
constexpr int32_t kXlsErrInvalidString = 15;
// Continuations of this future record start with a 14-byte header.
constexpr int32_t kFrtContinueId = 0x0866;
constexpr int32_t kLabelRecordId = 0x0204;
constexpr int32_t kStringRecordId = 0x0207;

[[noreturn]] void RaiseRecordError() { RaiseXlsAdapterError(kXlsErrReadingRecord); }

// Raising when position is past the end keeps the unsigned subtraction from wrapping to a huge
// count.
size_t AvailableIn(const TxBaseRecord* record, size_t position) {
  if (position > record->DataLength()) RaiseRecordError();
  return record->DataLength() - position;
}

// Moves to the record after `record`, fetching it from the source when the
// chain ends there.
void StepToContinuation(TxBaseRecord*& record, size_t& position, IRecordSource* source) {
  // Reading resumes at 0 in the next record, or after its 14-byte header when that record is a
  // future-record continuation.
  size_t start = 0;
  // A record is fetched only when the chain has no next link and a source is given. It must carry
  // the same Id as the current record, and its data is attached as the continuation so that later
  // walks of the chain find it.
  if (record->Continue() == nullptr && source != nullptr) {
    TRecordPtr<TxBaseRecord> next = source->LoadGenericRecord();
    if (next == nullptr || next->Id != record->Id) RaiseRecordError();
    if (next->Id == kFrtContinueId) start = 14;
    record->SetContinue(TRecordPtr<TContinueRecord>(new TContinueRecord(next->Id, std::move(next->Data))));
  }
  // With no source and no link, running out of data is a read error.
  if (record->Continue() == nullptr) RaiseRecordError();
  record = record->Continue();
  position = start;
}

// Assembles a little-endian unsigned value of width bytes, where width is at most 4; for example,
// bytes 34 12 with width 2 give 0x1234. Record and position move past the bytes.
uint32_t ReadChainValue(TxBaseRecord*& record, size_t& position, size_t width) {
  uint8_t bytes[4] = {};
  CopyFromRecordChain(record, position, bytes, width);
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return v;
}

// text is resized once and then filled. bytes must hold 2 * charCount bytes, low byte first.
void AppendUtf16Le(std::u16string& text, const uint8_t* bytes, size_t charCount) {
  const size_t start = text.size();
  text.resize(start + charCount);
  for (size_t i = 0; i < charCount; ++i)
    text[start + i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

}  // namespace

// Copies count bytes, stepping to the next record whenever the current one has none left, so empty
// records are skipped too. A null dest skips the bytes but still advances. On return, position may
// sit exactly at the end of a record.
void CopyFromRecordChain(TxBaseRecord*& record, size_t& position, uint8_t* dest, size_t count,
                         IRecordSource* source) {
  while (count > 0) {
    const size_t available = AvailableIn(record, position);
    if (available == 0) {
      StepToContinuation(record, position, source);
      continue;
    }
    const size_t take = std::min(count, available);
    if (dest != nullptr) {
      std::memcpy(dest, record->Data.data() + position, take);
      dest += take;
    }
    position += take;
    count -= take;
  }
}

void CopyFromRecordChainChecked(TxBaseRecord*& record, size_t& position, std::span<uint8_t> dest, size_t count,
                                IRecordSource* source) {
  // A zero count returns before the size check, so an empty dest is accepted.
  if (count == 0) return;
  if (dest.size() < count) RaiseRangeError();
  CopyFromRecordChain(record, position, dest.data(), count, source);
}

void FillFromRecordChain(TxBaseRecord*& record, size_t& position, std::span<uint8_t> dest) {
  CopyFromRecordChain(record, position, dest.data(), dest.size());
}

// Sums the bytes from position through the following links, stopping once the sum reaches enough,
// so the walk covers only the records needed. Example: 3 bytes left and two links of 10 with
// enough 5 gives 13 after the first link.
uint64_t BytesLeftInChain(const TxBaseRecord* record, size_t position, uint64_t enough) {
  uint64_t left = position < record->DataLength() ? record->DataLength() - position : 0;
  for (const TxBaseRecord* link = record->Continue(); link != nullptr && left < enough; link = link->Continue())
    left += link->DataLength();
  return left;
}

// A continuation record that starts in the middle of the characters opens with its own option
// byte, and that byte sets 1 or 2 bytes per character for that segment. Once any segment is wide,
// the 16-bit flag is also set in stringOptions.
void ReadContinuedChars(TxBaseRecord*& record, size_t& position, std::u16string& text, uint8_t& stringOptions,
                        uint32_t charCount) {
  uint8_t segmentOptions = stringOptions;
  uint32_t have = 0;
  while (have < charCount) {
    size_t available = AvailableIn(record, position);
    if (available == 0) {
      // A CONTINUE of length 0 adds no bytes: the next one opens with the
      // option byte.
      do StepToContinuation(record, position, nullptr);
      while (record->DataLength() == 0);
      segmentOptions = record->Data[0];
      position = 1;
      if ((segmentOptions & kStrOption16Bit) != 0) stringOptions |= kStrOption16Bit;
      available = record->DataLength() - 1;
    }
    const bool wide = (segmentOptions & kStrOption16Bit) != 0;
    // The product is taken in 64 bits so that a large count cannot overflow. Example: 5 wide
    // characters remain and 7 bytes are available, so take is 7, 3 characters are added and
    // position moves 7.
    const uint64_t needed = static_cast<uint64_t>(charCount - have) * (wide ? 2 : 1);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(needed, available));
    const uint8_t* bytes = record->Data.data() + position;
    if (wide) {
      // A lone odd byte at the end of a record is dropped: a character
      // never straddles two records.
      AppendUtf16Le(text, bytes, take / 2);
      have += static_cast<uint32_t>(take / 2);
    } else {
      text.append(bytes, bytes + take);
      have += static_cast<uint32_t>(take);
    }
    position += take;
  }
}

// --- TExcelString ---------------------------------------------------------------------

void TExcelString::Clear() {
  // A cleared string uses a 2-byte count field.
  LengthFieldSize = 2;
  Hash = 0;
  OptionFlags = 0;
  Data.clear();
  FreeBuffers();
}

// The buffers are deep-copied, so a copy never shares run or phonetic bytes with its source.
TExcelString::TExcelString(const TExcelString& other)
    : Hash(other.Hash),
      LengthFieldSize(other.LengthFieldSize),
      OptionFlags(other.OptionFlags),
      Data(other.Data),
      buffers_(other.buffers_ ? std::make_unique<TBuffers>(*other.buffers_) : nullptr) {}

// Assignment goes through a temporary copy; the self-check skips that copy when a string is
// assigned to itself.
TExcelString& TExcelString::operator=(const TExcelString& other) {
  if (this != &other) *this = TExcelString(other);
  return *this;
}

const TBytes& TExcelString::EmptyBytes() {
  static const TBytes empty;
  return empty;
}

TExcelString::TBuffers& TExcelString::Buffers() {
  // The buffer holder is created only on first use.
  if (!buffers_) buffers_ = std::make_unique<TBuffers>();
  return *buffers_;
}

void TExcelString::TrimBuffers() {
  // The holder is released once both blocks are empty, so the string holds no allocation for them.
  if (buffers_ && buffers_->Runs.empty() && buffers_->Phonetic.empty()) buffers_.reset();
}

void TExcelString::SetRunBytes(TBytes bytes) {
  // Most strings have neither block: nothing to allocate then.
  if (bytes.empty() && !buffers_) return;
  Buffers().Runs = std::move(bytes);
  TrimBuffers();
}

void TExcelString::SetPhoneticBytes(TBytes bytes) {
  if (bytes.empty() && !buffers_) return;
  Buffers().Phonetic = std::move(bytes);
  TrimBuffers();
}

void TExcelString::FreeBuffers() { buffers_.reset(); }

size_t TExcelString::HeapBytes() const {
  // Each heap block is counted with an assumed 16-byte allocation overhead; the text is counted
  // with one extra unit for its terminator.
  constexpr size_t kAllocHeader = 16;
  size_t bytes = 0;
  // A string whose characters fit inside it allocates nothing.
  if (Data.capacity() > std::u16string().capacity())
    bytes += (Data.capacity() + 1) * sizeof(char16_t) + kAllocHeader;
  if (buffers_) {
    bytes += sizeof(TBuffers) + kAllocHeader;
    for (const TBytes* b : {&buffers_->Runs, &buffers_->Phonetic})
      if (b->capacity() > 0) bytes += b->capacity() + kAllocHeader;
  }
  return bytes;
}

void TExcelString::SetText(std::u16string text) {
  Data = std::move(text);
  // Hash is recomputed from the new text; code that changes Data by any other path leaves Hash
  // describing the old text.
  Hash = MurmurHashText(Data);
}

void RaiseStringTooLong() { RaiseXlsAdapterError(kXlsErrInvalidString); }

TExcelString TExcelString::CreateFromText(TStrLenLength lengthFieldSize, std::u16string text,
                                          std::span<const TRTFRun> runs, bool force16Bit,
                                          const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  TExcelString s;
  // Any size other than 1 becomes 2.
  s.LengthFieldSize = lengthFieldSize == 1 ? 1 : 2;
  // A count that does not fit its field would corrupt the string.
  if (text.size() > (s.LengthFieldSize == 1 ? 255u : kMaxStringChars)) RaiseStringTooLong();
  // The 16-bit flag is set when forced or when any character is above 255.
  s.OptionFlags = (force16Bit || NeedsWideChars(text)) ? kStrOption16Bit : 0;
  if (!runs.empty()) {
    s.OptionFlags |= kStrOptionRichRuns;
    // Each run takes 4 bytes: its first character, then its font index, which is 0 without a
    // callback. Example: a run at character 5 with font 3 gives 05 00 03 00.
    TBytes bytes(4 * runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      LittleEndianSet16(bytes, 4 * i, static_cast<uint16_t>(runs[i].FFirstChar));
      LittleEndianSet16(bytes, 4 * i + 2, fontIndex ? fontIndex(runs[i].FFont) : 0);
    }
    s.SetRunBytes(std::move(bytes));
  }
  s.SetText(std::move(text));
  return s;
}

void TExcelString::LoadFromRecord(TStrLenLength lengthFieldSize, TxBaseRecord*& record, size_t& position,
                                  bool loadBuffers) {
  Clear();
  LengthFieldSize = lengthFieldSize == 1 ? 1 : 2;
  // The count is LengthFieldSize bytes wide.
  const uint32_t count = ReadChainValue(record, position, static_cast<size_t>(LengthFieldSize));
  // An 8-byte LABEL or STRING record whose count is 0 holds the empty
  // string, whatever its other bytes say; the strings of the shared-string
  // table always have their option byte, also in an 8-byte last CONTINUE.
  if (count == 0 && (record->Id == kLabelRecordId || record->Id == kStringRecordId) && record->Continue() == nullptr &&
      record->DataLength() == 8)
    return;
  OptionFlags = static_cast<uint8_t>(ReadChainValue(record, position, 1));
  uint64_t runSize = 0, phoneticSize = 0;
  // The record gives the number of runs; each run takes 4 bytes.
  if (HasRichRuns()) runSize = 4ull * ReadChainValue(record, position, 2);
  if (HasExtData()) {
    // The phonetic size is read as signed, so a value with the top bit set is a range error.
    const int32_t size = static_cast<int32_t>(ReadChainValue(record, position, 4));
    if (size < 0) RaiseRangeError();
    phoneticSize = static_cast<uint64_t>(size);
  }
  // The characters (at least one byte each), runs and phonetic block must
  // all be there before anything is allocated for them. Only the records
  // the string spans are walked: each string of a long table checking the
  // whole rest of the chain would make loading it quadratic.
  const uint64_t needed = count + runSize + phoneticSize;
  // Without loadBuffers there is no check, the run and phonetic blocks are not read, and position
  // is left just after the characters.
  if (loadBuffers && needed > BytesLeftInChain(record, position, needed)) RaiseRecordError();
  std::u16string text;
  // ReadContinuedChars may add the 16-bit flag to OptionFlags when a later segment is wide.
  ReadContinuedChars(record, position, text, OptionFlags, count);
  if (loadBuffers) {
    TBytes runBytes(static_cast<size_t>(runSize));
    CopyFromRecordChain(record, position, runBytes.data(), runBytes.size());
    TBytes phoneticBytes(static_cast<size_t>(phoneticSize));
    CopyFromRecordChain(record, position, phoneticBytes.data(), phoneticBytes.size());
    SetRunBytes(std::move(runBytes));
    SetPhoneticBytes(std::move(phoneticBytes));
  }
  SetText(std::move(text));
}

int64_t TExcelString::TotalSize() const {
  // The count field and option byte come first. Example: 3 one-byte characters with a 2-byte count
  // and no runs gives 2 + 1 + 3 = 6.
  int64_t size = LengthFieldSize + 1 + static_cast<int64_t>(Data.size()) * CharSize();
  // The 2 and 4 added here are the run-count and phonetic-size fields.
  if (HasRichRuns()) size += 2 + static_cast<int64_t>(RunBytes().size());
  if (HasExtData()) size += 4 + static_cast<int64_t>(PhoneticBytes().size());
  return size;
}

void TExcelString::WriteBytes(std::span<uint8_t> dest, size_t offset, bool withCountField) const {
  const uint64_t needed = static_cast<uint64_t>(TotalSize()) - (withCountField ? 0 : LengthFieldSize);
  // Room is compared as dest.size() - offset so that offset + needed cannot overflow.
  if (offset > dest.size() || needed > dest.size() - offset) RaiseRangeError();
  size_t p = offset;
  if (withCountField) {
    if (LengthFieldSize == 1) {
      dest[p++] = static_cast<uint8_t>(Data.size());
    } else {
      LittleEndianSet16(dest, p, static_cast<uint16_t>(Data.size()));
      p += 2;
    }
  }
  dest[p++] = OptionFlags;
  if (HasRichRuns()) {
    LittleEndianSet16(dest, p, static_cast<uint16_t>(RunBytes().size() / 4));
    p += 2;
  }
  if (HasExtData()) {
    LittleEndianSet32(dest, p, static_cast<uint32_t>(PhoneticBytes().size()));
    p += 4;
  }
  if (CharSize() == 1) {
    // A character above 255 cannot be written in the 1-byte form and raises an invalid-string
    // error.
    if (!WriteCompressedChars(Data, dest, p)) RaiseXlsAdapterError(kXlsErrInvalidString);
    p += Data.size();
  } else {
    for (char16_t c : Data) {
      dest[p++] = static_cast<uint8_t>(c);
      dest[p++] = static_cast<uint8_t>(c >> 8);
    }
  }
  if (HasRichRuns()) {
    std::copy(RunBytes().begin(), RunBytes().end(), dest.begin() + static_cast<ptrdiff_t>(p));
    p += RunBytes().size();
  }
  if (HasExtData()) std::copy(PhoneticBytes().begin(), PhoneticBytes().end(), dest.begin() + static_cast<ptrdiff_t>(p));
}

bool TExcelString::Equals(const TExcelString& other) const {
  // Hash and LengthFieldSize are not compared.
  return OptionFlags == other.OptionFlags && Data == other.Data && SameBytes(RunBytes(), other.RunBytes()) &&
         SameBytes(PhoneticBytes(), other.PhoneticBytes());
}

// --- Strings inside one record ------------------------------------------------------

namespace {

// Holds the parsed header of a string stored inside one record's bytes.
struct TStringHeader {
  uint32_t Count = 0;
  size_t Position = 0;  // after the count field, or after the headers when HasOptions
  bool HasOptions = false;
  uint8_t Options = 0;
  uint32_t RunCount = 0;
  uint32_t PhoneticSize = 0;
};

// With countGiven, nothing is read and offset is returned unchanged; otherwise a 2-byte or 1-byte
// count is read and the offset after it is returned.
size_t ReadCount(bool count16, TByteSpan data, size_t offset, bool countGiven, uint32_t givenCount,
                 uint32_t& count) {
  if (countGiven) {
    count = givenCount;
    return offset;
  }
  if (count16) {
    count = LittleEndianGet16(data, offset);
    return offset + 2;
  }
  if (offset >= data.size()) RaiseRangeError();
  count = data[offset];
  return offset + 1;
}

// Example: with a 2-byte count and runs, the header is 5 bytes; 4 wide characters add 8 and 2 runs
// add 8, giving 21.
int64_t SizeOf(const TStringHeader& h, size_t offset) {
  const int64_t charSize = (h.Options & kStrOption16Bit) ? 2 : 1;
  return static_cast<int64_t>(h.Position - offset) + static_cast<int64_t>(h.Count) * charSize +
         4 * static_cast<int64_t>(h.RunCount) + static_cast<int64_t>(h.PhoneticSize);
}

}  // namespace

void ReadUnicodeStringAt(bool count16, TByteSpan data, size_t offset, bool countGiven, uint32_t givenCount,
                         std::u16string& text, int64_t& size) {
  TStringHeader h;
  h.Position = ReadCount(count16, data, offset, countGiven, givenCount, h.Count);
  text.clear();
  // With no option byte left, the text is empty and size covers only the count field.
  if (h.Position >= data.size()) {
    size = static_cast<int64_t>(h.Position - offset);
    return;
  }
  h.Options = data[h.Position++];
  // The run count and phonetic size are read only when their bytes remain; otherwise they stay 0.
  if ((h.Options & kStrOptionRichRuns) && data.size() - h.Position >= 2) {
    h.RunCount = LittleEndianGet16(data, h.Position);
    h.Position += 2;
  }
  if ((h.Options & kStrOptionExtData) && data.size() - h.Position >= 4) {
    h.PhoneticSize = LittleEndianGetUInt32(data, h.Position);
    h.Position += 4;
  }
  size = SizeOf(h, offset);
  // Wide characters are range-checked here. One-byte characters go through WidenBytes, which clips
  // them to the data.
  if (h.Options & kStrOption16Bit) {
    if (static_cast<uint64_t>(h.Count) * 2 > data.size() - h.Position) RaiseRangeError();
    AppendUtf16Le(text, data.data() + h.Position, h.Count);
  } else {
    text = WidenBytes(data, h.Position, h.Count);
  }
}

// Follows the same layout as ReadUnicodeStringAt but reads no characters. A missing option byte
// raises an error here.
int64_t Biff8StringByteSize(bool count16, TByteSpan data, size_t offset, bool countGiven, uint32_t givenCount) {
  TStringHeader h;
  h.Position = ReadCount(count16, data, offset, countGiven, givenCount, h.Count);
  if (h.Position >= data.size()) RaiseRangeError();
  h.Options = data[h.Position++];
  if (h.Options & kStrOptionRichRuns) {
    h.RunCount = LittleEndianGet16(data, h.Position);
    h.Position += 2;
  }
  if (h.Options & kStrOptionExtData) {
    h.PhoneticSize = LittleEndianGetUInt32(data, h.Position);
    h.Position += 4;
  }
  return SizeOf(h, offset);
}

std::u16string ReadStringBytesAt(bool count16, TByteSpan data, size_t offset, uint32_t count,
                                 const TEncoding* encoding) {
  // Without an encoding, the string at offset is read as a Unicode string with the given count, so
  // its option byte is expected at offset.
  if (encoding == nullptr) {
    std::u16string text;
    int64_t size = 0;
    ReadUnicodeStringAt(count16, data, offset, true, count, text, size);
    return text;
  }
  if (offset > data.size() || count > data.size() - offset) RaiseRangeError();
  // With an encoding, count raw bytes are decoded, and a count of 0 gives an empty string.
  if (count == 0) return {};
  return encoding->GetString(data.subspan(offset, count));
}

std::u16string ReadShortStringAt(bool count16, TByteSpan data, size_t offset, const TEncoding* encoding) {
  uint32_t count = 0;
  // The count is read first, and the text starts right after it.
  const size_t position = ReadCount(count16, data, offset, false, 0, count);
  if (encoding == nullptr) return ReadStringBytesAt(count16, data, position, count, nullptr);
  return ReadStringBytesAt(count16, data, position, count, encoding);
}

TBytes RecordStringToBiff8(bool count16, TByteSpan data, size_t prefixLength, size_t stringOffset,
                           const TEncoding* encoding) {
  // Rewrites a record's string in the 2-byte-count form with no runs. The first prefixLength bytes
  // are copied unchanged, and empty data gives an empty result.
  if (data.empty()) return {};
  const TExcelString s =
      TExcelString::CreateFromText(2, ReadShortStringAt(count16, data, stringOffset, encoding));
  if (prefixLength > data.size()) RaiseRangeError();
  TBytes result(prefixLength + static_cast<size_t>(s.TotalSize()));
  std::copy(data.begin(), data.begin() + static_cast<ptrdiff_t>(prefixLength), result.begin());
  s.CopyToBytes(result, prefixLength);
  return result;
}

// --- Characters -----------------------------------------------------------------------

bool NeedsWideChars(std::u16string_view text) {
  // A unit above 255 cannot be stored in the 1-byte form.
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 255; });
}

std::u16string WidenBytes(TByteSpan data, size_t offset, size_t count) {
  // An offset at or past the end gives an empty string, and count is clipped to the data. Each
  // byte becomes one UTF-16 unit.
  if (offset >= data.size()) return {};
  count = std::min(count, data.size() - offset);
  return std::u16string(data.begin() + static_cast<ptrdiff_t>(offset),
                        data.begin() + static_cast<ptrdiff_t>(offset + count));
}

bool WriteCompressedChars(std::u16string_view text, std::span<uint8_t> dest, size_t offset) {
  // Room for the whole text is checked before writing. On the first character above 255 it returns
  // false, and the bytes already written stay in dest.
  if (offset > dest.size() || text.size() > dest.size() - offset) RaiseRangeError();
  for (char16_t c : text) {
    if (c > 255) return false;
    dest[offset++] = static_cast<uint8_t>(c);
  }
  return true;
}

}  // namespace kestrane
