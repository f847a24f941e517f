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

#include "benchmark_main.h"
#include "extract/getters.h"
#include "platform/locale_profile.h"
#include "platform/text.h"

namespace kestrane::sheetbench {

// One row of the .xlsx benchmark's mix (20 cells, A to T): 10 numbers in
// General, 2 "#,##0.00" (s="1"), 2 "0.0%" (s="2"), 2 dates (s="3"), 3 shared
// strings of the first `distinctStrings`, 1 formula with its cached number.
inline void AppendXlsxMixRow(std::string& s, int r, int distinctStrings) {
  char buf[64];
  const std::string row = std::to_string(r + 1);
  s += "<row r=\"" + row + "\" spans=\"1:20\">";
  auto cell = [&](int c, const char* attrs, const std::string& inner) {
    s += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + row + "\"" + attrs + ">" + inner + "</c>";
  };
  for (int c = 0; c < 10; ++c) {
    const int v = (r * 31 + c * 17) % 100000;
    if (c % 2 == 0) std::snprintf(buf, sizeof buf, "%d", v);
    else std::snprintf(buf, sizeof buf, "%.2f", v / 100.0);
    cell(c, "", std::string("<v>") + buf + "</v>");
  }
  std::snprintf(buf, sizeof buf, "%.17g", r * 12.345 + 0.5);
  cell(10, " s=\"1\"", std::string("<v>") + buf + "</v>");
  std::snprintf(buf, sizeof buf, "%.17g", -r * 3.5);
  cell(11, " s=\"1\"", std::string("<v>") + buf + "</v>");
  std::snprintf(buf, sizeof buf, "%.17g", (r % 1000) / 1000.0);
  cell(12, " s=\"2\"", std::string("<v>") + buf + "</v>");
  cell(13, " s=\"2\"", "<v>7.4999999999999997E-2</v>");
  cell(14, " s=\"3\"", "<v>" + std::to_string(36526 + r % 9000) + "</v>");
  cell(15, " s=\"3\"", "<v>45366</v>");
  for (int c = 16; c < 19; ++c) cell(c, " t=\"s\"", "<v>" + std::to_string((r * 3 + c) % distinctStrings) + "</v>");
  std::snprintf(buf, sizeof buf, "%.17g", r * 2.0 + 0.25);
  cell(19, "", "<f>A" + row + "*2+0.25</f><v>" + buf + "</v>");
  s += "</row>";
}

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
  return kestrane::bench::RunBenchmarks(argc, argv);
}

}  // namespace kestrane::sheetbench
