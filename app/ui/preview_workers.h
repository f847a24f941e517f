// The preview's worker threads: loads, counts and frees of large texts.
// They are the preview's own, since Qt paints with the global pool and waits
// for it: a read slow to stop must never hold a thread the painting needs.
#pragma once

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync.h"

namespace kestrane {

class TPreviewWorkers {
 public:
  using Clock = std::chrono::steady_clock;

  // Threads for tasks whose token is not cancelled; running tasks whose
  // token is cancelled get threads beyond these, up to kMaxAbandoned, so a
  // new task need not wait for a read that is slow to stop. Each such read
  // may hold a document's text: past them, a new task waits for one to end.
  static constexpr int kLiveThreads = 2;
  static constexpr int kMaxAbandoned = 2;

  TPreviewWorkers();
  // Waits for every task: a shared instance is never destroyed, so the exit
  // need not wait for a read that has not stopped.
  ~TPreviewWorkers();
  static TPreviewWorkers& Shared();

  // Runs work on a thread of the pool unless cancel is cancelled before it
  // starts: then the task is dropped unrun.
  void Start(const CancelToken& cancel, std::function<void()> work);
  // To be called after a token is cancelled: its running tasks stop taking
  // a thread from the others.
  void NoteCancels();
  // Tasks queued or running.
  int Pending() const;
  // Waits, blocking, until no task is left or the deadline passes; true
  // when none is left.
  bool WaitUntil(Clock::time_point deadline);

  // The exit gives the tasks until a deadline; the process waits for them
  // at most that long (without a deadline set, not at all).
  void SetExitDeadline(Clock::time_point deadline);
  bool WaitForExit();

 private:
  struct TTask;
  void Resize();  // under mutex_

  QThreadPool pool_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<TTask>> running_;
  int abandoned_ = 0;
  int pending_ = 0;
  std::condition_variable idle_;
  bool exitSet_ = false;
  Clock::time_point exitDeadline_{};
};

}  // namespace kestrane
