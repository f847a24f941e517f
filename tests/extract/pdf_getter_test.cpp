/*
 * Tests the PDF text getter and the worker queue behind it. The first two tests use the real
 * backend on fixture files. PdfQueueBehaviour swaps in FakeBackend through SetPdfBackendFactory
 * and a searching probe through SetSearchingProbe, and FakeBackend records each request in a
 * shared FakeLog. The tests check that requests made during a run go through one worker and one
 * backend, one at a time, and that outside a run each request ends its worker. They also cover
 * shutdown, cancel and the time limit. TearDown restores the defaults after every test, so the
 * order the tests run in does not matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "extract/getters.h"
#include "extract/pdf/pdf_worker.h"
#include "platform/text.h"
#include "rtf_pdf_scratch.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using testing_files::ScratchDir;

// Reads the whole fixture as bytes. If the file cannot be opened, the stream reads nothing, so the
// result is empty.
std::string Fixture(const char* name) {
  std::ifstream f(std::string(KESTRANE_FIXTURES_DIR) + "/pdf/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The message expected for a file that gives no text: a kind, a text and the path, joined by '|'.
std::u16string Hint(const std::u16string& path) {
  return u"提示|未获取到文本。也许是pdf文档损坏、有密码、文档为空|" + path;
}

// Every test leaves no worker behind and the real backend in place.
class PdfGetterTest : public ::testing::Test {
 protected:
  // The queue is shut down and the worker waited on before the factory and probe are reset. This
  // keeps a worker that is still running from outliving the FakeLog it writes to.
  void TearDown() override {
    ShutDownPdfQueue();
    EXPECT_TRUE(WaitPdfWorkerEnded(10s));
    SetPdfBackendFactory(nullptr);
    SetSearchingProbe(nullptr);
    SetPdfTimeLimit(kPdfTimeLimit);
  }
};

TEST_F(PdfGetterTest, ReadsPdfFilesAndGivesEachMessage) {
  ScratchDir dir;
  std::u16string text, message;
  const auto three = dir.Write("three.pdf", Fixture("three_pages.pdf"));
  EXPECT_EQ(GetPdfFileText(three, text, message, CancelToken()), TextStatus::Done);
  EXPECT_EQ(text, u"Kestrane alpha page one\r\ngamma page three\r\nsecond line\r\n");
  EXPECT_EQ(message, u"");

  const auto cjk = dir.Write("文档.pdf", Fixture("cjk.pdf"));
  GetPdfFileText(cjk, text, message, CancelToken());
  EXPECT_NE(text.find(u"中文搜索测试"), std::u16string::npos);

  // A blank, an encrypted, an empty and a missing file all return Done with empty text and the
  // hint, not an error.
  for (const auto& path : {dir.Write("blank.pdf", Fixture("blank.pdf")),
                           dir.Write("locked.pdf", Fixture("encrypted.pdf")),
                           dir.Write("zero.pdf", ""), dir.PathOf("missing.pdf")}) {
    EXPECT_EQ(GetPdfFileText(path, text, message, CancelToken()), TextStatus::Done);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(message, Hint(path));
  }

  const auto huge = dir.Write("huge.pdf", Fixture("one_page.pdf"));
  // Growing the file to kReadCapBytes + 1 puts it one byte over the cap, so it is refused by size
  // before any read.
  std::filesystem::resize_file(U16ToUtf8(huge), kReadCapBytes + 1);
  GetPdfFileText(huge, text, message, CancelToken());
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"错误|处理pdf文件失败。原因：文件过大，超过1024MB，未读取。|" + huge);
}

// No searching probe is set here, so each request counts as outside a run and must leave neither a
// worker nor a queue behind.
TEST_F(PdfGetterTest, OutsideARunEachRequestEndsTheWorker) {
  ScratchDir dir;
  const auto a = dir.Write("a.pdf", Fixture("one_page.pdf"));
  const auto b = dir.Write("b.pdf", Fixture("three_pages.pdf"));
  for (const auto& path : {a, b}) {
    std::u16string text, message;
    GetPdfFileText(path, text, message, CancelToken());
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(WaitPdfWorkerEnded(5s));
    EXPECT_FALSE(PdfQueueExists());
  }
}

// A backend that records what it serves and how many serve at once.
struct FakeLog {
  // The mutex guards served, active and maxActive. The atomic counters are read without it.
  std::mutex mutex;
  std::vector<std::u16string> served;
  // active counts Serve calls in progress. A maxActive of 1 proves the requests never overlapped.
  int active = 0;
  int maxActive = 0;
  std::atomic<int> backends{0};
  std::atomic<int> aborted{0};
  std::atomic<int> readCancelled{0};
  // How long each request that is not a "hang" request takes.
  std::chrono::milliseconds delay{0};
};

class FakeBackend : public IPdfTextBackend {
 public:
  // Counts the backends the factory makes, one per worker started.
  explicit FakeBackend(FakeLog& log) : log_(log) { ++log_.backends; }
  void Serve(TQueueData& request) override {
    {
      std::lock_guard lock(log_.mutex);
      log_.maxActive = std::max(log_.maxActive, ++log_.active);
    }
    // "hang" files run until their requester aborts them.
    const bool hang = request.FileName.find(u"hang") != std::u16string::npos;
    const auto until = std::chrono::steady_clock::now() + (hang ? 20s : log_.delay);
    // Polls every 2 ms, so an abort is seen within about 2 ms.
    while (std::chrono::steady_clock::now() < until && !request.Cookie.Aborted()) {
      std::this_thread::sleep_for(2ms);
    }
    if (request.Cookie.Aborted()) ++log_.aborted;
    if (request.ReadCancel.IsCancelled()) ++log_.readCancelled;
    request.Text = u"text of " + request.FileName;
    std::lock_guard lock(log_.mutex);
    --log_.active;
    log_.served.push_back(request.FileName);
  }

 private:
  FakeLog& log_;
};

class PdfQueueBehaviour : public PdfGetterTest {
 protected:
  void SetUp() override {
    // The backend holds a reference to log_. This is sound because TearDown waits for the worker
    // to end before the fixture is destroyed.
    SetPdfBackendFactory([this] { return std::make_unique<FakeBackend>(log_); });
  }
  void Searching(bool on) {
    searching_ = on;
    // The probe reads the atomic on every call, so a later Searching(false) takes effect without
    // setting a new probe.
    SetSearchingProbe([this] { return searching_.load(); });
  }
  // Returns the message when there is one and the text otherwise, so one compare checks both.
  static std::u16string Get(const std::u16string& name, const CancelToken& cancel = {}) {
    std::u16string text, message;
    GetPdfFileText(name, text, message, cancel);
    return message.empty() ? text : message;
  }
  FakeLog log_;
  std::atomic<bool> searching_{false};
};

// 8 threads each make 5 requests, 40 in all, and each checks that it got its own file's text back.
TEST_F(PdfQueueBehaviour, RequestsOfARunAreServedOneAtATimeEachGettingItsOwnText) {
  Searching(true);
  log_.delay = 5ms;
  std::vector<std::thread> workers;
  std::vector<std::u16string> answers(8);
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 5; ++i) {
        const std::u16string name = u"w" + IntToU16(w) + u"-" + IntToU16(i);
        const std::u16string got = Get(name);
        // Each thread writes only its own slot, so no lock is needed. An empty slot means every
        // answer matched.
        if (got != u"text of " + name) answers[w] = u"wrong: " + got;
      }
    });
  }
  for (auto& t : workers) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, u"");
  EXPECT_EQ(log_.served.size(), 40u);
  EXPECT_EQ(log_.maxActive, 1);
  EXPECT_EQ(log_.backends.load(), 1);
  EXPECT_TRUE(PdfQueueExists());
  // The end of the run.
  Searching(false);
  // With the run over and the queue shut down, the worker must end and both the queue and the
  // thread must be gone.
  ShutDownPdfQueue();
  EXPECT_TRUE(WaitPdfWorkerEnded(5s));
  EXPECT_FALSE(PdfQueueExists());
  EXPECT_FALSE(PdfThreadRunning());
}

TEST_F(PdfQueueBehaviour, ConcurrentFirstRequestsStartOneWorker) {
  Searching(true);
  constexpr int kThreads = 16;
  // The barrier releases all 16 threads together, so their first requests race to start the
  // worker.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      Get(u"f" + IntToU16(i));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(log_.backends.load(), 1);
  EXPECT_EQ(log_.served.size(), static_cast<size_t>(kThreads));
}

// Shutting down while requests are still queued must not drop them: each of the 5 threads still
// gets its own text.
TEST_F(PdfQueueBehaviour, ShutDownWithQueuedRequestsStillAnswersThem) {
  Searching(true);
  log_.delay = 40ms;
  std::vector<std::thread> threads;
  std::vector<std::u16string> answers(5);
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] { answers[i] = Get(u"q" + IntToU16(i)); });
  }
  std::this_thread::sleep_for(60ms);  // one served, the rest queued
  ShutDownPdfQueue();
  for (auto& t : threads) t.join();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i], u"text of q" + IntToU16(i));
  EXPECT_TRUE(WaitPdfWorkerEnded(5s));
}

TEST_F(PdfQueueBehaviour, RequestAfterAShutDownStartsAFreshWorker) {
  Searching(true);
  EXPECT_EQ(Get(u"first"), u"text of first");
  ShutDownPdfQueue();
  EXPECT_EQ(Get(u"second"), u"text of second");
  // The shutdown ended the first worker, so "second" needs a new backend, which makes two.
  EXPECT_EQ(log_.backends.load(), 2);
  // Previews outside a run, one after the other.
  Searching(false);
  EXPECT_EQ(Get(u"third"), u"text of third");
  EXPECT_EQ(Get(u"fourth"), u"text of fourth");
  EXPECT_TRUE(WaitPdfWorkerEnded(5s));
}

TEST_F(PdfQueueBehaviour, CancelAbandonsTheWaitAndAbortsTheExtraction) {
  Searching(true);
  CancelToken cancel = CancelToken::Create();
  std::thread stopper([&] {
    // Stop once the worker is inside the extraction.
    for (bool started = false; !started; std::this_thread::sleep_for(5ms)) {
      std::lock_guard lock(log_.mutex);
      started = log_.active > 0;
    }
    cancel.Cancel();
  });
  // Starting from "old" shows that a cancel clears both outputs.
  std::u16string text = u"old", message = u"old";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(GetPdfFileText(u"hang.pdf", text, message, cancel), TextStatus::Cancelled);
  // The hang request would run 20 s, so finishing in under 5 s shows the cancel cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  stopper.join();
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"");
  // The worker moves on to the next request.
  EXPECT_EQ(Get(u"next"), u"text of next");
  // Only the hang request is aborted; "next" runs to its end.
  EXPECT_EQ(log_.aborted.load(), 1);
  // The file's read, which may wait on a lease, was told too.
  EXPECT_EQ(log_.readCancelled.load(), 1);
}

TEST_F(PdfQueueBehaviour, RequestOverTheTimeLimitIsAbortedAndTheNextIsServed) {
  Searching(true);
  // 150 ms is far below the 20 s a hang request takes, so only the time limit can end it.
  SetPdfTimeLimit(150ms);
  std::u16string slow;
  std::thread first([&] { slow = Get(u"hang.pdf"); });
  // The sleep lets the hang request reach the worker before "behind" is queued.
  std::this_thread::sleep_for(20ms);
  // Queued behind the slow one: its clock starts when the worker takes it.
  EXPECT_EQ(Get(u"behind"), u"text of behind");
  first.join();
  // The timeout message carries the path of the request that was aborted.
  EXPECT_EQ(slow, u"错误|处理pdf文件失败。原因：处理超时|hang.pdf");
  EXPECT_EQ(log_.aborted.load(), 1);
  EXPECT_EQ(log_.readCancelled.load(), 1);
}

}  // namespace
}  // namespace kestrane
