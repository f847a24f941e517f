// Events and cancellation shared by the run, the workers and the readers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrane {

// In-process manual-reset event. Each run owns its own, so one running copy
// of the program can never stop another's search.
class ManualResetEvent {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return signalled_; });
  }
  // True when signalled within the timeout.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return signalled_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// A request to abandon work. Copies share one flag; a default token is never
// cancelled. Long readers poll IsCancelled().
class CancelToken {
 public:
  CancelToken() = default;
  static CancelToken Create() {
    CancelToken t;
    t.flag_ = std::make_shared<std::atomic<bool>>(false);
    return t;
  }
  void Cancel() const {
    if (flag_) flag_->store(true, std::memory_order_relaxed);
  }
  bool IsCancelled() const {
    return flag_ && flag_->load(std::memory_order_relaxed);
  }
  bool CanBeCancelled() const { return flag_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Work a thread has done, counted in units, and a token to cancel once that
// passes a mark: tests count a long call's work, and stop it part-way, with it.
struct WorkTally {
  size_t Units = 0;
  size_t CancelAt = SIZE_MAX;
  CancelToken ToCancel;
  void Add(size_t units) {
    Units += units;
    if (Units >= CancelAt) ToCancel.Cancel();
  }
};

}  // namespace kestrane
