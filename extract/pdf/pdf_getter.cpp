/*
 * Gets a PDF file's text by handing a request to a shared worker queue and waiting for the answer.
 * GetPdfFileText pushes a TQueueData, taking a fresh queue when a push is refused. WaitForAnswer
 * then polls the request in short slices, aborting it on Stop or once it has run past
 * PdfTimeLimit. The result is text, a failure message or Cancelled, and the queue is shut down
 * afterwards unless PdfSearching reports true.
 */
#include <exception>

#include "extract/getters.h"
#include "extract/pdf/pdf_worker.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// The polling interval bounds how long a Stop or an expired time limit goes unnoticed.
constexpr std::chrono::milliseconds kWaitSlice{20};

std::u16string PdfFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, u"处理pdf文件失败。原因：" + std::u16string(reason), path);
}

enum class WaitEnd { Done, Cancelled, TimedOut };

// Waits for the worker's answer; Stop abandons the wait, and a request
// running past the time limit is aborted so the worker moves on.
WaitEnd WaitForAnswer(TQueueData& request, const CancelToken& cancel) {
  const auto limit = PdfTimeLimit();
  while (!request.Done.WaitFor(kWaitSlice)) {
    if (cancel.IsCancelled()) {
      request.Cookie.Abort();
      request.ReadCancel.Cancel();
      return WaitEnd::Cancelled;
    }
    const auto started = request.StartedAt();
    // A zero start time means the worker has not taken the request yet, so time spent queued does
    // not count toward the limit.
    if (started.time_since_epoch().count() != 0 && std::chrono::steady_clock::now() - started >= limit) {
      request.Cookie.Abort();
      request.ReadCancel.Cancel();
      return WaitEnd::TimedOut;
    }
  }
  return WaitEnd::Done;
}

}  // namespace

TextStatus GetPdfFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel) {
  text.clear();
  message.clear();
  bool cancelled = false;
  try {
    auto request = std::make_shared<TQueueData>();
    request->FileName = fileName;
    // A queue shut down after we took it refuses the push: take a fresh one.
    bool queued = false;
    while (!queued && !cancelled) {
      std::shared_ptr<TPdfQueue> queue = AcquirePdfQueue(cancel);
      if (!queue) {
        cancelled = true;
        break;
      }
      TWaitResult r;
      // Timeout only means the push is still pending: retry until it lands, Stop is asked or the
      // queue refuses it.
      while ((r = queue->PushItem(request)) == TWaitResult::Timeout) {
        if (cancel.IsCancelled()) break;
      }
      queued = r == TWaitResult::Signaled;
      if (!queued && cancel.IsCancelled()) cancelled = true;
    }
    if (queued) {
      switch (WaitForAnswer(*request, cancel)) {
        case WaitEnd::Done:
          if (!request->Failure.empty()) {
            message = PdfFailure(request->Failure, fileName);
          } else {
            text = std::move(request->Text);
          }
          break;
        case WaitEnd::Cancelled: cancelled = true; break;
        case WaitEnd::TimedOut: message = PdfFailure(u"处理超时", fileName); break;
      }
    }
  } catch (const std::exception& e) {
    message = PdfFailure(Utf8ToU16(e.what()), fileName);
  } catch (...) {
    message = PdfFailure(u"未知错误", fileName);
  }
  if (!PdfSearching()) ShutDownPdfQueue();
  // Cancellation overrides any text or failure gathered, so a stopped read reports nothing.
  if (cancelled) {
    text.clear();
    message.clear();
    return TextStatus::Cancelled;
  }
  // A read that ended with neither text nor a failure gets a hint instead of an empty result.
  if (text.empty() && message.empty()) {
    message = ResultMessage(kKindHint, u"未获取到文本。也许是pdf文档损坏、有密码、文档为空", fileName);
  }
  return TextStatus::Done;
}

}  // namespace kestrane
