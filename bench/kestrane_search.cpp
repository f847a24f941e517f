// kestrane-search --path P[;P...] --types .txt,.log,... (--words W | --regex R)
//   [--case] [--threads N] [--subdirs 0|1] [--hidden] [--locale ...] [--ansi ...]
// One whole search run with the built-in settings; hits on stdout, sorted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config_manager.h"
#include "app/enumeration.h"
#include "app/file_types.h"
#include "app/run_input.h"
#include "app/run_request.h"
#include "app/search_run.h"
#include "bench/tool_common.h"

using namespace kestrane;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kestrane-search --path P[;P...] --types .txt,... (--words W | --regex R)\n"
               "       [--case] [--threads N] [--subdirs 0|1] [--hidden] [--locale L] [--ansi CP]\n");
  return 2;
}

// Observer callbacks may come from worker threads, so mu guards hits and errors. main reads both
// only after the run has finished.
class Collector : public ISearchObserver {
 public:
  void ShowCandidateCount(int) override {}
  void ShowCurrentFile(const Tfileinfo&) override {}
  void ReportMessage(const std::u16string& m) override {
    std::lock_guard l(mu);
    errors.push_back(U16ToUtf8(m));
  }
  void AddResultRow(const Tfileinfo& f) override {
    std::lock_guard l(mu);
    hits.push_back(ToNativePath(f.Path));  // the name's own bytes
  }
  void ShowDoneCount(int) override {}
  void RunFinished(uint32_t) override {}
  std::mutex mu;
  std::vector<std::string> hits, errors;
};

}  // namespace

int main(int argc, char** argv) {
  SetCurrentLocaleProfile(ZhCnProfile());
  std::string path, types, words, regex;
  bool haveWords = false, haveRegex = false, caseSensitive = false, hidden = false;
  // threads stays at -1 unless --threads is given; -1 means the configured MaxThreadCount is used.
  int threads = -1, subdirs = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // value consumes the next argument. If none is left it returns false, and the caller prints
    // the usage text.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--path") { if (!value(path)) return Usage(); }
    else if (a == "--types") { if (!value(types)) return Usage(); }
    else if (a == "--words") { if (!value(words)) return Usage(); haveWords = true; }
    else if (a == "--regex") { if (!value(regex)) return Usage(); haveRegex = true; }
    else if (a == "--case") caseSensitive = true;
    else if (a == "--hidden") hidden = true;
    else if (a == "--threads") {
      if (!value(v)) return Usage();
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // The number must fill the whole argument and lie in 0..255. For example, "4x" and "300" are
      // both rejected.
      if (*end || n < 0 || n > 255) return Usage();
      threads = static_cast<int>(n);
    } else if (a == "--subdirs") {
      if (!value(v) || (v != "0" && v != "1")) return Usage();
      subdirs = v == "1";
    } else if (a == "--locale") {
      if (!value(v) || !tools::ApplyLocaleOption(v)) return Usage();
    } else if (a == "--ansi") {
      if (!value(v) || !tools::ApplyAnsiOption(v)) return Usage();
    } else {
      return Usage();
    }
  }
  // haveWords == haveRegex is true both when neither option is given and when both are, so exactly
  // one of them is required.
  if (path.empty() || types.empty() || haveWords == haveRegex) return Usage();

  auto config = TConfigManager::InMemory();
  config->FindChileDir = subdirs != 0;
  config->NotUseHideFile = !hidden;
  std::u16string custom;
  // Each type is trimmed and given a leading dot. Known types are enabled by name. Unknown ones
  // enable the custom slot and are joined without dots into CustomExt. For example, if .TXT is
  // known, "txt,.foo,bar" enables ".txt" and sets CustomExt to "foo,bar".
  for (const auto& t : FillExtList(Utf8ToU16(types))) {
    std::u16string type = Trim(t);
    if (type.empty()) continue;
    if (type[0] != u'.') type.insert(type.begin(), u'.');
    if (FileTypeIndex(UpperCase(type)) >= 0) {
      config->SetFileTypeEnabled(type, true);
    } else {
      config->SetFileTypeEnabled(std::u16string(kCustomTypeKey), true);
      if (!custom.empty()) custom += u",";
      custom += type.substr(1);
    }
  }
  config->CustomExt = custom;

  TRunInput input;
  input.FindText = Utf8ToU16(haveRegex ? regex : words);
  input.UseRegex = haveRegex;
  input.PathText = FromNativePath(path);
  std::u16string extText = BuildExtList(*config);
  // The check treats the run as having a file type only if the enabled types produce a non-empty
  // extension list.
  input.AnyFileTypeChecked = !extText.empty();
  TRunCheck check = CheckRunInput(input);
  // A rejected input prints the checker's message and exits with 2, the same code as a usage
  // error.
  if (!check.Ok) {
    std::fprintf(stderr, "%s\n", U16ToUtf8(check.Message).c_str());
    return 2;
  }

  TRunChoices choices;
  choices.UseRegex = haveRegex;
  choices.CaseSensitive = caseSensitive;
  // hardware_concurrency may return 0, so at least one processor is assumed.
  int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  choices.ThreadCount = ChooseWorkerCount(true, threads < 0 ? config->MaxThreadCount : threads,
                                          processors);
  TSearchRequest req = BuildSearchRequest(check, *config, std::move(choices));

  auto collector = std::make_shared<Collector>();
  auto start = std::chrono::steady_clock::now();
  auto run = TSearchRun::Start(std::move(req), collector);
  // The run is polled once a second until it finishes; the elapsed time covers the whole run.
  while (!run->WaitFinished(std::chrono::milliseconds(1000))) {
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Sorting makes the output independent of the order in which worker threads reported hits.
  std::sort(collector->hits.begin(), collector->hits.end());
  for (const auto& h : collector->hits) std::printf("%s\n", h.c_str());
  std::fflush(stdout);
  // The summary and the messages go to stderr, so stdout holds only the sorted hit paths.
  std::fprintf(stderr, "files=%d bytes=%llu hits=%zu errors=%zu seconds=%.3f\n",
               run->CandidateCount(), static_cast<unsigned long long>(run->CandidateBytes()),
               collector->hits.size(), collector->errors.size(), seconds);
  for (const auto& e : collector->errors) std::fprintf(stderr, "%s\n", e.c_str());
  return 0;
}
