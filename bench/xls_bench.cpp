// The .xls reader on a generated workbook of 1,000,000 cells, read through
// the getter on one thread. The mix per row of 20 cells: 10 numbers in
// General (50 %), 2 "#,##0.00" and 2 "0.0%" (20 %), 2 dates "yyyy-mm-dd"
// (10 %), 3 shared strings (15 %), 1 formula with its cached number (5 %).
//
//   xls_bench                     the in-process figure (cells/s)
//   xls_bench --write-file=PATH   writes the workbook for workbook_compare.sh
#include "sheet_getter_bench.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/getters.h"
#include "platform/locale_profile.h"
#include "platform/text.h"
#include "biff_writer.h"

namespace {

using namespace kestrane::testing;

constexpr int kRows = 50000;
constexpr int kColumns = 20;
constexpr int kCells = kRows * kColumns;
constexpr int kDistinctStrings = 20000;

std::string MakeWorkbook() {
  // Cell XFs: 15 General, 16 "#,##0.00", 17 "0.0%", 18 "yyyy-mm-dd".
  std::string globals = StandardGlobals({0, 4, 165, 166}, {{165, u"0.0%"}, {166, u"yyyy-mm-dd"}});
  std::vector<std::u16string> strings;
  for (int i = 0; i < kDistinctStrings; ++i)
    strings.push_back(kestrane::Utf8ToU16("item " + std::to_string(i * 7919 % 100003) + " of the list"));
  std::string sheet = Dimensions(kRows, kColumns);
  sheet.reserve(static_cast<size_t>(kRows) * 330);
  std::vector<std::pair<uint16_t, uint32_t>> rks(10);
  for (int r = 0; r < kRows; ++r) {
    const uint16_t row = static_cast<uint16_t>(r);
    for (int c = 0; c < 10; ++c) {
      // Integers and two-decimal values, both in the RK form.
      uint32_t v = static_cast<uint32_t>((r * 31 + c * 17) % 100000);
      rks[static_cast<size_t>(c)] = {15, c % 2 == 0 ? (v << 2) | 2 : (v << 2) | 3};
    }
    sheet += MulRk(row, 0, rks);
    sheet += Number(row, 10, 16, r * 12.345 + 0.5) + Number(row, 11, 16, -r * 3.5);
    sheet += Number(row, 12, 17, (r % 1000) / 1000.0) + Number(row, 13, 17, 0.075);
    sheet += Number(row, 14, 18, 36526 + r % 9000) + Number(row, 15, 18, 45366);
    for (int c = 16; c < 19; ++c)
      sheet += LabelSst(row, static_cast<uint16_t>(c), 15, static_cast<uint32_t>((r * 3 + c) % kDistinctStrings));
    sheet += FormulaNumber(row, 19, 15, r * 2.0 + 0.25);
  }
  return XlsFile(BuildWorkbook(globals, {{u"Data", sheet}}, Sst(strings)));
}

const std::string& WorkbookPath() { return kestrane::sheetbench::WorkbookPath("kestrane-xls-bench.xls", MakeWorkbook); }

void BM_XlsGetter(benchmark::State& state) { kestrane::sheetbench::TimeGetter(state, WorkbookPath(), kCells); }
BENCHMARK(BM_XlsGetter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return kestrane::sheetbench::Main(argc, argv, MakeWorkbook, kCells); }
