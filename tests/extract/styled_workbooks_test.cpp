#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/hostile_files.h"
#include "extract/getters.h"
#include "spreadsheet/xls/biff_writer.h"
#include "test_support.h"

namespace kestrane {
namespace {

// Workbooks at their writers' limits of styles, over many styled cells and
// little text: an .xlsx of 64,000 cellXfs and 64,000 cellStyleXfs, each
// style named, and an .xls of 65,000 XF records. Their styles (KeptXFBytes()
// charged each) with room for the text of every styled cell pass the
// memory promise, yet what the heap holds stays well within twice it: each
// gives its text, the same as the same sheets with one style.
constexpr uint64_t kRows = 24000;
constexpr uint64_t kStyledPerRow = 20;

std::string XlsxOfStyles(uint64_t styles) {
  using namespace hostile;
  const std::string head = "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><cellStyleXfs count=\"" +
                           std::to_string(styles) + "\">";
  // cellStyleXfs, then cellXfs, then a named style for each style XF.
  XlsxPart stylesPart{"xl/styles.xml", head,
                      [styles](uint64_t i, std::string& out) {
                        const uint64_t k = i % styles;
                        if (i < styles) {
                          out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"" + std::to_string(k % 3) +
                                 "\" applyBorder=\"" + std::to_string(k % 2) + "\"/>";
                          return;
                        }
                        if (i == styles) out += "</cellStyleXfs><cellXfs count=\"" + std::to_string(styles) + "\">";
                        if (i < 2 * styles) {
                          out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"" + std::to_string(k % 3) +
                                 "\" xfId=\"" + std::to_string(k) + "\"/>";
                          return;
                        }
                        if (i == 2 * styles) out += "</cellXfs><cellStyles count=\"" + std::to_string(styles) + "\">";
                        out += "<cellStyle name=\"Style " + std::to_string(k) + "\" xfId=\"" + std::to_string(k) +
                               "\"" + (k == 0 ? " builtinId=\"0\"" : "") + "/>";
                      },
                      3 * styles, "</cellStyles></styleSheet>"};
  // Each row: a number in A, then styled empty cells.
  XlsxPart sheet = SheetDataPart(
      "",
      [styles](uint64_t r, std::string& out) {
        const std::string row = std::to_string(r + 1);
        out += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><v>" + std::to_string(r * 7) + "</v></c>";
        for (uint64_t c = 0; c < kStyledPerRow; ++c)
          out += "<c r=\"" + XlsxColumnName(c + 1) + row + "\" s=\"" +
                 std::to_string((r * kStyledPerRow + c) % styles) + "\"/>";
        out += "</row>";
      },
      kRows, "");
  return XlsxPackage({stylesPart, sheet});
}

std::string XlsOfStyles(uint16_t cellXfs) {
  using namespace testing;
  // 15 style XFs and the cell XFs from 15 on.
  std::string records;
  for (uint64_t r = 0; r < kRows; ++r) {
    records += Rk(static_cast<uint16_t>(r), 0, 15, static_cast<uint32_t>(((r * 7) << 2) | 2));
    std::vector<uint16_t> xfs;
    for (uint64_t c = 0; c < kStyledPerRow; ++c)
      xfs.push_back(static_cast<uint16_t>(15 + (r * kStyledPerRow + c) % cellXfs));
    records += MulBlank(static_cast<uint16_t>(r), 1, xfs);
  }
  return XlsFile(BuildWorkbook(StandardGlobals(std::vector<uint16_t>(cellXfs, 0)), {{u"Data", records}}));
}

TEST(StyledWorkbooks, StylesAtTheWritersLimitsKeepTheirText) {
  const struct {
    const char* name;
    std::string many, one;
  } cases[] = {
      {"styles.xlsx", XlsxOfStyles(64000), XlsxOfStyles(1)},
      {"styles.xls", XlsOfStyles(65000 - 15), XlsOfStyles(1)},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string texts[2], messages[2];
    for (int i = 0; i < 2; ++i) {
      const std::u16string path = dir.Write(std::string(i == 0 ? "many-" : "one-") + c.name, i == 0 ? c.many : c.one);
      EXPECT_EQ(GetXlsFileText(path, texts[i], messages[i], CancelToken()), TextStatus::Done);
      EXPECT_EQ(U16ToUtf8(messages[i]), "");
    }
    EXPECT_TRUE(texts[0] == texts[1]) << texts[0].size() << " units against " << texts[1].size();
    EXPECT_NE(texts[0].find(u"\r\n" + Utf8ToU16(std::to_string((kRows - 1) * 7)) + u"|"), std::u16string::npos);
  }
}

}  // namespace
}  // namespace kestrane
