// Replays the conformance cases (tests/spreadsheet/conformance) and checks
// that the engine still gives the outputs recorded in the golden file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/number_format.h"
#include "tests/spreadsheet/core/fake_workbook.h"
#include "tests/spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

// The built-in codes as kestrane-numfmt resolves "#N".
std::u16string BuiltIn(int id) { return id >= 0 && id < 50 ? BuiltInFormatCode(id) : u""; }

// Splits one golden row on tabs. std::getline yields nothing after a final tab, so a line ending
// in a tab gets an empty last field added: "a\tb\t" gives "a", "b" and "". This matters because an
// uncoloured row ends with an empty colour field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '\t')) f.push_back(part);
  if (!line.empty() && line.back() == '\t') f.push_back("");
  return f;
}

// Each golden row has six fields: the code, the value kind, the value, the 1904 flag, the expected
// text and the expected colour as hex.
TEST(NumberFormatGolden, ConformanceCasesKeepTheirRecordedOutputs) {
  // Pins the en-US profile so that separators and names in the recorded text do not depend on the
  // host's locale.
  testing::LocalePin pin{EnUsProfile()};
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/numfmt/golden.tsv");
  ASSERT_TRUE(in) << "golden file missing";
  // One fake workbook serves every row, so per-row settings such as date1904 must be set on every
  // pass.
  testing::FakeWorkbook wb;
  std::string line;
  int checked = 0, wrong = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    // A row with more or fewer fields stops the test, since every later index assumes exactly six.
    ASSERT_EQ(f.size(), 6u) << line;
    std::u16string code = Utf8ToU16(f[0]);
    // "#" followed only by digits names a built-in code: "#14" becomes BuiltIn(14), and an id of
    // 50 or more gives an empty code. A bare "#" needs a second character to match, so it stays a
    // literal code.
    if (f[0].size() > 1 && f[0][0] == '#' && f[0].find_first_not_of("0123456789", 1) == std::string::npos)
      code = BuiltIn(std::atoi(f[0].c_str() + 1));
    TCellValue value;
    // "n" parses a number and "b" is true only for "1". Any other kind is taken as text.
    if (f[1] == "n") value = TCellValue::FromNumber(std::strtod(f[2].c_str(), nullptr));
    else if (f[1] == "b") value = TCellValue::FromBoolean(f[2] == "1");
    else value = TCellValue::FromText(Utf8ToU16(f[2]));
    wb.date1904 = f[3] == "1";
    TUIColor colour;
    const std::string text = U16ToUtf8(TSheetNumberFormat::FormatForDisplay(value, code, colour, &wb, false).ToText());
    std::string colourText;
    // An empty colour compares as an empty string; any other colour compares as eight uppercase
    // hex digits of its ARGB value.
    if (!colour.IsEmpty()) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08X", colour.ARGB);
      colourText = buf;
    }
    ++checked;
    // Every mismatch is counted, but only the first 20 are printed, so a broad regression stays
    // readable.
    if (text != f[4] || colourText != f[5]) {
      if (++wrong <= 20) ADD_FAILURE() << line << " -> [" << text << "] [" << colourText << "]";
    }
  }
  // Guards against a truncated or nearly empty golden file passing with nothing checked.
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kestrane
