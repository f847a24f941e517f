/*
 * Implements the byte-level helpers declared in byte_helpers.h: bounds-checked copies and
 * little-endian conversions over byte vectors, a growable in-memory stream with exact-length read
 * and write loops, a process-wide registry of named resources, base64, GUID and URI text forms,
 * encodings without a byte-order mark, and a code-page name table. Range failures go through
 * RaiseRangeError, either from CheckRange or from the overrun callback that SheetCursor hands to
 * the cursor. The resource registry is the only shared mutable state, and its mutex guards it.
 * Every other function works only on its arguments.
 */
#include "spreadsheet/core/byte_helpers.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/text.h"
#include "spreadsheet/core/number_text.h"

namespace kestrane {

namespace {

// Tests index first, then compares count with the room left, so index + count is never computed
// and cannot wrap. Example: size 10, index 8, count 3 gives 3 > 2 and raises. A range ending
// exactly at the end of the array passes.
void CheckRange(size_t size, size_t index, size_t count) {
  if (index > size || count > size - index) RaiseRangeError();
}

// Works on the unsigned type so the right shifts are well defined for negative values. Bytes come
// out lowest first: 0x1234 gives {0x34, 0x12}.
template <typename T>
TBytes WriteLE(T value) {
  using U = typename std::make_unsigned<T>::type;
  U v = static_cast<U>(value);
  TBytes r(sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) r[i] = static_cast<uint8_t>(v >> (8 * i));
  return r;
}

}  // namespace

// --- Byte arrays --------------------------------------------------------------

void ByteArrayCopy(TByteSpan source, size_t sourceIndex, TBytes& dest, size_t destIndex, size_t count) {
  // Returns before any check, so a zero count is accepted even with an index past the end.
  if (count == 0) return;
  CheckRange(source.size(), sourceIndex, count);
  CheckRange(dest.size(), destIndex, count);
  // memmove rather than memcpy, so source and dest may be views of the same buffer and the ranges
  // may overlap.
  std::memmove(dest.data() + destIndex, source.data() + sourceIndex, count);
}

void ByteArrayCopyToIndex(TByteSpan source, TBytes& dest, size_t destIndex, size_t count) {
  ByteArrayCopy(source, 0, dest, destIndex, count);
}

void ByteArrayCopyFromStart(TByteSpan source, TBytes& dest, size_t count) {
  // Rejects an empty array even when count is 0, unlike ByteArrayCopy.
  if (source.empty() || dest.empty()) RaiseRangeError();
  ByteArrayCopy(source, 0, dest, 0, count);
}

void MemToByteArray(const void* memory, size_t offset, TBytes& dest, size_t destIndex, size_t count) {
  if (count == 0) return;
  // Only dest is range-checked; the source block at memory + offset must hold count bytes on the
  // caller's side.
  if (memory == nullptr) RaiseRangeError();
  CheckRange(dest.size(), destIndex, count);
  std::memcpy(dest.data() + destIndex, static_cast<const uint8_t*>(memory) + offset, count);
}

void DoubleToBytesAt(double value, TBytes& dest, size_t index) {
  TBytes b = DoubleToBytes(value);
  ByteArrayCopy(b, 0, dest, index, 8);
}

bool ByteArraysEqual(TByteSpan a, TByteSpan b) {
  // The empty case returns before memcmp, so empty arrays whose data pointers may be null are
  // never handed to it.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

TBytes ByteArrayFromMemory(const void* memory, size_t lastIndex) {
  if (memory == nullptr) RaiseRangeError();
  const auto* p = static_cast<const uint8_t*>(memory);
  // lastIndex is inclusive, so lastIndex + 1 bytes are copied; 0 copies one byte.
  return TBytes(p, p + lastIndex + 1);
}

TBytes ByteArrayFromBuffer(const void* memory, size_t count) {
  if (count == 0 || memory == nullptr) RaiseRangeError();
  const auto* p = static_cast<const uint8_t*>(memory);
  return TBytes(p, p + count);
}

StringArray StringArrayFromList(const std::vector<std::u16string>& strings) { return strings; }

LeCursor SheetCursor(TByteSpan buffer) {
  // The callback receives the cursor's overrun value, which is ignored; every overrun becomes
  // ERangeError.
  return LeCursor(buffer, [](uint64_t) { RaiseRangeError(); });
}

// Each reader builds a fresh cursor, moves it to the offset and reads one value, so a value that
// runs past the end raises instead of reading outside the buffer.
uint16_t BytesToUInt16(TByteSpan b, size_t o) { return SheetCursor(b).At(o).U16(); }
int16_t BytesToInt16(TByteSpan b, size_t o) { return SheetCursor(b).At(o).I16(); }
int32_t BytesToInt32(TByteSpan b, size_t o) { return SheetCursor(b).At(o).I32(); }
uint32_t BytesToUInt32(TByteSpan b, size_t o) { return SheetCursor(b).At(o).U32(); }
int64_t BytesToInt64(TByteSpan b, size_t o) { return SheetCursor(b).At(o).I64(); }
float BytesToSingle(TByteSpan b, size_t o) { return SheetCursor(b).At(o).F32(); }
double BytesToDouble(TByteSpan b, size_t o) { return SheetCursor(b).At(o).F64(); }

int64_t DoubleToInt64Bits(double value) {
  int64_t bits;
  // memcpy copies the IEEE 754 bits without breaking aliasing rules; DoubleToBytes then stores
  // them lowest byte first.
  std::memcpy(&bits, &value, 8);
  return bits;
}

TBytes DoubleToBytes(double value) { return WriteLE<int64_t>(DoubleToInt64Bits(value)); }
TBytes Int64ToBytes(int64_t value) { return WriteLE(value); }
TBytes Int16ToBytes(int16_t value) { return WriteLE(value); }
TBytes UInt16ToBytes(uint16_t value) { return WriteLE(value); }
TBytes Int32ToBytes(int32_t value) { return WriteLE(value); }
TBytes UInt32ToBytes(uint32_t value) { return WriteLE(value); }

// --- Streams ------------------------------------------------------------------

size_t TMemoryStream::Read(uint8_t* buffer, size_t count) {
  // SetPosition accepts any value, so a position at or past the end simply reads nothing.
  if (position_ >= data_.size()) return 0;
  // The copy is limited to the bytes left; a short count is the caller's signal, and
  // StreamReadFully loops on it.
  size_t n = std::min<uint64_t>(count, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

size_t TMemoryStream::Write(const uint8_t* buffer, size_t count) {
  // A read-only stream, such as one from OpenResourceStream, reports 0 bytes written, which
  // StreamWriteFully turns into EStreamWriteError.
  if (readOnly_ || count == 0) return 0;
  const uint64_t end = position_ + count;
  // Growing with resize zero-fills any gap left when the position was set beyond the old end
  // before writing.
  if (end > data_.size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = end;
  return count;
}

std::unique_ptr<TMemoryStream> MemoryStreamFromBytes(TByteSpan bytes) {
  if (bytes.empty()) RaiseRangeError();
  return std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
}

std::unique_ptr<TMemoryStream> MemoryStreamFromBytesRange(TByteSpan bytes, size_t index, size_t count) {
  // Unlike CheckRange alone, an index equal to the size is refused even when count is 0, so the
  // result is never built from a position past the last byte.
  if (index >= bytes.size()) RaiseRangeError();
  CheckRange(bytes.size(), index, count);
  return std::make_unique<TMemoryStream>(TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(index),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(index + count)));
}

TBytes MemoryStreamToBytes(const TMemoryStream& stream) { return stream.Memory(); }

void StreamWriteByte(TStream& stream, uint8_t value) { StreamWriteFully(stream, &value, 1); }

void StreamReadFully(TStream& stream, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t n = stream.Read(buffer + done, count - done);
    // A 0 return means no progress is possible, so the loop raises rather than spinning; a partial
    // read just continues from where it stopped.
    if (n == 0) throw EStreamReadError(u"Stream read error");
    done += n;
  }
}

void StreamWriteFully(TStream& stream, const uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t n = stream.Write(buffer + done, count - done);
    if (n == 0) throw EStreamWriteError(u"Stream write Error");
    done += n;
  }
}

namespace {

std::mutex gResourceMutex;
std::map<std::u16string, TBytes>& Resources() {
  // Allocated once and never destroyed, so the map stays usable even from code that runs during
  // static destruction.
  static auto* map = new std::map<std::u16string, TBytes>();
  return *map;
}

std::u16string ResourceKey(std::u16string_view name) {
  std::u16string key(name);
  // Because dots become underscores, "a.b" and "a_b" register and look up the same entry.
  for (char16_t& c : key)
    if (c == u'.') c = u'_';
  return key;
}

}  // namespace

void RegisterResource(std::u16string_view name, TBytes data) {
  std::lock_guard lock(gResourceMutex);
  // Registering an existing name replaces its bytes.
  Resources()[ResourceKey(name)] = std::move(data);
}

std::unique_ptr<TStream> OpenResourceStream(std::u16string_view name) {
  std::lock_guard lock(gResourceMutex);
  auto it = Resources().find(ResourceKey(name));
  if (it == Resources().end()) throw EResourceNotFoundError(u"Resource " + ResourceKey(name) + u" not found");
  // The stream gets its own copy of the stored bytes and is read-only, so a reader cannot change
  // the registry.
  return std::make_unique<TMemoryStream>(it->second, true);
}

bool DeleteFileByName(std::u16string_view path) {
  std::error_code ec;
  std::string utf8 = U16ToUtf8(path);
  // The error_code overload keeps filesystem failures from throwing; a missing file or any error
  // gives false.
  return std::filesystem::remove(std::filesystem::path(utf8), ec) && !ec;
}

// --- Base64 -------------------------------------------------------------------

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value in the standard alphabet, or -1 for anything else, including
// padding.
int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

}  // namespace

std::u16string Base64Encode(TByteSpan bytes, bool breakLines) {
  std::u16string r;
  // Four characters per started group of three bytes, plus two for each line break that follows
  // every 57 input bytes (19 groups).
  r.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 * 2);
  size_t i = 0;
  int groups = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, then emits four 6-bit indexes from the top down.
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    r += static_cast<char16_t>(kBase64[(v >> 18) & 63]);
    r += static_cast<char16_t>(kBase64[(v >> 12) & 63]);
    r += static_cast<char16_t>(kBase64[(v >> 6) & 63]);
    r += static_cast<char16_t>(kBase64[v & 63]);
    // 19 groups are 76 characters, so a CR LF follows every 76 characters of output.
    if (breakLines && ++groups == 19) {
      r += u"\r\n";
      groups = 0;
    }
  }
  const size_t rest = bytes.size() - i;
  // One leftover byte yields two characters plus "==". Example: 0x4D gives indexes 19 and 16, that
  // is "TQ==".
  if (rest == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    r += static_cast<char16_t>(kBase64[(v >> 18) & 63]);
    r += static_cast<char16_t>(kBase64[(v >> 12) & 63]);
    r += u"==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    r += static_cast<char16_t>(kBase64[(v >> 18) & 63]);
    r += static_cast<char16_t>(kBase64[(v >> 12) & 63]);
    r += static_cast<char16_t>(kBase64[(v >> 6) & 63]);
    r += u'=';
  }
  return r;
}

TBytes TryBase64Decode(std::u16string_view text, bool& ok) {
  ok = true;
  TBytes out;
  out.reserve(text.size() / 4 * 3 + 4);
  int group[4];
  int have = 0;
  for (char16_t c : text) {
    // Whitespace anywhere is skipped, so line-broken output from Base64Encode decodes directly.
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') continue;
    // Nothing after the first "=" is examined.
    if (c == u'=') break;  // padding ends the data wherever it stands
    // Code units above 127 are rejected before Base64Value; any other invalid character also fails
    // the whole decode with an empty result.
    const int v = c > 127 ? -1 : Base64Value(c);
    if (v < 0) {
      ok = false;
      return {};
    }
    group[have++] = v;
    if (have == 4) {
      // Rebuilds three bytes from four 6-bit values; the masks drop bits shifted above the low
      // byte.
      out.push_back(static_cast<uint8_t>(group[0] * 4 + group[1] / 16));
      out.push_back(static_cast<uint8_t>((group[1] * 16 + group[2] / 4) & 0xFF));
      out.push_back(static_cast<uint8_t>((group[2] * 64 + group[3]) & 0xFF));
      have = 0;
    }
  }
  // A trailing pair gives one byte and a trailing triple two. Example: "TQ==" leaves 19 and 16, so
  // 19 * 4 + 16 / 16 = 77 = 0x4D. A single leftover value carries fewer than 8 bits and adds
  // nothing.
  if (have >= 2) out.push_back(static_cast<uint8_t>(group[0] * 4 + group[1] / 16));
  if (have >= 3) out.push_back(static_cast<uint8_t>((group[1] * 16 + group[2] / 4) & 0xFF));
  return out;
}

TBytes Base64Decode(std::u16string_view text) {
  bool ok = false;
  TBytes r = TryBase64Decode(text, ok);
  // The whole input text is put into the message.
  if (!ok) throw ERuntimeError(u"Invalid BASE64 String: " + std::u16string(text));
  return r;
}

// --- GUID and URI -------------------------------------------------------------

namespace {

void AppendHex(std::u16string& r, uint64_t v, int digits, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Emits exactly digits hex digits, most significant first, zero-padded.
  for (int i = digits - 1; i >= 0; --i) r += static_cast<char16_t>(d[(v >> (4 * i)) & 0xF]);
}

// Field widths 8, 4, 4, then 2 + 2 and 6 x 2 digits produce the 8-4-4-4-12 grouping; dashes and
// case are chosen by the flags.
std::u16string GuidHex(const TGuid& g, bool dashes, bool upper) {
  std::u16string r;
  AppendHex(r, g.D1, 8, upper);
  if (dashes) r += u'-';
  AppendHex(r, g.D2, 4, upper);
  if (dashes) r += u'-';
  AppendHex(r, g.D3, 4, upper);
  if (dashes) r += u'-';
  AppendHex(r, g.D4[0], 2, upper);
  AppendHex(r, g.D4[1], 2, upper);
  if (dashes) r += u'-';
  for (int i = 2; i < 8; ++i) AppendHex(r, g.D4[i], 2, upper);
  return r;
}

}  // namespace

std::u16string GuidToText(const TGuid& g) { return GuidHex(g, true, false); }
std::u16string GuidToBracedText(const TGuid& g) {
  std::u16string r(1, u'{');
  r += GuidToText(g);
  r += u'}';
  return r;
}
std::u16string GuidToHex32(const TGuid& g) { return GuidHex(g, false, true); }

bool SameGuid(const TGuid& a, const TGuid& b) {
  // Compares field by field, with D4 as a block of 8 bytes.
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

std::u16string UnescapeUri(std::u16string_view text) {
  // Text without "%" is returned unchanged without scanning further.
  if (text.find(u'%') == std::u16string_view::npos) return std::u16string(text);
  std::u16string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      r += text[i];
      continue;
    }
    // Each "%" needs two characters after it; otherwise the remaining text is quoted in an
    // EConvertError, so "ab%4" reports '4'.
    if (i + 2 >= text.size()) {
      RaiseConvertError(u"'" + std::u16string(text.substr(i + 1)) + u"' is not a valid integer value");
    }
    // The two hex digits become one UTF-16 code unit (masked to 0..255); multi-byte UTF-8 escapes
    // stay separate units.
    r += static_cast<char16_t>(HexToInt(text.substr(i + 1, 2)) & 0xFF);
    i += 2;
  }
  return r;
}

std::u16string RelativeUri(std::u16string_view base, std::u16string_view target) {
  size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  size_t k = 0;  // 1-based position of the last "/" inside the common prefix
  // Only a "/" inside the common prefix can be a shared directory boundary, so the cut falls after
  // the last one. For "/xl/workbook.xml" and "/xl/worksheets/sheet1.xml" the prefix is "/xl/work"
  // and k is 4.
  for (size_t i = 0; i < common; ++i)
    if (base[i] == u'/') k = i + 1;
  std::u16string result(target.substr(k));
  // With no shared directory, a leading "/" of target is dropped, so "a.xml" to "/b.xml" gives
  // "b.xml".
  if (k == 0 && !result.empty() && result[0] == u'/') result.erase(0, 1);
  // Each "/" left in base after the cut is one directory to climb: "/xl/a/b.xml" to "/xl/c.xml"
  // gives "../c.xml".
  for (size_t i = k; i < base.size(); ++i)
    if (base[i] == u'/') result.insert(0, u"../");
  return result;
}

// --- Encodings ----------------------------------------------------------------

TBytes TUTF8EncodingNoBom::GetBytes(std::u16string_view text) const {
  std::string s = U16ToUtf8(text);
  return TBytes(s.begin(), s.end());
}

std::u16string TUTF8EncodingNoBom::GetString(TByteSpan bytes) const {
  return Utf8ToU16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TBytes TUnicodeEncodingNoBom::GetBytes(std::u16string_view text) const {
  // Two bytes per UTF-16 code unit, low byte first: "A" gives {0x41, 0x00}.
  TBytes r(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    r[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    r[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return r;
}

std::u16string TUnicodeEncodingNoBom::GetString(TByteSpan bytes) const {
  std::u16string r(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  // An odd trailing byte cannot form a code unit and is replaced by U+FFFD.
  if (bytes.size() % 2 != 0) r += u'\uFFFD';
  return r;
}

TBytes TCodePageEncoding::GetBytes(std::u16string_view text) const {
  std::string s = EncodeCodePage(text, codePage_);
  return TBytes(s.begin(), s.end());
}

std::u16string TCodePageEncoding::GetString(TByteSpan bytes) const {
  return DecodeCodePage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), codePage_);
}

const TEncoding& Utf8NoBomEncoding() {
  // Built once and never destroyed, so the returned reference stays valid for the life of the
  // process.
  static const auto* instance = new TUTF8EncodingNoBom();
  return *instance;
}

size_t CountEncodedBytes(const TEncoding& encoding, const char16_t* chars, size_t count) {
  // Returning early for 0 avoids building a view or span from a pointer that may be null.
  if (count == 0) return 0;
  // The size is found by encoding the whole text, so this costs as much as GetBytes.
  return encoding.GetBytes(std::u16string_view(chars, count)).size();
}

size_t CountDecodedChars(const TEncoding& encoding, const uint8_t* bytes, size_t count) {
  if (count == 0) return 0;
  return encoding.GetString(TByteSpan(bytes, count)).size();
}

size_t DecodeBytesToChars(const TEncoding& encoding, const uint8_t* bytes, size_t byteCount, char16_t* chars,
                          size_t charCapacity) {
  if (byteCount == 0) return 0;
  std::u16string s = encoding.GetString(TByteSpan(bytes, byteCount));
  // Characters beyond charCapacity are dropped; the return value tells how many were written.
  const size_t n = std::min(s.size(), charCapacity);
  std::memcpy(chars, s.data(), n * sizeof(char16_t));
  return n;
}

namespace {

struct CodePageEntry {
  int codePage;
  const char16_t* name;
};

// Pairs code-page numbers with encoding names; searched linearly, first match wins.
constexpr CodePageEntry kCodePageNames[] = {
    {37, u"IBM037"},
    {437, u"IBM437"},
    {500, u"IBM500"},
    {708, u"ASMO-708"},
    {720, u"DOS-720"},
    {737, u"ibm737"},
    {775, u"ibm775"},
    {850, u"ibm850"},
    {852, u"ibm852"},
    {855, u"IBM855"},
    {857, u"ibm857"},
    {858, u"IBM00858"},
    {860, u"IBM860"},
    {861, u"ibm861"},
    {862, u"DOS-862"},
    {863, u"IBM863"},
    {864, u"IBM864"},
    {865, u"IBM865"},
    {866, u"cp866"},
    {869, u"ibm869"},
    {870, u"IBM870"},
    {874, u"windows-874"},
    {875, u"cp875"},
    {932, u"shift_jis"},
    {936, u"gb2312"},
    {949, u"ks_c_5601-1987"},
    {950, u"big5"},
    {1026, u"IBM1026"},
    {1047, u"IBM01047"},
    {1140, u"IBM01140"},
    {1141, u"IBM01141"},
    {1142, u"IBM01142"},
    {1143, u"IBM01143"},
    {1144, u"IBM01144"},
    {1145, u"IBM01145"},
    {1146, u"IBM01146"},
    {1147, u"IBM01147"},
    {1148, u"IBM01148"},
    {1149, u"IBM01149"},
    {1200, u"utf-16"},
    {1201, u"utf-16BE"},
    {1250, u"windows-1250"},
    {1251, u"windows-1251"},
    {1252, u"Windows-1252"},
    {1253, u"windows-1253"},
    {1254, u"windows-1254"},
    {1255, u"windows-1255"},
    {1256, u"windows-1256"},
    {1257, u"windows-1257"},
    {1258, u"windows-1258"},
    {1361, u"Johab"},
    {10000, u"macintosh"},
    {10001, u"x-mac-japanese"},
    {10002, u"x-mac-chinesetrad"},
    {10003, u"x-mac-korean"},
    {10004, u"x-mac-arabic"},
    {10005, u"x-mac-hebrew"},
    {10006, u"x-mac-greek"},
    {10007, u"x-mac-cyrillic"},
    {10008, u"x-mac-chinesesimp"},
    {10010, u"x-mac-romanian"},
    {10017, u"x-mac-ukrainian"},
    {10021, u"x-mac-thai"},
    {10029, u"x-mac-ce"},
    {10079, u"x-mac-icelandic"},
    {10081, u"x-mac-turkish"},
    {10082, u"x-mac-croatian"},
    {12000, u"utf-32"},
    {12001, u"utf-32BE"},
    {20000, u"x-Chinese-CNS"},
    {20001, u"x-cp20001"},
    {20002, u"x-Chinese-Eten"},
    {20003, u"x-cp20003"},
    {20004, u"x-cp20004"},
    {20005, u"x-cp20005"},
    {20105, u"x-IA5"},
    {20106, u"x-IA5-German"},
    {20107, u"x-IA5-Swedish"},
    {20108, u"x-IA5-Norwegian"},
    {20127, u"us-ascii"},
    {20261, u"x-cp20261"},
    {20269, u"x-cp20269"},
    {20273, u"IBM273"},
    {20277, u"IBM277"},
    {20278, u"IBM278"},
    {20280, u"IBM280"},
    {20284, u"IBM284"},
    {20285, u"IBM285"},
    {20290, u"IBM290"},
    {20297, u"IBM297"},
    {20420, u"IBM420"},
    {20423, u"IBM423"},
    {20424, u"IBM424"},
    {20833, u"x-EBCDIC-KoreanExtended"},
    {20838, u"IBM-Thai"},
    {20866, u"koi8-r"},
    {20871, u"IBM871"},
    {20880, u"IBM880"},
    {20905, u"IBM905"},
    {20924, u"IBM00924"},
    {20932, u"EUC-JP"},
    {20936, u"x-cp20936"},
    {20949, u"x-cp20949"},
    {21025, u"cp1025"},
    {21866, u"koi8-u"},
    {28591, u"iso-8859-1"},
    {28592, u"iso-8859-2"},
    {28593, u"iso-8859-3"},
    {28594, u"iso-8859-4"},
    {28595, u"iso-8859-5"},
    {28596, u"iso-8859-6"},
    {28597, u"iso-8859-7"},
    {28598, u"iso-8859-8"},
    {28599, u"iso-8859-9"},
    {28603, u"iso-8859-13"},
    {28605, u"iso-8859-15"},
    {29001, u"x-Europa"},
    {38598, u"iso-8859-8-i"},
    {50220, u"iso-2022-jp"},
    {50221, u"csISO2022JP"},
    {50222, u"iso-2022-jp"},
    {50225, u"iso-2022-kr"},
    {50227, u"x-cp50227"},
    {51932, u"euc-jp"},
    {51936, u"EUC-CN"},
    {51949, u"euc-kr"},
    {52936, u"hz-gb-2312"},
    {54936, u"GB18030"},
    {57002, u"x-iscii-de"},
    {57003, u"x-iscii-be"},
    {57004, u"x-iscii-ta"},
    {57005, u"x-iscii-te"},
    {57006, u"x-iscii-as"},
    {57007, u"x-iscii-or"},
    {57008, u"x-iscii-ka"},
    {57009, u"x-iscii-ma"},
    {57010, u"x-iscii-gu"},
    {57011, u"x-iscii-pa"},
    {65000, u"utf-7"},
    {65001, u"utf-8"},
};

}  // namespace

std::u16string CodePageNameOf(int codePage) {
  for (const auto& e : kCodePageNames)
    if (e.codePage == codePage) return e.name;
  // A code page not in the table gives an empty name.
  return {};
}

std::u16string CodePageName(const TEncoding& encoding) { return CodePageNameOf(encoding.CodePage()); }

bool ObjectEquals(const TSheetObject* a, const TSheetObject* b) {
  // Both absent counts as equal; only one absent does not.
  if (a == nullptr) return b == nullptr;
  if (b == nullptr) return false;
  return a->Equals(*b);
}

}  // namespace kestrane
