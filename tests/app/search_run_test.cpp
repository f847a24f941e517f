/*
 * Drives TSearchRun end to end over temporary folders. Each test builds a TSearchRequest, starts a
 * run with a Recorder as its observer, waits for the end and then checks the candidate count, done
 * count, hit rows and messages it received. Several tests put a ReadText callback in place of the
 * real readers, to hang a worker, count reads running at once or throw. Others use real files,
 * pipes, leased files and names that are not UTF-8. The rest check the worker-count and
 * elapsed-time helpers.
 */
#include "app/search_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "lease_holder.h"
#include "long_pattern_texts.h"
#include "platform/file_facts.h"
#include "platform/huge_pages.h"
#include "spreadsheet/model/xls_file.h"
#include "test_support.h"

namespace kestrane {
namespace {

// Records what a run reports. Rows, messages and the done count are changed under mu because
// workers report from their own threads. done keeps the highest count seen, so a smaller count
// that arrives later cannot lower it.
class Recorder : public ISearchObserver {
 public:
  void ShowCandidateCount(int n) override { candidates = n; }
  void ShowCurrentFile(const Tfileinfo&) override {}
  void ReportMessage(const std::u16string& m) override {
    std::lock_guard l(mu);
    messages.push_back(m);
  }
  void AddResultRow(const Tfileinfo& f) override {
    std::lock_guard l(mu);
    rows.push_back(f.Path);
  }
  void ShowDoneCount(int n) override {
    std::lock_guard l(mu);
    done = std::max(done, n);
  }
  void RunFinished(uint32_t) override { ++finished; }
  std::mutex mu;
  int candidates = -1, done = 0, finished = 0;
  std::vector<std::u16string> rows, messages;
};

// Searches the folder alone for files of the wanted types. The types are given upper-case with a
// leading dot, in the same form BuildSearchRequest produces.
TSearchRequest Request(const test::TempDir& dir, const std::u16string& text, int threads) {
  TSearchRequest r;
  r.SearchText = text;
  r.Paths = {dir.u16()};
  r.Enumeration.ExtList = {u".TXT", u".LOG"};
  r.ThreadCount = threads;
  return r;
}

// Starts the run and waits up to a minute. The Recorder is shared, so the test can still read it
// after the run handle leaves scope.
std::shared_ptr<Recorder> RunToEnd(TSearchRequest req) {
  auto rec = std::make_shared<Recorder>();
  auto run = TSearchRun::Start(std::move(req), rec);
  EXPECT_TRUE(run->WaitFinished(std::chrono::seconds(60)));
  return rec;
}

TEST(SearchRun, FindsReportsAndCountsEveryCandidate) {
  test::TempDir dir;
  for (int i = 0; i < 40; ++i)
    dir.Write("f" + std::to_string(i) + ".txt", i % 4 == 0 ? "has needle" : "plain");
  dir.Write("zero.log", "");
  dir.Write("bom.txt", "\xEF\xBB\xBF");
  for (int threads : {1, 3, 8}) {
    auto rec = RunToEnd(Request(dir, u"NEEDLE", threads));
    // 42 candidates: the 40 text files plus zero.log and bom.txt. Those two give the two messages
    // (zero.log the zero-byte hint) and neither is a hit.
    EXPECT_EQ(rec->candidates, 42);
    EXPECT_EQ(rec->done, 42);
    EXPECT_EQ(rec->rows.size(), 10u);
    EXPECT_EQ(rec->finished, 1);
    ASSERT_EQ(rec->messages.size(), 2u);
    auto zero = u"提示|文件大小为0字节|" + dir.u16() + u"/zero.log";
    EXPECT_NE(std::find(rec->messages.begin(), rec->messages.end(), zero), rec->messages.end());
  }
}

// A pipe opened for reading waits for a writer, maybe for good: the run
// opens none, and gives it the hint of a file of no bytes, as the preview
// does (its test in tests/app/ui).
TEST(SearchRun, APipeIsNeverOpened) {
  test::TempDir dir;
  dir.Write("a.txt", "has needle");
  for (const char* name : {"/pipe.txt", "/pipe.log"}) ASSERT_EQ(mkfifo((dir.path() + name).c_str(), 0600), 0);
  auto rec = RunToEnd(Request(dir, u"NEEDLE", 2));
  // The text file and both pipes are all candidates, but only the text file is read.
  EXPECT_EQ(rec->candidates, 3);
  EXPECT_EQ(rec->rows.size(), 1u);
  std::sort(rec->messages.begin(), rec->messages.end());
  EXPECT_EQ(rec->messages, (std::vector<std::u16string>{u"提示|文件大小为0字节|" + dir.u16() + u"/pipe.log",
                                                        u"提示|文件大小为0字节|" + dir.u16() + u"/pipe.txt"}));
}

// Files listed as regular files (a saved list, or a walk some while ago)
// that are pipes by the time they are read: the run ends, each with the
// hint of a file of no bytes, as if it had been seen so at the listing.
TEST(SearchRun, FilesBecomePipesAfterTheListing) {
  test::TempDir dir;
  const std::u16string hit = dir.Write("a.txt", "has needle");
  TSearchRequest req = Request(dir, u"NEEDLE", 2);
  req.ListOnly = true;
  // The pipes are listed with a size of 4096, so only a check made at read time can find that they
  // are pipes.
  req.ListedFiles.push_back(Tfileinfo{hit, 10});
  std::vector<std::u16string> hints;
  for (const char* name : {"p.txt", "p.docx", "p.xlsx", "p.doc", "p.rtf", "p.html"}) {
    ASSERT_EQ(mkfifo((dir.path() + "/" + name).c_str(), 0600), 0);
    const std::u16string path = dir.u16() + u"/" + Utf8ToU16(name);
    req.ListedFiles.push_back(Tfileinfo{path, 4096});
    hints.push_back(u"提示|文件大小为0字节|" + path);
  }
  auto rec = std::make_shared<Recorder>();
  auto run = TSearchRun::Start(std::move(req), rec);
  const bool ended = run->WaitFinished(std::chrono::seconds(30));
  EXPECT_TRUE(ended);
  if (!ended) {
    // A writer lets the reads waiting on the pipes end.
    for (const char* name : {"p.txt", "p.docx", "p.xlsx", "p.doc", "p.rtf", "p.html"}) {
      const int fd = open((dir.path() + "/" + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    ASSERT_TRUE(run->WaitFinished(std::chrono::seconds(30)));
  }
  std::lock_guard lock(rec->mu);
  EXPECT_EQ(rec->rows, std::vector<std::u16string>{hit});
  std::sort(rec->messages.begin(), rec->messages.end());
  std::sort(hints.begin(), hints.end());
  EXPECT_EQ(rec->messages, hints);
}

TEST(SearchRun, NoCandidatesEndsAtOnce) {
  test::TempDir dir;
  auto rec = RunToEnd(Request(dir, u"x", 8));
  EXPECT_EQ(rec->candidates, 0);
  EXPECT_EQ(rec->finished, 1);
}

TEST(SearchRun, RegexLimitIsAMessageForThatFile) {
  test::TempDir dir;
  auto f = dir.Write("a.txt", std::string(40, 'a') + "b");
  // On 40 a's followed by b, the nested + in (a+)+$ backtracks without end, so the matcher stops
  // at its limit. That outcome is an error message for this one file, not a failed run.
  auto req = Request(dir, u"(a+)+$", 1);
  req.UseRegex = true;
  req.CaseSensitive = true;
  auto rec = RunToEnd(std::move(req));
  ASSERT_EQ(rec->messages.size(), 1u);
  EXPECT_EQ(rec->messages[0], u"错误|正则表达式匹配超出限制。|" + f);
}

// A text longer than a window is a hit exactly where one whole search finds
// a match, whatever the pattern's syntax.
TEST(SearchRun, RegexPastAWindowFindsWhatOneSearchFinds) {
  // In each case every text either matches the pattern or none does. The run must give no message
  // and report as hits either all of the texts or none.
  for (const test::LongPatternText& c : test::LongPatternTexts()) {
    test::TempDir dir;
    for (size_t i = 0; i < c.Texts.size(); ++i) dir.Write("t" + std::to_string(i) + ".txt", c.Texts[i]);
    auto req = Request(dir, c.Pattern, 2);
    req.UseRegex = true;
    req.CaseSensitive = true;
    auto rec = RunToEnd(std::move(req));
    EXPECT_EQ(rec->candidates, static_cast<int>(c.Texts.size()));
    EXPECT_TRUE(rec->messages.empty());
    EXPECT_EQ(rec->rows.size(), c.Matches ? c.Texts.size() : 0u) << std::string(c.Pattern.begin(), c.Pattern.end());
  }
}

TEST(SearchRun, ListOnlySearchesExactlyTheListedFiles) {
  test::TempDir dir;
  auto a = dir.Write("a.txt", "word");
  dir.Write("b.txt", "word");
  auto req = Request(dir, u"word", 4);
  req.ListOnly = true;
  // Only a is listed, so b, which holds the same word in the same folder, must never be searched.
  req.ListedFiles = {Tfileinfo{a, 4, 0, 0}};
  auto rec = RunToEnd(std::move(req));
  EXPECT_EQ(rec->rows, std::vector<std::u16string>{a});
}

TEST(SearchRun, StopEndsTheRunAndKeepsRows) {
  test::TempDir dir;
  // 300 files spread over seven sub-folders keep the walk busy, so a stop right after the start
  // lands mid-run. Rows found before the stop are kept.
  for (int i = 0; i < 300; ++i) dir.Write("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "word");
  auto rec = std::make_shared<Recorder>();
  auto run = TSearchRun::Start(Request(dir, u"word", 2), rec);
  run->RequestStop();
  ASSERT_TRUE(run->WaitFinished(std::chrono::seconds(30)));
  EXPECT_EQ(rec->finished, 1);
  EXPECT_LE(rec->rows.size(), 300u);
}

TEST(SearchRun, CacheNotReadyStartsTheBuildAndWalks) {
  // A cache that never becomes ready: the run asks it to build exactly once and walks the folders
  // instead, so the file is still found.
  struct FakeCache : IFileCache {
    bool IsReady() const override { return false; }
    void StartBuild() override { ++builds; }
    std::shared_ptr<const std::vector<std::u16string>> Snapshot() const override { return {}; }
    int builds = 0;
  };
  test::TempDir dir;
  dir.Write("a.txt", "word");
  auto cache = std::make_shared<FakeCache>();
  auto req = Request(dir, u"word", 1);
  req.UseCache = true;
  req.Cache = cache;
  auto rec = RunToEnd(std::move(req));
  EXPECT_EQ(cache->builds, 1);
  EXPECT_EQ(rec->rows.size(), 1u);
}

TEST(SearchRun, WorkerCounts) {
  // As these cases show, a false first argument gives one worker. With a thread count of 0 the
  // count is the third value less one, but at least 1. Otherwise the given count is used.
  EXPECT_EQ(ChooseWorkerCount(false, 8, 16), 1);
  EXPECT_EQ(ChooseWorkerCount(true, 0, 1), 1);
  EXPECT_EQ(ChooseWorkerCount(true, 0, 8), 7);
  EXPECT_EQ(ChooseWorkerCount(true, 5, 8), 5);
  // At least one worker, about one for every two candidates rounded up (3 gives 2, 7 gives 4), and
  // never more than the first argument (100 gives 8).
  EXPECT_EQ(WorkersForCandidates(8, 3), 2);
  EXPECT_EQ(WorkersForCandidates(8, 1), 1);
  EXPECT_EQ(WorkersForCandidates(8, 0), 1);
  EXPECT_EQ(WorkersForCandidates(8, 7), 4);
  EXPECT_EQ(WorkersForCandidates(8, 100), 8);
}

TEST(SearchRun, ElapsedText) {
  // Milliseconds become hh:mm:ss rounded to the second, and a half goes to the even second (2500
  // gives 02, 3500 gives 04). The hours are not limited to two digits.
  EXPECT_EQ(FormatElapsed(3661400), u"01:01:01");
  EXPECT_EQ(FormatElapsed(2500), u"00:00:02");
  EXPECT_EQ(FormatElapsed(3500), u"00:00:04");
  EXPECT_EQ(FormatElapsed(360000000), u"100:00:00");
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// The reader ignores cancellation and blocks until release is set. With a 50 ms WorkerGrace, the
// stop must end the run without that worker, and the hit it reports once freed must be dropped.
TEST(SearchRun, AStuckWorkerIsGivenUpAndItsLateReportIgnored) {
  test::TempDir dir;
  dir.Write("stuck.txt", "word");
  auto release = std::make_shared<ManualResetEvent>();
  auto req = Request(dir, u"word", 1);
  req.WorkerGrace = std::chrono::milliseconds(50);
  req.ReadText = [release](const std::u16string&, std::u16string& text, std::u16string& message,
                           const CancelToken&) {
    release->Wait();  // ignores the cancel token, like a hung reader
    text = u"word";
    message.clear();
    return TextStatus::Done;
  };
  auto rec = std::make_shared<Recorder>();
  auto run = TSearchRun::Start(std::move(req), rec);
  // The pause lets the single worker get inside the blocked read before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run->RequestStop();
  ASSERT_TRUE(run->WaitFinished(std::chrono::seconds(10)));
  EXPECT_EQ(rec->finished, 1);
  // Freeing the abandoned worker lets it finish its read, and the 200 ms pause gives it time to
  // report.
  release->Set();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard l(rec->mu);
  EXPECT_TRUE(rec->rows.empty());  // the late hit is not reported
}

TEST(SearchRun, LargeDocumentsTakeTurnsWhileSmallOnesRunAlongside) {
  test::TempDir dir;
  for (int i = 0; i < 6; ++i) dir.Write("large" + std::to_string(i) + ".txt", "x");
  for (int i = 0; i < 6; ++i) dir.Write("small" + std::to_string(i) + ".txt", "x");
  auto req = Request(dir, u"word", 4);
  struct Counts {
    // inside counts the reads running at once, and large counts those of large files; the max
    // fields keep the peaks.
    std::atomic<int> large{0}, maxLarge{0}, inside{0}, maxInside{0};
  };
  auto counts = std::make_shared<Counts>();
  req.ReadText = [counts](const std::u16string& path, std::u16string& text, std::u16string& message,
                          const CancelToken&) {
    message.clear();
    text = u"word";
    const bool large = path.find(u"large") != std::u16string::npos;
    // A document whose text grows past the threshold asks for its turn.
    if (large && !TTextCap(kLargeTextUnits).Allows(kLargeTextUnits)) return TextStatus::Done;
    const int inside = ++counts->inside;
    counts->maxInside = std::max(counts->maxInside.load(), inside);
    if (large) {
      const int now = ++counts->large;
      counts->maxLarge = std::max(counts->maxLarge.load(), now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (large) --counts->large;
    --counts->inside;
    return TextStatus::Done;
  };
  auto rec = RunToEnd(std::move(req));
  EXPECT_EQ(rec->done, 12);
  // Large reads never overlapped, yet more than one read ran at once overall.
  EXPECT_EQ(counts->maxLarge.load(), 1);
  EXPECT_GT(counts->maxInside.load(), 1);  // small files kept the other workers busy
  std::lock_guard l(rec->mu);
  EXPECT_EQ(rec->rows.size(), 12u);
}

TEST(SearchRun, AFailingReaderStillCountsTheCandidate) {
  test::TempDir dir;
  dir.Write("a.txt", "x");
  dir.Write("b.txt", "x");
  auto req = Request(dir, u"x", 2);
  req.ReadText = [](const std::u16string&, std::u16string&, std::u16string&,
                    const CancelToken&) -> TextStatus { throw std::runtime_error("boom"); };
  auto rec = RunToEnd(std::move(req));
  EXPECT_EQ(rec->done, 2);
  EXPECT_EQ(rec->finished, 1);
}

// A run's workbooks each free what the one before held, and the next read
// reuses it: given back between them, every page would fault in again. So
// what large ones free goes back as the run's workers end, once each at
// most; small ones never cost the walk.
TEST(SearchRun, TheHeapLargeWorkbooksFreeGoesBackAsTheWorkersEnd) {
  // Each read charges modelBytes to a workbook's budget. At kReleaseHeapAfterBytes the freed heap
  // goes back once per worker at its end, so 1 thread gives exactly 1 release and 3 threads give 1
  // to 3. One byte less gives none.
  struct Case {
    int64_t modelBytes;
    int threads;
    uint64_t leastReleases, mostReleases;
  } cases[] = {
      {TXlsFile::kReleaseHeapAfterBytes, 1, 1, 1},
      {TXlsFile::kReleaseHeapAfterBytes, 3, 1, 3},
      {TXlsFile::kReleaseHeapAfterBytes - 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modelBytes << " bytes, " << c.threads << " threads");
    test::TempDir dir;
    for (int i = 0; i < 6; ++i) dir.Write("book" + std::to_string(i) + ".txt", "x");
    auto req = Request(dir, u"word", c.threads);
    ReleaseNotedFreeHeapPages();  // whatever an earlier test left noted
    const uint64_t before = FreeHeapReleases();
    auto duringReads = std::make_shared<std::atomic<uint64_t>>(0);
    req.ReadText = [c, before, duringReads](const std::u16string&, std::u16string& text, std::u16string& message,
                                            const CancelToken&) {
      {
        // The scope ends the workbook inside the read, before the release count is sampled.
        TXlsFile book;
        book.Budget().AddTableBytes(c.modelBytes);
      }
      duringReads->store(std::max(duringReads->load(), FreeHeapReleases() - before));
      message.clear();
      text = u"word";
      return TextStatus::Done;
    };
    auto rec = RunToEnd(std::move(req));
    EXPECT_EQ(rec->done, 6);
    // One worker reads every file: none is given back before its last.
    if (c.threads == 1) {
      EXPECT_EQ(duringReads->load(), 0u);
    }
    EXPECT_GE(FreeHeapReleases() - before, c.leastReleases);
    EXPECT_LE(FreeHeapReleases() - before, c.mostReleases);
    // Once the run has ended, nothing is left noted for a later release.
    EXPECT_FALSE(LargeHeapFreeNoted());
  }
}

// Reads a fixture whole as raw bytes.
std::string FixtureBytes(const std::string& relative) {
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files named in GBK and Latin-1 bytes, as disks from other systems hold
// them, and one UTF-8 name, with a workbook of each kind among them; their
// paths' bytes, sorted. Every one holds one of the words kForeignWords.
const std::u16string kForeignWords = u"needle,Kestrel,Kestrane sheet";
// Writes three text files and two workbooks from fixtures under names given as raw bytes, one of
// them in a sub-folder.
std::vector<std::string> WriteForeignNames(const test::TempDir& dir) {
  std::vector<std::string> paths;
  for (const char* name : {"\xD6\xD0\xCE\xC4.txt", "caf\xE9/\xE9t\xE9.txt", "plain.txt"}) {
    dir.Write(name, "has needle");
    paths.push_back(dir.path() + "/" + name);
  }
  for (const auto& [name, fixture] : {std::pair{"caf\xE9.xls", "xls/workbook.xls"},
                                      std::pair{"\xD6\xD0\xCE\xC4.xlsx", "xlsx/workbook.xlsx"}}) {
    dir.Write(name, FixtureBytes(fixture));
    paths.push_back(dir.path() + "/" + name);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(SearchRun, NamesThatAreNotUtf8AreFoundAndRead) {
  test::TempDir dir;
  const std::vector<std::string> expected = WriteForeignNames(dir);
  for (const std::string& path : expected) {
    std::u16string text, message;
    (void)GetFileText(FromNativePath(path), text, message);
    EXPECT_EQ(message, u"") << path;
    const std::u16string_view start = path.ends_with(".xls")    ? u"[Values]\r\nKestrel|42|"
                                      : path.ends_with(".xlsx") ? u"[Values]\r\nKestrane sheet|"
                                                                : u"has needle\r\n";
    EXPECT_EQ(std::u16string_view(text).substr(0, start.size()), start) << path;
  }
  auto request = Request(dir, kForeignWords, 2);
  request.Enumeration.ExtList.insert(request.Enumeration.ExtList.end(), {u".XLS", u".XLSX"});
  auto rec = RunToEnd(std::move(request));
  // All 5 candidates are hits. ToNativePath maps each reported path back to its bytes, so they
  // compare with the names as written.
  EXPECT_EQ(rec->candidates, 5);
  EXPECT_TRUE(rec->messages.empty());
  std::vector<std::string> found;
  for (const auto& p : rec->rows) found.push_back(ToNativePath(p));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

#ifdef KESTRANE_SEARCH_TOOL
TEST(SearchTool, NamesThatAreNotUtf8AreFoundAndPrintedAsTheyAre) {
  test::TempDir dir;
  std::string expected;
  for (const auto& p : WriteForeignNames(dir)) expected += p + "\n";
  // The tool prints each hit's path as its raw bytes, one per line, and exits 0. Its stderr
  // summary starts with files=5 and holds hits=5 errors=0.
  const std::string command = std::string(KESTRANE_SEARCH_TOOL) + " --path '" + dir.path() +
                              "' --types .txt,.xls,.xlsx --words '" + U16ToUtf8(kForeignWords) + "' 2>" +
                              dir.path() + "/stderr.log";
  std::FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) printed.append(buf, n);
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(printed, expected);
  std::ifstream log(dir.path() + "/stderr.log");
  std::string summary;
  std::getline(log, summary);
  EXPECT_EQ(summary.substr(0, summary.find(" bytes=")), "files=5");
  EXPECT_NE(summary.find(" hits=5 errors=0 "), std::string::npos) << summary;
}
#endif

TEST(Dispatcher, FileAboveTheReadingCap) {
  test::TempDir dir;
  auto big = dir.Write("big.txt", "");
  // resize_file makes the file one byte larger than kReadCapBytes without writing data. The reader
  // refuses it with an error naming the file and returns no text.
  std::filesystem::resize_file(U16ToUtf8(big), kReadCapBytes + 1);  // sparse
  std::u16string text, message;
  (void)GetFileText(big, text, message);
  EXPECT_EQ(message, u"错误|文件过大，超过1024MB，未读取。|" + big);
  EXPECT_TRUE(text.empty());
}

// A share's files as a file server holds them while its clients have them
// open: under write leases whose holders let go as soon as the kernel asks.
// Each is searched as the file without a lease is.
TEST(SearchRun, LeasedFilesAreSearchedOnceTheirHoldersLetGo) {
  test::TempDir dir;
  const std::u16string unleased = dir.Write("unleased.txt", "Kestrane, plain");
  const std::pair<const char*, std::string> leased[] = {
      {"leased.txt", "Kestrane, plain"},
      {"leased.docx", FixtureBytes("ooxml/sample.docx")},
      {"leased.epub", FixtureBytes("ooxml/sample.epub")},
  };
  std::vector<std::u16string> expected = {unleased};
  std::vector<std::unique_ptr<test::LeaseHolder>> holders;
  for (const auto& [name, bytes] : leased) {
    expected.push_back(dir.Write(name, bytes));
    holders.push_back(std::make_unique<test::LeaseHolder>(ToNativePath(expected.back()),
                                                          test::LeaseHolder::OnBreak::LetGo));
    // A file system without write leases makes the test skip rather than fail.
    if (!holders.back()->Held()) GTEST_SKIP() << "no write lease on this file system";
  }
  TSearchRequest req = Request(dir, u"Kestrane", 2);
  req.Enumeration.ExtList = {u".TXT", u".DOCX", u".EPUB"};
  // All four files, leased or not, must be hits, with no message.
  auto rec = RunToEnd(std::move(req));
  std::lock_guard lock(rec->mu);
  std::sort(rec->rows.begin(), rec->rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rec->rows, expected);
  EXPECT_TRUE(rec->messages.empty()) << U16ToUtf8(rec->messages.front());
}

// Stop ends a read waiting on a holder that never lets go (the kernel would
// break its lease after fs.lease-break-time), and gives it no line.
TEST(SearchRun, StopEndsAWaitOnALeasedFile) {
  test::TempDir dir;
  const std::u16string path = dir.Write("held.txt", "Kestrane, plain");
  test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::Hold);
  if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
  auto rec = std::make_shared<Recorder>();
  auto run = TSearchRun::Start(Request(dir, u"Kestrane", 2), rec);
  // Waits until the read has asked for the lease to break, so the stop lands while the read is
  // blocked on a holder that never lets go.
  const bool asked = holder.WaitUntilAsked();
  run->RequestStop();
  EXPECT_TRUE(asked);
  ASSERT_TRUE(run->WaitFinished(std::chrono::seconds(120)));
  std::lock_guard lock(rec->mu);
  // A read ended by the stop gives neither a row nor a message.
  EXPECT_TRUE(rec->rows.empty());
  EXPECT_TRUE(rec->messages.empty()) << U16ToUtf8(rec->messages.front());
}

}  // namespace
}  // namespace kestrane
