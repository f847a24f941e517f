// Cells rendered per second by the number-format engine (one core).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/locale_profile.h"
#include "spreadsheet/core/number_format.h"

namespace {

using namespace kestrane;

std::vector<TCellValue> Values(bool dates) {
  std::vector<TCellValue> v;
  for (int i = 0; i < 1024; ++i) {
    const double x = dates ? 36526.0 + i * 7.3 + (i % 97) / 97.0 : (i % 3 == 0 ? i * 17 : i * 1234.5678 / 7.0);
    v.push_back(TCellValue::FromNumber(i % 5 == 4 ? -x : x));
  }
  return v;
}

void Render(benchmark::State& state, std::u16string_view code, bool dates) {
  SetCurrentLocaleProfile(ZhCnProfile());
  const std::vector<TCellValue> values = Values(dates);
  size_t i = 0;
  for (auto _ : state) {
    TUIColor colour;
    TRichString r = TSheetNumberFormat::FormatForDisplay(values[i++ & 1023], code, colour, nullptr, false);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_General(benchmark::State& s) { Render(s, u"", false); }
void BM_GeneralWholeNumbers(benchmark::State& s) {
  SetCurrentLocaleProfile(ZhCnProfile());
  size_t i = 0;
  for (auto _ : s) {
    TUIColor colour;
    TRichString r = TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(static_cast<double>(i++ % 100000)),
                                                         u"", colour, nullptr, false);
    benchmark::DoNotOptimize(r);
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()));
}
void BM_Thousands2(benchmark::State& s) { Render(s, u"#,##0.00", false); }
void BM_Percent1(benchmark::State& s) { Render(s, u"0.0%", false); }
void BM_Date(benchmark::State& s) { Render(s, u"yyyy-mm-dd", true); }
void BM_DateTime(benchmark::State& s) { Render(s, u"yyyy/m/d h:mm:ss", true); }
void BM_Fraction(benchmark::State& s) { Render(s, u"# ?/?", false); }
void BM_Conditional(benchmark::State& s) { Render(s, u"[>=1000]#,##0.0,\"K\";[Red][<0]-0.00;0.00", false); }

BENCHMARK(BM_General);
BENCHMARK(BM_GeneralWholeNumbers);
BENCHMARK(BM_Thousands2);
BENCHMARK(BM_Percent1);
BENCHMARK(BM_Date);
BENCHMARK(BM_DateTime);
BENCHMARK(BM_Fraction);
BENCHMARK(BM_Conditional);

}  // namespace

BENCHMARK_MAIN();
