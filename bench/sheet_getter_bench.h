// Shared by the spreadsheet benchmarks: the workbook written once to a
// temporary file, the getter timed on it, and the --write-file option that
// hands the same workbook to the comparison scripts.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "extract/getters.h"
#include "platform/locale_profile.h"
#include "platform/text.h"

namespace kestrane::sheetbench {

// The workbook's path, written on first use.
inline const std::string& WorkbookPath(const char* name, const std::function<std::string()>& make) {
  static const std::string path = [&] {
    std::string p = (std::filesystem::temp_directory_path() / name).string();
    std::string bytes = make();
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

// The getter on the file, as cells/s and MB/s.
inline void TimeGetter(benchmark::State& state, const std::string& file, int cells) {
  SetCurrentLocaleProfile(ZhCnProfile());
  const std::u16string path = Utf8ToU16(file);
  size_t textUnits = 0;
  for (auto _ : state) {
    std::u16string text, message;
    GetXlsFileText(path, text, message, CancelToken());
    if (!message.empty()) state.SkipWithError("the workbook did not read");
    textUnits = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(file)) / 1e6,
                                             benchmark::Counter::kIsIterationInvariantRate);
  state.counters["text_units"] = static_cast<double>(textUnits);
}

// --write-file=PATH writes the workbook and ends the program; otherwise the
// benchmarks run.
inline int Main(int argc, char** argv, const std::function<std::string()>& make, int cells) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-file=", 13) == 0) {
      std::string bytes = make();
      std::ofstream(argv[i] + 13, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::printf("wrote %s: %zu bytes, %d cells\n", argv[i] + 13, bytes.size(), cells);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

}  // namespace kestrane::sheetbench
