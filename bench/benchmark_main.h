// The main of the Google Benchmark programs. The library prints "ERROR
// OCCURRED" for a benchmark that failed and still exits with 0, and a
// filter that matches nothing runs nothing at all: either way the program
// measured nothing, so it then exits with 1 for the scripts and the shell.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace kestrane::bench {

// Passes everything to the library's own display reporter (the format
// --benchmark_format asks for) and notes a run that reported an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred) failed_ = true;
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  bool Failed() const { return failed_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> display_;
  bool failed_ = false;
};

// Runs the registered benchmarks as BENCHMARK_MAIN does; 1 when an argument
// is unknown, no benchmark ran, or one reported an error.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ErrorNotingReporter reporter(benchmark::CreateDefaultDisplayReporter());
  const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ran == 0) {
    std::fprintf(stderr, "%s: no benchmark ran\n", argv[0]);
    return 1;
  }
  if (reporter.Failed()) {
    std::fprintf(stderr, "%s: a benchmark reported an error (above) and measured nothing\n", argv[0]);
    return 1;
  }
  return 0;
}

}  // namespace kestrane::bench
