// .docx and .pptx extraction on a generated set of files, one thread, side
// by side with the raw inflate of the same parts and with docx2txt (when
// installed) on the same .docx files. Figures are bytes of package per second.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchmark_main.h"
#include "extract/docx_text.h"
#include "extract/getters.h"
#include "platform/text.h"
#include "platform/zip_archive.h"

namespace {

using namespace kestrane;

// The counts also fix how many draws the shared Lcg makes, so a change here alters every file
// generated after it.
constexpr int kDocxFiles = 24;
constexpr int kParagraphsPerDocx = 3000;
constexpr int kPptxFiles = 24;
constexpr int kSlidesPerPptx = 40;

// Linear congruential generator with a fixed start state, so the corpus is the same on every run;
// Next returns the top 31 bits of the state.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

// UTF-8 words with Latin and CJK mixed, so the extracted text holds multibyte characters.
const char* const kWords[] = {"search", "document", "text", "folder", "result", "preview", "match",   "word",
                              "文档",   "检索",     "文字", "结果",   "预览",   "kestrane", "archive", "paragraph",
                              "slide",  "内容",     "表格", "fast",   "engine", "thread",   "中文",    "测试"};

std::string Sentence(Lcg& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng.Next() % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  return s;
}

std::string DocumentXml(Lcg& rng) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (int p = 0; p < kParagraphsPerDocx; ++p) {
    // Each paragraph carries an rsid from 1000 to 9999 and paragraph properties: markup around the
    // text that extraction must pass over.
    x += "<w:p w:rsidR=\"00A1" + std::to_string(rng.Next() % 9000 + 1000) +
         "\" w:rsidRDefault=\"00B27C41\"><w:pPr><w:pStyle w:val=\"Normal\"/><w:spacing w:after=\"120\"/></w:pPr>";
    // 1 to 4 runs per paragraph; a run is bold one time in three, holds 4 to 13 words, ends with
    // the &amp; entity one time in five and is followed by a tab run one time in seven.
    const int runs = 1 + static_cast<int>(rng.Next() % 4);
    for (int r = 0; r < runs; ++r) {
      x += "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"SimSun\"/>";
      if (rng.Next() % 3 == 0) x += "<w:b/>";
      x += "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" + Sentence(rng, 4 + rng.Next() % 10) +
           (rng.Next() % 5 == 0 ? " &amp; " : " ") + "</w:t></w:r>";
      if (rng.Next() % 7 == 0) x += "<w:r><w:tab/></w:r>";
    }
    x += "</w:p>";
  }
  return x + "<w:sectPr/></w:body></w:document>";
}

std::string SlideXml(Lcg& rng) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>";
  // 2 to 4 shapes per slide with ids from 2, each holding 2 to 7 paragraphs of 3 to 11 words.
  const int shapes = 2 + static_cast<int>(rng.Next() % 3);
  for (int s = 0; s < shapes; ++s) {
    x += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(s + 2) +
         "\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\" y=\"274638\"/>"
         "<a:ext cx=\"8229600\" cy=\"1143000\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>";
    const int paras = 2 + static_cast<int>(rng.Next() % 6);
    for (int p = 0; p < paras; ++p) {
      x += "<a:p><a:r><a:rPr lang=\"zh-CN\" altLang=\"en-US\" dirty=\"0\"/><a:t>" + Sentence(rng, 3 + rng.Next() % 9) +
           "</a:t></a:r></a:p>";
    }
    x += "</p:txBody></p:sp>";
  }
  return x + "</p:spTree></p:cSld></p:sld>";
}

bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, data] : entries) {
    // With 0 as the last argument libzip does not free data, which it reads at zip_close, so
    // entries must outlive that call.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    // On a failed add the source and the half-built archive are dropped, and no file is written.
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

struct Corpus {
  std::filesystem::path Dir;
  std::vector<std::string> Docx, Pptx;
  int64_t DocxBytes = 0, PptxBytes = 0;

  Corpus() {
    // A folder of its own, made here: it is removed whole at the end.
    std::string name = (std::filesystem::temp_directory_path() / "kestrane-ooxml-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the string is passed as writable and then kept as
    // Dir.
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("ooxml_bench: mkdtemp");
      std::exit(1);
    }
    Dir = name;
    Lcg rng;
    for (int i = 0; i < kDocxFiles; ++i) {
      const std::string path = (Dir / ("doc" + std::to_string(i) + ".docx")).string();
      WriteZip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", DocumentXml(rng)}});
      Docx.push_back(path);
      // Sizes of the compressed packages on disk, the bytes behind every MB/s figure except
      // BM_DocxRunScan's.
      DocxBytes += static_cast<int64_t>(std::filesystem::file_size(path));
    }
    for (int i = 0; i < kPptxFiles; ++i) {
      std::vector<std::pair<std::string, std::string>> entries = {{"[Content_Types].xml", "<Types/>"}};
      // Slides are named slide1 to slide40, matching the prefix RawInflate looks for.
      for (int s = 1; s <= kSlidesPerPptx; ++s) entries.emplace_back("ppt/slides/slide" + std::to_string(s) + ".xml", SlideXml(rng));
      const std::string path = (Dir / ("deck" + std::to_string(i) + ".pptx")).string();
      WriteZip(path, entries);
      Pptx.push_back(path);
      PptxBytes += static_cast<int64_t>(std::filesystem::file_size(path));
    }
  }
  // Runs at exit, since the corpus lives in a function static; it removes the whole folder and
  // ignores errors.
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

Corpus& TheCorpus() {
  // Built on first call, inside the first benchmark that runs but before its timed loop.
  static Corpus corpus;
  return corpus;
}

void Getter(benchmark::State& state, const std::vector<std::string>& files, int64_t bytes, TextGetter getter) {
  int64_t chars = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      // Fresh strings for each file, so their allocation is part of the timed work.
      std::u16string text, message;
      getter(Utf8ToU16(f), text, message, CancelToken());
      // An error marks the benchmark, yet the loop goes on through the remaining files.
      if (!message.empty()) state.SkipWithError("getter failed");
      chars += static_cast<int64_t>(text.size());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["files"] = static_cast<double>(files.size());
  // Characters of text per pass over all files.
  state.counters["chars/iter"] = static_cast<double>(chars) / static_cast<double>(state.iterations());
}

// Opens each package and inflates word/document.xml, or each entry whose name starts with
// ppt/slides/slide when slides is set, timing the inflate alone on the same packages.
void RawInflate(benchmark::State& state, const std::vector<std::string>& files, int64_t bytes, bool slides) {
  int64_t inflated = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      TZipArchive zip;
      if (!zip.OpenFile(Utf8ToU16(f))) state.SkipWithError("open failed");
      std::string part;
      for (size_t i = 0; i < zip.EntryCount(); ++i) {
        const std::string& name = zip.EntryName(i);
        // rfind with position 0 only matches at the start, which makes it a prefix test.
        const bool wanted = slides ? name.rfind("ppt/slides/slide", 0) == 0 : name == "word/document.xml";
        if (wanted && zip.Read(i, part)) inflated += static_cast<int64_t>(part.size());
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  // Inflated XML per pass, in MiB.
  state.counters["xml MB/iter"] =
      static_cast<double>(inflated) / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
}

void BM_DocxGetter(benchmark::State& state) {
  auto& c = TheCorpus();
  Getter(state, c.Docx, c.DocxBytes, GetDocxFileText);
}
void BM_DocxRawInflate(benchmark::State& state) {
  auto& c = TheCorpus();
  RawInflate(state, c.Docx, c.DocxBytes, false);
}
void BM_PptxGetter(benchmark::State& state) {
  auto& c = TheCorpus();
  Getter(state, c.Pptx, c.PptxBytes, GetPptxFileText);
}
void BM_PptxRawInflate(benchmark::State& state) {
  auto& c = TheCorpus();
  RawInflate(state, c.Pptx, c.PptxBytes, true);
}

// The run scan alone, on document parts already inflated.
void BM_DocxRunScan(benchmark::State& state) {
  // Inflated once, outside any timed loop, so only ExtractRunText is measured.
  static const std::vector<std::string> parts = [] {
    std::vector<std::string> v;
    for (const auto& f : TheCorpus().Docx) {
      TZipArchive zip;
      std::string xml;
      if (zip.OpenFile(Utf8ToU16(f)) && zip.Read(std::string_view("word/document.xml"), xml)) v.push_back(std::move(xml));
    }
    return v;
  }();
  int64_t bytes = 0;
  for (const auto& p : parts) bytes += static_cast<int64_t>(p.size());
  for (auto _ : state) {
    for (const auto& p : parts) benchmark::DoNotOptimize(ExtractRunText(p));
  }
  // Bytes here are of inflated XML, not of the packages, so this rate is on a different base from
  // the other rows.
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The same .docx files through docx2txt, one process per file as it is
// used (registered only when it is installed: a missing peer is left out).
void BM_Docx2txt(benchmark::State& state) {
  auto& c = TheCorpus();
  for (auto _ : state) {
    for (const auto& f : c.Docx) {
      // One shell and one docx2txt process per file; the path is wrapped in single quotes, and
      // output and errors are discarded.
      const std::string cmd = "docx2txt '" + f + "' - >/dev/null 2>&1";
      // A nonzero exit status marks the benchmark failed, but the loop goes on.
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("docx2txt failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * c.DocxBytes);
}

// Wall-clock time for every row, as BM_Docx2txt needs it: its work runs in child processes.
BENCHMARK(BM_DocxGetter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocxRawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocxRunScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PptxGetter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PptxRawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // docx2txt is looked up through the shell; it runs a fixed two iterations, as each costs one
  // process per file.
  if (std::system("command -v docx2txt >/dev/null 2>&1") == 0)
    benchmark::RegisterBenchmark("BM_Docx2txt", BM_Docx2txt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
  else
    std::fprintf(stderr, "docx2txt is not installed: its comparison is left out\n");
  return kestrane::bench::RunBenchmarks(argc, argv);
}
