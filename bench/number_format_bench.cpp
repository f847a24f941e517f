// Cells rendered per second by the number-format engine (one core).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "benchmark_main.h"
#include "platform/locale_profile.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/number_format_plan.h"

namespace {

using namespace kestrane;

// The table holds 1024 values, and every fifth value is negated. Date values start at 36526, step
// by 7.3 and add a fraction (i%97)/97; for example, i=1 gives about 36533.31. Other values are
// i*17 when i is a multiple of 3, otherwise i*1234.5678/7; for example, i=4 gives about 705.47,
// negated to -705.47.
std::vector<TCellValue> Values(bool dates) {
  std::vector<TCellValue> v;
  for (int i = 0; i < 1024; ++i) {
    const double x = dates ? 36526.0 + i * 7.3 + (i % 97) / 97.0 : (i % 3 == 0 ? i * 17 : i * 1234.5678 / 7.0);
    v.push_back(TCellValue::FromNumber(i % 5 == 4 ? -x : x));
  }
  return v;
}

// The locale is set inside each benchmark, so results do not depend on run order. Masking with
// 1023 cycles through the 1024 values. A null workbook is passed, and one item per iteration makes
// the reported rate cells per second.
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
// Whole numbers 0..99999 are made in the loop instead of using the table, which tests General on
// integer-only input.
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
void BM_Scientific(benchmark::State& s) { Render(s, u"0.00E+00", false); }
void BM_Colours(benchmark::State& s) { Render(s, u"[Blue]#,##0.00_);[Red](#,##0.00)", false); }
void BM_Currency(benchmark::State& s) { Render(s, u"[$\u00A5-804]#,##0.00;[Red][$\u00A5-804]-#,##0.00", false); }
void BM_Elapsed(benchmark::State& s) { Render(s, u"[h]:mm:ss", true); }
void BM_SecondFractions(benchmark::State& s) { Render(s, u"mm:ss.00", true); }
void BM_CjkDate(benchmark::State& s) { Render(s, u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"", true); }
void BM_CjkDateTime(benchmark::State& s) { Render(s, u"[$-804]yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\" AM/PMh:mm", true); }

// Codes of the longest length a file may hold, made of the tokens that cost
// most per character: layout hints, fills and escapes.
std::u16string Repeat(std::u16string_view unit, size_t total, std::u16string_view tail) {
  // A unit is added only while the tail still fits within total, so the result never exceeds
  // total. For example, "_)" with total 255 and tail "#,##0.00" gives 123 units, 246 characters,
  // plus the 8-character tail, 254 in all.
  std::u16string r;
  while (r.size() + unit.size() + tail.size() <= total) r += unit;
  return r + std::u16string(tail);
}
void BM_LongHints(benchmark::State& s) { Render(s, Repeat(u"_)", 255, u"#,##0.00"), false); }
void BM_LongHintsNoDigits(benchmark::State& s) { Render(s, Repeat(u"_)", 255, u""), false); }
void BM_LongFills(benchmark::State& s) { Render(s, Repeat(u"*-", 255, u"0"), false); }
void BM_LongEscapes(benchmark::State& s) { Render(s, Repeat(u"\\x", 255, u""), false); }
void BM_LongEscapesDate(benchmark::State& s) { Render(s, Repeat(u"\\x", 255, u"yyyy-mm-dd"), true); }
void BM_LongTimes(benchmark::State& s) { Render(s, Repeat(u"h:", 255, u"mm"), true); }
void BM_LongHintsSections(benchmark::State& s) {
  // There are three numeric sections of at most 60 characters each, then a text section "@", so
  // every section carries its own hints or escapes.
  Render(s, Repeat(u"_)", 60, u"0") + u";" + Repeat(u"_(", 60, u"0") + u";" + Repeat(u"\\x", 60, u"0") + u";@",
         false);
}

// "m" and 2,047 dots after it: with a kept plan, with a plan at its bound
// (each cell makes again what it could not keep) and with no plan.
void DotsAfterDate(benchmark::State& state, int way) {
  SetCurrentLocaleProfile(ZhCnProfile());
  // The code is 2048 characters long: one "m" and 2047 dots.
  const std::u16string code = u"m" + std::u16string(2047, u'.');
  const std::vector<TCellValue> values = Values(true);
  // The returned reference is the engine's compiled entry for this code. KeepPlan builds its plan
  // before timing starts.
  TCompiledCode& c = nfengine::CompiledCodeOf(code);
  c.KeepPlan(code);
  // Way 1 sets the plan's limit to 1024 above what it holds at this point.
  if (way == 1) c.plan->Room.Limit = c.plan->Room.Held + 1024;
  // Way 2 turns compiled codes off for the whole engine. The flag is restored and the plan dropped
  // after the loop, so the benchmarks that follow run with compiled codes as usual.
  TSheetNumberFormat::UseCompiledCodes = way != 2;
  size_t i = 0;
  for (auto _ : state) {
    TUIColor colour;
    TRichString r = TSheetNumberFormat::FormatForDisplay(values[i++ & 1023], code, colour, nullptr, false);
    benchmark::DoNotOptimize(r);
  }
  TSheetNumberFormat::UseCompiledCodes = true;
  c.DropPlan();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_DotsAfterDateKeptPlan(benchmark::State& s) { DotsAfterDate(s, 0); }
void BM_DotsAfterDatePlanAtBound(benchmark::State& s) { DotsAfterDate(s, 1); }
void BM_DotsAfterDateNoPlan(benchmark::State& s) { DotsAfterDate(s, 2); }

BENCHMARK(BM_General);
BENCHMARK(BM_GeneralWholeNumbers);
BENCHMARK(BM_Thousands2);
BENCHMARK(BM_Percent1);
BENCHMARK(BM_Date);
BENCHMARK(BM_DateTime);
BENCHMARK(BM_Fraction);
BENCHMARK(BM_Conditional);
BENCHMARK(BM_Scientific);
BENCHMARK(BM_Colours);
BENCHMARK(BM_Currency);
BENCHMARK(BM_Elapsed);
BENCHMARK(BM_SecondFractions);
BENCHMARK(BM_CjkDate);
BENCHMARK(BM_CjkDateTime);
BENCHMARK(BM_LongHints);
BENCHMARK(BM_LongHintsNoDigits);
BENCHMARK(BM_LongFills);
BENCHMARK(BM_LongEscapes);
BENCHMARK(BM_LongEscapesDate);
BENCHMARK(BM_LongTimes);
BENCHMARK(BM_LongHintsSections);
BENCHMARK(BM_DotsAfterDateKeptPlan);
BENCHMARK(BM_DotsAfterDatePlanAtBound);
BENCHMARK(BM_DotsAfterDateNoPlan);

}  // namespace

int main(int argc, char** argv) { return kestrane::bench::RunBenchmarks(argc, argv); }
