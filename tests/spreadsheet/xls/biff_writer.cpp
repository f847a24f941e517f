/*
 * Builds BIFF8 workbook streams as strings of records. Each record is a 4-byte little-endian
 * header (id, data size) followed by its data. Tests join cell-record helpers into a sheet's
 * records and StandardGlobals into the globals, and BuildWorkbook makes one stream whose
 * BOUNDSHEET positions point at each sheet's BOF. EncryptXor and EncryptRc4 split that finished
 * stream apart, insert FILEPASS and rewrite it, so they run after BuildWorkbook and before XlsFile
 * wraps the result in a compound file.
 */
#include "biff_writer.h"

#include <cstring>
#include <stdexcept>

#include "extract/cfb_writer.h"
#include "spreadsheet/xls/workbook_encryption.h"

namespace kestrane::testing {

// Low byte first: U16Le(0x1234) gives the bytes 34 12, and U32Le writes the low half before the
// high half, so 0x00010002 gives 02 00 01 00.
std::string U16Le(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32Le(uint32_t v) { return U16Le(static_cast<uint16_t>(v)) + U16Le(static_cast<uint16_t>(v >> 16)); }
// Copies the double's eight bytes in the host's own byte order.
std::string F64Le(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

// A non-negative sizeOverride is written in the size field in place of the real length, while all
// of data still follows, so tests can make records whose header disagrees with their data.
std::string Record(uint16_t id, std::string_view data, int sizeOverride) {
  uint16_t size = sizeOverride >= 0 ? static_cast<uint16_t>(sizeOverride) : static_cast<uint16_t>(data.size());
  return U16Le(id) + U16Le(size) + std::string(data);
}

namespace {

// A character above 0xFF cannot survive the one-byte form, which keeps only the low byte, so one
// such character makes the whole string wide.
bool NeedsWide(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0xFF) return true;
  return false;
}

std::string Chars(std::u16string_view text, bool wide) {
  std::string s;
  for (char16_t c : text) {
    s.push_back(static_cast<char>(c & 0xFF));
    if (wide) s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

std::string CellHead(uint16_t row, uint16_t col, uint16_t xf) { return U16Le(row) + U16Le(col) + U16Le(xf); }

}  // namespace

// The count is in characters, not bytes, and the option byte is 1 for two-byte characters: u"Ab"
// with a 16-bit count gives 02 00 00 41 62. An 8-bit count keeps only the low byte of the length.
std::string XlString(std::u16string_view text, bool count16, bool wide) {
  wide = wide || NeedsWide(text);
  std::string s = count16 ? U16Le(static_cast<uint16_t>(text.size())) : std::string(1, static_cast<char>(text.size()));
  s.push_back(wide ? 1 : 0);
  return s + Chars(text, wide);
}

// The data is the version, the section type, two fixed 16-bit fields and two 32-bit fields. The
// globals use section type 0x0005, and each sheet uses its SheetSpec::type.
std::string Bof(uint16_t sectionType, uint16_t version) {
  return Record(0x0809, U16Le(version) + U16Le(sectionType) + U16Le(0x0DBB) + U16Le(0x07CC) + U32Le(0) + U32Le(6));
}
std::string Eof() { return Record(0x000A, ""); }
std::string Window1(uint16_t activeTab) {
  return Record(0x003D, U16Le(0) + U16Le(0) + U16Le(0x4000) + U16Le(0x2000) + U16Le(0x38) + U16Le(activeTab) +
                            U16Le(0) + U16Le(1) + U16Le(600));
}
std::string Font(std::u16string_view name) {
  return Record(0x0031, U16Le(200) + U16Le(0) + U16Le(0x7FFF) + U16Le(400) + U16Le(0) + std::string(4, '\0') +
                            XlString(name, false));
}
// The third field is 0xFFF5 for a style XF and 0x0001 for a cell XF; 14 zero bytes follow, giving
// 20 bytes of data.
std::string Xf(uint16_t font, uint16_t format, bool style) {
  std::string d = U16Le(font) + U16Le(format) + U16Le(style ? 0xFFF5 : 0x0001) + std::string(14, '\0');
  return Record(0x00E0, d);
}
std::string Format(uint16_t index, std::u16string_view code) { return Record(0x041E, U16Le(index) + XlString(code)); }
std::string CodePage(uint16_t codePage) { return Record(0x0042, U16Le(codePage)); }
std::string Date1904(bool on) { return Record(0x0022, U16Le(on ? 1 : 0)); }
// The position is written as 0, and the hidden byte comes before the type byte; BuildWorkbook
// overwrites the four position bytes later.
std::string BoundSheet(std::u16string_view name, uint8_t type, uint8_t hidden) {
  return Record(0x0085, U32Le(0) + std::string{static_cast<char>(hidden), static_cast<char>(type)} + XlString(name, false));
}

// The first record has id 0x00FC and starts with the string count written twice; each later piece
// goes in a 0x003C record. With maxData 10 and one narrow string "abcdefgh", the 8 count bytes
// plus a 3-byte header and 1 character would make 12. So the first record holds only the counts,
// the next holds the header and "abcdefg", and the last holds a fresh option byte and "h".
std::string Sst(const std::vector<std::u16string>& strings, size_t maxData) {
  std::string out;
  std::string current = U32Le(static_cast<uint32_t>(strings.size())) + U32Le(static_cast<uint32_t>(strings.size()));
  uint16_t id = 0x00FC;
  auto flush = [&] {
    out += Record(id, current);
    current.clear();
    id = 0x003C;
  };
  for (const std::u16string& text : strings) {
    bool wide = NeedsWide(text);
    size_t charSize = wide ? 2 : 1;
    // The header (count and option byte) never splits.
    if (current.size() + 3 + charSize > maxData) flush();
    current += U16Le(static_cast<uint16_t>(text.size()));
    current.push_back(wide ? 1 : 0);
    size_t done = 0;
    while (done < text.size()) {
      // Only whole characters fit: with two-byte characters and one byte of room left, room is 0
      // and that byte goes unused.
      size_t room = (maxData - current.size()) / charSize;
      if (room == 0) {
        flush();
        current.push_back(wide ? 1 : 0);  // the continued characters' own option byte
        continue;
      }
      size_t take = std::min(room, text.size() - done);
      current += Chars(text.substr(done, take), wide);
      done += take;
    }
  }
  // Writes the pending piece; with no strings this is a single 0x00FC record holding only the two
  // zero counts.
  flush();
  return out;
}

std::string Dimensions(uint32_t rows, uint16_t cols) {
  return Record(0x0200, U32Le(0) + U32Le(rows) + U16Le(0) + U16Le(cols) + U16Le(0));
}
std::string Window2() { return Record(0x023E, U16Le(0x06B6) + std::string(16, '\0')); }
std::string Number(uint16_t row, uint16_t col, uint16_t xf, double value) {
  return Record(0x0203, CellHead(row, col, xf) + F64Le(value));
}
std::string Rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk) {
  return Record(0x027E, CellHead(row, col, xf) + U32Le(rk));
}
std::string LabelSst(uint16_t row, uint16_t col, uint16_t xf, uint32_t index) {
  return Record(0x00FD, CellHead(row, col, xf) + U32Le(index));
}
std::string Label(uint16_t row, uint16_t col, uint16_t xf, std::u16string_view text) {
  return Record(0x0204, CellHead(row, col, xf) + XlString(text));
}
std::string BoolErr(uint16_t row, uint16_t col, uint16_t xf, uint8_t value, bool isError) {
  return Record(0x0205, CellHead(row, col, xf) + std::string{static_cast<char>(value), static_cast<char>(isError)});
}
std::string Blank(uint16_t row, uint16_t col, uint16_t xf) { return Record(0x0201, CellHead(row, col, xf)); }
// Each item is an XF index and an RK value. The record ends with the last column, firstCol plus
// the item count minus 1, so first column 3 with three items gives 5.
std::string MulRk(uint16_t row, uint16_t firstCol, const std::vector<std::pair<uint16_t, uint32_t>>& items) {
  std::string d = U16Le(row) + U16Le(firstCol);
  for (auto [xf, rk] : items) d += U16Le(xf) + U32Le(rk);
  return Record(0x00BD, d + U16Le(static_cast<uint16_t>(firstCol + items.size() - 1)));
}
// Same layout as MulRk, with only an XF per column; three XFs starting at column 2 end with last
// column 4.
std::string MulBlank(uint16_t row, uint16_t firstCol, const std::vector<uint16_t>& xfs) {
  std::string d = U16Le(row) + U16Le(firstCol);
  for (uint16_t xf : xfs) d += U16Le(xf);
  return Record(0x00BE, d + U16Le(static_cast<uint16_t>(firstCol + xfs.size() - 1)));
}
// The eight result bytes start with 0 and end in 0xFFFF, a result whose text follows in a STRING
// record. Then come zero options, a zero 32-bit field, the token length and the tokens.
std::string FormulaString(uint16_t row, uint16_t col, uint16_t xf, std::string_view tokens) {
  std::string result = std::string("\0\0\0\0\0\0\xFF\xFF", 8);
  return Record(0x0006, CellHead(row, col, xf) + result + U16Le(0) + U32Le(0) +
                            U16Le(static_cast<uint16_t>(tokens.size())) + std::string(tokens));
}
std::string FormulaNumber(uint16_t row, uint16_t col, uint16_t xf, double value, std::string_view tokens) {
  return Record(0x0006, CellHead(row, col, xf) + F64Le(value) + U16Le(0) + U32Le(0) +
                            U16Le(static_cast<uint16_t>(tokens.size())) + std::string(tokens));
}
std::string StringRecord(std::u16string_view text) { return Record(0x0207, XlString(text)); }

// The id is read back from the record's header but its size field is not: everything after the
// 4-byte header counts as data. 20 data bytes with maxData 8 give the original id with 8 bytes,
// then 0x003C records of 8 and 4. Data of maxData bytes or fewer comes back as one record.
std::string Continued(const std::string& record, size_t maxData) {
  const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(record[0]) | static_cast<uint8_t>(record[1]) << 8);
  const std::string_view data = std::string_view(record).substr(4);
  std::string out = Record(id, data.substr(0, maxData));
  for (size_t at = maxData; at < data.size(); at += maxData) out += Record(0x003C, data.substr(at, maxData));
  return out;
}

// Writes CODEPAGE, WINDOW1, five default FONTs, the FORMATs, 15 style XFs and one cell XF per
// format. The first cell XF therefore has index 15: the default {0} gives XF 15 with format 0, the
// index the tests pass to cell records.
std::string StandardGlobals(const std::vector<uint16_t>& cellFormats,
                            const std::vector<std::pair<uint16_t, std::u16string>>& formats) {
  std::string g = CodePage() + Window1();
  for (int i = 0; i < 5; ++i) g += Font();
  for (const auto& [index, code] : formats) g += Format(index, code);
  for (int i = 0; i < 15; ++i) g += Xf(0, 0, true);
  for (uint16_t format : cellFormats) g += Xf(0, format, false);
  return g;
}

// Each BOUNDSHEET is written with position 0 and its record offset noted. When a sheet is
// appended, the current length is where its BOF starts, and that value goes into the 4 bytes after
// the header; a 300-byte globals part gives the first sheet 300.
std::string BuildWorkbook(const std::string& globals, const std::vector<SheetSpec>& sheets,
                          const std::string& globalsAfterSheets) {
  std::string out = Bof(0x0005) + globals;
  std::vector<size_t> boundAt;
  for (const SheetSpec& s : sheets) {
    boundAt.push_back(out.size());
    out += BoundSheet(s.name, s.boundType, s.hidden);
  }
  out += globalsAfterSheets + Eof();
  for (size_t i = 0; i < sheets.size(); ++i) {
    uint32_t pos = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + boundAt[i] + 4, U32Le(pos).data(), 4);
    out += Bof(sheets[i].type) + sheets[i].records + Eof();
  }
  return out;
}

namespace {

struct RawRecord {
  uint16_t id;
  std::string data;
};

// Fewer than 4 leftover bytes at the end are dropped silently; a header whose size runs past the
// end throws "cut record".
std::vector<RawRecord> SplitRecords(const std::string& stream) {
  std::vector<RawRecord> out;
  size_t p = 0;
  while (p + 4 <= stream.size()) {
    uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(stream[p]) | (static_cast<uint8_t>(stream[p + 1]) << 8));
    uint16_t size = static_cast<uint16_t>(static_cast<uint8_t>(stream[p + 2]) | (static_cast<uint8_t>(stream[p + 3]) << 8));
    if (p + 4 + size > stream.size()) throw std::runtime_error("cut record");
    out.push_back({id, stream.substr(p + 4, size)});
    p += 4 + size;
  }
  return out;
}

// Inserts FILEPASS after the first record, moves the sheet positions and
// calls encrypt(data, stream position of its first byte) for every record
// after it that a writer encrypts.
template <typename Encrypt>
std::string InsertFilePassAndEncrypt(const std::string& stream, const std::string& filePassData, Encrypt encrypt) {
  std::vector<RawRecord> records = SplitRecords(stream);
  // Every record after the inserted FILEPASS moves down by FILEPASS's 4-byte header plus its data,
  // so each BOUNDSHEET position grows by this amount.
  const uint32_t shift = static_cast<uint32_t>(4 + filePassData.size());
  records.insert(records.begin() + 1, RawRecord{0x002F, filePassData});
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    RawRecord& r = records[i];
    if (r.id == 0x0085 && r.data.size() >= 4) {
      uint32_t pos = static_cast<uint8_t>(r.data[0]) | (static_cast<uint8_t>(r.data[1]) << 8) |
                     (static_cast<uint8_t>(r.data[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(r.data[3])) << 24);
      std::memcpy(r.data.data(), U32Le(pos + shift).data(), 4);
    }
    // out holds everything before this record, FILEPASS included, so this is the offset of the
    // record's data in the final stream, which the position-keyed ciphers need.
    size_t dataAt = out.size() + 4;
    std::string data = r.data;
    // Index 0 is the globals BOF and index 1 is FILEPASS. Records with id 0x0809 (every BOF) or
    // 0x00E1 stay plain too, and headers are never encrypted.
    if (i >= 2 && r.id != 0x0809 && r.id != 0x00E1) {
      std::string plainHead = data.substr(0, 4);
      encrypt(data, dataAt);
      // The whole data is encrypted so the cipher position advances over the first 4 bytes. Those
      // bytes are then put back plain so the sheet position stays readable.
      if (r.id == 0x0085) data.replace(0, plainHead.size(), plainHead);
    }
    out += Record(r.id, data);
  }
  return out;
}

}  // namespace

std::string EncryptXor(const std::string& stream, std::u16string_view password) {
  uint16_t key = TXorEncryption::PasswordKey(password);
  uint16_t verifier = static_cast<uint16_t>(TXorEncryption::PasswordVerifier(password));
  TXorEncryption engine(key, verifier, password);
  const uint8_t* array = engine.XorArray();
  return InsertFilePassAndEncrypt(stream, U16Le(0) + U16Le(key) + U16Le(verifier), [&](std::string& data, size_t at) {
    // The array index starts at the stream offset just past the record's data, modulo 16: data at
    // offset 100 with 6 bytes starts at index 106 & 15 = 10.
    unsigned index = static_cast<unsigned>((at + data.size()) & 15);
    for (char& c : data) {
      uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ array[index]);
      // After the XOR, the byte is rotated right by 3 bits within 8 bits, so 0x01 becomes 0x20.
      c = static_cast<char>((v >> 3) | (v << 5));
      index = (index + 1) & 15;
    }
  });
}

// Salt and verifier are fixed patterns, so the same stream and password always give the same
// bytes.
std::string EncryptRc4(const std::string& stream, std::u16string_view password) {
  uint8_t salt[16];
  uint8_t verifier[16];
  for (int i = 0; i < 16; ++i) {
    salt[i] = static_cast<uint8_t>(0x30 + i * 3);
    verifier[i] = static_cast<uint8_t>(0xA0 ^ i);
  }
  TMd5Digest h1 = TStandardEncryption::DeriveKey(password, salt);
  // A block key hashes the first 5 bytes of the password-derived digest followed by the block
  // number as 4 little-endian bytes.
  auto blockKey = [&](uint32_t block) {
    uint8_t seed[9];
    std::memcpy(seed, h1.data(), 5);
    for (int k = 0; k < 4; ++k) seed[5 + k] = static_cast<uint8_t>(block >> (8 * k));
    return TMd5Stream::Hash(seed);
  };
  TSheetRC4 rc4;
  rc4.SetKey(blockKey(0));
  uint8_t encVerifier[16];
  std::memcpy(encVerifier, verifier, 16);
  TMd5Digest hash = TMd5Stream::Hash(verifier);
  // One block-0 key stream encrypts the verifier and then its hash, so the hash uses the 16 key
  // bytes after the verifier's.
  rc4.Apply(encVerifier);
  rc4.Apply(hash);
  std::string filePass = U16Le(1) + U16Le(1) + U16Le(1) + std::string(reinterpret_cast<char*>(salt), 16) +
                         std::string(reinterpret_cast<char*>(encVerifier), 16) +
                         std::string(reinterpret_cast<char*>(hash.data()), 16);
  return InsertFilePassAndEncrypt(stream, filePass, [&](std::string& data, size_t at) {
    // Each byte is keyed by its stream offset p: block p / 1024 picks the key, and p % 1024 key
    // bytes are skipped first, so offset 2050 uses block 2 after skipping 2. Plain record headers
    // still use up positions this way.
    for (size_t i = 0; i < data.size(); ++i) {
      size_t p = at + i;
      TSheetRC4 block;
      block.SetKey(blockKey(static_cast<uint32_t>(p / 1024)));
      block.Skip(p % 1024);
      uint8_t one = static_cast<uint8_t>(data[i]);
      block.Apply(std::span<uint8_t>(&one, 1));
      data[i] = static_cast<char>(one);
    }
  });
}

// Wraps the stream, under the given name, as the only entry of a compound file built by BuildCfb.
std::string XlsFile(const std::string& workbookStream, std::u16string_view streamName) {
  return BuildCfb({CfbEntry{std::u16string(streamName), workbookStream, 2}});
}

}  // namespace kestrane::testing
