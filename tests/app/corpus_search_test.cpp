// A whole run over the generated corpus finds exactly the seeded files.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app/search_run.h"
#include "bench/corpus_generator.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

// Collects result paths and messages; the run uses four threads, so each push is made under the
// mutex.
class Hits : public ISearchObserver {
 public:
  void ShowCandidateCount(int) override {}
  void ShowCurrentFile(const Tfileinfo&) override {}
  void ReportMessage(const std::u16string& m) override {
    std::lock_guard l(mu);
    messages.push_back(U16ToUtf8(m));
  }
  void AddResultRow(const Tfileinfo& f) override {
    std::lock_guard l(mu);
    paths.push_back(U16ToUtf8(f.Path));
  }
  void ShowDoneCount(int) override {}
  void RunFinished(uint32_t) override {}
  std::mutex mu;
  std::vector<std::string> paths, messages;
};

// Runs one search over the directory for .TXT and .LOG files and waits up to 120 s. No message may
// be reported. The paths are sorted so that they can be compared with the corpus lists whatever
// order the threads finish in.
std::vector<std::string> Search(const test::TempDir& dir, const char* word, bool regex) {
  TSearchRequest req;
  req.SearchText = Utf8ToU16(word);
  req.UseRegex = regex;
  req.Paths = {dir.u16()};
  req.Enumeration.ExtList = {u".TXT", u".LOG"};
  req.ThreadCount = 4;
  auto hits = std::make_shared<Hits>();
  auto run = TSearchRun::Start(std::move(req), hits);
  EXPECT_TRUE(run->WaitFinished(std::chrono::seconds(120)));
  EXPECT_TRUE(hits->messages.empty()) << hits->messages.front();
  std::sort(hits->paths.begin(), hits->paths.end());
  return hits->paths;
}

TEST(CorpusSearch, FindsExactlyTheSeededFiles) {
  // The ANSI code page is set to 936 before the corpus is made and searched.
  SetAnsiCodePage(936);
  test::TempDir dir;
  bench::CorpusOptions options;
  options.Files = 400;
  auto corpus = bench::GenerateCorpus(dir.path(), options);
  ASSERT_FALSE(corpus.AsciiHits.empty());
  ASSERT_FALSE(corpus.CjkHits.empty());
  EXPECT_EQ(Search(dir, bench::kAsciiWord, false), corpus.AsciiHits);
  EXPECT_EQ(Search(dir, bench::kCjkWord, false), corpus.CjkHits);
  // The regular expression must find the same files as the ASCII word.
  EXPECT_EQ(Search(dir, "KESTREL[n]EEDLE", true), corpus.AsciiHits);
}

}  // namespace
}  // namespace kestrane
