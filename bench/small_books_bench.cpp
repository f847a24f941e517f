// small_books_bench --write DIR [COUNT]
// Writes COUNT (default 2,000) small workbooks for small_books_bench.sh, half
// .xlsx and half .xls: one sheet of 40 rows, each a number, a date and three
// short texts from a table of some 60 (shared strings). Every tenth book has
// the word "kestrel" in one text; the others do not.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/hostile_files.h"
#include "biff_writer.h"
#include "platform/text.h"

namespace {

constexpr int kRows = 40;
constexpr int kTexts = 60;

// String 7 of every tenth book carries the word, e.g. book 20 gets "a kestrel over field 20";
// every string names its book, so no two books share a string table.
std::string TextOf(int book, int k) {
  if (k == 7 && book % 10 == 0) return "a kestrel over field " + std::to_string(book);
  return "item " + std::to_string((book * 31 + k * 7919) % 100003) + " of book " + std::to_string(book);
}

std::string Xlsx(int book) {
  using namespace kestrane::hostile;
  std::string strings = "<sst xmlns=\"" + std::string(kSheetMain) + "\">";
  // The texts hold only letters, digits and spaces, so they go into the XML unescaped.
  for (int k = 0; k < kTexts; ++k) strings += "<si><t>" + TextOf(book, k) + "</t></si>";
  strings += "</sst>";
  std::string rows;
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    // Column A holds book * 100 + r + 0.25; column B holds date serial 45000 + r in style 1, the
    // yyyy-mm-dd XF.
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(book * 100 + r) + ".25</v></c><c r=\"B" +
            n + "\" s=\"1\"><v>" + std::to_string(45000 + r) + "</v></c>";
    // Columns C-E use strings (r * 3 + c) % 60; row 2, column D lands on index 7, the kestrel text
    // in every tenth book.
    for (int c = 0; c < 3; ++c)
      rows += "<c r=\"" + std::string(1, static_cast<char>('C' + c)) + n + "\" t=\"s\"><v>" +
              std::to_string((r * 3 + c) % kTexts) + "</v></c>";
    rows += "</row>";
  }
  const std::string styles = "<styleSheet xmlns=\"" + std::string(kSheetMain) +
                             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
                             "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
                             "</cellXfs></styleSheet>";
  return XlsxPackage({FixedPart("xl/sharedStrings.xml", strings), FixedPart("xl/styles.xml", styles),
                      SheetDataPart(rows, Repeat(""), 0, "")});
}

std::string Xls(int book) {
  using namespace kestrane::testing;
  std::vector<std::u16string> strings;
  for (int k = 0; k < kTexts; ++k) strings.push_back(kestrane::Utf8ToU16(TextOf(book, k)));
  std::string cells = Dimensions(kRows, 5);
  for (int r = 0; r < kRows; ++r) {
    const auto row = static_cast<uint16_t>(r);
    // Rows count from 0 here and from 1 in the .xlsx, so the + 1 terms give both forms the same
    // values.
    cells += Number(row, 0, 15, book * 100 + r + 1.25) + Number(row, 1, 16, 45001 + r);
    for (int c = 0; c < 3; ++c)
      cells += LabelSst(row, static_cast<uint16_t>(2 + c), 15, static_cast<uint32_t>(((r + 1) * 3 + c) % kTexts));
  }
  // Number formats 0 and 164 give the XFs 15 and 16 that the cells above use.
  return XlsFile(BuildWorkbook(StandardGlobals({0, 164}, {{164, u"yyyy-mm-dd"}}), {{u"Data", cells}}, Sst(strings)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--write") != 0) {
    std::fprintf(stderr, "usage: small_books_bench --write DIR [COUNT]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  // A COUNT that atoi cannot read gives 0, and then no workbooks are written.
  const int count = argc > 3 ? std::atoi(argv[3]) : 2000;
  std::filesystem::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    // Even numbers are .xlsx and odd ones .xls; the zero-padded five-digit names sort in book
    // order.
    const bool xls = i % 2 == 1;
    char name[32];
    std::snprintf(name, sizeof name, "book-%05d.%s", i, xls ? "xls" : "xlsx");
    std::ofstream(dir / name, std::ios::binary) << (xls ? Xls(i) : Xlsx(i));
  }
  std::printf("%d workbooks in %s\n", count, dir.c_str());
  return 0;
}
