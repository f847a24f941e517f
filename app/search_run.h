// One search run: enumerate the candidates, read and test each on a pool of
// workers, and report rows, messages and counts through an observer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/enumeration.h"
#include "extract/text_cap.h"
#include "extract/text_getter.h"
#include "platform/sync.h"

namespace kestrane {

// How the engine reports to the window. Calls come from the run's threads
// and must be marshalled to the UI thread by the implementation, which may
// collect them and hand them on in batches, in their order. No call arrives
// after RunFinished, and none from a run whose worker was detached.
class ISearchObserver {
 public:
  virtual ~ISearchObserver() = default;
  virtual void ShowCandidateCount(int count) = 0;
  virtual void ShowCurrentFile(const Tfileinfo& file) = 0;
  virtual void ReportMessage(const std::u16string& message) = 0;
  virtual void AddResultRow(const Tfileinfo& file) = 0;
  virtual void ShowDoneCount(int done) = 0;
  // The run has ended (all workers ended or were given up).
  virtual void RunFinished(uint32_t elapsedMs) = 0;
};

// The cached list of documents on every drive.
class IFileCache {
 public:
  virtual ~IFileCache() = default;
  virtual bool IsReady() const = 0;
  virtual void StartBuild() = 0;
  // A published list: never changed after it is handed out.
  virtual std::shared_ptr<const std::vector<std::u16string>> Snapshot() const = 0;
  // Every path of the published list in order, without expanding it; fn
  // returns false to stop.
  virtual void ForEachPath(const std::function<bool(std::u16string_view)>& fn) const {
    if (auto list = Snapshot())
      for (const auto& p : *list)
        if (!fn(p)) return;
  }
};

struct TSearchRequest {
  std::u16string SearchText;
  bool UseRegex = false;
  bool CaseSensitive = false;
  std::vector<std::u16string> Paths;
  TEnumerationContext Enumeration;  // its Stop is set by the run
  bool UseCache = false;
  std::shared_ptr<IFileCache> Cache;
  bool ListOnly = false;
  std::vector<Tfileinfo> ListedFiles;
  int ThreadCount = 1;
  std::chrono::milliseconds WorkerGrace{1000};
  // Reads a candidate's text; GetFileText unless a test puts another here.
  std::function<TextStatus(const std::u16string&, std::u16string&, std::u16string&,
                           const CancelToken&)>
      ReadText;
  std::function<void()> AfterEnd;  // e.g. shutting the PDF queue down
};

// Workers for a Go action: 1, or the maximum from the settings, or one less
// than the processors; never fewer than 1.
int ChooseWorkerCount(bool multiThreaded, int maxThreadCount, int processors);
// Reduced count for a run with fewer candidates than workers.
int WorkersForCandidates(int threadCount, size_t candidates);
// "%.2d:%.2d:%.2d" of the milliseconds rounded to seconds (halves to even).
std::u16string FormatElapsed(uint32_t milliseconds);

// True while a run's workers exist (the PDF getter reads it).
bool IsSearching();

class TSearchRun : public std::enable_shared_from_this<TSearchRun> {
 public:
  static std::shared_ptr<TSearchRun> Start(TSearchRequest request,
                                           std::shared_ptr<ISearchObserver> observer);
  ~TSearchRun();

  // Ends the run: enumeration stops at the next entry, every worker after its
  // current file.
  void RequestStop();
  bool IsFinished() const { return finished_.IsSet(); }
  bool WaitFinished(std::chrono::milliseconds timeout) { return finished_.WaitFor(timeout); }

  int CandidateCount() const { return candidateCount_.load(); }
  int DoneCount() const { return doneCount_.load(); }
  int ThreadCount() const { return threadCount_; }
  uint64_t CandidateBytes() const { return candidateBytes_.load(); }

 private:
  explicit TSearchRun(TSearchRequest request, std::shared_ptr<ISearchObserver> observer);
  void SearchThreadProc();
  void WorkerProc(size_t fileCount);
  // text and message are the worker's buffers, reused from file to file.
  void ProcessCandidate(const Tfileinfo& file, std::u16string& text, std::u16string& message);
  // Runs fn on the observer unless the run has ended.
  template <typename F>
  void Report(F&& fn);

  TSearchRequest request_;
  std::shared_ptr<ISearchObserver> observer_;
  class TMatcher* matcher_ = nullptr;
  std::unique_ptr<TMatcher, void (*)(TMatcher*)> matcherOwner_;

  std::vector<Tfileinfo> fileList_;
  std::mutex fileIndexLock_;
  TLargeTextTurns largeTurns_;  // one large document at a time
  long long nextFileIndex_ = -1;
  std::atomic<int> doneCount_{0};
  std::atomic<int> candidateCount_{0};
  std::atomic<uint64_t> candidateBytes_{0};
  int threadCount_ = 1;

  std::atomic<bool> stopFlag_{false};
  std::atomic<bool> stopRequested_{false};
  ManualResetEvent threadStopEvent_;
  ManualResetEvent finished_;
  CancelToken cancel_;
  std::mutex reportMutex_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point startTime_;
};

}  // namespace kestrane
