#include "extract/pdf/pdf_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "extract/pdf/pdf_wrapper.h"
#include "platform/debug_log.h"

namespace kestrane {
namespace {

class TPdfBackend final : public IPdfTextBackend {
 public:
  void Serve(TQueueData& request) override {
    pdf_.SetCookie(&request.Cookie);
    pdf_.SetReadCancel(request.ReadCancel);
    pdf_.SetFileName(request.FileName);
    try {
      pdf_.SetActive(true);
      request.Text = pdf_.ExtractAllText();
      request.Failure = pdf_.Failure();
    } catch (...) {
      request.Text.clear();
    }
    pdf_.SetActive(false);
    pdf_.SetCookie(nullptr);
    pdf_.SetReadCancel({});
  }

 private:
  TPdf pdf_;
};

// The worker's shared state. Mutex guards the rest; the worker is started
// under it, so there is never a second worker or a second live queue. It is
// never destroyed: a detached worker may still be ending while the process
// exits, and must not find its mutex and queue torn down under it.
struct WorkerState {
  std::mutex Mutex;
  std::condition_variable WorkerEnded;
  std::shared_ptr<TPdfQueue> Queue;
  int Workers = 0;
  PdfBackendFactory Factory;
  std::function<bool()> Searching;
  std::chrono::milliseconds TimeLimit = kPdfTimeLimit;
};

WorkerState& State() {
  static WorkerState* state = new WorkerState;
  return *state;
}

void WorkerMain(std::shared_ptr<TPdfQueue> queue, PdfBackendFactory factory) {
  std::unique_ptr<IPdfTextBackend> backend;
  try {
    backend = factory ? factory() : std::make_unique<TPdfBackend>();
  } catch (...) {
    backend = nullptr;
  }
  // After a shut-down the queue still hands out what it holds: every
  // request pushed is answered before the worker ends.
  std::shared_ptr<TQueueData> request;
  while (queue->PopItem(request) == TWaitResult::Signaled) {
    if (!request) continue;
    if (!request->Cookie.Aborted() && backend) {
      request->MarkStarted();
      try {
        backend->Serve(*request);
      } catch (...) {
        request->Text.clear();
      }
    }
    if (request->Cookie.Aborted()) request->Text.clear();
    request->Done.Set();
    request.reset();
  }
  backend.reset();
  std::lock_guard lock(State().Mutex);
  if (State().Queue == queue) State().Queue.reset();
  --State().Workers;
  State().WorkerEnded.notify_all();
}

}  // namespace

void TQueueData::MarkStarted() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  startedNs_.store(std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

std::chrono::steady_clock::time_point TQueueData::StartedAt() const {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startedNs_.load()));
}

PdfBackendFactory SetPdfBackendFactory(PdfBackendFactory factory) {
  std::lock_guard lock(State().Mutex);
  std::swap(State().Factory, factory);
  return factory;
}

std::chrono::milliseconds SetPdfTimeLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(State().Mutex);
  std::swap(State().TimeLimit, limit);
  return limit;
}

std::chrono::milliseconds PdfTimeLimit() {
  std::lock_guard lock(State().Mutex);
  return State().TimeLimit;
}

void SetSearchingProbe(std::function<bool()> probe) {
  std::lock_guard lock(State().Mutex);
  State().Searching = std::move(probe);
}

bool PdfSearching() {
  std::function<bool()> probe;
  {
    std::lock_guard lock(State().Mutex);
    probe = State().Searching;
  }
  return probe && probe();
}

std::shared_ptr<TPdfQueue> AcquirePdfQueue(const CancelToken& cancel) {
  std::unique_lock lock(State().Mutex);
  for (;;) {
    if (State().Queue && !State().Queue->ShutDown()) return State().Queue;
    if (State().Workers == 0) {
      // A push that waits for room gives up now and then to look at the
      // cancel token; the pop waits for as long as it takes.
      auto queue = std::make_shared<TPdfQueue>(kPdfQueueDepth, 50, kInfiniteWait);
      std::thread worker(WorkerMain, queue, State().Factory);
      worker.detach();
      State().Queue = queue;
      ++State().Workers;
      return queue;
    }
    // The last worker still serves its shut-down queue; one worker at a time.
    if (cancel.IsCancelled()) return nullptr;
    State().WorkerEnded.wait_for(lock, std::chrono::milliseconds(20));
  }
}

bool StartUpPdfLayer() {
  PdfLibrary* library = PdfInitLibrary();
  if (!library) {
    DebugOutput(u"------------------错误232，PDFIUM初始化失败。");
    return false;
  }
  PdfDestroyLibrary(library);
  return true;
}

void ShutDownPdfQueue() {
  std::shared_ptr<TPdfQueue> queue;
  {
    std::lock_guard lock(State().Mutex);
    queue = State().Queue;
  }
  if (queue) queue->DoShutDown();
}

bool WaitPdfWorkerEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(State().Mutex);
  return State().WorkerEnded.wait_for(lock, timeout, [] { return State().Workers == 0; });
}

bool PdfThreadRunning() {
  std::lock_guard lock(State().Mutex);
  return State().Workers > 0;
}

bool PdfQueueExists() {
  std::lock_guard lock(State().Mutex);
  return State().Queue != nullptr;
}

}  // namespace kestrane
