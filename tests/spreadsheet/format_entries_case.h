// Number-format entries as a workbook may give them, for the .xls and .xlsx
// loaders alike: out of id order, an id given twice (the last one stands),
// built-in ids given codes of their own, thousands of ids sharing three
// codes. Each format gets one cell XF, and row 1 one cell per XF holding
// kFormatEntriesValue.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

inline constexpr double kFormatEntriesValue = 1234.5678;

struct FormatEntries {
  std::vector<std::pair<uint16_t, std::u16string>> entries;  // in file order
  std::vector<uint16_t> cellFormats;                          // the XFs' format ids, column by column
  std::vector<std::string> texts;                             // "A1=..." for each cell
};

inline FormatEntries MixedFormatEntries() {
  FormatEntries f;
  f.entries = {{170, u"0.0"},  {165, u"#,##0.000"}, {2, u"0.0000"},     {170, u"0.00%"},
               {166, u"0.0"},  {167, u"0.0"},       {14, u"yyyy-mm-dd"}, {168, u"\"x\"0"}};
  // Ids 2199 down to 200, three codes taking turns.
  const std::u16string shared[] = {u"0.0", u"0.00", u"0.000"};
  for (uint16_t id = 2199; id >= 200; --id) f.entries.emplace_back(id, shared[id % 3]);
  f.entries.emplace_back(168, u"\"y\"0.0");
  f.cellFormats = {170, 165, 2, 166, 167, 14, 4, 169, 168, 200, 1000, 2199};
  f.texts = {"A1=123456.78%", "B1=1,234.568", "C1=1234.5678", "D1=1234.6",     "E1=1234.6",  "F1=1903-05-18",
             "G1=1,234.57",   "H1=1234.5678", "I1=y1234.6",   "J1=1234.568", "K1=1234.57", "L1=1234.6"};
  return f;
}

}  // namespace kestrane::testing
