#include "app/search_run.h"

#include <cmath>
#include <cstdio>

#include "app/dispatcher.h"
#include "app/file_types.h"
#include "platform/file_facts.h"
#include "platform/huge_pages.h"
#include "platform/text.h"
#include "app/matchers.h"
#include "extract/result_messages.h"

namespace kestrane {

namespace {
std::atomic<int> g_searchingRuns{0};
}  // namespace

bool IsSearching() { return g_searchingRuns.load() > 0; }

int ChooseWorkerCount(bool multiThreaded, int maxThreadCount, int processors) {
  if (!multiThreaded) return 1;
  int n = maxThreadCount != 0 ? maxThreadCount : processors - 1;
  return n < 1 ? 1 : n;
}

int WorkersForCandidates(int threadCount, size_t candidates) {
  if (candidates < static_cast<size_t>(threadCount)) return static_cast<int>(candidates / 2 + 1);
  return threadCount;
}

std::u16string FormatElapsed(uint32_t milliseconds) {
  double s = std::nearbyint(milliseconds / 1000.0);  // ties to even
  long long seconds = static_cast<long long>(s);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", seconds / 3600, (seconds / 60) % 60,
                seconds % 60);
  std::u16string out;
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

TSearchRun::TSearchRun(TSearchRequest request, std::shared_ptr<ISearchObserver> observer)
    : request_(std::move(request)),
      observer_(std::move(observer)),
      matcherOwner_(nullptr, [](TMatcher* m) { delete m; }),
      cancel_(CancelToken::Create()) {}

TSearchRun::~TSearchRun() = default;

std::shared_ptr<TSearchRun> TSearchRun::Start(TSearchRequest request,
                                              std::shared_ptr<ISearchObserver> observer) {
  BeginReadersRun(&IsSearching);
  std::shared_ptr<TSearchRun> run(new TSearchRun(std::move(request), std::move(observer)));
  auto matcher = TMatcher::Create(run->request_.SearchText, run->request_.UseRegex,
                                  run->request_.CaseSensitive);
  run->matcher_ = matcher.get();
  run->matcherOwner_.reset(matcher.release());
  run->request_.Enumeration.Stop = &run->stopRequested_;
  run->startTime_ = std::chrono::steady_clock::now();
  // The thread holds the run alive for as long as it needs it.
  std::thread([run] { run->SearchThreadProc(); }).detach();
  return run;
}

void TSearchRun::RequestStop() {
  stopRequested_.store(true);
  cancel_.Cancel();
  threadStopEvent_.Set();
}

template <typename F>
void TSearchRun::Report(F&& fn) {
  std::lock_guard lock(reportMutex_);
  if (!ended_ && observer_) fn(*observer_);
}

void TSearchRun::SearchThreadProc() {
  auto self = shared_from_this();
  // 1. Candidates.
  if (request_.ListOnly) {
    fileList_ = request_.ListedFiles;
  } else if (request_.UseCache && request_.Cache && request_.Cache->IsReady()) {
    // Walks the compact published list; no expanded copy per run.
    const auto& cache = request_.Cache;
    SearchFileCache(
        request_.Enumeration,
        [&](const std::function<bool(std::u16string_view)>& fn) { cache->ForEachPath(fn); },
        request_.Paths, fileList_);
  } else {
    // A cache that is not ready is built in the background; this run walks.
    if (request_.UseCache && request_.Cache) request_.Cache->StartBuild();
    for (const auto& p : request_.Paths) {
      if (stopRequested_.load()) break;
      WalkDirectory(request_.Enumeration, p, fileList_);
    }
  }
  uint64_t bytes = 0;
  for (const auto& f : fileList_) bytes += static_cast<uint64_t>(std::max<int64_t>(f.Size, 0));
  candidateBytes_.store(bytes);
  candidateCount_.store(static_cast<int>(fileList_.size()));
  Report([&](ISearchObserver& o) { o.ShowCandidateCount(static_cast<int>(fileList_.size())); });

  // 2. Workers.
  doneCount_.store(0);
  g_searchingRuns.fetch_add(1);
  threadCount_ = std::max(1, request_.ThreadCount);
  if (!request_.ListOnly) threadCount_ = WorkersForCandidates(threadCount_, fileList_.size());
  struct Worker {
    std::thread thread;
    std::shared_ptr<ManualResetEvent> ended = std::make_shared<ManualResetEvent>();
  };
  std::vector<Worker> workers;
  if (!stopRequested_.load()) {
    workers.resize(static_cast<size_t>(threadCount_));
    for (auto& w : workers) {
      auto ended = w.ended;
      size_t count = fileList_.size();
      w.thread = std::thread([self, ended, count] {
        self->WorkerProc(count);
        ended->Set();
      });
    }
    threadStopEvent_.Wait();
  }

  // 3. Stop and wait for every worker its grace period; a worker that has
  // not ended is left to finish on its own, its later reports ignored.
  stopFlag_.store(true);
  cancel_.Cancel();
  bool detached = false;
  for (auto& w : workers) {
    if (w.ended->WaitFor(request_.WorkerGrace)) {
      w.thread.join();
    } else {
      w.thread.detach();
      detached = true;
    }
  }
  (void)detached;
  ForgetLargeHeapFree();  // given back by the workers
  uint32_t elapsed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - startTime_)
                                               .count());
  {
    std::lock_guard lock(reportMutex_);
    if (observer_) observer_->RunFinished(elapsed);
    ended_ = true;
  }
  if (request_.AfterEnd) request_.AfterEnd();
  EndReadersRun();
  g_searchingRuns.fetch_sub(1);
  finished_.Set();
}

void TSearchRun::WorkerProc(size_t fileCount) {
  KeepReadBuffersOnThisThread();
  std::u16string text, message;
  TLargeTextGate gate(largeTurns_, cancel_);
  while (!stopFlag_.load(std::memory_order_relaxed)) {
    size_t index;
    {
      std::lock_guard lock(fileIndexLock_);
      if (nextFileIndex_ >= static_cast<long long>(fileCount) - 1) break;
      index = static_cast<size_t>(++nextFileIndex_);
    }
    try {
      // A large file waits for its turn before it is read; a small one that
      // grows large waits when its text does (TTextCap).
      if (static_cast<uint64_t>(fileList_[index].Size) >= kLargeFileBytes) EnterLargeTextTurn();
      ProcessCandidate(fileList_[index], text, message);
    } catch (...) {
      // The candidate still counts, so the run always ends.
    }
    if (HoldsLargeTextTurn()) {
      std::u16string().swap(text);
      LeaveLargeTextTurn();
    }
    int done = doneCount_.fetch_add(1) + 1;
    Report([&](ISearchObserver& o) { o.ShowDoneCount(done); });
  }
  // What the run's large workbooks freed goes back as each worker ends,
  // while its text still lies above it in the worker's heap: freed after
  // the text, it would join the heap's top, which the walk does not give
  // back for a thread's own heap. Between its files a worker reuses it.
  if (LargeHeapFreeNoted()) ReleaseFreeHeapPages();
  if (doneCount_.load() >= static_cast<int>(fileCount)) threadStopEvent_.Set();
}

void TSearchRun::ProcessCandidate(const Tfileinfo& file, std::u16string& text,
                                  std::u16string& message) {
  Report([&](ISearchObserver& o) { o.ShowCurrentFile(file); });
  // A candidate's size is its file's as listed: what is no regular file lists none.
  if (std::u16string line = NothingToReadHint(file.Path, file.Size, true); !line.empty()) {
    Report([&](ISearchObserver& o) { o.ReportMessage(line); });
    return;
  }
  if (!request_.ReadText && matcher_ && matcher_->CanMatchPlainBytes() &&
      static_cast<uint64_t>(file.Size) <= kReadCapBytes &&
      IsPlainTextType(FileTypeIndex(UpperCase(ExtractFileExt(file.Path))))) {
    // Plain text tested in its own bytes where that answers exactly as the
    // decoded text would; otherwise it is read and decoded below.
    if (std::optional<bool> found = matcher_->MatchPlainFile(file.Path, kReadCapBytes, cancel_)) {
      if (*found) Report([&](ISearchObserver& o) { o.AddResultRow(file); });
      return;
    }
  }
  TextStatus status = request_.ReadText ? request_.ReadText(file.Path, text, message, cancel_)
                                        : GetFileText(file.Path, text, message, cancel_);
  if (status == TextStatus::Cancelled) return;
  if (!message.empty()) {
    Report([&](ISearchObserver& o) { o.ReportMessage(message); });
    return;
  }
  if (!matcher_) return;
  switch (matcher_->Match(text, cancel_)) {
    case MatchOutcome::Found:
      Report([&](ISearchObserver& o) { o.AddResultRow(file); });
      break;
    case MatchOutcome::LimitExceeded: {
      std::u16string line = msg::RegexLimitExceeded(file.Path);
      Report([&](ISearchObserver& o) { o.ReportMessage(line); });
      break;
    }
    case MatchOutcome::NotFound: break;
  }
}

}  // namespace kestrane
