#include "extract/text_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "extract/text_cap.h"

namespace kestrane {
namespace {

constexpr size_t kMi = size_t{1} << 20;
constexpr int64_t kNoLimit = INT64_MAX / 4;

TEST(TextGrowth, FirstReserveTrustsOnlyASmallEstimateWithinTheBudget) {
  struct Case {
    int64_t estimate, budgetRoom;
    size_t reserve;
  } cases[] = {
      {0, kNoLimit, 0},
      {-5, kNoLimit, 0},
      {10'000'000, kNoLimit, 10'000'000},
      {static_cast<int64_t>(kLargeTextUnits) - 1, kNoLimit, kLargeTextUnits - 1},
      // Blank formatted cells or one long string shown by a million cells
      // claim any size: nothing is reserved on their word.
      {static_cast<int64_t>(kLargeTextUnits), kNoLimit, 0},
      {int64_t{1} << 40, kNoLimit, 0},
      {10'000'000, 9'999'999, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstTextReserve(c.estimate, c.budgetRoom), c.reserve) << c.estimate << " " << c.budgetRoom;
}

struct Walk {
  size_t finalSize = 0;
  size_t steps = 0;         // growths once the text reached kTextGrowthFrom
  size_t copiedUnits = 0;   // units moved by those growths
  size_t mostCapacity = 0;  // the largest capacity reached
};

// A getter's walk over cells whose text units come from unitsOf, with the
// text's capacity kept as the getter keeps it; check sees every growth.
Walk RunWalk(int64_t cells, const std::function<size_t(int64_t)>& unitsOf, int64_t budget,
             const std::function<void(size_t size, size_t capacity)>& check) {
  Walk w;
  size_t capacity = 0;  // a large estimate reserves nothing
  size_t size = 0;
  for (int64_t i = 0; i < cells; ++i) {
    if (size >= kTextGrowthFrom && capacity - size < kTextRoomUnits) {
      const size_t grown = NextTextCapacity(size, i, cells, budget - static_cast<int64_t>(size));
      check(size, grown);
      ++w.steps;
      w.copiedUnits += size;
      capacity = grown;
    }
    size += unitsOf(i);
    // Below kTextGrowthFrom the string doubles on its own.
    if (size > capacity) capacity = std::max(size, 2 * capacity);
    w.mostCapacity = std::max(w.mostCapacity, capacity);
  }
  w.finalSize = size;
  return w;
}

TEST(TextGrowth, LargeTextsGrowInAFewStepsWhateverTheirSize) {
  // Even cells (10 or 40 units each), 1 to 4 M of them: the text passes the
  // large-document size, with nothing reserved up front.
  for (size_t unitsPerCell : {10, 40}) {
    for (int64_t cells : {1'000'000, 2'600'000, 4'000'000}) {
      SCOPED_TRACE(testing::Message() << unitsPerCell << " units x " << cells << " cells");
      const Walk w = RunWalk(cells, [&](int64_t) { return unitsPerCell; }, kNoLimit, [](size_t size, size_t capacity) {
        EXPECT_GE(capacity, size + kTextRoomUnits);
      });
      EXPECT_LE(w.steps, 3u);
      // What the steps copy stays a part of the text, and the last buffer
      // is close to the text's end.
      EXPECT_LT(w.copiedUnits, w.finalSize / 2);
      EXPECT_LT(w.mostCapacity, w.finalSize + w.finalSize / 8);
    }
  }
}

TEST(TextGrowth, UnevenTextIsNeverGivenMoreThanItsLimitsAllow) {
  // Cells whose text comes all at the start (a long string shown by the
  // first cells, then ten million blank cells), at the end, or in bursts:
  // the projection from the cells so far misleads, and each step stays
  // within eight times the text made and within the budget.
  struct Case {
    const char* name;
    std::function<size_t(int64_t)> unitsOf;
    int64_t budget;
  } cases[] = {
      {"front-loaded", [](int64_t i) -> size_t { return i < 200 ? 32767 : 0; }, kNoLimit},
      {"back-loaded", [](int64_t i) -> size_t { return i < 9'000'000 ? 0 : 40; }, kNoLimit},
      {"bursts", [](int64_t i) -> size_t { return i % 1'000'000 < 1000 ? 20000 : 1; }, kNoLimit},
      {"front-loaded, tight budget", [](int64_t i) -> size_t { return i < 200 ? 32767 : 1; }, 17'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = RunWalk(10'000'000, c.unitsOf, c.budget, [&](size_t size, size_t capacity) {
      EXPECT_LE(capacity, 8 * size);
      EXPECT_LE(capacity, std::max(static_cast<size_t>(c.budget), size + kTextRoomUnits));
    });
    // Still geometric: a text of some 40 M units in a handful of steps.
    EXPECT_LE(w.steps, 12u);
    EXPECT_LT(w.copiedUnits, 3 * w.finalSize);
  }
}

TEST(TextGrowth, GrownTextKeepsItsContentAndTakesTheCapacityAsked) {
  std::u16string text = u"[Sheet1]\r\nabc|";
  GrowText(text, 3 * kMi);
  EXPECT_EQ(text, u"[Sheet1]\r\nabc|");
  EXPECT_EQ(text.capacity(), 3 * kMi);
  // A step of a third, not the string's own doubling.
  GrowText(text, 4 * kMi);
  EXPECT_EQ(text, u"[Sheet1]\r\nabc|");
  EXPECT_EQ(text.capacity(), 4 * kMi);
  GrowText(text, kMi);  // never shrinks
  EXPECT_EQ(text.capacity(), 4 * kMi);
}

}  // namespace
}  // namespace kestrane
