// Test helpers: writes the older .xls variants record by record: BIFF5/7
// workbook streams (8-bit text in a code page), raw BIFF2, BIFF3 and BIFF4
// worksheets, and Pocket Excel files in both versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "biff_writer.h"

namespace kestrane::testing {

// ---- BIFF5/7 ----
std::string Bof5(uint16_t sectionType);
// A FONT with the given character set; name as 8-bit bytes.
std::string Font5(uint8_t charset, std::string_view name = "Arial");
std::string Xf5(uint16_t font, uint16_t format, bool style);
std::string Format5(uint16_t index, std::string_view code);
std::string CodePage5(uint16_t codePage);
// 16-bit count then the 8-bit bytes.
std::string Label5(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes);
// runs: (first character, font) byte pairs.
std::string RString5(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes,
                     const std::vector<std::pair<uint8_t, uint8_t>>& runs);
std::string String5(std::string_view bytes);
std::string Formula5(uint16_t row, uint16_t col, uint16_t xf, std::string_view result8, std::string_view tokens,
                     uint16_t options = 0);

struct Sheet5 {
  std::string name;  // 8-bit bytes
  std::string records;
};
// BOF, CODEPAGE (when codePage is not 0), WINDOW1, fonts (charset, name)
// numbered 0, 1, 2, 3, 5..., 15 style XFs on font 0 and the cell XFs given
// as (font, format) (file XF 15 onwards), the extra globals, one BOUNDSHEET
// per sheet, EOF, then each sheet's BOF..EOF with the positions patched.
std::string BuildBook5(uint16_t codePage, const std::vector<std::pair<uint8_t, std::string>>& fonts,
                       const std::vector<std::pair<uint16_t, uint16_t>>& cellXFs, const std::string& extraGlobals,
                       const std::vector<Sheet5>& sheets);

// ---- raw BIFF2-4 ----
// BOF of BIFF2 (id 0x0009, 4 bytes), BIFF3 (0x0209) or BIFF4 (0x0409, 6 bytes).
std::string Bof2to4(int version, uint16_t type = 0x0010);
// BIFF2 cell records: three attribute bytes, the first holding the XF.
std::string Label2(uint16_t row, uint16_t col, uint8_t xf, std::string_view bytes);
std::string Number2(uint16_t row, uint16_t col, uint8_t xf, double value);
std::string Integer2(uint16_t row, uint16_t col, uint8_t xf, uint16_t value);
std::string Bool2(uint16_t row, uint16_t col, uint8_t xf, uint8_t value, bool isError);
std::string Formula2(uint16_t row, uint16_t col, uint8_t xf, std::string_view result8, std::string_view tokens);
std::string String2(std::string_view bytes);
std::string Xf2(uint8_t font, uint8_t format);
std::string Format2(std::string_view code);
std::string Font2(std::string_view name);
std::string Name2(uint8_t options, uint8_t macroKind, std::string_view name, std::string_view tokens = {});
std::string Ixfe(uint16_t value);
// BIFF3/4 records.
std::string Font34(std::string_view name);
std::string Xf34(int version, uint8_t font, uint8_t format);
std::string Format4(uint16_t indexField, std::string_view code);
std::string Row34(uint16_t row, uint16_t heightTwips);
std::string Label34(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes);
std::string Formula34(int version, uint16_t row, uint16_t col, uint16_t xf, std::string_view result8,
                      std::string_view tokens);
std::string Name34(uint8_t flags, std::string_view name, std::string_view tokens = {});

// ---- Pocket Excel ----
// version 1 (BOF word 9) or 2 (0x010E).
struct Pxl {
  int version = 1;
  std::string Text(std::u16string_view text) const;  // bytes or UTF-16LE
  std::string Bof(uint16_t type) const;
  std::string Eof() const { return std::string(1, '\x0A'); }
  std::string BoundSheet(std::u16string_view name) const;
  std::string Window1(uint16_t activeSheet) const;
  std::string Font(std::u16string_view name) const;
  std::string Xf(uint16_t format) const;
  std::string Format(std::u16string_view code) const;
  std::string Label(uint16_t row, uint8_t col, uint16_t xf, std::u16string_view text) const;
  std::string Number(uint16_t row, uint8_t col, uint16_t xf, double value) const;
  std::string BoolErr(uint16_t row, uint8_t col, uint16_t xf, uint8_t value, bool isError) const;
  // A formula whose result is a string (a STRING record follows).
  std::string FormulaString(uint16_t row, uint8_t col, uint16_t xf, std::string_view tokens) const;
  std::string String(std::u16string_view text) const;
  std::string Row(uint16_t row, uint16_t height, uint16_t xf) const;
  std::string Name(std::u16string_view name, std::string_view tokens) const;
};

}  // namespace kestrane::testing
