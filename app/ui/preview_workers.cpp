#include "app/ui/preview_workers.h"

#include <algorithm>
#include <system_error>

#include "platform/huge_pages.h"

namespace kestrane {

struct TPreviewWorkers::TTask {
  CancelToken Cancel;
  std::function<void()> Work;
  Clock::time_point Queued;
  // Under mutex_: running with its token cancelled; running on a thread of its own.
  bool Abandoned = false;
  bool OwnThread = false;
};

TPreviewWorkers::TPreviewWorkers() : watcher_([this] { Watch(); }) { pool_.setMaxThreadCount(kLiveThreads); }

TPreviewWorkers::~TPreviewWorkers() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
    stopWatching_ = true;
  }
  watch_.notify_all();
  watcher_.join();
  // Drainers left over find nothing to take up.
  pool_.waitForDone();
}

TPreviewWorkers& TPreviewWorkers::Shared() {
  // Never destroyed: its destructor would wait for every read.
  static auto* workers = new TPreviewWorkers;
  return *workers;
}

void TPreviewWorkers::Start(const CancelToken& cancel, std::function<void()> work) {
  auto task = std::make_shared<TTask>(TTask{cancel, std::move(work), Clock::now()});
  bool drainer = false;
  {
    std::lock_guard lock(mutex_);
    ++pending_;
    drainer = Queue(std::move(task));
  }
  if (drainer) pool_.start([this] { Drain(); });
}

bool TPreviewWorkers::Queue(TTaskPtr task) {
  waiting_.push_back(std::move(task));
  if (waiting_.size() == 1) watch_.notify_one();
  // A task the watcher took up left its drainer queued: that one serves this.
  if (drainers_ >= waiting_.size()) return false;
  ++drainers_;
  return true;
}

TPreviewWorkers::TTaskPtr TPreviewWorkers::TakeNext(std::vector<TTaskPtr>& dropped) {
  while (!waiting_.empty()) {
    TTaskPtr task = std::move(waiting_.front());
    waiting_.pop_front();
    // Looked at under the lock that NoteCancels takes, so a cancel either
    // comes first and drops the task or finds it running.
    if (task->Cancel.IsCancelled()) {
      dropped.push_back(std::move(task));
      continue;
    }
    running_.push_back(task);
    return task;
  }
  return nullptr;
}

void TPreviewWorkers::Drain() {
  std::vector<TTaskPtr> dropped;
  TTaskPtr task;
  {
    std::lock_guard lock(mutex_);
    --drainers_;
    task = TakeNext(dropped);
  }
  for (const auto& d : dropped) End(d);
  if (task) Run(task);
}

void TPreviewWorkers::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopWatching_) {
    if (waiting_.empty()) {
      if (releaseDue_ && pending_ == 0) {
        const Clock::time_point due = idleSince_ + kReleaseHeapAfterIdle;
        if (Clock::now() < due) {
          watch_.wait_until(lock, due);
          continue;
        }
        releaseDue_ = false;
        lock.unlock();
        ReleaseNotedFreeHeapPages();
        lock.lock();
        continue;
      }
      watch_.wait(lock);
      continue;
    }
    const Clock::time_point due = waiting_.front()->Queued + kOwnThreadAfter;
    if (Clock::now() < due) {
      watch_.wait_until(lock, due);
      continue;
    }
    // The oldest task waited its time for a pooled thread: the threads are
    // held by reads left behind, which may never end.
    TTaskPtr task = std::move(waiting_.front());
    waiting_.pop_front();
    const bool live = !task->Cancel.IsCancelled();
    if (live) {
      task->OwnThread = true;
      running_.push_back(task);
      ++ownThreads_;
    }
    lock.unlock();
    if (!live) {
      End(task);
    } else {
      try {
        std::thread([this, task] { Run(task); }).detach();
      } catch (const std::system_error&) {
        // No thread to be had now: the task waits its turn again.
        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), task));
        --ownThreads_;
        task->OwnThread = false;
        task->Queued = Clock::now();
        const bool drainer = Queue(task);
        lock.unlock();
        if (drainer) pool_.start([this] { Drain(); });
      }
    }
    lock.lock();
  }
}

void TPreviewWorkers::Run(const TTaskPtr& task) {
  // A thread of its own takes a moment to start: a row left meanwhile reads nothing.
  if (!task->Cancel.IsCancelled()) task->Work();
  End(task);
}

void TPreviewWorkers::End(const TTaskPtr& task) {
  task->Work = nullptr;
  std::lock_guard lock(mutex_);
  if (auto at = std::find(running_.begin(), running_.end(), task); at != running_.end()) running_.erase(at);
  if (task->Abandoned && !task->OwnThread) {
    --abandoned_;
    Resize();
  }
  if (--pending_ == 0) {
    idle_.notify_all();
    if (LargeHeapFreeNoted()) {
      releaseDue_ = true;
      idleSince_ = Clock::now();
      watch_.notify_one();
    }
  }
}

void TPreviewWorkers::NoteCancels() {
  std::lock_guard lock(mutex_);
  bool more = false;
  for (const auto& task : running_) {
    // A task on a thread of its own takes no pooled thread from the others.
    if (task->Abandoned || task->OwnThread || !task->Cancel.IsCancelled()) continue;
    task->Abandoned = true;
    ++abandoned_;
    more = true;
  }
  if (more) Resize();
}

void TPreviewWorkers::Resize() { pool_.setMaxThreadCount(kLiveThreads + std::min(abandoned_, kMaxAbandoned)); }

int TPreviewWorkers::Pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

int TPreviewWorkers::OwnThreadsStarted() const {
  std::lock_guard lock(mutex_);
  return ownThreads_;
}

bool TPreviewWorkers::WaitUntil(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [&] { return pending_ == 0; });
}

void TPreviewWorkers::SetExitDeadline(Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  exitSet_ = true;
  exitDeadline_ = deadline;
}

bool TPreviewWorkers::WaitForExit() {
  Clock::time_point deadline;
  {
    std::lock_guard lock(mutex_);
    if (!exitSet_ || pending_ == 0) return pending_ == 0;
    deadline = exitDeadline_;
  }
  return WaitUntil(deadline);
}

}  // namespace kestrane
