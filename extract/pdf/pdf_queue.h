// A bounded blocking queue that carries PDF requests to the PDF worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrane {

// Signaled means the item moved; Timeout that the wait ran out; Abandoned that the queue was shut
// down, or, for a pop, shut down and empty.
enum class TWaitResult { Signaled = 0, Timeout = 1, Abandoned = 2 };

// A timeout of this value waits with no deadline.
inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;

template <typename T>
class TMyThreadedQueue {
 public:
  // A depth of 0 becomes 1 so the ring always has a slot; the vector is sized once and never
  // grows, so Depth() is the fixed capacity.
  explicit TMyThreadedQueue(size_t depth = 10, uint32_t pushTimeout = kInfiniteWait,
                            uint32_t popTimeout = kInfiniteWait)
      : FQueue(depth == 0 ? 1 : depth), FPushTimeout(pushTimeout), FPopTimeout(popTimeout) {}
  ~TMyThreadedQueue() { DoShutDown(); }
  TMyThreadedQueue(const TMyThreadedQueue&) = delete;
  TMyThreadedQueue& operator=(const TMyThreadedQueue&) = delete;

  TWaitResult PushItem(T item) {
    int64_t size;
    return PushItem(std::move(item), size);
  }

  // A shut-down queue stores nothing and says so (Abandoned), so the caller
  // never waits for an answer that will not come.
  TWaitResult PushItem(T item, int64_t& size) {
    std::unique_lock lock(FQueueLock);
    TWaitResult result = TWaitResult::Signaled;
    // Computed once before the loop, so repeated wake-ups never stretch the total wait past
    // FPushTimeout.
    const auto deadline = Deadline(FPushTimeout);
    while (result == TWaitResult::Signaled && Full() && !FShutDown) {
      if (!Wait(FQueueNotFull, lock, FPushTimeout, deadline)) result = TWaitResult::Timeout;
    }
    // Checked after the loop, so a push that timed out or was woken by DoShutDown reports
    // Abandoned and stores nothing.
    if (FShutDown) result = TWaitResult::Abandoned;
    if (result != TWaitResult::Signaled) {
      size = FQueueSize;
      return result;
    }
    // The tail slot is head plus count, wrapped: depth 10, offset 7, size 5 gives slot 2.
    FQueue[static_cast<size_t>((FQueueOffset + FQueueSize) % Depth())] = std::move(item);
    ++FQueueSize;
    ++FTotalItemsPushed;
    size = FQueueSize;
    // Unlocking before notifying lets the woken popper take the mutex at once.
    lock.unlock();
    FQueueNotEmpty.notify_one();
    return TWaitResult::Signaled;
  }

  TWaitResult PopItem(T& item) {
    int64_t size;
    return PopItem(size, item);
  }

  // A shut-down queue still hands out what it holds, then Abandoned.
  TWaitResult PopItem(int64_t& size, T& item) {
    // Cleared first, so a failed pop leaves the caller an empty T rather than a stale item.
    item = T();
    std::unique_lock lock(FQueueLock);
    TWaitResult result = TWaitResult::Signaled;
    const auto deadline = Deadline(FPopTimeout);
    while (result == TWaitResult::Signaled && FQueueSize == 0 && !FShutDown) {
      if (!Wait(FQueueNotEmpty, lock, FPopTimeout, deadline)) result = TWaitResult::Timeout;
    }
    // After a shut-down, queued items are still handed out as Signaled, even when the wait timed
    // out; only an empty queue reports Abandoned.
    if (FShutDown) result = FQueueSize > 0 ? TWaitResult::Signaled : TWaitResult::Abandoned;
    if (result != TWaitResult::Signaled) {
      size = FQueueSize;
      return result;
    }
    item = std::move(FQueue[static_cast<size_t>(FQueueOffset)]);
    // The vacated slot is given a default value rather than left holding a moved-from item.
    FQueue[static_cast<size_t>(FQueueOffset)] = T();
    --FQueueSize;
    ++FTotalItemsPopped;
    // The head wraps to 0 at Depth(), keeping 0 <= FQueueOffset < Depth().
    if (++FQueueOffset == Depth()) FQueueOffset = 0;
    size = FQueueSize;
    lock.unlock();
    FQueueNotFull.notify_one();
    return TWaitResult::Signaled;
  }

  // The flag is set under the lock, so a waiter cannot test it and then miss the wake-up;
  // notify_all wakes every blocked pusher and popper.
  void DoShutDown() {
    {
      std::lock_guard lock(FQueueLock);
      FShutDown = true;
    }
    FQueueNotFull.notify_all();
    FQueueNotEmpty.notify_all();
  }

  int64_t QueueSize() const {
    std::lock_guard lock(FQueueLock);
    return FQueueSize;
  }
  bool ShutDown() const {
    std::lock_guard lock(FQueueLock);
    return FShutDown;
  }
  uint64_t TotalItemsPushed() const {
    std::lock_guard lock(FQueueLock);
    return FTotalItemsPushed;
  }
  uint64_t TotalItemsPopped() const {
    std::lock_guard lock(FQueueLock);
    return FTotalItemsPopped;
  }

 private:
  int64_t Depth() const { return static_cast<int64_t>(FQueue.size()); }
  bool Full() const { return FQueueSize == Depth(); }

  using Clock = std::chrono::steady_clock;
  static Clock::time_point Deadline(uint32_t ms) {
    return ms == kInfiniteWait ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  }
  // False once the deadline has passed. Spurious wake-ups go round the
  // caller's loop with the same deadline.
  static bool Wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                   Clock::time_point deadline) {
    if (ms == kInfiniteWait) {
      cv.wait(lock);
      return true;
    }
    // True when woken before the deadline; a timeout status counts only once the clock has reached
    // the deadline.
    return cv.wait_until(lock, deadline) == std::cv_status::no_timeout || Clock::now() < deadline;
  }

  std::vector<T> FQueue;
  std::condition_variable FQueueNotEmpty;
  std::condition_variable FQueueNotFull;
  mutable std::mutex FQueueLock;
  uint64_t FTotalItemsPushed = 0;
  uint64_t FTotalItemsPopped = 0;
  int64_t FQueueSize = 0;
  int64_t FQueueOffset = 0;
  uint32_t FPushTimeout;
  uint32_t FPopTimeout;
  // Never cleared: a shut-down queue stays shut, and AcquirePdfQueue makes a fresh one instead.
  bool FShutDown = false;
};

}  // namespace kestrane
