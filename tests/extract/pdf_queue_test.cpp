/*
 * Tests TMyThreadedQueue, a bounded queue whose push and pop wait for room or items and report the
 * outcome as a TWaitResult. The tests cover first-in-first-out order as items wrap past the end of
 * the ring, a queue that empties and then reports Abandoned after DoShutDown, a push refused after
 * shutdown, finite timeouts on push and pop, and blocked threads woken by a pop or a shutdown. The
 * size out-parameter gives the count left after each call.
 */
#include "extract/pdf/pdf_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// With room for 3 and 2 items per round, the slots used go 0,1 then 2,0 then 1,2 then 0,1, so the
// order is checked across the wrap.
TEST(PdfQueue, HandsOutItemsInOrderAcrossTheRingEnd) {
  TMyThreadedQueue<int> q(3, kInfiniteWait, kInfiniteWait);
  int64_t size = -1;
  int item = 0;
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(q.PushItem(round * 10 + 1, size), TWaitResult::Signaled);
    EXPECT_EQ(q.PushItem(round * 10 + 2, size), TWaitResult::Signaled);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(q.PopItem(size, item), TWaitResult::Signaled);
    EXPECT_EQ(item, round * 10 + 1);
    EXPECT_EQ(q.PopItem(size, item), TWaitResult::Signaled);
    EXPECT_EQ(item, round * 10 + 2);
    EXPECT_EQ(size, 0);
  }
  EXPECT_EQ(q.TotalItemsPushed(), 8u);
  EXPECT_EQ(q.TotalItemsPopped(), 8u);
}

// Items queued before DoShutDown still come out in order. Only once the queue is empty does a pop
// return Abandoned instead of waiting.
TEST(PdfQueue, ShutDownQueueDrainsThenIsAbandoned) {
  TMyThreadedQueue<int> q(5);
  q.PushItem(1);
  q.PushItem(2);
  q.DoShutDown();
  EXPECT_TRUE(q.ShutDown());
  int item = 0;
  EXPECT_EQ(q.PopItem(item), TWaitResult::Signaled);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(q.PopItem(item), TWaitResult::Signaled);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(q.PopItem(item), TWaitResult::Abandoned);
}

TEST(PdfQueue, PushIntoAShutDownQueueIsRefused) {
  TMyThreadedQueue<int> q(5);
  q.DoShutDown();
  int64_t size = -1;
  // A refused push leaves the size at 0 and the pushed total unchanged.
  EXPECT_EQ(q.PushItem(7, size), TWaitResult::Abandoned);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(q.TotalItemsPushed(), 0u);
}

TEST(PdfQueue, FiniteTimeouts) {
  // Room for one item and timeouts of 50, so a second push has to wait and then time out. The 45
  // ms bound allows for timer slack.
  TMyThreadedQueue<int> q(1, 50, 50);
  ASSERT_EQ(q.PushItem(1), TWaitResult::Signaled);
  const auto t0 = std::chrono::steady_clock::now();
  int64_t size = -1;
  EXPECT_EQ(q.PushItem(2, size), TWaitResult::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(q.TotalItemsPushed(), 1u);
  int item = 0;
  EXPECT_EQ(q.PopItem(item), TWaitResult::Signaled);
  EXPECT_EQ(q.PopItem(item), TWaitResult::Timeout);
  // A pop that times out leaves item as it was.
  EXPECT_EQ(item, 0);
}

TEST(PdfQueue, WaitersWakeForRoomItemsAndShutDown) {
  TMyThreadedQueue<int> full(1);
  full.PushItem(1);
  TWaitResult pushed = TWaitResult::Timeout;
  std::thread pusher([&] { pushed = full.PushItem(2); });
  // The 30 ms sleep gives the other thread time to start waiting before the main thread acts.
  std::this_thread::sleep_for(30ms);
  int item = 0;
  EXPECT_EQ(full.PopItem(item), TWaitResult::Signaled);
  pusher.join();
  EXPECT_EQ(pushed, TWaitResult::Signaled);
  EXPECT_EQ(full.PopItem(item), TWaitResult::Signaled);
  EXPECT_EQ(item, 2);

  TMyThreadedQueue<int> empty(1);
  TWaitResult popped = TWaitResult::Signaled;
  std::thread popper([&] {
    int x;
    popped = empty.PopItem(x);
  });
  std::this_thread::sleep_for(30ms);
  empty.DoShutDown();
  popper.join();
  EXPECT_EQ(popped, TWaitResult::Abandoned);
}

}  // namespace
}  // namespace kestrane
