// The preview's worker threads: loads, counts and frees of large texts.
// They are the preview's own, since Qt paints with the global pool and waits
// for it: a read slow to stop must never hold a thread the painting needs.
#pragma once

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace kestrane {

class TPreviewWorkers {
 public:
  using Clock = std::chrono::steady_clock;

  // Threads for tasks whose token is not cancelled; running tasks whose
  // token is cancelled get threads beyond these, up to kMaxAbandoned, so a
  // new task need not wait for a read that is slow to stop. Each such read
  // may hold a document's text: past them, a new task waits for one to end,
  // but never longer than kOwnThreadAfter: then it gets a thread of its own,
  // as a read left behind may never end (a share that stopped answering).
  // A task whose token is cancelled before it starts never gets one.
  static constexpr int kLiveThreads = 2;
  static constexpr int kMaxAbandoned = 2;
  static constexpr std::chrono::milliseconds kOwnThreadAfter{1000};
  // A large workbook freed by a task leaves its heap mapped while previews
  // follow one another, each reusing it; once no task has come for this
  // long, the watcher gives it back (never the window's thread: the walk
  // takes every thread's heap lock in turn).
  static constexpr std::chrono::milliseconds kReleaseHeapAfterIdle{3000};

  TPreviewWorkers();
  // Waits for every task: a shared instance is never destroyed, so the exit
  // need not wait for a read that has not stopped.
  ~TPreviewWorkers();
  static TPreviewWorkers& Shared();

  // Runs work on a thread of the pool (or of its own, past kOwnThreadAfter)
  // unless cancel is cancelled before it starts: then the task is dropped unrun.
  void Start(const CancelToken& cancel, std::function<void()> work);
  // To be called after a token is cancelled: its running tasks stop taking
  // a thread from the others.
  void NoteCancels();
  // Tasks queued or running, on the pool or on threads of their own.
  int Pending() const;
  // Tasks that waited so long that they were given a thread of their own.
  int OwnThreadsStarted() const;
  // Waits, blocking, until no task is left or the deadline passes; true
  // when none is left.
  bool WaitUntil(Clock::time_point deadline);

  // The exit gives the tasks until a deadline; the process waits for them
  // at most that long (without a deadline set, not at all).
  void SetExitDeadline(Clock::time_point deadline);
  bool WaitForExit();

 private:
  struct TTask;
  using TTaskPtr = std::shared_ptr<TTask>;
  void Resize();  // under mutex_
  // Queues a task, under mutex_; true when a drainer is to be started for it.
  bool Queue(TTaskPtr task);
  // A pooled thread takes the oldest waiting task whose token is not
  // cancelled; the cancelled ones before it are dropped into `dropped`.
  // Under mutex_.
  TTaskPtr TakeNext(std::vector<TTaskPtr>& dropped);
  void Drain();
  // Hands each task that waited kOwnThreadAfter a thread of its own, and
  // gives the heap back once the tasks have been idle kReleaseHeapAfterIdle.
  void Watch();
  void Run(const TTaskPtr& task);
  // What the task holds goes before it counts as ended.
  void End(const TTaskPtr& task);

  QThreadPool pool_;
  mutable std::mutex mutex_;
  // Tasks not taken up yet, oldest first. The pool holds at least as many
  // drainers, each of which takes one up, as this holds tasks.
  std::deque<TTaskPtr> waiting_;
  size_t drainers_ = 0;
  std::vector<TTaskPtr> running_;
  int abandoned_ = 0;
  int pending_ = 0;
  int ownThreads_ = 0;
  std::condition_variable idle_;
  std::condition_variable watch_;
  bool stopWatching_ = false;
  // Under mutex_: the last task ended after a large free; when it ended.
  bool releaseDue_ = false;
  Clock::time_point idleSince_{};
  bool exitSet_ = false;
  Clock::time_point exitDeadline_{};
  std::thread watcher_;  // last: it starts once the rest is made
};

}  // namespace kestrane
