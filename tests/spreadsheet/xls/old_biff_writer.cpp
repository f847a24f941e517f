/*
 * Builds older spreadsheet record streams for tests: BIFF5/7 records and whole BIFF5 books, raw
 * BIFF2 to BIFF4 records, and Pocket Excel records. The Pocket Excel layouts depend on the Pxl
 * object's version. The BIFF helpers wrap their data with Record from the BIFF8 writer, while the
 * Pocket Excel ones write a one-byte id straight before the data with no size field. Only
 * BuildBook5 assembles a stream; the other helpers return single records for tests to join.
 */
#include "old_biff_writer.h"

namespace kestrane::testing {

namespace {

std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }
std::string Head(uint16_t row, uint16_t col, uint16_t xf) { return U16Le(row) + U16Le(col) + U16Le(xf); }
// Three cell-attribute bytes: the XF index keeps only its low 6 bits, so 70 is written as 6, and
// the other two bytes are zero.
std::string Attr2(uint8_t xf) { return Byte(xf & 0x3F) + Byte(0) + Byte(0); }

}  // namespace

// ---- BIFF5/7 ----

std::string Bof5(uint16_t sectionType) {
  // Writes version, section type and two fixed fields, 8 bytes of data, without the two 32-bit
  // fields that Bof adds.
  return Record(0x0809, U16Le(0x0500) + U16Le(sectionType) + U16Le(0x0DBB) + U16Le(0x07CC));
}

// The name is raw bytes with an 8-bit count and no option byte, after a charset byte.
std::string Font5(uint8_t charset, std::string_view name) {
  return Record(0x0031, U16Le(200) + U16Le(0) + U16Le(0x7FFF) + U16Le(400) + U16Le(0) + Byte(0) + Byte(0) +
                            Byte(charset) + Byte(0) + Byte(static_cast<uint8_t>(name.size())) + std::string(name));
}

// Has the same leading fields as Xf, with a fixed tail that makes 16 bytes of data.
std::string Xf5(uint16_t font, uint16_t format, bool style) {
  return Record(0x00E0, U16Le(font) + U16Le(format) + U16Le(style ? 0xFFF5 : 0x0001) + Byte(0x20) + Byte(0) +
                            U32Le(0x000020C0) + U32Le(0));
}

std::string Format5(uint16_t index, std::string_view code) {
  return Record(0x041E, U16Le(index) + Byte(static_cast<uint8_t>(code.size())) + std::string(code));
}

std::string CodePage5(uint16_t codePage) { return Record(0x0042, U16Le(codePage)); }

// A 16-bit byte count and the raw bytes follow, with no option byte, unlike XlString.
std::string Label5(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes) {
  return Record(0x0204, Head(row, col, xf) + U16Le(static_cast<uint16_t>(bytes.size())) + std::string(bytes));
}

// After the text come an 8-bit run count and two bytes per run: the index of the run's first
// character and its font index.
std::string RString5(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes,
                     const std::vector<std::pair<uint8_t, uint8_t>>& runs) {
  std::string data = Head(row, col, xf) + U16Le(static_cast<uint16_t>(bytes.size())) + std::string(bytes) +
                     Byte(static_cast<uint8_t>(runs.size()));
  for (auto [first, font] : runs) data += Byte(first) + Byte(font);
  return Record(0x00D6, data);
}

std::string String5(std::string_view bytes) {
  return Record(0x0207, U16Le(static_cast<uint16_t>(bytes.size())) + std::string(bytes));
}

// Unlike FormulaNumber, this takes the eight result bytes whole and sets the options field.
std::string Formula5(uint16_t row, uint16_t col, uint16_t xf, std::string_view result8, std::string_view tokens,
                     uint16_t options) {
  return Record(0x0006, Head(row, col, xf) + std::string(result8) + U16Le(options) + U32Le(0) +
                            U16Le(static_cast<uint16_t>(tokens.size())) + std::string(tokens));
}

// The globals are BOF, then CODEPAGE unless codePage is 0, then WINDOW1, the fonts, 15 style XFs
// and the cell XFs given as (font, format). extraGlobals, one BOUNDSHEET per sheet and EOF follow.
// Each sheet is then written as a BIFF5 BOF of section 0x0010, its records and EOF.
std::string BuildBook5(uint16_t codePage, const std::vector<std::pair<uint8_t, std::string>>& fonts,
                       const std::vector<std::pair<uint16_t, uint16_t>>& cellXFs, const std::string& extraGlobals,
                       const std::vector<Sheet5>& sheets) {
  std::string globals = Bof5(0x0005);
  if (codePage != 0) globals += CodePage5(codePage);
  globals += Window1(0);
  for (const auto& [charset, name] : fonts) globals += Font5(charset, name);
  for (int i = 0; i < 15; ++i) globals += Xf5(0, 0, true);
  for (auto [font, format] : cellXFs) globals += Xf5(font, format, false);
  globals += extraGlobals;
  std::vector<size_t> patches;
  for (const Sheet5& s : sheets) {
    // The noted offset is already past the 4-byte header, at the 32-bit position field, so the
    // replace below overwrites exactly those bytes.
    patches.push_back(globals.size() + 4);
    globals += Record(0x0085, U32Le(0) + U16Le(0) + Byte(static_cast<uint8_t>(s.name.size())) + s.name);
  }
  globals += Eof();
  std::string stream = globals;
  for (size_t i = 0; i < sheets.size(); ++i) {
    // The current length is where this sheet's BOF starts: a 200-byte globals part puts 200 into
    // the first BOUNDSHEET.
    std::string pos = U32Le(static_cast<uint32_t>(stream.size()));
    stream.replace(patches[i], 4, pos);
    stream += Bof5(0x0010) + sheets[i].records + Eof();
  }
  return stream;
}

// ---- raw BIFF2-4 ----

std::string Bof2to4(int version, uint16_t type) {
  // Version 2 writes id 0x0009 with 4 bytes of data. Version 3 uses 0x0209 and any other version
  // uses 0x0409, both with 6 bytes.
  if (version == 2) return Record(0x0009, U16Le(2) + U16Le(type));
  return Record(version == 3 ? 0x0209 : 0x0409, U16Le(0) + U16Le(type) + U16Le(0));
}

// An 8-bit byte count comes before the raw text bytes.
std::string Label2(uint16_t row, uint16_t col, uint8_t xf, std::string_view bytes) {
  return Record(0x0004, U16Le(row) + U16Le(col) + Attr2(xf) + Byte(static_cast<uint8_t>(bytes.size())) +
                            std::string(bytes));
}

std::string Number2(uint16_t row, uint16_t col, uint8_t xf, double value) {
  return Record(0x0003, U16Le(row) + U16Le(col) + Attr2(xf) + F64Le(value));
}

// The value is a 16-bit unsigned integer, not a double.
std::string Integer2(uint16_t row, uint16_t col, uint8_t xf, uint16_t value) {
  return Record(0x0002, U16Le(row) + U16Le(col) + Attr2(xf) + U16Le(value));
}

std::string Bool2(uint16_t row, uint16_t col, uint8_t xf, uint8_t value, bool isError) {
  return Record(0x0005, U16Le(row) + U16Le(col) + Attr2(xf) + Byte(value) + Byte(isError ? 1 : 0));
}

// After the eight result bytes come a zero byte and the token length as a single byte.
std::string Formula2(uint16_t row, uint16_t col, uint8_t xf, std::string_view result8, std::string_view tokens) {
  return Record(0x0006, U16Le(row) + U16Le(col) + Attr2(xf) + std::string(result8) + Byte(0) +
                            Byte(static_cast<uint8_t>(tokens.size())) + std::string(tokens));
}

std::string String2(std::string_view bytes) {
  return Record(0x0007, Byte(static_cast<uint8_t>(bytes.size())) + std::string(bytes));
}

std::string Xf2(uint8_t font, uint8_t format) { return Record(0x0043, Byte(font) + Byte(0) + Byte(format) + Byte(0)); }

// Unlike Format4 and Format5, no index is written, only the byte-counted code.
std::string Format2(std::string_view code) {
  return Record(0x001E, Byte(static_cast<uint8_t>(code.size())) + std::string(code));
}

std::string Font2(std::string_view name) {
  return Record(0x0031, U16Le(200) + U16Le(0) + Byte(static_cast<uint8_t>(name.size())) + std::string(name));
}

// The fixed fields come first (options, macro kind, a zero, name length, token length), then the
// name bytes, then the tokens.
std::string Name2(uint8_t options, uint8_t macroKind, std::string_view name, std::string_view tokens) {
  return Record(0x0018, Byte(options) + Byte(macroKind) + Byte(0) + Byte(static_cast<uint8_t>(name.size())) +
                            Byte(static_cast<uint8_t>(tokens.size())) + std::string(name) + std::string(tokens));
}

std::string Ixfe(uint16_t value) { return Record(0x0044, U16Le(value)); }

std::string Font34(std::string_view name) {
  return Record(0x0231, U16Le(200) + U16Le(0) + U16Le(0x7FFF) + Byte(static_cast<uint8_t>(name.size())) +
                            std::string(name));
}

// Both layouts carry 12 bytes of data. Version 3 gives the flags one byte and uses id 0x0243; any
// other version uses a 16-bit flags field and id 0x0443.
std::string Xf34(int version, uint8_t font, uint8_t format) {
  // Cell XF, locked, parent style 0, no fill or borders.
  if (version == 3)
    return Record(0x0243, Byte(font) + Byte(format) + Byte(0x01) + Byte(0) + U16Le(0) + U16Le(0) + U32Le(0));
  return Record(0x0443, Byte(font) + Byte(format) + U16Le(0x0001) + Byte(0) + Byte(0) + U16Le(0) + U32Le(0));
}

std::string Format4(uint16_t indexField, std::string_view code) {
  return Record(0x041E, U16Le(indexField) + Byte(static_cast<uint8_t>(code.size())) + std::string(code));
}

// Row index and height are as given; every other field is fixed.
std::string Row34(uint16_t row, uint16_t heightTwips) {
  return Record(0x0208, U16Le(row) + U16Le(0) + U16Le(10) + U16Le(heightTwips) + U16Le(0) + U16Le(0) + U16Le(0x0100) +
                            U16Le(0x000F));
}

std::string Label34(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes) {
  return Record(0x0204, Head(row, col, xf) + U16Le(static_cast<uint16_t>(bytes.size())) + std::string(bytes));
}

// There is no 32-bit field between options and token length, so the data is 4 bytes shorter than
// Formula5's. The id is 0x0206 for version 3, else 0x0406.
std::string Formula34(int version, uint16_t row, uint16_t col, uint16_t xf, std::string_view result8,
                      std::string_view tokens) {
  return Record(version == 3 ? 0x0206 : 0x0406, Head(row, col, xf) + std::string(result8) + U16Le(0) +
                                                    U16Le(static_cast<uint16_t>(tokens.size())) + std::string(tokens));
}

// Unlike Name2, the token length here is 16 bits.
std::string Name34(uint8_t flags, std::string_view name, std::string_view tokens) {
  return Record(0x0218, Byte(flags) + Byte(0) + Byte(0) + Byte(static_cast<uint8_t>(name.size())) +
                            U16Le(static_cast<uint16_t>(tokens.size())) + std::string(name) + std::string(tokens));
}

// ---- Pocket Excel ----

std::string Pxl::Text(std::u16string_view text) const {
  // Version 2 writes two bytes per character, low then high; any other version writes only the low
  // byte.
  std::string s;
  for (char16_t c : text) {
    s.push_back(static_cast<char>(c & 0xFF));
    if (version == 2) s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

std::string Pxl::Bof(uint16_t type) const {
  // Writes id byte 9, then a version field of 0x010E for version 2 and 9 otherwise, then the type.
  return Byte(9) + U16Le(version == 2 ? 0x010E : 9) + U16Le(type);
}

std::string Pxl::BoundSheet(std::u16string_view name) const {
  // Writes id byte 133, a zero byte, an 8-bit character count and the name text.
  return Byte(133) + Byte(0) + Byte(static_cast<uint8_t>(name.size())) + Text(name);
}

std::string Pxl::Window1(uint16_t activeSheet) const { return Byte(61) + U16Le(0) + U16Le(activeSheet); }

std::string Pxl::Font(std::u16string_view name) const {
  return Byte(49) + U16Le(200) + U16Le(0) + Byte(0x80) + Byte(0) + U16Le(400) + U16Le(0) + Byte(0) + Byte(0) +
         Byte(0) + Byte(0) + Byte(static_cast<uint8_t>(name.size())) + Text(name);
}

std::string Pxl::Xf(uint16_t format) const {
  // The body is 22 bytes with the format at offsets 2 and 3 for version 2, or 4 and 5 otherwise;
  // offset 14 is 0xFF in both.
  std::string body(22, '\0');
  const size_t k = version == 2 ? 0 : 2;
  body[k + 2] = static_cast<char>(format & 0xFF);
  body[k + 3] = static_cast<char>(format >> 8);
  body[14] = static_cast<char>(0xFF);
  return Byte(224) + body;
}

std::string Pxl::Format(std::u16string_view code) const {
  return Byte(30) + Byte(static_cast<uint8_t>(code.size())) + Text(code);
}

std::string Pxl::Label(uint16_t row, uint8_t col, uint16_t xf, std::u16string_view text) const {
  // The column is a single byte here, unlike the two-byte column of the BIFF helpers, and the
  // count is in characters.
  return Byte(4) + U16Le(row) + Byte(col) + U16Le(xf) + U16Le(static_cast<uint16_t>(text.size())) + Text(text);
}

std::string Pxl::Number(uint16_t row, uint8_t col, uint16_t xf, double value) const {
  return Byte(3) + U16Le(row) + Byte(col) + U16Le(xf) + F64Le(value);
}

std::string Pxl::BoolErr(uint16_t row, uint8_t col, uint16_t xf, uint8_t value, bool isError) const {
  return Byte(5) + U16Le(row) + Byte(col) + U16Le(xf) + Byte(value) + Byte(isError ? 1 : 0);
}

std::string Pxl::FormulaString(uint16_t row, uint8_t col, uint16_t xf, std::string_view tokens) const {
  // The result bytes are 0, five zeros and 0xFFFF. One option byte and a 16-bit token length
  // follow.
  std::string result = Byte(0) + std::string(5, '\0') + U16Le(0xFFFF);
  return Byte(6) + U16Le(row) + Byte(col) + U16Le(xf) + result + Byte(0) +
         U16Le(static_cast<uint16_t>(tokens.size())) + std::string(tokens);
}

std::string Pxl::String(std::u16string_view text) const {
  // Both forms take 2 bytes: a 16-bit count for version 2, otherwise an 8-bit count and a zero
  // byte.
  std::string count = version == 2 ? U16Le(static_cast<uint16_t>(text.size()))
                                   : Byte(static_cast<uint8_t>(text.size())) + Byte(0);
  return Byte(7) + count + Text(text);
}

std::string Pxl::Row(uint16_t row, uint16_t height, uint16_t xf) const {
  // Writes id byte 8, row, height, two zero bytes and the XF.
  return Byte(8) + U16Le(row) + U16Le(height) + Byte(0) + Byte(0) + U16Le(xf);
}

std::string Pxl::Name(std::u16string_view name, std::string_view tokens) const {
  // Version 2 adds two zero bytes before the name length. Then come the 16-bit token length,
  // 0xFFFF, the name text and the tokens.
  std::string body = version == 2 ? Byte(0) + Byte(0) : std::string();
  body += Byte(static_cast<uint8_t>(name.size())) + U16Le(static_cast<uint16_t>(tokens.size())) + U16Le(0xFFFF);
  return Byte(24) + body + Text(name) + std::string(tokens);
}

}  // namespace kestrane::testing
