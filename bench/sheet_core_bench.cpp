// Number <-> text conversions of the spreadsheet core for the General
// format: the text a cell shows for a number, and the number an xlsx cell
// value or a typed text reads back as.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "platform/locale_profile.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"

namespace {

using namespace kestrane;

// A mix like real sheets: integers, money amounts, ratios, large and tiny.
std::vector<double> SampleNumbers() {
  // The fixed seed gives the same 4096 numbers each run. Each kind is equally likely: integers
  // below 100000, two-decimal amounts below 100000, ratios in [0,1), values up to 1e18, and values
  // below 1e-6.
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) {
    switch (kind(rng)) {
      case 0: v.push_back(static_cast<double>(rng() % 100000)); break;
      case 1: v.push_back(static_cast<double>(rng() % 10000000) / 100.0); break;
      case 2: v.push_back(unit(rng)); break;
      case 3: v.push_back(unit(rng) * 1e18); break;
      default: v.push_back(unit(rng) * 1e-6); break;
    }
  }
  return v;
}

// The sample numbers turned back into text, so the parse benchmark reads the same mix.
std::vector<std::u16string> SampleTexts() {
  std::vector<std::u16string> t;
  for (double x : SampleNumbers()) t.push_back(DoubleToTextRoundTrip(x, 0));
  return t;
}

void BM_GeneralNumberText(benchmark::State& state) {
  SetCurrentLocaleProfile(ZhCnProfile());
  const auto numbers = SampleNumbers();
  size_t i = 0;
  for (auto _ : state) {
    const TFormatSettings& s = TSheetFormatSettings::Current().Settings();
    // Masking with 4095 cycles through the 4096 samples, since the size is a power of two. The
    // settings lookup sits inside the loop, so its cost is counted here as well as on its own
    // below.
    benchmark::DoNotOptimize(GeneralNumberText(numbers[i++ & 4095], 11, 2, s));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralNumberText);

// The lookup every current-locale conversion makes.
void BM_CurrentSettingsLookup(benchmark::State& state) {
  SetCurrentLocaleProfile(ZhCnProfile());
  // Only the address is kept, so the lookup alone is measured.
  for (auto _ : state) benchmark::DoNotOptimize(&TSheetFormatSettings::Current());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurrentSettingsLookup);

void BM_DoubleToTextCurrent(benchmark::State& state) {
  SetCurrentLocaleProfile(ZhCnProfile());
  const auto numbers = SampleNumbers();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(DoubleToText(numbers[i++ & 4095], 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleToTextCurrent);

void BM_ParseDoubleInvariant(benchmark::State& state) {
  const auto texts = SampleTexts();
  size_t i = 0;
  double v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TryParseDouble(texts[i++ & 4095], 0, v));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDoubleInvariant);

void BM_ParseTypedNumberText(benchmark::State& state) {
  // Thousands separators, a parenthesised amount, a percent, a sign, an exponent and a large
  // grouped number, taken in turn.
  const std::u16string texts[] = {u"1,234.50", u"(12.5)", u"45%", u"-7", u"3.25E+05", u"1,000,000"};
  size_t i = 0;
  double v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TryParseNumberText(texts[i++ % 6], 0, v));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTypedNumberText);

void BM_SerialFromXlsxDateText(benchmark::State& state) {
  const std::u16string texts[] = {u"2023-01-15T10:20:30", u"2024-02-29", u"1999-12-31T23:59:59.5"};
  size_t i = 0;
  // A plain date, a leap day, and times with and without fractional seconds, taken in turn.
  for (auto _ : state) benchmark::DoNotOptimize(SheetDateTime::SerialFromText(texts[i++ % 3], false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialFromXlsxDateText);

}  // namespace

int main(int argc, char** argv) { return kestrane::bench::RunBenchmarks(argc, argv); }
