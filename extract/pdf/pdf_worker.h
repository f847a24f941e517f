// The single PDF worker thread and its request queue. The PDF getter hands
// each request to the worker and waits (cancellably, with a time limit).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "extract/pdf/pdf_layer.h"
#include "extract/pdf/pdf_queue.h"
#include "platform/sync.h"

namespace kestrane {

// One PDF text request, shared by its requester and the queue, so a
// requester that gives up never leaves the worker with a freed request.
struct TQueueData {
  std::u16string FileName;
  std::u16string Text;     // written by the worker
  std::u16string Failure;  // a reason the requester reports, else empty
  ManualResetEvent Done;   // set when the worker has finished the request
  PdfCookie Cookie;        // the requester aborts the extraction through it
  // Cancelled with the cookie's abort: it ends the file's read, which may
  // wait on another program's lease before the extraction starts.
  CancelToken ReadCancel = CancelToken::Create();

  void MarkStarted();
  // Zero until the worker starts the request.
  std::chrono::steady_clock::time_point StartedAt() const;

 private:
  std::atomic<int64_t> startedNs_{0};
};

using TPdfQueue = TMyThreadedQueue<std::shared_ptr<TQueueData>>;

inline constexpr size_t kPdfQueueDepth = 100;
inline constexpr std::chrono::milliseconds kPdfTimeLimit{120000};

// What the worker does with one request; made on the worker thread.
class IPdfTextBackend {
 public:
  virtual ~IPdfTextBackend() = default;
  // Fills request.Text (and request.Failure); stops early once
  // request.Cookie is aborted.
  virtual void Serve(TQueueData& request) = 0;
};
using PdfBackendFactory = std::function<std::unique_ptr<IPdfTextBackend>()>;

// Tests swap the backend (an empty factory restores the real one); the
// factory runs on each new worker. Returns the previous factory.
PdfBackendFactory SetPdfBackendFactory(PdfBackendFactory factory);
// Tests shorten the per-request time limit. Returns the previous one.
std::chrono::milliseconds SetPdfTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds PdfTimeLimit();

// The search run tells the PDF getter whether a run is in progress: outside
// a run, each request shuts the queue down after it is answered.
void SetSearchingProbe(std::function<bool()> probe);
bool PdfSearching();

// The current queue, starting a worker and a fresh queue when there is none
// or the last one was shut down. Null when cancelled while an ending worker
// still drains its queue.
std::shared_ptr<TPdfQueue> AcquirePdfQueue(const CancelToken& cancel);

// Main window start-up: checks that the PDF library can be used (the
// failure goes to the debug output). End of a run, and the main window's
// destruction: ShutDownPdfQueue; the worker serves what is queued, then ends.
bool StartUpPdfLayer();
void ShutDownPdfQueue();
// True when no worker is left within the timeout.
bool WaitPdfWorkerEnded(std::chrono::milliseconds timeout);
bool PdfThreadRunning();
bool PdfQueueExists();

}  // namespace kestrane
