// The spreadsheet getter's cost per cell as a workbook grows past the size
// where its text is no longer reserved whole up front (32 Mi units). Two
// kinds of workbook, each as .xls and .xlsx at any number of cells:
//   mix   xls_bench's rows of 20 cells (General numbers, "#,##0.00", "0.0%",
//         dates, shared strings, formulas), 50,000 rows a sheet: ~10 units
//         of text a cell;
//   text  long Latin or CJK shared strings (200,000 distinct), 100 columns
//         by 10,000 rows a sheet: ~40 units a cell;
//   decimals, percent, dates
//         numbers that print longer than most, 20 columns by 50,000 rows a
//         sheet: General decimals ("4285.714619"), "0.0%" of large values
//         ("1234567.3%"), "yyyy-mm-dd" dates: 11 to 12 units a cell.
// The goal: cost per cell at 4 M cells within 10 % of that at 1 M.
//
//   sheet_scale_bench                       the in-process figures (time a cell)
//   sheet_scale_bench --write-file=PATH --kind=mix|text|decimals|percent|dates --cells=N
//                                           writes one workbook, .xls or .xlsx
//                                           by PATH (sheet_scale_compare.sh)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "biff_writer.h"
#include "extract/getters.h"
#include "extract/zip_test_util.h"
#include "sheet_getter_bench.h"
#include "platform/locale_profile.h"
#include "platform/text.h"

namespace {

using namespace kestrane::testing;

// Kind picks what the cells hold; Form picks the file format.
enum class Kind { Mix, Text, Decimals, Percent, Dates };
enum class Form { Xls, Xlsx };

// Mix sheets hold 20 cells a row and at most 50,000 rows, which keeps every row index within the
// 16 bits the .xls records take.
constexpr int kMixColumns = 20;
constexpr int kMixRowsPerSheet = 50000;
constexpr int kMixDistinctStrings = 20000;
// Text sheets are 100 columns by at most 10,000 rows and draw on 200,000 distinct shared strings.
constexpr int kTextColumns = 100;
constexpr int kTextRowsPerSheet = 10000;
constexpr int kTextDistinctStrings = 200000;

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Integer bit mixer: shifts, xors and multiplies so that nearby inputs give unrelated outputs;
// LongText uses it to pick word counts and words the same way on every run.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

const char* const kLatinWords[] = {"quarterly", "revenue", "shipment", "delayed", "customer", "invoice", "warehouse",
                                   "regional", "forecast", "approved", "pending", "contract", "supplier", "northern",
                                   "adjusted", "balance", "review", "account", "project", "milestone"};
// UTF-8 byte strings for the CJK texts; LongText picks one of the 12 by h % 12.
const char* const kCjkWords[] = {"\xE5\xAD\xA3\xE5\xBA\xA6", "\xE6\x94\xB6\xE5\x85\xA5", "\xE5\x8F\x91\xE8\xB4\xA7",
                                 "\xE5\xBB\xB6\xE8\xAF\xAF", "\xE5\xAE\xA2\xE6\x88\xB7", "\xE5\x8F\x91\xE7\xA5\xA8",
                                 "\xE4\xBB\x93\xE5\xBA\x93", "\xE5\x8C\xBA\xE5\x9F\x9F", "\xE9\xA2\x84\xE6\xB5\x8B",
                                 "\xE6\x89\xB9\xE5\x87\x86", "\xE5\x90\x88\xE5\x90\x8C",
                                 "\xE4\xBE\x9B\xE5\xBA\x94\xE5\x95\x86"};

// Text string i: Latin for even i (3 to 6 words), CJK for odd (8 to 15
// words), ended by its number so every one is distinct.
std::string LongText(int i) {
  const bool cjk = i % 2 == 1;
  // i + 1 keeps string 0 away from Mix(0), which is 0.
  uint32_t h = Mix(static_cast<uint32_t>(i) + 1);
  // Example: an even i whose hash gives h % 4 == 2 gets 5 Latin words.
  const int words = cjk ? 8 + static_cast<int>(h % 8) : 3 + static_cast<int>(h % 4);
  std::string s;
  for (int w = 0; w < words; ++w) {
    // Each word re-mixes the running hash with its position, so every pick depends on all earlier
    // ones.
    h = Mix(h + static_cast<uint32_t>(w));
    if (cjk) {
      s += kCjkWords[h % (sizeof kCjkWords / sizeof kCjkWords[0])];
    } else {
      if (w > 0) s += ' ';
      s += kLatinWords[h % (sizeof kLatinWords / sizeof kLatinWords[0])];
    }
  }
  // Latin strings end in ": #" and the number, e.g. ": #4"; CJK strings put a multibyte separator
  // before "#".
  s += (cjk ? "\xEF\xBC\x9A#" : ": #") + std::to_string(i);
  return s;
}

// Example: i = 1 gives "item 7919 of the list"; i = 13 gives 102,947 % 100,003 = 2,944.
std::string MixString(int i) { return "item " + std::to_string(i * 7919 % 100003) + " of the list"; }

int Columns(Kind kind) { return kind == Kind::Text ? kTextColumns : kMixColumns; }
int RowsPerSheet(Kind kind) { return kind == Kind::Text ? kTextRowsPerSheet : kMixRowsPerSheet; }
int DistinctStrings(Kind kind) {
  // The number kinds still write one shared string, which none of their cells use.
  return kind == Kind::Text ? kTextDistinctStrings : kind == Kind::Mix ? kMixDistinctStrings : 1;
}

// The numbers of the one-format kinds, and the XF each is shown with (.xls;
// the .xlsx styles number them from 0).
double NumberOf(Kind kind, int64_t cell) {
  const double i = static_cast<double>(cell);
  // Example: cell 29,999 gives 30,000 / 7 + 1 / 3000 = 4285.714619 to six places; cell 30,000
  // wraps back to 1 / 7 + 1 / 3000.
  if (kind == Kind::Decimals) return static_cast<double>(cell % 30000 + 1) / 7 + 1.0 / 3000;
  // Grows with the cell number, so later cells print as large percentages such as "1234567.3%".
  if (kind == Kind::Percent) return i * 1.0000001 + 1.0 / 3;
  // Dates cycle through the serials 36,526 to 45,525.
  return 36526 + static_cast<double>(cell % 9000);
}
// XF 15 is General, 17 "0.0%" and 18 "yyyy-mm-dd"; XlsxSheet subtracts 15 to get styles 0, 2 and
// 3.
uint16_t NumberXF(Kind kind) { return kind == Kind::Decimals ? 15 : kind == Kind::Percent ? 17 : 18; }

// Rows of each sheet: full sheets, then the rest (whole rows).
std::vector<int> SheetRows(Kind kind, int cells) {
  // Rounds the cell count up to whole rows, and the last row is written in full.
  int rows = (cells + Columns(kind) - 1) / Columns(kind);
  std::vector<int> sheets;
  // Example: mix at 2,200,000 cells is 110,000 rows, split 50,000, 50,000 and 10,000; zero cells
  // gives no sheets.
  for (; rows > 0; rows -= RowsPerSheet(kind)) sheets.push_back(std::min(rows, RowsPerSheet(kind)));
  return sheets;
}

// The shared string of a text cell: every distinct string once, then repeats.
uint32_t TextIndex(int64_t cell) { return static_cast<uint32_t>(cell * 7919 % kTextDistinctStrings); }

// --- .xls ----------------------------------------------------------------

std::string XlsMixSheet(int rows) {
  // The Dimensions record comes first, and each row's cell records are appended after it.
  std::string s = Dimensions(static_cast<uint32_t>(rows), kMixColumns);
  // Reserves about 330 bytes of records a row, so the string does not keep regrowing.
  s.reserve(static_cast<size_t>(rows) * 330);
  // One (XF, RK) pair for each of columns 0-9; refilled for each row and written as a single MULRK
  // record.
  std::vector<std::pair<uint16_t, uint32_t>> rks(10);
  for (int r = 0; r < rows; ++r) {
    const uint16_t row = static_cast<uint16_t>(r);
    for (int c = 0; c < 10; ++c) {
      uint32_t v = static_cast<uint32_t>((r * 31 + c * 17) % 100000);
      // In an RK value bit 1 marks a 30-bit integer and bit 0 means divide by 100, so even columns
      // hold v and odd columns v / 100; at row 1, column 0 holds 31 and column 1 holds 48 / 100 =
      // 0.48.
      rks[static_cast<size_t>(c)] = {15, c % 2 == 0 ? (v << 2) | 2 : (v << 2) | 3};
    }
    s += MulRk(row, 0, rks);
    // Example: row 2 puts 25.19 in column 10 and -7 in column 11.
    s += Number(row, 10, 16, r * 12.345 + 0.5) + Number(row, 11, 16, -r * 3.5);
    s += Number(row, 12, 17, (r % 1000) / 1000.0) + Number(row, 13, 17, 0.075);
    s += Number(row, 14, 18, 36526 + r % 9000) + Number(row, 15, 18, 45366);
    // Shared-string index (r * 3 + c) % 20,000; row 0 uses strings 16, 17 and 18.
    for (int c = 16; c < 19; ++c)
      s += LabelSst(row, static_cast<uint16_t>(c), 15, static_cast<uint32_t>((r * 3 + c) % kMixDistinctStrings));
    s += FormulaNumber(row, 19, 15, r * 2.0 + 0.25);
  }
  return s;
}

// firstCell is the workbook-wide number of this sheet's first cell, so TextIndex carries on
// through the string table from one sheet to the next instead of starting over.
std::string XlsTextSheet(int rows, int64_t firstCell) {
  std::string s = Dimensions(static_cast<uint32_t>(rows), kTextColumns);
  // Reserves about 14 bytes for each LABELSST cell.
  s.reserve(static_cast<size_t>(rows) * kTextColumns * 14);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kTextColumns; ++c)
      s += LabelSst(static_cast<uint16_t>(r), static_cast<uint16_t>(c), 15,
                    TextIndex(firstCell + static_cast<int64_t>(r) * kTextColumns + c));
  return s;
}

std::string XlsNumberSheet(Kind kind, int rows, int64_t firstCell) {
  std::string s = Dimensions(static_cast<uint32_t>(rows), kMixColumns);
  // Reserves about 18 bytes for each NUMBER record.
  s.reserve(static_cast<size_t>(rows) * kMixColumns * 18);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kMixColumns; ++c)
      s += Number(static_cast<uint16_t>(r), static_cast<uint16_t>(c), NumberXF(kind),
                  NumberOf(kind, firstCell + static_cast<int64_t>(r) * kMixColumns + c));
  return s;
}

std::string MakeXls(Kind kind, int cells) {
  std::vector<std::u16string> strings;
  for (int i = 0; i < DistinctStrings(kind); ++i)
    strings.push_back(kestrane::Utf8ToU16(kind == Kind::Text ? LongText(i) : MixString(i)));
  std::vector<SheetSpec> sheets;
  int64_t firstCell = 0;
  for (int rows : SheetRows(kind, cells)) {
    const std::u16string name = kestrane::Utf8ToU16("Sheet" + std::to_string(sheets.size() + 1));
    sheets.push_back({name, kind == Kind::Mix    ? XlsMixSheet(rows)
                            : kind == Kind::Text ? XlsTextSheet(rows, firstCell)
                                                 : XlsNumberSheet(kind, rows, firstCell)});
    // Advances by the sheet's rows times its columns, the same cell numbers the sheet builders
    // computed.
    firstCell += static_cast<int64_t>(rows) * Columns(kind);
  }
  // Cell XFs: 15 General, 16 "#,##0.00", 17 "0.0%", 18 "yyyy-mm-dd".
  return XlsFile(BuildWorkbook(StandardGlobals({0, 4, 165, 166}, {{165, u"0.0%"}, {166, u"yyyy-mm-dd"}}), sheets,
                               Sst(strings)));
}

// --- .xlsx ---------------------------------------------------------------

std::string ColumnName(int c) {
  std::string s;
  // Bijective base 26 with digits A-Z: c = 0 gives "A", 25 gives "Z", 26 gives "AA" and 99 gives
  // "CV", the last text column.
  for (int n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string XlsxSheet(Kind kind, int rows, int64_t firstCell) {
  const int columns = Columns(kind);
  // The dimension spans A1 to the last column of the last row, e.g. A1:CV10000 for a full text
  // sheet.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kMain +
                  "\" xmlns:r=\"" + kRel + "\"><dimension ref=\"A1:" + ColumnName(columns - 1) +
                  std::to_string(rows) + "\"/><sheetData>";
  for (int r = 0; r < rows; ++r) {
    if (kind == Kind::Mix) {
      // Mix rows come from the shared sheet bench helper, and firstCell plays no part in them.
      kestrane::sheetbench::AppendXlsxMixRow(s, r, kMixDistinctStrings);
      continue;
    }
    const std::string row = std::to_string(r + 1);
    s += "<row r=\"" + row + "\" spans=\"1:" + std::to_string(columns) + "\">";
    for (int c = 0; c < columns; ++c) {
      const int64_t cell = firstCell + static_cast<int64_t>(r) * columns + c;
      if (kind == Kind::Text) {
        s += "<c r=\"" + ColumnName(c) + row + "\" t=\"s\"><v>" + std::to_string(TextIndex(cell)) + "</v></c>";
      } else {
        char v[32];
        // %.17g prints enough digits to read back the same double.
        std::snprintf(v, sizeof v, "%.17g", NumberOf(kind, cell));
        // Styles index cellXfs from 0: NumberXF 17 becomes style 2, the "0.0%" entry.
        s += "<c r=\"" + ColumnName(c) + row + "\" s=\"" + std::to_string(NumberXF(kind) - 15) + "\"><v>" + v +
             "</v></c>";
      }
    }
    s += "</row>";
  }
  s += "</sheetData></worksheet>";
  return s;
}

// Escapes only the three characters that element text needs; quotes stay as they are because the
// result only goes inside <t> elements.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string MakeXlsx(Kind kind, int cells) {
  const std::vector<int> sheetRows = SheetRows(kind, cells);
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + kMain + "\" uniqueCount=\"" +
                    std::to_string(DistinctStrings(kind)) + "\">";
  for (int i = 0; i < DistinctStrings(kind); ++i)
    sst += "<si><t>" + XmlEscape(kind == Kind::Text ? LongText(i) : MixString(i)) + "</t></si>";
  sst += "</sst>";
  // cellXfs are, in order, General, built-in format 4, 164 "0.0%" and 165 a date with escaped
  // hyphens; they match NumberXF minus 15 and the .xls XFs 15-18.
  const std::string styles =
      "<styleSheet xmlns=\"" + kMain + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/>"
      "<name val=\"Calibri\"/></font></fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><xf numFmtId=\"4\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"164\" xfId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs></styleSheet>";
  std::string ct =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string wbRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string sheets;
  // Sheet i is named "Sheet" i and gets rId i, its own content-type Override and a workbook
  // relationship.
  for (size_t i = 1; i <= sheetRows.size(); ++i) {
    const std::string n = std::to_string(i);
    ct += "<Override PartName=\"/xl/worksheets/sheet" + n +
          ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    wbRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n +
              ".xml\"/>";
    sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  ct += "</Types>";
  // Shared strings and styles take rId1001 and rId1002, clear of the sheet ids rId1 upward while
  // there are fewer than 1,001 sheets.
  wbRels += "<Relationship Id=\"rId1001\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rId1002\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>";
  const std::string wb = "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><bookViews><workbookView/></bookViews><sheets>" + sheets + "</sheets></workbook>";
  std::vector<kestrane::ziptest::Entry> entries = {{"[Content_Types].xml", ct},
                                                   {"_rels/.rels", rels},
                                                   {"xl/workbook.xml", wb},
                                                   {"xl/_rels/workbook.xml.rels", wbRels},
                                                   {"xl/styles.xml", styles},
                                                   {"xl/sharedStrings.xml", sst}};
  // Uses the same running cell number as MakeXls, so both forms of a workbook hold the same cells.
  int64_t firstCell = 0;
  for (size_t i = 0; i < sheetRows.size(); ++i) {
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                       XlsxSheet(kind, sheetRows[i], firstCell)});
    firstCell += static_cast<int64_t>(sheetRows[i]) * Columns(kind);
  }
  return kestrane::ziptest::BuildZip(entries);
}

std::string MakeWorkbook(Kind kind, Form form, int cells) {
  return form == Form::Xls ? MakeXls(kind, cells) : MakeXlsx(kind, cells);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each workbook written once to the temporary folder.
const std::string& WorkbookPath(Kind kind, Form form, int cells) {
  // Maps file name to path for the life of the process: a workbook is written the first time a
  // benchmark asks for it in a run, and later calls return the stored path. Map nodes never move,
  // so the returned reference stays valid.
  static std::map<std::string, std::string> paths;
  // The name tells only mix from text, the only kinds BM_Getter asks for.
  const std::string name = std::string("kestrane-scale-") + (kind == Kind::Mix ? "mix-" : "text-") +
                           std::to_string(cells) + (form == Form::Xls ? ".xls" : ".xlsx");
  auto it = paths.find(name);
  if (it == paths.end()) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    WriteBytes(path, MakeWorkbook(kind, form, cells));
    it = paths.emplace(name, path).first;
  }
  return it->second;
}

// args: kind (0 mix, 1 text), form (0 .xls, 1 .xlsx), cells.
void BM_Getter(benchmark::State& state) {
  const Kind kind = state.range(0) == 0 ? Kind::Mix : Kind::Text;
  const Form form = state.range(1) == 0 ? Form::Xls : Form::Xlsx;
  const int cells = static_cast<int>(state.range(2));
  kestrane::SetCurrentLocaleProfile(kestrane::ZhCnProfile());
  const std::u16string path = kestrane::Utf8ToU16(WorkbookPath(kind, form, cells));
  size_t textUnits = 0;
  for (auto _ : state) {
    std::u16string text, message;
    // Each iteration reads from the file path, so the time covers reading the workbook as well as
    // producing its text.
    kestrane::GetXlsFileText(path, text, message, kestrane::CancelToken());
    // A non-empty message marks the whole run as failed.
    if (!message.empty()) state.SkipWithError("the workbook did not read");
    textUnits = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // An iteration-invariant rate gives cells times iterations per second; kInvert turns that into
  // seconds per cell.
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Text length from the last iteration, to set against the expected units per cell.
  state.counters["text_units"] = static_cast<double>(textUnits);
}
// Each kind and form at 1 M and 4 M cells, plus mix .xls at 2.2 M and 2.6 M, each timed for at
// least 2 seconds.
BENCHMARK(BM_Getter)
    ->ArgNames({"kind", "xlsx", "cells"})
    ->Args({0, 0, 1000000})
    ->Args({0, 0, 2200000})
    ->Args({0, 0, 2600000})
    ->Args({0, 0, 4000000})
    ->Args({1, 0, 1000000})
    ->Args({1, 0, 4000000})
    ->Args({0, 1, 1000000})
    ->Args({0, 1, 4000000})
    ->Args({1, 1, 1000000})
    ->Args({1, 1, 4000000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  Kind kind = Kind::Mix;
  int cells = 1000000;
  for (int i = 1; i < argc; ++i) {
    // Later flags override earlier ones. --kind=mix just leaves the default, and unknown flags are
    // ignored here, while the full argv goes on to the benchmark runner.
    if (std::strncmp(argv[i], "--write-file=", 13) == 0) path = argv[i] + 13;
    else if (std::strcmp(argv[i], "--kind=text") == 0) kind = Kind::Text;
    else if (std::strcmp(argv[i], "--kind=decimals") == 0) kind = Kind::Decimals;
    else if (std::strcmp(argv[i], "--kind=percent") == 0) kind = Kind::Percent;
    else if (std::strcmp(argv[i], "--kind=dates") == 0) kind = Kind::Dates;
    else if (std::strncmp(argv[i], "--cells=", 8) == 0) cells = std::atoi(argv[i] + 8);
  }
  if (path != nullptr) {
    const std::string p = path;
    // A PATH longer than ".xlsx" and ending in it gets .xlsx; any other PATH gets .xls.
    const Form form = p.size() > 5 && p.compare(p.size() - 5, 5, ".xlsx") == 0 ? Form::Xlsx : Form::Xls;
    const std::string bytes = MakeWorkbook(kind, form, cells);
    WriteBytes(p, bytes);
    std::printf("wrote %s: %zu bytes, %d cells\n", path, bytes.size(), cells);
    return 0;
  }
  // Without --write-file the registered benchmarks run, and --kind and --cells have no effect on
  // them.
  return kestrane::bench::RunBenchmarks(argc, argv);
}
