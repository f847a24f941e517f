// hostile_bench [--dir DIR] [--only NAME] [--keep]
// Writes each hostile file of the reliability table (bench/hostile_files.h),
// reads it through GetFileText in a fresh process, and prints the time, the
// peak memory (the child's maximum resident set) and the memory goal: the
// file's size plus three times its text in UTF-16 plus 64 MB (for a document
// the text cap stopped, the text it may hold: 64 units per byte of the file).
// DIR (default /tmp/kestrane-hostile) is the bench's own (own_folder.h): its
// stamp records each file the bench writes there, and the bench removes
// (after its case, unless --keep) or reads again only those; a folder holding
// anything else, or a file of a case's name it did not write, is left as it
// is (exit 1).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "bench/hostile_files.h"
#include "bench/hostile_formats.h"
#include "bench/own_folder.h"
#include "biff_writer.h"
#include "old_biff_writer.h"
#include "extract/text_cap.h"
#include "platform/file_facts.h"
#include "platform/text.h"
#include "spreadsheet/model/workbook_budget.h"

using namespace kestrane;
namespace fs = std::filesystem;

// The environment handed to each spawned reader, so the child sees the same variables as the
// bench.
extern char** environ;

namespace {

// Writes count lines made by line(i, out) after head and before tail.
void WriteLines(const fs::path& path, std::string_view head, const std::function<void(uint64_t, std::string&)>& line,
                uint64_t targetBytes, std::string_view tail) {
  std::ofstream f(path, std::ios::binary);
  f << head;
  std::string block;
  // written counts the head and each block already flushed, never the bytes still waiting in
  // block.
  uint64_t written = head.size();
  for (uint64_t i = 0; written < targetBytes; ++i) {
    line(i, block);
    // Lines pile up in block and go to the file in pieces of at least 1 MiB. Since the loop test
    // only sees flushed blocks, the file passes targetBytes by less than one block plus a line,
    // and block is always empty when the loop ends, so only the tail follows. A head of
    // targetBytes or more gets no line.
    if (block.size() >= (1u << 20)) {
      f << block;
      written += block.size();
      block.clear();
    }
  }
  f << block << tail;
}

// Writes the whole string in binary mode, so the bytes land unchanged.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Unused shared strings of 1,000 units that leave the table budget less
// than one of them once loaded (found by trying counts against this
// reader): the code's cells are each read afresh.
constexpr uint64_t kBudgetFillerStrings = 36356;
// The same for fmt-turns.xlsx.
constexpr uint64_t kTurnsFillerStrings = 33507;

// Name is both the file's name in DIR and the key --only matches. What is printed beside it in the
// table. Make writes the file at the path it is given, and main calls it only in a forked child.
struct Case {
  const char* Name;
  const char* What;
  std::function<void(const fs::path&)> Make;
};

// Decimal, as Megabytes prints it: 500 * kMB is 500,000,000 bytes.
constexpr uint64_t kMB = 1000 * 1000;

// .xls workbooks: one sheet "Data" with a shared-string cell, and what the
// case adds to the globals or as a second sheet.
std::string XlsSstOverContinue(uint64_t bytes) {
  using namespace testing;
  std::vector<std::u16string> strings;
  // Each string is 8 digits, from 10,000,000 up, and is counted as 11 bytes. Strings are added
  // until that total reaches bytes, so 12,600,000 gives 1,145,455 strings.
  for (uint64_t i = 0; strings.size() * 11 < bytes; ++i) {
    std::string s = std::to_string(10000000 + i);
    strings.emplace_back(s.begin(), s.end());
  }
  // The sheet's one cell shows string 0; every other string is there only to make the table large.
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", LabelSst(0, 0, 15, 0)}}, Sst(strings)));
}

std::string XlsKeptRecords(uint64_t records) {
  using namespace testing;
  std::string chart = Record(0x1002, std::string(16, '\0'));
  // Each empty record is counted as 4 bytes in the reserve, so 6,000,000 of them make the 24 MB
  // the case names. After the 16-byte opening record they alternate between two record types.
  chart.reserve(records * 4 + 64);
  for (uint64_t i = 0; i < records; ++i) chart += Record(i % 2 == 0 ? 0x1033 : 0x1034, "");
  // The chart goes in as a second sheet beside "Data", whose one cell shows the table's only
  // string.
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", LabelSst(0, 0, 15, 0)}, {u"Chart", chart, 0x20, 2}},
                               Sst({u"text"})));
}

std::string XlsTrailingContinue() {
  using namespace testing;
  // The CONTINUE record is added after BuildWorkbook's output, so it lies past the last EOF in the
  // stream XlsFile wraps.
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", LabelSst(0, 0, 15, 0)}}, Sst({u"text"})) +
                 Record(0x003C, "ab", 200));
}

// Formulas and their CONTINUE records: a formula of 3 token bytes before a
// chain it does not need, many formulas each before one full CONTINUE, one
// before a run of empty (or tiny) CONTINUE records.
std::string XlsFormulaBeforeChain(uint64_t chainBytes) {
  using namespace testing;
  // A1 holds a number and B1 the formula. Every piece after them is a full 8,224-byte CONTINUE,
  // added while fewer than chainBytes are written, so 100,000,000 bytes take 12,160 pieces.
  std::string records = Number(0, 0, 15, 5) + FormulaNumber(0, 1, 15, 3);
  // chainBytes / 2000 leaves room for the record headers, one per 8,224 bytes of data.
  records.reserve(chainBytes + chainBytes / 2000 + 256);
  const std::string piece = Record(0x003C, std::string(8224, '\x07'));
  for (uint64_t at = 0; at < chainBytes; at += 8224) records += piece;
  // The label "after" in A2 comes past the whole chain, so its text in the result shows that the
  // reader got through.
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", records + Label(1, 0, 15, u"after")}}));
}

std::string XlsFormulasEachContinued(uint64_t formulas) {
  using namespace testing;
  std::string records;
  const std::string piece = Record(0x003C, std::string(8224, '\x07'));
  records.reserve(formulas * (piece.size() + 40));
  for (uint64_t i = 0; i < formulas; ++i)
    records += FormulaNumber(static_cast<uint16_t>(i / 10), static_cast<uint16_t>(i % 10), 15, static_cast<double>(i)) + piece;
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", records}}));
}

std::string XlsFormulaBeforeEmpties(uint64_t empties, uint16_t pieceBytes = 0) {
  using namespace testing;
  std::string records = Number(0, 0, 15, 5) + FormulaNumber(0, 1, 15, 3);
  const std::string piece = Record(0x003C, std::string(pieceBytes, '\x07'));
  // pieceBytes 0 makes each CONTINUE a bare 4-byte record, so 1,500,000 of them take 6 MB, while
  // 8,000,000 records of 1 byte take 40 MB.
  records.reserve(empties * piece.size() + 256);
  for (uint64_t i = 0; i < empties; ++i) records += piece;
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", records + Label(1, 0, 15, u"after")}}));
}

// A number and 10 formula cells a row, their results cached, as a fill-down
// column writes them (results repeating in threes, every fifth column a
// text in a STRING record), and its value twin of NUMBER and LABEL cells.
std::string XlsFormulaRows(uint64_t rows, bool twin) {
  using namespace testing;
  std::string records;
  records.reserve(rows * 420);
  for (uint64_t r = 0; r < rows; ++r) {
    // The row number is 16 bits, so rows must stay below 65,536; the cases ask for 65,000.
    const uint16_t row = static_cast<uint16_t>(r);
    records += Number(row, 0, 15, static_cast<double>(r));
    for (uint16_t c = 1; c <= 10; ++c) {
      // Rows come in threes with equal results: row 4, column 2 gives 4 / 3 * 10 + 2 = 12, as rows
      // 3 and 5 do.
      const double value = static_cast<double>(r / 3 * 10 + c);
      if (c % 5 == 0) {
        // Columns 5 and 10 hold "band " and the letter A + (r / 3 + c) % 26, so row 0 shows F and
        // K. The twin writes the text as a LABEL; the formula side writes a formula cell followed
        // by a STRING record holding the same text.
        const std::u16string text = u"band " + std::u16string(1, static_cast<char16_t>(u'A' + (r / 3 + c) % 26));
        records += twin ? Label(row, c, 15, text) : FormulaString(row, c, 15) + StringRecord(text);
      } else {
        // Every other column holds the number as a NUMBER in the twin, or as a formula with that
        // cached result.
        records += twin ? Number(row, c, 15, value) : FormulaNumber(row, c, 15, value);
      }
    }
  }
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", records}}));
}

// FORMAT records: BIFF8 gives each its 16-bit id, so a million of them make
// at most 65,536 entries; a BIFF4 worksheet numbers them in file order, one
// entry each.
std::string XlsManyFormats(uint64_t count) {
  using namespace testing;
  std::vector<std::pair<uint16_t, std::u16string>> formats;
  // Ids start at 164 and wrap every 65,000 records, so 1,000,000 records reuse each id from 164 to
  // 65,163 fifteen or sixteen times.
  for (uint64_t i = 0; i < count; ++i) formats.emplace_back(static_cast<uint16_t>(164 + i % 65000), u"0.00");
  return XlsFile(BuildWorkbook(StandardGlobals({0}, formats), {{u"Data", LabelSst(0, 0, 15, 0)}}, Sst({u"text"})));
}

std::string Biff4ManyFormats(uint64_t count) {
  using namespace testing;
  std::string out = Bof2to4(4);
  const std::string format = Format4(0, "0.00");
  out.reserve(count * format.size() + 64);
  // The same FORMAT record is repeated count times, and the result is not passed to XlsFile. The
  // workbook is the bare BIFF4 stream: a BOF, the formats, one label and an EOF.
  for (uint64_t i = 0; i < count; ++i) out += format;
  return out + Label34(0, 0, 0, "text") + Eof();
}

// An SST declaring `declared` of the strings it holds ("s0", "s1", ...), and
// `after` bytes past the last; the sheet's first row shows the positions
// given.
std::string XlsSstDeclaring(uint32_t declared, uint32_t strings, const std::string& after,
                            const std::vector<uint32_t>& shown) {
  using namespace testing;
  // The SST body opens with declared in both of its 32-bit counts. It then holds the given number
  // of strings, named s0 to s9 in turn (s0 again at the eleventh), followed by the after bytes.
  std::string body = U32Le(declared) + U32Le(declared);
  for (uint32_t i = 0; i < strings; ++i) body += XlString(u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
  std::string cells;
  for (size_t c = 0; c < shown.size(); ++c) cells += LabelSst(0, static_cast<uint16_t>(c), 15, shown[c]);
  // Row 0 shows the given positions, one cell each, and a number in row 1 gives the sheet a cell
  // that needs no string. For example, sst-past-strings shows 0, 9 and 1 of 2 strings, and 9 lies
  // past both.
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", cells + Number(1, 0, 15, 7)}}, Record(0x00FC, body + after)));
}

uint64_t BudgetTextUnits(uint64_t fileBytes) {
  // The text-unit budget that TWorkbookLimits allows a file of this size. It is handed to the
  // near-budget generator so that its rows are sized against the figure the reader uses.
  return static_cast<uint64_t>(TWorkbookLimits::ForFileSize(fileBytes).TextUnits);
}

std::vector<Case> Cases() {
  using namespace hostile;
  // Cases run in this order and each makes one table row. Make runs only when its file is not
  // already in DIR.
  return {
      {"claims.pdf", "PDF whose page tree claims /Count 2147483647",
       [](const fs::path& p) { WriteBytes(p, PdfClaimingPages(2147483647)); }},
      {"repeats.pdf", "PDF whose one page draws one content stream 100,000 times",
       [](const fs::path& p) { WriteBytes(p, PdfRepeatingContent(100000, 20, 90)); }},
      {"repeats-10k.pdf", "the same, 9,990 times (below the stream limit: the text cap ends it)",
       [](const fs::path& p) { WriteBytes(p, PdfRepeatingContent(9990, 20, 90)); }},
      {"text-object.pdf", "the same, 9,990 times in one text object",
       [](const fs::path& p) { WriteBytes(p, PdfRepeatingTextObject(9990, 20, 90)); }},
      {"big-slide.pptx", ".pptx with a 500 MB slide",
       [](const fs::path& p) { WriteBytes(p, PptxWithBigSlide(500 * kMB / 95, 12)); }},
      {"big-chapter.epub", ".epub with one 500 MB chapter",
       [](const fs::path& p) { WriteBytes(p, EpubWithBigChapters(1, 500 * kMB / 80, 12)); }},
      {"five-chapters.epub", ".epub with five chapters of 200 MB",
       [](const fs::path& p) { WriteBytes(p, EpubWithBigChapters(5, 200 * kMB / 80, 12)); }},
      {"big-body.docx", ".docx with a 500 MB main part",
       [](const fs::path& p) { WriteBytes(p, DocxWithBigBody(500 * kMB / 117, 12)); }},
      {"sst-continue.xls", ".xls whose 12.6 MB shared-string table runs over CONTINUE records",
       [](const fs::path& p) { WriteBytes(p, XlsSstOverContinue(12600 * 1000)); }},
      {"sst-continue-25.xls", "the same, 25 MB",
       [](const fs::path& p) { WriteBytes(p, XlsSstOverContinue(25 * kMB)); }},
      {"kept-records.xls", ".xls chart sheet of 6 M empty records kept whole (24 MB)",
       [](const fs::path& p) { WriteBytes(p, XlsKeptRecords(6000000)); }},
      {"trailing-continue.xls", ".xls with a CONTINUE after the last EOF running past the stream",
       [](const fs::path& p) { WriteBytes(p, XlsTrailingContinue()); }},
      {"formula-chain-100m.xls", ".xls: a FORMULA of 3 token bytes followed by 100 MB of CONTINUE records, then a label",
       [](const fs::path& p) { WriteBytes(p, XlsFormulaBeforeChain(100 * kMB)); }},
      {"formulas-continued-10k.xls", ".xls: 10,000 FORMULA records, each followed by a CONTINUE of 8,224 bytes",
       [](const fs::path& p) { WriteBytes(p, XlsFormulasEachContinued(10000)); }},
      {"formula-empties-1500k.xls", ".xls: a FORMULA followed by 1,500,000 empty CONTINUE records",
       [](const fs::path& p) { WriteBytes(p, XlsFormulaBeforeEmpties(1500000)); }},
      {"formula-tiny-8m.xls", ".xls: a FORMULA followed by 8,000,000 CONTINUE records of 1 byte",
       [](const fs::path& p) { WriteBytes(p, XlsFormulaBeforeEmpties(8000000, 1)); }},
      {"formulas-65k.xls", ".xls: 65,000 rows of a number and 10 formulas with results (every fifth a text)",
       [](const fs::path& p) { WriteBytes(p, XlsFormulaRows(65000, false)); }},
      {"formulas-65k-values.xls", "its value twin: NUMBER and LABEL cells",
       [](const fs::path& p) { WriteBytes(p, XlsFormulaRows(65000, true)); }},
      {"num-fmts.xls", ".xls with 1 M FORMAT records (65,000 ids)",
       [](const fs::path& p) { WriteBytes(p, XlsManyFormats(1000000)); }},
      {"num-fmts-biff4.xls", "BIFF4 worksheet with 1 M FORMAT records",
       [](const fs::path& p) { WriteBytes(p, Biff4ManyFormats(1000000)); }},
      {"array-block.xlsx", ".xlsx array formula over A1:XFD64 (1 M cells)",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaBlock(false, "A1:XFD64")); }},
      {"table-block.xlsx", ".xlsx data table over A1:XFD64 (1 M cells)",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaBlock(true, "A1:XFD64")); }},
      {"cell-xfs.xlsx", ".xlsx with 1 M <xf> in cellXfs",
       [](const fs::path& p) { WriteBytes(p, XlsxManyXfs(1000000)); }},
      {"style-xfs.xlsx", ".xlsx with 1 M <xf> in cellStyleXfs",
       [](const fs::path& p) { WriteBytes(p, XlsxManyXfs(1000000, false)); }},
      {"num-fmts.xlsx", ".xlsx with 1 M <numFmt>",
       [](const fs::path& p) { WriteBytes(p, XlsxManyNumFmts(1000000)); }},
      {"empty-si.xlsx", ".xlsx with 13 M empty <si/>",
       [](const fs::path& p) { WriteBytes(p, XlsxManySharedStrings(13000000, false)); }},
      {"unique-si.xlsx", ".xlsx with 1 M unique shared strings",
       [](const fs::path& p) { WriteBytes(p, XlsxManySharedStrings(1000000, true)); }},
      {"followers.xlsx", ".xlsx with 1 M shared-formula followers",
       [](const fs::path& p) { WriteBytes(p, XlsxSharedFormulaFollowers(1000000)); }},
      // Ordinary formula sheets: a formula cell holds its result and text.
      {"formulas-80k.xlsx", ".xlsx: 80,000 rows of a number and 9 formulas without results (as openpyxl writes them)",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaRows(80000, FormulaResults::EmptyV)); }},
      {"formulas-160k.xlsx", "the same, 160,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaRows(160000, FormulaResults::EmptyV)); }},
      {"formulas-cached-80k.xlsx", "the same, 80,000 rows, with their results",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaRows(80000, FormulaResults::Cached)); }},
      {"formulas-cached-900k.xlsx", "the same, 900,000 rows (a sheet of 0.48 GB, below the entry cap)",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaRows(900000, FormulaResults::Cached)); }},
      {"values-900k.xlsx", "its value twin: each formula cell a number",
       [](const fs::path& p) { WriteBytes(p, XlsxFormulaRows(900000, FormulaResults::Values)); }},
      // Each formula cell holds what its value twin's cell holds.
      {"fill-down-200k.xlsx", ".xlsx: Excel's fill-down, 10 columns of shared formulas over 200,000 rows, results repeating in threes",
       [](const fs::path& p) { WriteBytes(p, XlsxFillDown(200000, 10, 3, false)); }},
      {"fill-down-200k-values.xlsx", "its value twin",
       [](const fs::path& p) { WriteBytes(p, XlsxFillDown(200000, 10, 3, true)); }},
      {"fill-down-10-200k.xlsx", "the same, results repeating in tens",
       [](const fs::path& p) { WriteBytes(p, XlsxFillDown(200000, 10, 10, false)); }},
      {"fill-down-10-200k-values.xlsx", "its value twin",
       [](const fs::path& p) { WriteBytes(p, XlsxFillDown(200000, 10, 10, true)); }},
      {"text-results-100k.xlsx", ".xlsx: 100,000 rows of 10 formulas with text results (as XlsxWriter writes them)",
       [](const fs::path& p) { WriteBytes(p, XlsxTextResults(100000, 10, false)); }},
      {"text-results-100k-values.xlsx", "its value twin: the texts as inline strings",
       [](const fs::path& p) { WriteBytes(p, XlsxTextResults(100000, 10, true)); }},
      // Array formulas, data tables and shared groups hold what their value twins hold.
      {"dynamic-arrays-100k.xlsx", ".xlsx: 100,000 rows of a number and 10 one-cell dynamic arrays (as Excel 365 writes them)",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::DynamicArray, false)); }},
      {"one-cell-arrays-100k.xlsx", "the same, one-cell arrays over B2:B2 (as LibreOffice writes them)",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::OneCellArray, false)); }},
      {"spilled-rows-100k.xlsx", "the same, one array spilled over each row's ten cells",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::SpilledRow, false)); }},
      {"spilled-columns-100k.xlsx", "the same, each column one array spilled over 100,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::SpilledColumns, false)); }},
      {"table-rows-100k.xlsx", "the same, a data table over each row's ten cells",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::DataTable, false)); }},
      {"group-per-row-100k.xlsx", "the same, one shared group a row",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::GroupPerRow, false)); }},
      {"array-values-100k.xlsx", "their value twin",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::DynamicArray, true)); }},
      {"dynamic-arrays-400k.xlsx", "dynamic arrays, 400,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(400000, ArrayShape::DynamicArray, false)); }},
      {"group-per-row-400k.xlsx", "one shared group a row, 400,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(400000, ArrayShape::GroupPerRow, false)); }},
      {"array-values-400k.xlsx", "their value twin",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(400000, ArrayShape::DynamicArray, true)); }},
      {"own-masters-100k.xlsx", ".xlsx: 100,000 rows of a number and 10 formula cells, each a shared master of its own, no results",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::OwnMasters, false)); }},
      {"own-masters-100k-values.xlsx", "its value twin: empty cells",
       [](const fs::path& p) { WriteBytes(p, XlsxArrayFormulas(100000, ArrayShape::OwnMasters, true)); }},
      {"long-text-arrays.xlsx", ".xlsx: 17,000 one-cell array formulas, each a text result of its own of 29,999 characters, beside a stored part of 3 MB",
       [](const fs::path& p) { WriteBytes(p, XlsxLongTextArrays(17000, 29999, 3 * kMB, false)); }},
      {"long-text-arrays-values.xlsx", "its value twin: the texts as inline strings",
       [](const fs::path& p) { WriteBytes(p, XlsxLongTextArrays(17000, 29999, 3 * kMB, true)); }},
      {"long-name.xlsx", ".xlsx whose sheet name is 50 M characters",
       [](const fs::path& p) { WriteBytes(p, XlsxLongToken(LongToken::SheetName, 50 * kMB)); }},
      {"long-v.xlsx", ".xlsx whose one <v> is 50 M digits",
       [](const fs::path& p) { WriteBytes(p, XlsxLongToken(LongToken::Value, 50 * kMB)); }},
      {"long-cdata.xlsx", ".xlsx whose one CDATA section is 50 M characters",
       [](const fs::path& p) { WriteBytes(p, XlsxLongToken(LongToken::CData, 50 * kMB)); }},
      {"long-attribute.xlsx", ".xlsx whose one attribute value is 50 M characters",
       [](const fs::path& p) { WriteBytes(p, XlsxLongToken(LongToken::Attribute, 50 * kMB)); }},
      {"many-attributes.xlsx", ".xlsx whose one <row> has 1 M attributes",
       [](const fs::path& p) { WriteBytes(p, XlsxManyAttributes(1000000)); }},
      {"runs-si.xlsx", ".xlsx whose one shared string is 1,000 runs of 65,536 characters",
       [](const fs::path& p) { WriteBytes(p, XlsxSharedStringOfRuns(1000, 65536)); }},
      {"long-is.xlsx", ".xlsx whose one inline string (<is><t>) is 16 M characters",
       [](const fs::path& p) { WriteBytes(p, XlsxLongString(false, 16 * 1024 * 1024)); }},
      {"long-si.xlsx", ".xlsx whose one shared string is 16 M characters",
       [](const fs::path& p) { WriteBytes(p, XlsxLongString(true, 16 * 1024 * 1024)); }},
      // Many distinct short texts: each costs a few bytes beyond its
      // characters, and the peak grows as the rows do.
      {"texts-shared-100k.xlsx", ".xlsx: 100,000 rows of a number and 10 distinct short texts, shared strings (as XlsxWriter writes them)",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(100000, false)); }},
      {"texts-shared-400k.xlsx", "the same, 400,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(400000, false)); }},
      {"texts-shared-1m.xlsx", "the same, 1,048,576 rows (the sheet's last)",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(1048576, false)); }},
      {"texts-inline-100k.xlsx", "the same texts inline (t=\"inlineStr\"), 100,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(100000, true)); }},
      {"texts-inline-400k.xlsx", "the same, 400,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(400000, true)); }},
      {"texts-inline-700k.xlsx", "the same, 700,000 rows",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(700000, true)); }},
      {"texts-inline-850k.xlsx", "the same, 850,000 rows (a sheet just under the entry cap)",
       [](const fs::path& p) { WriteBytes(p, XlsxDistinctTexts(850000, true)); }},
      // A first text as long as a cell holds, wide or past a block of the
      // string table; strings that keep runs or a phonetic block of their own.
      {"long-first-si.xlsx", ".xlsx whose first shared string is 32,767 Chinese characters, then a short one",
       [](const fs::path& p) { WriteBytes(p, XlsxLongFirstText(true, 32767)); }},
      {"long-first-inline.xlsx", "the same as cells' own texts (t=\"inlineStr\")",
       [](const fs::path& p) { WriteBytes(p, XlsxLongFirstText(false, 32767)); }},
      {"long-first-sst.xls", ".xls whose first SST string is 32,767 Chinese characters over CONTINUE records",
       [](const fs::path& p) { WriteBytes(p, XlsLongFirstText(32767)); }},
      {"long-first-narrow.xls", ".xls whose first SST string is 65,535 Latin characters",
       [](const fs::path& p) { WriteBytes(p, XlsLongFirstText(65535, u'a')); }},
      {"rich-50k.xls", ".xls: 50,000 shared strings each with two formatting runs, a cell each",
       [](const fs::path& p) { WriteBytes(p, XlsStringsWith(50000, StringExtra::TwoRuns)); }},
      {"phonetic-50k.xls", ".xls: 50,000 shared strings each with a phonetic block, a cell each",
       [](const fs::path& p) { WriteBytes(p, XlsStringsWith(50000, StringExtra::Phonetic)); }},
      {"sst-roots-200k.xlsx", ".xlsx whose shared strings are 200,000 roots, each an <sst> declaring one item",
       [](const fs::path& p) { WriteBytes(p, XlsxSharedStringRoots(200000)); }},
      // Text growth: a text close to its budget, one string shown by many cells.
      {"near-budget-2000.xlsx",
       ".xlsx whose rows of one 32,000-character shared string come within 64 Ki units of the text budget, "
       "then 2,000 rows of one blank styled cell",
       [](const fs::path& p) { WriteBytes(p, XlsxTextNearBudget(32000, 2000, 16 << 10, BudgetTextUnits)); }},
      {"near-budget-200.xlsx", "the same, 200 blank rows",
       [](const fs::path& p) { WriteBytes(p, XlsxTextNearBudget(32000, 200, 16 << 10, BudgetTextUnits)); }},
      {"one-string-1m.xlsx", ".xlsx whose one 150-character shared string is shown by 1 M cells, 10 a row",
       [](const fs::path& p) { WriteBytes(p, XlsxOneStringShown(150, 1000000, 10)); }},
      {"one-string-400k.xlsx", ".xlsx whose one 30,000-character shared string is shown by 400,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOneStringShown(30000, 400000, 1)); }},
      // Number formats: many distinct long codes, one cell each; codes that collide.
      {"fmt-512x2048.xls", ".xls with 512 distinct 2,048-character codes (escapes), one cell each",
       [](const fs::path& p) {
         // Index i picks the hostile code for each cell; the kind and the length are the same for
         // every code of the case.
         WriteBytes(p, XlsOfCodes(512, [](uint64_t i) { return HostileCode(CodeKind::Escapes, i, 2048); }));
       }},
      {"fmt-2048x512.xls", ".xls with 2,048 distinct 512-character codes (escapes), one cell each",
       [](const fs::path& p) {
         WriteBytes(p, XlsOfCodes(2048, [](uint64_t i) { return HostileCode(CodeKind::Escapes, i, 512); }));
       }},
      {"fmt-4000.xlsx", ".xlsx with 4,000 <numFmt> of 255 characters (escapes), one cell each",
       [](const fs::path& p) {
         // The last argument is the cells per code: 1 here, and 2 and 3 in the fmt-60k cases, as
         // their descriptions say.
         WriteBytes(p, XlsxOfCodes(4000, [](uint64_t i) { return HostileCode(CodeKind::Escapes, i, 255); }, 1));
       }},
      {"fmt-40k.xlsx", ".xlsx with 40,000 distinct 255-character codes (a number, quoted text), one cell each",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(40000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 255); }, 1));
       }},
      {"fmt-40k-hints.xlsx", "the same with \"_)\"-heavy codes",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(40000, [](uint64_t i) { return HostileCode(CodeKind::Hints, i, 255); }, 1));
       }},
      {"fmt-40k.xls", ".xls with 40,000 distinct 255-character codes (a number, quoted text), one cell each",
       [](const fs::path& p) {
         WriteBytes(p, XlsOfCodes(40000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 255); }));
       }},
      {"fmt-100k.xlsx", ".xlsx with 100,000 distinct 255-character codes, one cell each",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(100000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 255); }, 1));
       }},
      {"fmt-collide.xlsx", ".xlsx with 100,000 <numFmt> of one std::hash",
       [](const fs::path& p) {
         // std::hash belongs to the standard library in use, so the check holds the codes against
         // the library this bench is built with.
         const std::vector<std::u16string> codes = CollidingCodes(100000);
         const size_t h = std::hash<std::u16string_view>()(codes[0]);
         // A code with another hash only prints a warning on stderr, once per such code, and the
         // file is still written.
         for (const std::u16string& c : codes)
           if (std::hash<std::u16string_view>()(c) != h) std::fprintf(stderr, "fmt-collide.xlsx: codes do not collide\n");
         // codes is captured by reference and lives until WriteBytes returns.
         WriteBytes(p, XlsxOfCodes(codes.size(), [&codes](uint64_t i) { return codes[i]; }, 0));
       }},
      {"qmarks-255.xlsx", ".xlsx: one code of 255 \"?\" in 100,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOfOneCode(std::u16string(255, u'?'), 100000, 7)); }},
      {"zeros-255.xlsx", "the same with 255 \"0\" (the text as long)",
       [](const fs::path& p) { WriteBytes(p, XlsxOfOneCode(std::u16string(255, u'0'), 100000, 7)); }},
      {"qmarks-2048.xls", ".xls: one code of 2,048 \"?\" on one XF in 5,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfOneCode(std::u16string(2048, u'?'), 5000, 7)); }},
      {"xf-chain.xlsx", ".xlsx with 40,000 <xf> of one unkeyed chain value",
       [](const fs::path& p) { WriteBytes(p, XlsxXfsOfOneChainValue(40000, false)); }},
      {"xf-spread.xlsx", "the same with parents 0 (values that spread)",
       [](const fs::path& p) { WriteBytes(p, XlsxXfsOfOneChainValue(40000, true)); }},
      // One code met by many cells: read once per code, each cell's text
      // linear in the code's length, whatever the plan's bound or the budget.
      {"fmt-shared-2048.xls", ".xls with 1,000 XFs sharing one 2,048-character \"/\" code, one cell each",
       [](const fs::path& p) { WriteBytes(p, XlsOfSharedCode(RepeatedCode(u"/", 2048), 1000, 1000)); }},
      {"fmt-shared-60k.xlsx", ".xlsx with 60,000 XFs sharing one 255-character \"/\" code, one cell each",
       [](const fs::path& p) { WriteBytes(p, XlsxOfSharedCode(RepeatedCode(u"/", 255), 60000, 60000)); }},
      {"fmt-general.xls", ".xls with one XF of \"General\" written 292 times in 2,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfSharedCode(RepeatedCode(u"General", 292), 1, 2000)); }},
      {"fmt-budget.xlsx", ".xlsx whose unused shared strings leave little budget, one 255-character code in 60,000 cells",
       [](const fs::path& p) {
         // kBudgetFillerStrings unused strings of 1,000 units each go in beside the one code and
         // its 60,000 cells.
         WriteBytes(p, XlsxOfSharedCode(RepeatedCode(u"/", 255), 1, 60000, kBudgetFillerStrings, 1000));
       }},
      {"big.txt", "plain .txt of 700 MB",
       [](const fs::path& p) {
         // One sentence a line, until the file passes 700,000,000 bytes.
         WriteLines(p, "", [](uint64_t i, std::string& out) { AppendSentence(i, 3, out); out += '\n'; }, 700 * kMB, "");
       }},
      {"big.html", "plain .html of 700 MB",
       [](const fs::path& p) {
         WriteLines(p, "<html><body>",
                    [](uint64_t i, std::string& out) {
                      // Each paragraph ends with an &amp; entity, so every line holds both markup
                      // and an entity to decode.
                      out += "<p>";
                      AppendSentence(i, 3, out);
                      out += "&amp; more</p>\n";
                    },
                    700 * kMB, "</body></html>");
       }},
      {"big.rtf", "plain .rtf of 700 MB",
       [](const fs::path& p) {
         // The header sets code page 936 and one font. The body stays inside the group that the
         // tail's brace closes.
         WriteLines(p, "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0 SimSun;}}\\f0 ",
                    [](uint64_t i, std::string& out) {
                      // Each line holds \par, four hex-escaped bytes for the declared code page
                      // and a bold group.
                      out += "\\par The quick brown fox \\'c3\\'f4\\'bd\\'dd jumps over the {\\b lazy} dog ";
                      // The line's number keeps any two lines from being alike.
                      out += std::to_string(i);
                      out += "\n";
                    },
                    700 * kMB, "}");
       }},
      // Shared strings past the declared count; one row of many cells of one
      // long string; a sheet of empty rows.
      {"sst-1-of-2.xls", ".xls whose SST declares 1 of its 2 strings, the cell showing the second",
       [](const fs::path& p) { WriteBytes(p, XlsSstDeclaring(1, 2, "", {1})); }},
      {"sst-2-of-5.xls", ".xls whose SST declares 2 of its 5 strings, cells showing 0, 1 and 2",
       [](const fs::path& p) { WriteBytes(p, XlsSstDeclaring(2, 5, "", {0, 1, 2})); }},
      {"sst-past-strings.xls", ".xls with a cell showing position 9 of 2 strings (and 2 bytes of padding)",
       [](const fs::path& p) { WriteBytes(p, XlsSstDeclaring(2, 2, std::string(2, '\0'), {0, 9, 1})); }},
      {"wide-row-16k.xlsx", ".xlsx: one row of 16,384 cells of one 32,767-character shared string",
       [](const fs::path& p) { WriteBytes(p, XlsxOneStringShown(32767, 16384, 16384)); }},
      {"wide-row-4k.xlsx", "the same, 4,096 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOneStringShown(32767, 4096, 4096)); }},
      {"empty-rows.xlsx", ".xlsx of 1,048,574 empty styled rows (no cell)",
       [](const fs::path& p) { WriteBytes(p, XlsxEmptyRows(1048574)); }},
      {"blank-rows.xlsx", ".xlsx of 1,048,574 rows of one blank styled cell",
       [](const fs::path& p) { WriteBytes(p, XlsxOneStringShown(1, 0, 1, 1048574)); }},
      // Number formats whose look-aheads, plans at their bound, refused codes
      // and short kept plans once cost the square of a code or past the promise.
      {"fmt-elapsed.xls", ".xls: one code of 682 \"[h]\" in 25,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfOneCode(RepeatedCode(u"[h]", 682), 25000, 1.75)); }},
      {"fmt-ap.xls", ".xls with 2,000 distinct codes of 681 \"A/P\", one cell each (each read afresh)",
       [](const fs::path& p) {
         // Each code opens with its index in quotes, so the 2,000 codes differ: index 7 gives "7"
         // followed by 681 repeats of A/P.
         WriteBytes(p, XlsOfCodes(2000, [](uint64_t i) {
           const std::string id = std::to_string(i);
           return u"\"" + std::u16string(id.begin(), id.end()) + u"\"" + RepeatedCode(u"A/P", 681);
         }));
       }},
      {"fmt-ampm.xls", ".xls with 2,000 distinct codes of 408 \"AM/PM\", one cell each (each read afresh)",
       [](const fs::path& p) {
         // The same, with 408 repeats of AM/PM after the quoted index.
         WriteBytes(p, XlsOfCodes(2000, [](uint64_t i) {
           const std::string id = std::to_string(i);
           return u"\"" + std::u16string(id.begin(), id.end()) + u"\"" + RepeatedCode(u"AM/PM", 408);
         }));
       }},
      {"fmt-turns.xlsx", ".xlsx past its budget: 85 \"A/P\" and 51 \"AM/PM\" in turn over 60,000 cells",
       [](const fs::path& p) {
         // kTurnsFillerStrings unused strings of 1,000 units each, as in fmt-budget, sit beside
         // the two codes used in turn.
         WriteBytes(p, XlsxOfCodesInTurn(RepeatedCode(u"A/P", 85), RepeatedCode(u"AM/PM", 51), 60000,
                                         kTurnsFillerStrings, 1000));
       }},
      {"fmt-h0.xls", ".xls: one code of 682 \"h.0\" in 3,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfOneCode(RepeatedCode(u"h.0", 682), 3000, 0.6)); }},
      {"fmt-bound.xls", ".xls: one 2,044-character fraction chain \"# ?\?/??\" in 16,000 cells (a plan at its bound)",
       [](const fs::path& p) { WriteBytes(p, XlsOfSharedCode(RepeatedCode(u"# ?\?/??", 292), 1, 16000)); }},
      {"fmt-22x12k.xls", ".xls with 12,000 distinct 22-character codes, three cells each",
       [](const fs::path& p) {
         // 12,000 codes, each shown by three cells; fmt-22x12k-2 passes 2 for two cells.
         WriteBytes(p, XlsOfCodesInCells(12000, 3, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 22); }));
       }},
      {"fmt-22x12k-2.xls", ".xls with 12,000 distinct 22-character codes, two cells each",
       [](const fs::path& p) {
         WriteBytes(p, XlsOfCodesInCells(12000, 2, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 22); }));
       }},
      {"fmt-60k-2.xlsx", ".xlsx with 60,000 distinct 16-character codes, two cells each",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(60000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 16); }, 2));
       }},
      {"fmt-60k-3.xlsx", ".xlsx with 60,000 distinct 16-character codes, three cells each",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(60000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 16); }, 3));
       }},
      {"fmt-60k-3-turns.xlsx", ".xlsx with 60,000 distinct 16-character codes, three cells each, the codes in turn",
       [](const fs::path& p) {
         // The trailing true gives the in-turn order that the case's name carries.
         WriteBytes(p, XlsxOfCodes(60000, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 16); }, 3, true));
       }},
      // What a workbook keeps per distinct code, within the memory promise.
      {"fmt-80k.xlsx", ".xlsx with 80,000 distinct 255-character codes that show a short number, one cell each",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(80000, [](uint64_t i) { return HostileCode(CodeKind::Unshown, i, 255); }, 1));
       }},
      {"fmt-60k-255-3-turns.xlsx", "the same, 60,000 codes, three cells each, in turn",
       [](const fs::path& p) {
         WriteBytes(p, XlsxOfCodes(60000, [](uint64_t i) { return HostileCode(CodeKind::Unshown, i, 255); }, 3, true));
       }},
      {"fmt-15k-3-turns.xls", ".xls with 15,000 distinct 16-character codes, three cells each, in turn",
       [](const fs::path& p) {
         WriteBytes(p, XlsOfCodesInTurn(15000, 3, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 16); }));
       }},
      {"fmt-65k-3-turns.xls", "the same, 65,000 codes",
       [](const fs::path& p) {
         WriteBytes(p, XlsOfCodesInTurn(65000, 3, [](uint64_t i) { return HostileCode(CodeKind::Quoted, i, 16); }));
       }},
      // A "." after a date is a date-time run of its own: once read again
      // for every dot of every cell.
      {"fmt-dots.xlsx", ".xlsx: one 255-character code \"B1mmyy\", 244 \".\", \"[m]E+\" in 1,000,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOfOneCode(DotsAfterDate(255), 1000000, 45000.6, false)); }},
      {"fmt-dots.xls", ".xls: the same at 2,048 characters in 16,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfOneCode(DotsAfterDate(2048), 16000, 45000.6)); }},
      // Runs that are not text alone, then a letter that makes the section
      // show General: the text stays short and no text budget ends the file.
      {"fmt-ends-general.xlsx", ".xlsx: one 255-character code \"yy\", 126 \".0\", \"q\" in 1,000,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOfOneCode(RunsThenGeneral(u".0", 255), 1000000, 45000.6, false)); }},
      {"fmt-ends-general-x.xlsx", ".xlsx: one 255-character code \"yy\", 126 \"x.\", \"q\" in 1,000,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsxOfOneCode(RunsThenGeneral(u"x.", 255), 1000000, 45000.6, false)); }},
      {"fmt-ends-general.xls", ".xls: \"yy\", 1,022 \".0\", \"q\" (2,047 characters) in 16,000 cells",
       [](const fs::path& p) { WriteBytes(p, XlsOfOneCode(RunsThenGeneral(u".0", 2047), 16000, 45000.6)); }},
  };
}

// The child: one GetFileText, then "units<TAB>message" on stdout.
int ReadOne(const char* path) {
  std::u16string text, message;
  (void)GetFileText(FromNativePath(path), text, message);
  // A child that dies before this line prints nothing. The parent, finding no tab, counts it as a
  // crash.
  std::printf("%zu\t%s\n", text.size(), U16ToUtf8(message).c_str());
  return 0;
}

std::string Megabytes(double bytes) {
  char buf[32];
  // Decimal megabytes, with one decimal below 10 MB: 2,345,678 prints 2.3 MB and 700,000,000
  // prints 700 MB.
  std::snprintf(buf, sizeof buf, bytes < 10e6 ? "%.1f MB" : "%.0f MB", bytes / 1e6);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  // The spawned reader comes back through here with --read and a path. Only this exact form of the
  // command line runs the child's side.
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return ReadOne(argv[2]);
  fs::path dir = fs::temp_directory_path() / "kestrane-hostile";
  std::string only;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag without its value, or any other argument, gets the usage line and exit code 2.
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: hostile_bench [--dir DIR] [--only NAME] [--keep]\n");
      return 2;
    }
  }
  bench::OwnFolder own(dir, "hostile_bench", "--dir");
  // If OwnFolder cannot claim DIR, nothing is written or read and the run exits 1.
  if (!own.Claim()) return 1;
  // A file of a case's name that the bench did not write is no case file: it
  // would be read as one and removed after.
  const std::vector<Case> all = Cases();
  std::vector<std::string> theirs;
  for (const Case& c : all) {
    std::error_code ec;
    // symlink_status sees a link itself, even a dangling one. A status it cannot read is unknown,
    // and exists treats it as absent. Only the cases that --only selects are checked.
    if ((only.empty() || only == c.Name) && fs::exists(fs::symlink_status(dir / c.Name, ec)) && !own.Records(c.Name))
      theirs.push_back(c.Name);
  }
  if (!theirs.empty()) {
    // Every such name is refused together, before any case runs, so the table is never started.
    own.Refuse(theirs);
    return 1;
  }
  // Markdown table header. Each case prints its row as soon as it is measured.
  std::printf("| file | size | time | peak memory | text (UTF-16 units) | goal | message |\n|---|---|---|---|---|---|---|\n");
  // A name that matches no case reads nothing, and a reader that crashed
  // gives no figure for its file: either fails the run, after the table.
  int cases = 0;
  // Set when any reader leaves no reply. The run still finishes its table before failing.
  bool crashed = false;
  for (const Case& c : all) {
    if (!only.empty() && only != c.Name) continue;
    ++cases;
    const fs::path path = dir / c.Name;
    // The file is made in a child of its own: the reader is spawned from this
    // process's memory, whose peak would otherwise count as the reader's.
    if (!fs::exists(path)) {
      // The file is recorded before it is made, so a file that a failed maker left half-written
      // still belongs to the bench and can be removed or reused on a later run.
      if (!own.Record(c.Name)) return 1;
      const pid_t maker = fork();
      if (maker == 0) {
        c.Make(path);
        // _exit skips flushing stdio, so text still buffered in this process, such as the table
        // header, is not printed a second time by the child.
        _exit(0);
      }
      int made = 0;
      // Any of these ends the run with exit 1 and cuts the table short: a fork that failed, a wait
      // that failed, or a maker that exited with a non-zero status or was killed by a signal.
      if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) return 1;
    }
    // The size is taken from the file itself, after the maker has run, and feeds both the table
    // and the goal.
    const uint64_t size = fs::file_size(path);

    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end, so its reply reaches only this process.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // /proc/self/exe names this very binary, so the reader runs as a fresh process of the bench in
    // --read mode. This path exists on Linux.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string file = path.string();
    char* args[] = {self.data(), const_cast<char*>("--read"), file.data(), nullptr};
    // The clock starts before the spawn and stops after the wait, so the time includes starting
    // and ending the reader process.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ) != 0) return 1;
    // The parent closes its own write end; otherwise read would never see end of file after the
    // child exits.
    close(out[1]);
    std::string reply;
    char buf[4096];
    // The reply is read until end of file, which comes once the child's stdout closes.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the reader's own resource use. Its ru_maxrss is that child's peak in
    // kilobytes, turned into bytes below.
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);

    const size_t tab = reply.find('\t');
    // No tab means the child printed nothing. The units are then 0, the message reads (crashed),
    // and the run will fail after the table.
    const uint64_t units = tab == reply.npos ? 0 : std::stoull(reply.substr(0, tab));
    std::string message = tab == reply.npos ? "(crashed)" : reply.substr(tab + 1);
    if (tab == reply.npos) crashed = true;
    // The trailing newline is dropped, then everything from the message's last "|" on.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (const size_t bar = message.rfind('|'); bar != message.npos) message = message.substr(0, bar);
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024;
    // A document stopped by the text cap held up to the cap's worth of text.
    const bool capped = message.find(U16ToUtf8(kBeyondLimitReason)) != std::string::npos;
    const double held = capped ? static_cast<double>(TTextCap(size).Limit()) : static_cast<double>(units);
    // The goal is the size, plus 6 bytes per held unit (three copies of 2-byte UTF-16 units), plus
    // 64 MB. A 10 MB file giving 1,000,000 units: 10e6 + 6e6 + 64e6 = 80 MB. A capped file is
    // judged by TTextCap(size).Limit(), not by the units it returned.
    const double goal = static_cast<double>(size) + 6.0 * held + 64e6;
    // A peak over the goal is only flagged as (over) in the row; it does not fail the run. An
    // empty message prints as text.
    std::printf("| %s (%s) | %s | %.2f s | %s | %llu | %s%s | %s |\n", c.Name, c.What, Megabytes(static_cast<double>(size)).c_str(),
                seconds, Megabytes(peak).c_str(), static_cast<unsigned long long>(units), Megabytes(goal).c_str(),
                peak <= goal ? "" : " (over)", message.empty() ? "text" : message.c_str());
    // Flushed after each row, so a long run, or one stopped partway, shows every row already
    // finished.
    std::fflush(stdout);
    // Without --keep the file is removed once it has been measured, and a failure to forget it
    // ends the run.
    if (!keep && !own.Forget(c.Name)) return 1;
  }
  // Only an --only name that matches no case leaves this at zero, since every case counts
  // otherwise.
  if (cases == 0) {
    std::fprintf(stderr, "hostile_bench: no case named %s\n", only.c_str());
    return 1;
  }
  if (crashed) {
    std::fprintf(stderr, "hostile_bench: a reader crashed (above)\n");
    return 1;
  }
  return 0;
}
