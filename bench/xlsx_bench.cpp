// The .xlsx reader on a generated, deflated workbook of 1,000,000 cells,
// read through the getter on one thread. The mix per row of 20 cells is the
// .xls benchmark's: 10 numbers in General (50 %), 2 "#,##0.00" and 2 "0.0%"
// (20 %), 2 dates "yyyy-mm-dd" (10 %), 3 shared strings (15 %), 1 formula
// with its cached number (5 %).
//
//   xlsx_bench                     the in-process figure (cells/s)
//   xlsx_bench --write-file=PATH   writes the workbook for workbook_compare.sh
#include "sheet_getter_bench.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/getters.h"
#include "extract/xls_getter.h"
#include "spreadsheet/model/xls_file.h"
#include "platform/locale_profile.h"
#include "platform/text.h"
#include "tests/extract/zip_test_util.h"

namespace {

// 50,000 rows of 20 columns give the 1,000,000 cells that both timed benchmarks divide by. The
// string count sizes the shared-string table and is also handed to each generated row.
constexpr int kRows = 50000;
constexpr int kColumns = 20;
constexpr int kCells = kRows * kColumns;
constexpr int kDistinctStrings = 20000;

// Namespace strings for the main spreadsheet schema and for relationships, concatenated into root
// elements and Type attributes below so every part carries the same values.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds the single worksheet part as one string: a dimension from A1 to column T down to row
// kRows, then every row in order, then page margins.
std::string SheetPart() {
  std::string s;
  // About 900 bytes per row are reserved up front, so the 50,000 row appends do not keep
  // reallocating the string.
  s.reserve(static_cast<size_t>(kRows) * 900);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kMain +
       "\" xmlns:r=\"" + kRel + "\"><dimension ref=\"A1:T" + std::to_string(kRows) +
       "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
       "<sheetData>";
  // Row r is appended in place and given the same distinct-string count that sizes the
  // shared-string table in MakeWorkbook.
  for (int r = 0; r < kRows; ++r) kestrane::sheetbench::AppendXlsxMixRow(s, r, kDistinctStrings);
  s += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
       "</worksheet>";
  return s;
}

// Assembles the whole package in memory from its parts and zips it with BuildZip. The header's
// count is kRows*3 = 150,000 for three string cells per row, and uniqueCount is 20,000.
std::string MakeWorkbook() {
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + kMain + "\" count=\"" +
                    std::to_string(kRows * 3) + "\" uniqueCount=\"" + std::to_string(kDistinctStrings) + "\">";
  // Each string's text is derived from its index, so all entries are written in index order, using
  // the same formula as the .xls bench.
  for (int i = 0; i < kDistinctStrings; ++i) sst += "<si><t>item " + std::to_string(i * 7919 % 100003) + " of the list</t></si>";
  sst += "</sst>";
  // Four cell formats, selected by index 0 to 3: General, built-in id 4 (#,##0.00), and custom ids
  // 164 "0.0%" and 165 "yyyy-mm-dd", whose hyphens are backslash-escaped in the format code.
  const std::string styles =
      "<styleSheet xmlns=\"" + kMain + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/>"
      "<name val=\"Calibri\"/></font></fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><xf numFmtId=\"4\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"164\" xfId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs></styleSheet>";
  // Content types: defaults for .rels and .xml, plus an override per part, so that the workbook,
  // sheet, shared-string and style parts are identified by type.
  const std::string ct =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
  // The package relationship points at xl/workbook.xml. wbRels resolves rId1 to the sheet and adds
  // shared strings and styles, and the workbook's one sheet "Data" refers to rId1.
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>";
  const std::string wbRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  const std::string wb = "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"Data\" sheetId=\"1\" "
                         "r:id=\"rId1\"/></sheets></workbook>";
  // The sheet part, by far the largest, is generated here each time MakeWorkbook runs.
  return kestrane::ziptest::BuildZip({{"[Content_Types].xml", ct},
                                      {"_rels/.rels", rels},
                                      {"xl/workbook.xml", wb},
                                      {"xl/_rels/workbook.xml.rels", wbRels},
                                      {"xl/styles.xml", styles},
                                      {"xl/sharedStrings.xml", sst},
                                      {"xl/worksheets/sheet1.xml", SheetPart()}});
}

// Returns the path the shared helper provides for this name, with MakeWorkbook supplied to build
// the bytes; both benchmarks below open it.
const std::string& WorkbookPath() { return kestrane::sheetbench::WorkbookPath("kestrane-xlsx-bench.xlsx", MakeWorkbook); }

// Times a full read of every cell through the getter; kCells lets the helper report a per-cell
// rate.
void BM_XlsxGetter(benchmark::State& state) { kestrane::sheetbench::TimeGetter(state, WorkbookPath(), kCells); }
BENCHMARK(BM_XlsxGetter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The load alone: the package, the parts and the cell store, no display text.
void BM_XlsxLoad(benchmark::State& state) {
  // Converted once, outside the loop, so that only opening and loading is timed.
  const std::u16string path = kestrane::Utf8ToU16(WorkbookPath());
  for (auto _ : state) {
    // Each iteration opens the file from scratch, and the object is destroyed at the end of the
    // iteration, so its teardown is timed as well.
    auto file = kestrane::TXlsFile::CreateAndOpen(path, kestrane::SpreadsheetFormatAttempts());
    // Keeps the opened file from being optimised away.
    benchmark::DoNotOptimize(file.get());
  }
  // kIsIterationInvariantRate multiplies kCells by the iteration count and divides by the elapsed
  // time, giving cells loaded per second.
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XlsxLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return kestrane::sheetbench::Main(argc, argv, MakeWorkbook, kCells); }
