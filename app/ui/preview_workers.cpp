#include "app/ui/preview_workers.h"

#include <algorithm>

namespace kestrane {

struct TPreviewWorkers::TTask {
  CancelToken Cancel;
  bool Abandoned = false;  // under mutex_: running with its token cancelled
};

TPreviewWorkers::TPreviewWorkers() { pool_.setMaxThreadCount(kLiveThreads); }

TPreviewWorkers::~TPreviewWorkers() { pool_.waitForDone(); }

TPreviewWorkers& TPreviewWorkers::Shared() {
  // Never destroyed: its destructor would wait for every read.
  static auto* workers = new TPreviewWorkers;
  return *workers;
}

void TPreviewWorkers::Start(const CancelToken& cancel, std::function<void()> work) {
  // Made before the lock that the task takes first, so that a race checker
  // sees the hand-off, which the pool makes out of its sight.
  std::function<void()> job = [this, task = std::make_shared<TTask>(TTask{cancel}), work = std::move(work)]() mutable {
    // Registered under the lock that NoteCancels takes, so a cancel either
    // comes first and drops the task or finds it running.
    bool run = false;
    {
      std::lock_guard lock(mutex_);
      run = !task->Cancel.IsCancelled();
      if (run) running_.push_back(task);
    }
    if (run) work();
    // What the task holds goes before it counts as ended.
    work = nullptr;
    std::lock_guard lock(mutex_);
    if (run) running_.erase(std::find(running_.begin(), running_.end(), task));
    if (task->Abandoned) {
      --abandoned_;
      Resize();
    }
    if (--pending_ == 0) idle_.notify_all();
  };
  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  pool_.start(std::move(job));
}

void TPreviewWorkers::NoteCancels() {
  std::lock_guard lock(mutex_);
  bool more = false;
  for (const auto& task : running_) {
    if (task->Abandoned || !task->Cancel.IsCancelled()) continue;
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
