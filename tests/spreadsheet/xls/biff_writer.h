// Test helpers: writes BIFF8 workbook streams record by record, so tests can
// build exact cases (CONTINUE chains, stray records, cut data) and then wrap
// them in a compound file or encrypt them as a spreadsheet program would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

std::string U16Le(uint16_t v);
std::string U32Le(uint32_t v);
std::string F64Le(double v);

// Header (id, size of data) and data; the size is taken as given when
// sizeOverride is not negative.
std::string Record(uint16_t id, std::string_view data, int sizeOverride = -1);

// A BIFF8 string with a 16-bit (count16) or 8-bit count; 16-bit characters
// when the text needs them or wide is set.
std::string XlString(std::u16string_view text, bool count16 = true, bool wide = false);

std::string Bof(uint16_t sectionType, uint16_t version = 0x0600);
std::string Eof();
std::string Window1(uint16_t activeTab = 0);
std::string Font(std::u16string_view name = u"Arial");
std::string Xf(uint16_t font, uint16_t format, bool style);
std::string Format(uint16_t index, std::u16string_view code);
std::string CodePage(uint16_t codePage = 1200);
std::string Date1904(bool on);
// Position placeholder 0; BuildWorkbook patches it.
std::string BoundSheet(std::u16string_view name, uint8_t type = 0, uint8_t hidden = 0);
// SST split into CONTINUE records so no record holds more than maxData
// bytes; a string cut at a split continues with its own option byte.
std::string Sst(const std::vector<std::u16string>& strings, size_t maxData = 8224);

std::string Dimensions(uint32_t rows, uint16_t cols);
std::string Window2();
std::string Number(uint16_t row, uint16_t col, uint16_t xf, double value);
std::string Rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk);
std::string LabelSst(uint16_t row, uint16_t col, uint16_t xf, uint32_t index);
std::string Label(uint16_t row, uint16_t col, uint16_t xf, std::u16string_view text);
std::string BoolErr(uint16_t row, uint16_t col, uint16_t xf, uint8_t value, bool isError);
std::string Blank(uint16_t row, uint16_t col, uint16_t xf);
std::string MulRk(uint16_t row, uint16_t firstCol, const std::vector<std::pair<uint16_t, uint32_t>>& items);
std::string MulBlank(uint16_t row, uint16_t firstCol, const std::vector<uint16_t>& xfs);
// A formula with a string result to follow in a STRING record.
std::string FormulaString(uint16_t row, uint16_t col, uint16_t xf, std::string_view tokens = std::string("\x1E\x01\x00", 3));
std::string FormulaNumber(uint16_t row, uint16_t col, uint16_t xf, double value,
                          std::string_view tokens = std::string("\x1E\x01\x00", 3));
std::string StringRecord(std::u16string_view text);
// A whole record (header and data, as the writers here make it) whose data
// is cut after maxData bytes, the rest going on in CONTINUE records of at
// most maxData bytes each, as a formula too long for one record is written.
std::string Continued(const std::string& record, size_t maxData = 8224);

// Globals records every test workbook starts with: CODEPAGE, WINDOW1, one
// FONT, 15 style XFs and the cell XFs given (format indexes), the FORMATs.
std::string StandardGlobals(const std::vector<uint16_t>& cellFormats = {0},
                            const std::vector<std::pair<uint16_t, std::u16string>>& formats = {});

struct SheetSpec {
  std::u16string name;
  std::string records;   // between the sheet's BOF and EOF
  uint16_t type = 0x10;  // BOF section type
  uint8_t boundType = 0;
  uint8_t hidden = 0;
};

// BOF globals, the given globals records, one BOUNDSHEET per sheet, the
// extra globals records (SST...), EOF, then each sheet's BOF..EOF, with the
// BOUNDSHEET positions patched.
std::string BuildWorkbook(const std::string& globals, const std::vector<SheetSpec>& sheets,
                          const std::string& globalsAfterSheets = {});

// Puts a FILEPASS record right after the globals BOF and encrypts every
// later record's data as a spreadsheet program does (BOF and INTERFACEHDR
// left plain; a BOUNDSHEET's position kept plain). Positions of BOUNDSHEET
// records are moved by the inserted record.
std::string EncryptXor(const std::string& stream, std::u16string_view password);
std::string EncryptRc4(const std::string& stream, std::u16string_view password);

// The stream as "Workbook" in a compound file.
std::string XlsFile(const std::string& workbookStream, std::u16string_view streamName = u"Workbook");

}  // namespace kestrane::testing
