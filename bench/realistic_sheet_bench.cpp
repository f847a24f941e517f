// The spreadsheet getter on a workbook shaped like real ones, written both
// as .xlsx (deflated) and as .xls: 10 sheets of 1,000 rows by 100 columns
// (1,000,000 cells). Per row: 25 long Latin or CJK texts (175,000 distinct
// strings over the workbook), 5 booleans, 10 numbers in General and 60
// numbers under 55 distinct custom codes (currencies with colours,
// scientific, fractions, times, elapsed times, CJK dates, scaling commas,
// literals, conditions).
//
//   realistic_sheet_bench                      the in-process figures
//   realistic_sheet_bench --write-xlsx=PATH    writes the .xlsx (for realistic_compare.sh)
//   realistic_sheet_bench --write-xls=PATH     writes the .xls
#include "sheet_getter_bench.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "biff_writer.h"
#include "extract/zip_test_util.h"

namespace {

using namespace kestrane::testing;

// Builds one synthetic workbook of 10 sheets, 1,000 rows and 100 columns, writes it both as a
// zipped .xlsx and as an .xls from the same cell plan, and times the spreadsheet getter on each
// through Google Benchmark. ColumnKind gives each column its role, and StringIndex and CellValue
// derive each cell's content from its sheet, row and column through Mix, so both files hold the
// same values on every run. The order of Codes() fixes the custom format ids (164 upward), the
// .xlsx style indices (2 upward) and the .xls XFs (17 upward), and both writers depend on that
// numbering. With --write-xlsx= or --write-xls= the program only writes files.
constexpr int kSheets = 10;
constexpr int kRows = 1000;
constexpr int kColumns = 100;
// Every cell counts, text and booleans included: 10 × 1,000 × 100 = 1,000,000. The value is passed
// to TimeGetter and printed by Write.
constexpr int kCells = kSheets * kRows * kColumns;
constexpr int kTextsPerRow = 25;
// 25 text columns × 10,000 rows give 250,000 text cells, which StringIndex spreads over these
// strings, so 75,000 text cells repeat a string.
constexpr int kDistinctStrings = 175000;
constexpr int kBooleansPerRow = 5;
constexpr int kGeneralPerRow = 10;

// What a code shows best: the generator picks values of the right kind.
enum class Kind { Amount, Small, Ratio, Date, Time, Duration };

// A custom number format with the kind of value that CellValue generates for the cells using it.
struct Code {
  const char* text;  // UTF-8
  Kind kind;
};

// Built once, on the first call, as a function-local static. Entry i becomes format id 164 + i,
// .xlsx style 2 + i and .xls XF kXfFirstCode + i, so inserting an entry renumbers every later code
// in both files.
const std::vector<Code>& Codes() {
  static const std::vector<Code> codes = {
      // Currencies, some with colours for negatives.
      {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", Kind::Amount},
      {"\"$\"#,##0_);\\(\"$\"#,##0\\)", Kind::Amount},
      {"[$\xC2\xA5-804]#,##0.00;[Red]-[$\xC2\xA5-804]#,##0.00", Kind::Amount},
      {"\xC2\xA5#,##0;\xC2\xA5-#,##0", Kind::Amount},
      {"#,##0.00 [$\xE2\x82\xAC-407];[Red]-#,##0.00 [$\xE2\x82\xAC-407]", Kind::Amount},
      {"[$\xC2\xA3-809]#,##0.00", Kind::Amount},
      {"[Blue]#,##0;[Red]-#,##0;[Green]0", Kind::Amount},
      {"#,##0.00;[Red]#,##0.00", Kind::Amount},
      {"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", Kind::Amount},
      {"_-\xC2\xA5* #,##0_-;\\-\xC2\xA5* #,##0_-;_-\xC2\xA5* \"-\"_-;_-@_-", Kind::Amount},
      {"[Magenta]0.00;[Cyan]-0.00", Kind::Amount},
      {"#,##0.000", Kind::Amount},
      // Scientific.
      {"0.00E+00", Kind::Amount},
      {"##0.0E+0", Kind::Amount},
      {"0.000E-00", Kind::Small},
      {"#.##E+00", Kind::Small},
      // Fractions.
      {"# ?/?", Kind::Small},
      {"# ?\?/?\?", Kind::Small},
      {"# ?\?\?/?\?\?", Kind::Small},
      {"?/8", Kind::Small},
      {"# ?/16", Kind::Small},
      {"0 ?/100", Kind::Small},
      // Times and elapsed times.
      {"h:mm:ss", Kind::Time},
      {"h:mm AM/PM", Kind::Time},
      {"hh:mm:ss.000", Kind::Time},
      {"mm:ss.0", Kind::Time},
      {"[h]:mm:ss", Kind::Duration},
      {"[mm]:ss", Kind::Duration},
      {"[ss].00", Kind::Duration},
      {"h\"\xE6\x97\xB6\"mm\"\xE5\x88\x86\"ss\"\xE7\xA7\x92\"", Kind::Time},
      {"\xE4\xB8\x8A\xE5\x8D\x88/\xE4\xB8\x8B\xE5\x8D\x88h\"\xE6\x97\xB6\"mm\"\xE5\x88\x86\"", Kind::Time},
      // Dates, CJK and others.
      {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", Kind::Date},
      {"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", Kind::Date},
      {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"", Kind::Date},
      {"[$-804]aaaa", Kind::Date},
      {"yyyy/m/d h:mm", Kind::Date},
      {"yyyy-mm-dd hh:mm:ss", Kind::Date},
      {"dd/mm/yyyy", Kind::Date},
      {"ddd, mmm d, yyyy", Kind::Date},
      {"dddd", Kind::Date},
      {"mmmm yyyy", Kind::Date},
      {"d-mmm-yy", Kind::Date},
      {"[$-409]mmmm d, yyyy;@", Kind::Date},
      // Scaling commas and percentages.
      {"#,##0,", Kind::Amount},
      {"#,##0.0,,\"M\"", Kind::Amount},
      {"0.0,\"K\"", Kind::Amount},
      {"0.00%", Kind::Ratio},
      {"0.000%", Kind::Ratio},
      // Literals.
      {"\"Qty: \"0", Kind::Amount},
      {"0\" pcs\"", Kind::Amount},
      {"\"ID-\"00000", Kind::Amount},
      {"000-000-0000", Kind::Amount},
      {"0.0\" \xE5\x85\x83\"", Kind::Amount},
      // Conditions.
      {"[>=1000000]#,##0.0,,\"M\";[>=1000]#,##0.0,\"K\";0", Kind::Amount},
      {"[<0]\"neg \"0.00;[=0]\"zero\";0.00", Kind::Amount},
      {"[<=9999999]###-####;(###) ###-####", Kind::Amount},
  };
  return codes;
}

// Sentence picks from these two arrays by hash modulo their sizes, so adding a word changes every
// generated string and therefore both workbooks.
const char* const kLatinWords[] = {"quarterly", "revenue", "shipment", "delayed", "customer", "invoice", "warehouse",
                                   "regional", "forecast", "approved", "pending", "contract", "supplier", "northern",
                                   "adjusted", "balance", "review", "account", "project", "milestone"};
const char* const kCjkWords[] = {"\xE5\xAD\xA3\xE5\xBA\xA6",  // 季度
                                 "\xE6\x94\xB6\xE5\x85\xA5",  // 收入
                                 "\xE5\x8F\x91\xE8\xB4\xA7",  // 发货
                                 "\xE5\xBB\xB6\xE8\xAF\xAF",  // 延误
                                 "\xE5\xAE\xA2\xE6\x88\xB7",  // 客户
                                 "\xE5\x8F\x91\xE7\xA5\xA8",  // 发票
                                 "\xE4\xBB\x93\xE5\xBA\x93",  // 仓库
                                 "\xE5\x8C\xBA\xE5\x9F\x9F",  // 区域
                                 "\xE9\xA2\x84\xE6\xB5\x8B",  // 预测
                                 "\xE6\x89\xB9\xE5\x87\x86",  // 批准
                                 "\xE5\x90\x88\xE5\x90\x8C",  // 合同
                                 "\xE4\xBE\x9B\xE5\xBA\x94\xE5\x95\x86"};  // 供应商

// A 32-bit integer hash of xor-shifts and multiplies; unsigned overflow wraps. Every word choice
// and cell value comes from it, so the output is the same on each run.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// String i: 6 to 13 words, Latin for even i and CJK for odd, ended by its
// number so every one is distinct.
std::string Sentence(int i) {
  const bool cjk = i % 2 == 1;
  uint32_t h = Mix(static_cast<uint32_t>(i) + 1);
  // h % 8 is 0 to 7, so a sentence has 6 to 13 words.
  const int words = 6 + static_cast<int>(h % 8);
  std::string s;
  for (int w = 0; w < words; ++w) {
    // The word position is added before rehashing, so consecutive words get different hashes.
    h = Mix(h + static_cast<uint32_t>(w));
    if (cjk) {
      s += kCjkWords[h % (sizeof kCjkWords / sizeof kCjkWords[0])];
    } else {
      // Latin words are separated by spaces; CJK words are joined with no separator.
      if (w > 0) s += ' ';
      s += kLatinWords[h % (sizeof kLatinWords / sizeof kLatinWords[0])];
    }
  }
  s += (cjk ? "\xEF\xBC\x9A#" : ": #") + std::to_string(i);  // "：#" in CJK text
  return s;
}

// The string a text cell shows: the first 175,000 text cells are all
// distinct, later ones repeat earlier strings.
int StringIndex(int sheet, int row, int k) {
  // n numbers the text cells in order across all sheets: sheet, then row, then text slot.
  const int n = (sheet * kRows + row) * kTextsPerRow + k;
  // 7919 is prime and shares no factor with 175,000 (2³·5⁵·7), so multiplying by it is a
  // permutation modulo 175,000. The first 175,000 n give distinct indices, and later n repeat
  // them: n = 1 and n = 175,001 both give 7919.
  return static_cast<int>((static_cast<int64_t>(n) * 7919) % kDistinctStrings);
}

double ValueOf(Kind kind, uint32_t h) {
  switch (kind) {
    // Whole cents from -10,000.00 to 29,999.99.
    case Kind::Amount: return (static_cast<double>(h % 4000000) - 1000000.0) / 100.0;
    // From 0 to 99,999/997, about 100.3, so fractions and small exponents are exercised.
    case Kind::Small: return static_cast<double>(h % 100000) / 997.0;
    // From -0.5 up to just under 1.5, so percentages come out both negative and above 100%.
    case Kind::Ratio: return static_cast<double>(h % 20000) / 10000.0 - 0.5;
    // A day count from 36,526 to 45,525, plus a fraction of a day in whole minutes, so date codes
    // that also show a time get a time part.
    case Kind::Date: return 36526 + static_cast<double>(h % 9000) + static_cast<double>(h % 1440) / 1440.0;
    // A fraction of one day at one-second resolution, in [0, 1).
    case Kind::Time: return static_cast<double>(h % 86400) / 86400.0;
    // Up to 399,999/86,400, about 4.6 days, so elapsed-time codes show more than 24 hours.
    case Kind::Duration: return static_cast<double>(h % 400000) / 86400.0;
  }
  return 0;
}

// Column c of a row: text, boolean, General number or coded number.
enum class Column { Text, Boolean, General, Coded };
// The order of the tests decides overlaps: c = 20 is divisible by both 20 and 10 but is not 2
// modulo 20, so it becomes General. Slot is set on every path. Examples: c = 5 is text slot 1, c =
// 22 is boolean, c = 30 is General, c = 3 is coded slot 0.
Column ColumnKind(int c, int& slot) {
  // Every fourth column is text; booleans and General numbers among the rest.
  if (c % 4 == 1) {
    slot = c / 4;
    return Column::Text;
  }
  if (c % 20 == 2) {
    slot = 0;
    return Column::Boolean;
  }
  if (c % 10 == 0) {
    slot = 0;
    return Column::General;
  }
  // The coded columns in turn, so that all 55 codes appear in every row.
  static const std::vector<int> codedSlot = [] {
    std::vector<int> v(kColumns, -1);
    int n = 0;
    for (int k = 0; k < kColumns; ++k)
      if (k % 4 != 1 && k % 20 != 2 && k % 10 != 0) v[static_cast<size_t>(k)] = n++;
    return v;
  }();
  slot = codedSlot[static_cast<size_t>(c)];
  return Column::Coded;
}

// The code of the coded column in the given slot (55 codes over 60 columns).
int CodeOf(int slot) { return slot % static_cast<int>(Codes().size()); }

// The hash seed is the cell's index across the whole workbook, so a cell gets the same value in
// the .xlsx and the .xls.
double CellValue(int sheet, int row, int column, Kind kind) {
  return ValueOf(kind, Mix(static_cast<uint32_t>((sheet * kRows + row) * kColumns + column)));
}

// Escapes the four characters that could break element text or a double-quoted attribute. UTF-8
// bytes of CJK text pass through unchanged.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Bijective base 26: 0 → A, 25 → Z, 26 → AA. For 99, n = 100 gives 'V' (99 % 26 = 21), then n = 3
// gives 'C', so the result is "CV".
std::string ColumnName(int c) {
  std::string s;
  for (int n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// --- .xlsx ---------------------------------------------------------------

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Style 0 General, 1 booleans' General, 2.. one per code.
std::string StylesPart() {
  // The cellXfs count is the number of codes plus 2, so the s="code + 2" written by SheetPart is
  // always a valid index.
  const auto& codes = Codes();
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" + kMain +
                  "\"><numFmts count=\"" + std::to_string(codes.size()) + "\">";
  for (size_t i = 0; i < codes.size(); ++i)
    s += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + XmlEscape(codes[i].text) + "\"/>";
  s += "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"1\">"
       "<fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\"><border/></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs><cellXfs count=\"" +
       std::to_string(codes.size() + 2) + "\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/>"
       "<xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\" applyAlignment=\"1\"/>";
  for (size_t i = 0; i < codes.size(); ++i)
    s += "<xf numFmtId=\"" + std::to_string(164 + i) + "\" fontId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  s += "</cellXfs></styleSheet>";
  return s;
}

// count is the 250,000 text cells and uniqueCount the distinct strings. The <si> elements are in
// index order, so a cell's value i refers to Sentence(i).
std::string SharedStringsPart() {
  const int total = kSheets * kRows * kTextsPerRow;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + kMain +
                  "\" count=\"" + std::to_string(total) + "\" uniqueCount=\"" + std::to_string(kDistinctStrings) +
                  "\">";
  for (int i = 0; i < kDistinctStrings; ++i) s += "<si><t>" + XmlEscape(Sentence(i)) + "</t></si>";
  s += "</sst>";
  return s;
}

// Row and cell references are 1-based (r + 1), while the loops are 0-based. General cells carry no
// s attribute and so take style 0.
std::string SheetPart(int sheet) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kMain +
                  "\" xmlns:r=\"" + kRel + "\"><dimension ref=\"A1:" + ColumnName(kColumns - 1) +
                  std::to_string(kRows) + "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                  "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  char buf[64];
  for (int r = 0; r < kRows; ++r) {
    const std::string row = std::to_string(r + 1);
    s += "<row r=\"" + row + "\" spans=\"1:" + std::to_string(kColumns) + "\">";
    for (int c = 0; c < kColumns; ++c) {
      s += "<c r=\"" + ColumnName(c) + row + "\"";
      int slot;
      switch (ColumnKind(c, slot)) {
        case Column::Text:
          s += " t=\"s\"><v>" + std::to_string(StringIndex(sheet, r, slot)) + "</v></c>";
          break;
        case Column::Boolean:
          // A boolean is true when (r + c) % 3 == 0. SheetRecords uses the same rule, so both
          // files agree.
          s += " s=\"1\" t=\"b\"><v>" + std::string((r + c) % 3 == 0 ? "1" : "0") + "</v></c>";
          break;
        case Column::General:
          // %.15g gives up to 15 significant digits, enough for the cent and minute values
          // generated here.
          std::snprintf(buf, sizeof buf, "%.15g", CellValue(sheet, r, c, Kind::Amount));
          s += std::string("><v>") + buf + "</v></c>";
          break;
        case Column::Coded: {
          const int code = CodeOf(slot);
          std::snprintf(buf, sizeof buf, "%.15g", CellValue(sheet, r, c, Codes()[static_cast<size_t>(code)].kind));
          s += " s=\"" + std::to_string(code + 2) + "\"><v>" + buf + "</v></c>";
          break;
        }
      }
    }
    s += "</row>";
  }
  s += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\"/></worksheet>";
  return s;
}

// Each part gets a content-type override. Sheets take relationship ids rId1 to rId10, and the
// shared strings and styles take rId101 and rId102 so they cannot collide with sheet ids.
std::string MakeXlsx() {
  std::string ct =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string wbRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string sheets;
  for (int i = 1; i <= kSheets; ++i) {
    const std::string n = std::to_string(i);
    ct += "<Override PartName=\"/xl/worksheets/sheet" + n +
          ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    wbRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n +
              ".xml\"/>";
    sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  ct += "</Types>";
  wbRels += "<Relationship Id=\"rId101\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rId102\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  const std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>";
  const std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" + kMain +
                         "\" xmlns:r=\"" + kRel + "\"><bookViews><workbookView/></bookViews><sheets>" + sheets +
                         "</sheets></workbook>";
  // The first six entries are the fixed parts; the worksheet parts are appended after them in
  // sheet order.
  std::vector<kestrane::ziptest::Entry> entries = {{"[Content_Types].xml", ct},
                                                   {"_rels/.rels", rels},
                                                   {"xl/workbook.xml", wb},
                                                   {"xl/_rels/workbook.xml.rels", wbRels},
                                                   {"xl/styles.xml", StylesPart()},
                                                   {"xl/sharedStrings.xml", SharedStringsPart()}};
  for (int i = 0; i < kSheets; ++i)
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", SheetPart(i)});
  return kestrane::ziptest::BuildZip(entries);
}

// --- .xls ----------------------------------------------------------------

// Cell XFs from 15: General, General (booleans), then one per code.
constexpr uint16_t kXfGeneral = 15;
// Booleans get their own General XF, like style 1 in the .xlsx.
constexpr uint16_t kXfBoolean = 16;
constexpr uint16_t kXfFirstCode = 17;

// Builds the same cell plan as SheetPart, as BIFF records starting with the sheet's dimensions.
std::string SheetRecords(int sheet) {
  std::string s = Dimensions(kRows, kColumns);
  for (int r = 0; r < kRows; ++r) {
    const uint16_t row = static_cast<uint16_t>(r);
    for (int c = 0; c < kColumns; ++c) {
      const uint16_t col = static_cast<uint16_t>(c);
      int slot;
      switch (ColumnKind(c, slot)) {
        case Column::Text:
          s += LabelSst(row, col, kXfGeneral, static_cast<uint32_t>(StringIndex(sheet, r, slot)));
          break;
        case Column::Boolean:
          s += BoolErr(row, col, kXfBoolean, (r + c) % 3 == 0 ? 1 : 0, false);
          break;
        case Column::General:
        case Column::Coded: {
          // General and Coded share this case body, so ColumnKind is called again to tell them
          // apart. A General cell uses Amount values and XF 15.
          const bool general = ColumnKind(c, slot) == Column::General;
          const int code = general ? 0 : CodeOf(slot);
          const double v = CellValue(sheet, r, c, general ? Kind::Amount : Codes()[static_cast<size_t>(code)].kind);
          const uint16_t xf = general ? kXfGeneral : static_cast<uint16_t>(kXfFirstCode + code);
          // Cents and whole numbers go in the RK form, as spreadsheet programs write them.
          const double cents = v * 100;
          // Only values whose cents are exact integers within ±2²⁹ fit. Times, durations and most
          // ratios fall through to a full Number record.
          if (cents == static_cast<double>(static_cast<int32_t>(cents)) && cents > -(1 << 29) && cents < (1 << 29))
            s += Rk(row, col, xf, (static_cast<uint32_t>(static_cast<int32_t>(cents)) << 2) | 3);
          else
            s += Number(row, col, xf, v);
          break;
        }
      }
    }
  }
  return s;
}

std::string MakeXls() {
  // The two leading 0 entries are General for the general and boolean XFs, followed by 164 + i for
  // each code, in the same order as the XF constants above.
  std::vector<uint16_t> cellFormats = {0, 0};
  std::vector<std::pair<uint16_t, std::u16string>> formats;
  for (size_t i = 0; i < Codes().size(); ++i) {
    cellFormats.push_back(static_cast<uint16_t>(164 + i));
    formats.push_back({static_cast<uint16_t>(164 + i), kestrane::Utf8ToU16(Codes()[i].text)});
  }
  std::vector<std::u16string> strings;
  strings.reserve(kDistinctStrings);
  // The strings are added in index order, so the index in a LabelSst record refers to
  // Sentence(index), as in the .xlsx.
  for (int i = 0; i < kDistinctStrings; ++i) strings.push_back(kestrane::Utf8ToU16(Sentence(i)));
  std::vector<SheetSpec> sheets;
  for (int i = 0; i < kSheets; ++i)
    sheets.push_back({kestrane::Utf8ToU16("Sheet" + std::to_string(i + 1)), SheetRecords(i)});
  return XlsFile(BuildWorkbook(StandardGlobals(cellFormats, formats), sheets, Sst(strings)));
}

// WorkbookPath is given a file name and the maker for that format, and the benchmarks read the
// workbook at the returned path.
const std::string& XlsxPath() { return kestrane::sheetbench::WorkbookPath("kestrane-realistic.xlsx", MakeXlsx); }
const std::string& XlsPath() { return kestrane::sheetbench::WorkbookPath("kestrane-realistic.xls", MakeXls); }

// kCells is passed with each timing, so the benchmark knows the full cell count of the workbook.
void BM_RealisticXlsx(benchmark::State& state) { kestrane::sheetbench::TimeGetter(state, XlsxPath(), kCells); }
// Runs iterations for at least 2 seconds and reports times in milliseconds.
BENCHMARK(BM_RealisticXlsx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_RealisticXls(benchmark::State& state) { kestrane::sheetbench::TimeGetter(state, XlsPath(), kCells); }
BENCHMARK(BM_RealisticXls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Write(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::printf("wrote %s: %zu bytes, %d cells\n", path, bytes.size(), kCells);
}

}  // namespace

int main(int argc, char** argv) {
  bool wrote = false;
  for (int i = 1; i < argc; ++i) {
    // "--write-xlsx=" is 13 characters and "--write-xls=" is 12, so the path starts just after the
    // '='. The two prefixes cannot both match one argument.
    if (std::strncmp(argv[i], "--write-xlsx=", 13) == 0) {
      Write(argv[i] + 13, MakeXlsx());
      wrote = true;
    } else if (std::strncmp(argv[i], "--write-xls=", 12) == 0) {
      Write(argv[i] + 12, MakeXls());
      wrote = true;
    }
  }
  // When any file was written, the program exits without running benchmarks. Otherwise every
  // argument goes to RunBenchmarks.
  if (wrote) return 0;
  return kestrane::bench::RunBenchmarks(argc, argv);
}
