// PDF pages per second through the PDF getter (worker and queue included)
// and RTF megabytes per second through the converter and the getter.
// Files live in $KESTRANE_BENCH_DIR (default /tmp/kestrane-bench-pdfrtf);
// the PDFs are made by tests/fixtures/pdf/make_pdfs.py --bench, the RTF
// here. bench/pdf_rtf_compare.sh runs the outside tools on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchmark_main.h"
#include "extract/getters.h"
#include "extract/pdf/pdf_worker.h"
#include "extract/rtf_converter.h"
#include "platform/text.h"

namespace kestrane {
namespace {

std::string BenchDir() {
  const char* d = std::getenv("KESTRANE_BENCH_DIR");
  return d && *d ? d : "/tmp/kestrane-bench-pdfrtf";
}

// About 8 MB of RTF such as word processors write: a font table, Latin
// paragraphs, GBK text as \'hh pairs, \uN with fallbacks, tables, fields.
std::string MakeRtf() {
  static const char* kWords[] = {"search", "engine", "document", "text", "folder", "result",
                                 "preview", "kestrane", "quick", "brown", "fox", "lazy"};
  const std::string gbk = EncodeCodePage(u"文档搜索引擎在文件夹中查找文字内容", 936);
  std::string hex;
  for (unsigned char b : gbk) {
    static const char* digits = "0123456789abcdef";
    hex += "\\'";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fnil\\fcharset134 SimSun;}}{\\colortbl;\\red0\\green0\\blue0;}"
      "{\\*\\generator bench;}\\viewkind4\\uc1\n";
  int p = 0;
  while (rtf.size() < 8u * 1024 * 1024) {
    rtf += "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22 ";
    for (int w = 0; w < 40; ++w) {
      if (w % 10 == 3) rtf += "{\\b ";
      rtf += kWords[(p * 7 + w) % 12];
      if (w % 10 == 3) rtf += "}";
      rtf += ' ';
    }
    switch (p % 4) {
      case 0: rtf += "\\f1 " + hex + "\\f0 "; break;
      case 1: rtf += "\\u20013?\\u25991?\\u25628?\\u32034? "; break;
      case 2: rtf += "\\trowd\\cellx2000\\cellx4000\\intbl a\\cell b\\cell\\row "; break;
      default: rtf += "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} "; break;
    }
    rtf += "\\par\n";
    ++p;
  }
  return rtf + "}";
}

const std::string& RtfBytes() {
  static const std::string bytes = [] {
    const std::string path = BenchDir() + "/bench.rtf";
    std::string b = MakeRtf();
    std::filesystem::create_directories(BenchDir());
    std::ofstream(path, std::ios::binary) << b;
    return b;
  }();
  return bytes;
}

void BM_RtfConverter(benchmark::State& state) {
  const std::string& bytes = RtfBytes();
  std::u16string text;
  for (auto _ : state) {
    RtfToText(bytes, 936, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RtfConverter)->Unit(benchmark::kMillisecond);

void BM_RtfGetter(benchmark::State& state) {
  const std::string& bytes = RtfBytes();
  const std::u16string path = Utf8ToU16(BenchDir() + "/bench.rtf");
  std::u16string text, message;
  for (auto _ : state) {
    GetRtfFileText(path, text, message, CancelToken());
    if (!message.empty()) state.SkipWithError("rtf getter failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RtfGetter)->Unit(benchmark::kMillisecond);

void PdfGetter(benchmark::State& state, const char* name) {
  const std::string path = BenchDir() + "/" + name;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("run tests/fixtures/pdf/make_pdfs.py --bench $KESTRANE_BENCH_DIR first");
    return;
  }
  // As in a search run: one worker serves every request.
  SetSearchingProbe([] { return true; });
  const std::u16string file = Utf8ToU16(path);
  std::u16string text, message;
  for (auto _ : state) {
    GetPdfFileText(file, text, message, CancelToken());
    if (!message.empty()) state.SkipWithError("pdf getter failed");
  }
  SetSearchingProbe(nullptr);
  ShutDownPdfQueue();
  WaitPdfWorkerEnded(std::chrono::seconds(10));
  state.counters["pages"] = benchmark::Counter(static_cast<double>(state.iterations() * 200),
                                               benchmark::Counter::kIsRate);
}

void BM_PdfGetterLatin200(benchmark::State& state) { PdfGetter(state, "latin200.pdf"); }
void BM_PdfGetterCjk200(benchmark::State& state) { PdfGetter(state, "cjk200.pdf"); }
BENCHMARK(BM_PdfGetterLatin200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfGetterCjk200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) { return kestrane::bench::RunBenchmarks(argc, argv); }
