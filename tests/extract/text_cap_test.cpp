/*
 * Tests TTextCap, which allows 64 UTF-16 units per input byte up to kReadCapBytes, and the
 * large-text turn. Past kLargeTextUnits a thread with a TLargeTextGate over a shared
 * TLargeTextTurns takes a turn that only one thread holds at a time, and a cancel ends the wait.
 */
#include "extract/text_cap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrane {
namespace {

TEST(TextCap, SixtyFourUnitsPerByteNeverAboveTheReadingCap) {
  EXPECT_EQ(TTextCap(0).Limit(), 0u);
  // 1000 bytes times 64 gives 64,000 units; likewise 10 bytes allow 640 units but not 641.
  EXPECT_EQ(TTextCap(1000).Limit(), 64000u);
  EXPECT_EQ(TTextCap(kReadCapBytes / 64).Limit(), kReadCapBytes);
  EXPECT_EQ(TTextCap(kReadCapBytes / 64 + 1).Limit(), kReadCapBytes);
  // 2^62 times 64 would overflow 64 bits, yet the limit must still come out as the cap.
  EXPECT_EQ(TTextCap(uint64_t{1} << 62).Limit(), kReadCapBytes);
  TTextCap cap(10);
  EXPECT_TRUE(cap.Allows(640));
  EXPECT_FALSE(cap.Allows(641));
}

TEST(LargeTextTurns, OneLargeDocumentAtATime) {
  TLargeTextTurns turns;
  const CancelToken cancel = CancelToken::Create();
  std::atomic<bool> secondHolds{false};
  TLargeTextGate gate(turns, cancel);
  // Text below the threshold never waits; past it, the thread takes the turn.
  TTextCap cap(kLargeTextUnits);
  ASSERT_TRUE(cap.Allows(kLargeTextUnits - 1));
  EXPECT_FALSE(HoldsLargeTextTurn());
  ASSERT_TRUE(cap.Allows(kLargeTextUnits));
  EXPECT_TRUE(HoldsLargeTextTurn());

  // The second thread blocks in EnterLargeTextTurn until the first thread leaves. The 100 ms sleep
  // is the window in which it must not yet hold the turn.
  std::thread second([&] {
    TLargeTextGate otherGate(turns, cancel);
    EnterLargeTextTurn();
    secondHolds = HoldsLargeTextTurn();
    LeaveLargeTextTurn();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondHolds.load());  // still waiting for the first
  LeaveLargeTextTurn();
  second.join();
  EXPECT_TRUE(secondHolds.load());
}

TEST(LargeTextTurns, CancelEndsTheWaitAndNoGateMeansNoWait) {
  EnterLargeTextTurn();  // no gate on this thread: nothing to wait for
  EXPECT_FALSE(HoldsLargeTextTurn());

  TLargeTextTurns turns;
  const CancelToken cancel = CancelToken::Create();
  // The main thread takes the turn directly, so the waiter blocks. Cancel ends its wait without
  // the turn, and Release runs after join.
  ASSERT_TRUE(turns.Acquire(CancelToken()));
  std::thread waiter([&] {
    TLargeTextGate gate(turns, cancel);
    EnterLargeTextTurn();
    EXPECT_FALSE(HoldsLargeTextTurn());
  });
  cancel.Cancel();
  waiter.join();
  turns.Release();
}

}  // namespace
}  // namespace kestrane
