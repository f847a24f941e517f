#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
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
                                  u"dd-mm-yy", u"yyyy mm", u"d",
                                  // escaped separators, as files write them
                                  u"yyyy\\-mm\\-dd", u"yyyy\\/m\\/d", u"dd\\.mm\\.yyyy", u"yyyy\\ mm",
                                  u"m\\/d\\/yy", u"yyyy\\-mm-dd"};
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

// General finds short decimals without the ten-digit rounding; the text must
// be the rounding's, for short decimals and for the values around them.
TEST(CompiledCodes, GeneralShortDecimalsAsTheTenDigitRounding) {
  testing::LocalePin pin(ZhCnProfile());
  std::vector<double> values = {0.1,    0.075,        -2.675,       123.45,     9999999999.5, 1e-4,   0.00012345,
                                0.3,    0.1 + 0.2,    1.0000000001, 12345.6789, -0.5,         4.35,   1234567.891,
                                0.0001, 99999.99999, 2.5e-4,        1.1e-3,     8.125};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(rng() % 14) - 4);
    values.push_back(std::round(unit(rng) * 1e6) / std::pow(10.0, static_cast<int>(rng() % 10)));
    values.push_back(std::round(unit(rng) * scale * 100) / 100);
    values.push_back(unit(rng) * scale);
    values.push_back(i * 12.345 + 0.5);
  }
  for (double x : values) {
    const double a = std::fabs(x);
    if (!(a >= 1e-4 && a < 1e10) || x == std::trunc(x)) continue;
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 10);
    if (std::find(buf, res.ptr, 'e') != res.ptr) continue;
    const std::u16string expected(buf, res.ptr);
    ASSERT_EQ(TSheetNumberFormat::FormatGeneral(TCellValue::FromNumber(x), TGeneralDigits{}, 0), expected) << x;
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
