// Text of binary Office documents (.doc, .ppt) through their getters, one
// thread, over a generated set of files. MB/s counts file bytes.
//   office_binary_bench [--generate DIR] [benchmark flags]
// --generate writes the set into DIR and exits (office_binary_compare.sh
// runs other extractors on the same files). Without it the set is written
// to $KESTRANE_BENCH_DIR (default: a folder under /tmp) first.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/own_folder.h"
#include "benchmark_main.h"
#include "cfb_writer.h"
#include "extract/getters.h"
#include "platform/text.h"

namespace {

using namespace kestrane;
using namespace kestrane::testing;

const char16_t* const kWords[] = {
    u"search", u"document", u"kestrane", u"office", u"binary", u"reader", u"sector",
    u"paragraph", u"quarterly", u"report", u"revenue", u"meeting", u"project", u"schedule",
    u"搜索", u"文档", u"中文", u"文本", u"报告", u"会议", u"项目", u"进度", u"数据", u"系统"};
const char16_t* const kLatinWords[] = {u"caf\u00e9", u"na\u00efve", u"r\u00e9sum\u00e9",
                                       u"\u201cquoted\u201d", u"price", u"total", u"draft",
                                       u"final", u"annual", u"summary", u"invoice", u"budget"};

// Joins words picked by rng() modulo the table size with single spaces and no trailing space;
// words of 0 gives an empty string. Each word costs one rng() call, so any change in count shifts
// every later draw.
std::u16string Sentence(std::mt19937& rng, bool latinOnly, int words) {
  std::u16string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += u' ';
    s += latinOnly ? kLatinWords[rng() % std::size(kLatinWords)] : kWords[rng() % std::size(kWords)];
  }
  return s;
}

// A Word document of about targetChars characters: Unicode pieces with CJK
// text, 8-bit pieces with Latin text, hyperlink fields and table rows.
std::string MakeDoc(std::mt19937& rng, size_t targetChars) {
  DocSpec spec;
  size_t chars = 0;
  while (chars < targetChars) {
    DocPiece p;
    // About one piece in three is compressed, and all its sentences then come from kLatinWords
    // only.
    p.compressed = rng() % 3 == 0;
    for (int para = 0; para < 20; ++para) {
      // Of eight outcomes, 0 adds a hyperlink field (\x13 code \x14 result \x15) and 1 adds two
      // sentences each followed by \x07, then a second \x07; the other six add nothing before the
      // paragraph text.
      switch (rng() % 8) {
        case 0:
          p.text += u"\x13 HYPERLINK \"http://example.com/\" \x14" + Sentence(rng, p.compressed, 3) + u"\x15";
          break;
        case 1:
          p.text += Sentence(rng, p.compressed, 2) + u"\x07" + Sentence(rng, p.compressed, 2) + u"\x07\x07";
          break;
        default:
          break;
      }
      // Each paragraph ends in 8 to 37 words and a \r, since rng() % 30 runs from 0 to 29.
      p.text += Sentence(rng, p.compressed, 8 + static_cast<int>(rng() % 30)) + u"\r";
    }
    // chars counts UTF-16 units, field and cell marks included; the loop checks only between
    // pieces, so a document can pass targetChars by up to one whole piece of 20 paragraphs.
    chars += p.text.size();
    spec.pieces.push_back(std::move(p));
  }
  return BuildDoc(spec);
}

// A presentation: slides with drawings whose shapes hold text boxes, the
// outline text in the slide list, and binary atoms to skip.
std::string MakePpt(std::mt19937& rng, int slides) {
  constexpr uint16_t kDocument = 0x03E8, kSlide = 0x03EE, kPPDrawing = 0x040C, kDg = 0xF002,
                     kSpgr = 0xF003, kSp = 0xF004, kTextbox = 0xF00D, kSlideList = 0x0FF0,
                     kTextHeader = 0x0F9F, kChars = 0x0FA0, kBytes = 0x0FA8, kStyle = 0x0FA1,
                     kFsp = 0xF00A, kOpt = 0xF00B;
  std::string list, slidesData;
  for (int s = 0; s < slides; ++s) {
    std::string shapes;
    for (int k = 0; k < 3; ++k) {
      std::u16string t = Sentence(rng, false, 6 + static_cast<int>(rng() % 20)) + u"\r" +
                         Sentence(rng, false, 6 + static_cast<int>(rng() % 20));
      // One text box in three gets a kBytes atom of 12 Latin-only words passed through
      // EncodeCodePage; the rest get the two-sentence text t as a kChars atom of UTF-16 bytes.
      std::string atom = rng() % 3 == 0
                             ? PptAtom(kBytes, EncodeCodePage(Sentence(rng, true, 12), 28591))
                             : PptAtom(kChars, Utf16Bytes(t));
      // 30 to 89 random bytes, used as both the kOpt and kStyle payloads: binary atoms around the
      // text atom that hold no text to take.
      std::string props(static_cast<size_t>(30 + rng() % 60), '\0');
      for (char& c : props) c = static_cast<char>(rng());
      shapes += PptContainer(kSp, PptAtom(kFsp, std::string(8, '\1')) + PptAtom(kOpt, props) +
                                      PptContainer(kTextbox, PptAtom(kTextHeader, std::string(4, '\0')) +
                                                                 atom + PptAtom(kStyle, props)));
    }
    slidesData += PptContainer(
        kSlide, PptContainer(kPPDrawing, PptContainer(kDg, PptContainer(kSpgr, shapes))));
    // Per slide, a header and a kChars atom "Slide N ..." go into the slide list: outline text
    // kept apart from the shapes' text boxes.
    list += PptAtom(kTextHeader, std::string(4, '\0')) +
            PptAtom(kChars, Utf16Bytes(u"Slide " + IntToU16(s) + u" " + Sentence(rng, false, 5)));
  }
  // The document container with the slide list comes first, then every slide container, all handed
  // to BuildPpt as one stream.
  return BuildPpt(PptContainer(kDocument, PptContainer(kSlideList, list)) + slidesData);
}

// Paths are kept in UTF-16, as the getters take them; the byte totals per kind give Run its MB/s.
struct FileSet {
  std::vector<std::u16string> docs, ppts;
  uint64_t docBytes = 0, pptBytes = 0;
};

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 40 documents from 10 thousand to 400 thousand characters, 40 presentations
// from 5 to 120 slides; the same set every time. dir is the bench's own
// (own_folder.h, chooser the setting that named it): the set is written
// there again each time, under names its stamp records, and the bench stops
// before it writes when a file of such a name is not its own.
FileSet Generate(const std::filesystem::path& dir, const char* chooser) {
  bench::OwnFolder own(dir, "office_binary_bench", chooser);
  // A folder holding anything without this program's stamp ends the run before a file is written.
  if (!own.Claim()) std::exit(1);
  std::vector<std::string> names, theirs;
  for (int i = 0; i < 40; ++i) names.push_back("doc" + std::to_string(i) + ".doc");
  for (int i = 0; i < 40; ++i) names.push_back("ppt" + std::to_string(i) + ".ppt");
  for (const std::string& n : names) {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling symlink counts as present; a
    // present name the stamp does not record belongs to someone else.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / n, ec)) && !own.Records(n)) theirs.push_back(n);
  }
  if (!theirs.empty()) {
    own.Refuse(theirs);
    std::exit(1);
  }
  // Every name is recorded before any file is written, so what a run cut short leaves is still
  // known as this program's.
  for (const std::string& n : names)
    if (!own.Record(n)) std::exit(1);
  // Fixed seed, and the docs draw from the same generator before the ppts, so a change in MakeDoc
  // also changes every presentation.
  std::mt19937 rng(20261212);
  FileSet set;
  for (int i = 0; i < 40; ++i) {
    auto path = dir / ("doc" + std::to_string(i) + ".doc");
    // Target characters grow with i squared: i = 0 gives 10000, i = 20 gives 110000, i = 39 gives
    // 390250.
    std::string bytes = MakeDoc(rng, 10000 + static_cast<size_t>(i) * i * 250);
    WriteFile(path, bytes);
    set.docs.push_back(Utf8ToU16(path.string()));
    set.docBytes += bytes.size();
  }
  for (int i = 0; i < 40; ++i) {
    auto path = dir / ("ppt" + std::to_string(i) + ".ppt");
    // Three more slides per file: i = 0 gives 5, i = 39 gives 122.
    std::string bytes = MakePpt(rng, 5 + i * 3);
    WriteFile(path, bytes);
    set.ppts.push_back(Utf8ToU16(path.string()));
    set.pptBytes += bytes.size();
  }
  return set;
}

const FileSet& Set() {
  // Generated once, by the first benchmark that asks and before its timed loop; an empty
  // KESTRANE_BENCH_DIR counts as unset.
  static const FileSet set = [] {
    const char* env = std::getenv("KESTRANE_BENCH_DIR");
    return Generate(env && *env ? env : "/tmp/kestrane-bench-office", "KESTRANE_BENCH_DIR");
  }();
  return set;
}

void Run(benchmark::State& state, const std::vector<std::u16string>& files, uint64_t bytes,
         TextGetter getter) {
  std::u16string text, message;
  size_t chars = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      getter(f, text, message, {});
      // The first error ends the benchmark at once, so the counters below are not set for it.
      if (!message.empty()) {
        state.SkipWithError(U16ToUtf8(message).c_str());
        return;
      }
      chars += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  // Bytes are the file sizes of the whole set for each iteration, so MB/s is on file size and not
  // on text size.
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.SetItemsProcessed(static_cast<int64_t>(files.size() * state.iterations()));
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
  // Mean characters per file over all iterations: with 40 files and 10 iterations, chars is
  // divided by 400.
  state.counters["chars/file"] = static_cast<double>(chars) / static_cast<double>(files.size() * state.iterations());
}

void BM_DocGetter(benchmark::State& state) { Run(state, Set().docs, Set().docBytes, &GetDocFileText); }
void BM_PptGetter(benchmark::State& state) { Run(state, Set().ppts, Set().pptBytes, &GetPptFileText); }

BENCHMARK(BM_DocGetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptGetter)->Unit(benchmark::kMillisecond);

// Files made elsewhere (bench/make_office_set.py), when $KESTRANE_OFFICE_SET names their folder.
void RegisterOutsideSet() {
  const char* dir = std::getenv("KESTRANE_OFFICE_SET");
  if (!dir || !*dir || !std::filesystem::is_directory(dir)) return;
  // Static so that the capture-less lambdas below can still reach it once this function has
  // returned.
  static FileSet set;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir)) paths.push_back(e.path());
  // Sorted so that files run in the same order whatever order the directory lists them in.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    auto size = static_cast<uint64_t>(std::filesystem::file_size(p));
    // Other extensions are skipped; sizes are taken from the files on disk.
    if (p.extension() == ".doc") {
      set.docs.push_back(Utf8ToU16(p.string()));
      set.docBytes += size;
    } else if (p.extension() == ".ppt") {
      set.ppts.push_back(Utf8ToU16(p.string()));
      set.pptBytes += size;
    }
  }
  // Each kind is registered only when the folder holds at least one file of it.
  if (!set.docs.empty())
    benchmark::RegisterBenchmark("BM_DocGetterOutsideSet", [](benchmark::State& st) {
      Run(st, set.docs, set.docBytes, &GetDocFileText);
    })->Unit(benchmark::kMillisecond);
  if (!set.ppts.empty())
    benchmark::RegisterBenchmark("BM_PptGetterOutsideSet", [](benchmark::State& st) {
      Run(st, set.ppts, set.pptBytes, &GetPptFileText);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the exact form --generate DIR takes this path; anything else goes on as benchmark flags.
  if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
    FileSet set = Generate(argv[2], "--generate (KESTRANE_BENCH_DIR for office_binary_compare.sh)");
    std::printf("%zu .doc (%.1f MB), %zu .ppt (%.1f MB) in %s\n", set.docs.size(),
                static_cast<double>(set.docBytes) / 1048576.0, set.ppts.size(),
                static_cast<double>(set.pptBytes) / 1048576.0, argv[2]);
    return 0;
  }
  // Must run before RunBenchmarks so that the outside-set benchmarks are part of the run.
  RegisterOutsideSet();
  return kestrane::bench::RunBenchmarks(argc, argv);
}
