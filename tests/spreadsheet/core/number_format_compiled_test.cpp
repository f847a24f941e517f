#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fake_workbook.h"
#include "locale_pin.h"
#include "spreadsheet/core/number_format.h"

namespace kestrane {
namespace {

std::u16string Render(const TCellValue& v, std::u16string_view code, const IWorkbookServices* wb, bool compiled,
                      bool& hasDate, int32_t& percent) {
  TSheetNumberFormat::UseCompiledCodes = compiled;
  bool hasTime = false;
  TUIColor colour;
  TAdaptativeFormats hints;
  std::u16string r = TSheetNumberFormat::FormatWithFlags(v, code, colour, wb, TGeneralDigits{}, hasDate, hasTime,
                                                         percent, hints, false, false)
                         .ToText();
  TSheetNumberFormat::UseCompiledCodes = true;
  return r;
}

// Codes met before render without the parse, and exactly as the full engine
// renders them, for every value the fast form takes and the ones it leaves.
TEST(CompiledCodes, RenderExactlyAsTheFullEngine) {
  const std::u16string codes[] = {u"0",        u"0.00",     u"#,##0",      u"#,##0.00",  u"0%",      u"0.0%",
                                  u"0.00%",    u"#,##0.0%", u"0.000000000", u"yyyy-mm-dd", u"yyyy/m/d", u"m/d/yyyy",
                                  u"dd-mm-yy", u"yyyy mm", u"d"};
  std::vector<double> values = {0,       -0.0,    0.5,       -0.5,     0.004,      -0.004,      0.005,    -0.005,
                                0.125,   1.005,   2.675,     999.995,  1234.5678,  -1234.5678,  1e6,      -987654.321,
                                45000,   45000.5, 45000.99999, 1e-10,  1e13,       99999999999999.0, 1e15, 1e20,
                                2958465.9, 60,    59,        61,       0.9999999999, 1e300,   -45000};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 3000; ++i) {
    double scale = std::pow(10.0, static_cast<int>(rng() % 16) - 4);
    values.push_back(std::round(unit(rng) * scale * 1000) / 1000);
    values.push_back(unit(rng) * scale);
  }
  for (const auto* profile : {&ZhCnProfile(), &EnUsProfile()}) {
    testing::LocalePin pin(*profile);
    for (bool date1904 : {false, true}) {
      testing::FakeWorkbook wb;
      wb.date1904 = date1904;
      for (const auto& code : codes)
        for (double x : values) {
          bool d1 = false, d2 = false;
          int32_t p1 = 0, p2 = 0;
          TCellValue v = TCellValue::FromNumber(x);
          std::u16string fast = Render(v, code, &wb, true, d1, p1);
          std::u16string slow = Render(v, code, &wb, false, d2, p2);
          ASSERT_EQ(fast, slow) << std::string(code.begin(), code.end()) << " " << x;
          ASSERT_EQ(d1, d2);
          ASSERT_EQ(p1, p2);
        }
    }
  }
}

TEST(CompiledCodes, OtherKindsAndCodesTakeTheFullEngine) {
  testing::LocalePin pin(ZhCnProfile());
  TUIColor colour;
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromText(u"x"), u"0.00", colour, nullptr, false).ToText(),
            u"x");
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromBoolean(true), u"0.00", colour, nullptr, false)
                .ToText(),
            u"TRUE");
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(-45000), u"yyyy-mm-dd", colour, nullptr, false)
                .ToText()
                .substr(0, 3),
            u"###");
}

}  // namespace
}  // namespace kestrane
