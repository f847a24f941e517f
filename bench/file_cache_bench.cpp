// The file-list cache over one folder tree taken as the only drive.
// KESTRANE_CACHE_TREE names the tree (bench/file_cache_bench.sh generates
// one); without it a small tree is made in the temporary folder. Run one
// benchmark per process (--benchmark_filter) to read its own peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchmark_main.h"
#include "app/file_cache.h"
#include "platform/file_facts.h"
#include "platform/text.h"

using namespace kestrane;

namespace {

std::u16string Tree() {
  static std::u16string tree = [] {
    if (const char* t = std::getenv("KESTRANE_CACHE_TREE"); t && *t) return Utf8ToU16(t);
    auto dir = std::filesystem::temp_directory_path() / "kestrane-cache-bench-small";
    for (int d = 0; d < 20; ++d) {
      auto sub = dir / ("project_" + std::to_string(d)) / "documents";
      std::filesystem::create_directories(sub);
      for (int f = 0; f < 500; ++f) std::ofstream(sub / ("report_" + std::to_string(f) + ".docx"));
    }
    return Utf8ToU16(dir.string());
  }();
  return tree;
}

// Every benchmark here shares this one list file, so a list written by one run is the one a later
// LoadCacheFile or ExpandForRun finds.
std::u16string CacheFile() {
  return Utf8ToU16((std::filesystem::temp_directory_path() / "kestrane-bench-CacheFiles.lst").string());
}

// A tree that gives no file (a wrong KESTRANE_CACHE_TREE, an empty folder)
// would be timed as a very fast one.
void FailWhenEmpty(benchmark::State& state, size_t files) {
  if (files == 0) state.SkipWithError("no file found in the tree");
}

// On Linux ru_maxrss is the whole process's peak in kilobytes, so 204,800 reads as 200 MiB. The
// peak also covers every benchmark run earlier in the same process.
double PeakMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// ListDrives answers with the tree alone, so the cache treats it as the only drive.
TFileCache::TOptions Options() {
  TFileCache::TOptions opt;
  opt.CacheFile = CacheFile();
  opt.ListDrives = [] { return std::vector<std::u16string>{Tree()}; };
  return opt;
}

// Tree() runs before the loop so that making the small tree is not timed. Range 1 asks for a fast
// build and range 0 for the other kind.
void BuildFileList(benchmark::State& state) {
  Tree();
  size_t files = 0;
  for (auto _ : state) {
    TFileCache cache(Options());
    cache.SetFastBuild(state.range(0) != 0);
    cache.StartBuild();
    cache.WaitForBuild(std::chrono::hours(1));
    files = cache.Count();
  }
  FailWhenEmpty(state, files);
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_MiB"] = PeakMiB();
}
// One iteration per argument, timed by the wall clock rather than this thread's CPU time, so time
// spent waiting in WaitForBuild counts.
BENCHMARK(BuildFileList)->Arg(1)->Arg(0)->ArgName("fast")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Times the directory walk and the path collection alone, filtered by the main file types, with no
// sort and no list file.
void WalkOnly(benchmark::State& state) {
  const std::vector<std::u16string> types(MainFileTypes.begin(), MainFileTypes.end());
  TWalkOptions walk;
  walk.SkipFolders = AllMountPoints();
  size_t files = 0;
  for (auto _ : state) {
    TPathCollector collector;
    WalkDirectoryTree(
        Tree(), [&](const std::string& p) { collector.Add(std::string_view(p)); },
        [&](std::u16string_view n) { return IsCacheFileExt(n, types); }, walk);
    files = collector.size();
  }
  FailWhenEmpty(state, files);
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(WalkOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The walk runs once, before the loop. Each pass refills a collector with timing paused, so only
// SortedList is timed. Its compact size is reported in MiB, bytes divided by 1,048,576.
void SortOnly(benchmark::State& state) {
  const std::vector<std::u16string> types(MainFileTypes.begin(), MainFileTypes.end());
  std::vector<std::string> walked;
  WalkDirectoryTree(
      Tree(), [&](const std::string& p) { walked.push_back(p); },
      [&](std::u16string_view n) { return IsCacheFileExt(n, types); }, {});
  size_t compactBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TPathCollector collector;
    for (const auto& p : walked) collector.Add(std::string_view(p));
    state.ResumeTiming();
    compactBytes = collector.SortedList().ByteSize();
  }
  FailWhenEmpty(state, walked.size());
  state.counters["files"] = static_cast<double>(walked.size());
  state.counters["compact_MiB"] = static_cast<double>(compactBytes) / 1048576.0;
}

// What a cache-mode run holds while it reads the list.
void ExpandForRun(benchmark::State& state) {
  // LoadAtStartup runs before the loop and its message and hint go unread, so only taking the
  // snapshot is timed, over whatever list the startup load found.
  TFileCache cache(Options());
  std::u16string message, hint;
  cache.LoadAtStartup(message, hint);
  size_t files = 0;
  for (auto _ : state) files = cache.Snapshot()->size();
  FailWhenEmpty(state, files);
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(ExpandForRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SortOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void LoadCacheFile(benchmark::State& state) {
  // A missing list file is built first, outside the timed loop. A list left by an earlier run is
  // loaded as it is.
  if (!FileExists(CacheFile())) {
    TFileCache cache(Options());
    cache.StartBuild();
    cache.WaitForBuild(std::chrono::hours(1));
  }
  size_t files = 0;
  for (auto _ : state) {
    TCompactPathList list;
    std::u16string failure;
    // A load that does not return Loaded marks the benchmark failed, but the size of whatever list
    // it left is still recorded.
    if (LoadFileCache(CacheFile(), list, failure) != TCacheLoadStatus::Loaded) state.SkipWithError("load failed");
    files = list.size();
  }
  FailWhenEmpty(state, files);
  state.counters["files"] = static_cast<double>(files);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(U16ToUtf8(CacheFile()))) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(LoadCacheFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// RunBenchmarks takes the command line, so --benchmark_filter can pick the one benchmark a process
// runs.
int main(int argc, char** argv) { return kestrane::bench::RunBenchmarks(argc, argv); }
