// A pattern counted over a large text: one search per match over the whole
// text (Find) against the search that begins its attempts a window at a time
// and looks at a cancel token in between (FindCancellable), as the preview's
// count and a run's matcher now do. Same build, same text, CPU time.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "benchmark_main.h"
#include "platform/regex.h"
#include "platform/sync.h"

namespace kestrane {
namespace {

// Dense: every line holds a match of most patterns. Sparse: one line in a
// hundred does, the others hold near misses (a w and an x at each start).
const std::u16string& Text(bool sparse) {
  static const auto make = [](bool few) {
    std::u16string t;
    for (size_t line = 0; t.size() < (size_t{16} << 20); ++line)
      t += few && line % 100 ? u"xbcdefgh12345678 ijklmnop87654321 中文字符 wxrd\r\n"
                             : u"abcdefgh12345678 ijklmnop87654321 中文字符 word\r\n";
    return t;
  };
  static const std::u16string dense = make(false), few = make(true);
  return sparse ? few : dense;
}

const char16_t* const kPatterns[] = {u"needle", u"\\d{9}", u"[a-h]+\\d+(?=\\s+z)", u"\\bword\\b",
                                     u"^abc", u"n\\w+e", u"\\d+", u"\\w+"};

void Count(benchmark::State& state, bool windowed) {
  RegexOptions options;
  options.Multiline = true;
  const std::u16string pattern = kPatterns[state.range(0)];
  auto re = TRegex::Compile(pattern, options);
  const std::u16string& text = Text(state.range(1) != 0);
  const CancelToken live = CancelToken::Create();
  for (auto _ : state) {
    size_t count = 0;
    RegexScan scan;  // carried from match to match, as the preview's count does
    for (size_t start = 0; start <= text.size();) {
      RegexMatch m;
      const RegexResult r = windowed ? re->FindCancellable(text, start, m, live, TRegex::kWindowUnits, &scan)
                                     : re->Find(text, start, m);
      if (r != RegexResult::Match) break;
      ++count;
      start = m.Start + (m.Length ? m.Length : 1);
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetLabel(std::string(pattern.begin(), pattern.end()) + (state.range(1) ? " sparse" : ""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()) * 2);
}

void BM_WholeText(benchmark::State& state) { Count(state, false); }
void BM_Windowed(benchmark::State& state) { Count(state, true); }

// In turns, pattern by pattern, on each text.
void Register() {
  for (int sparse = 0; sparse < 2; ++sparse)
    for (int p = 0; p < static_cast<int>(std::size(kPatterns)); ++p) {
      benchmark::RegisterBenchmark("WholeText", BM_WholeText)->Args({p, sparse})->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("Windowed", BM_Windowed)->Args({p, sparse})->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  kestrane::Register();
  return kestrane::bench::RunBenchmarks(argc, argv);
}
