#include "extract/text_growth.h"

#include <algorithm>

#include "extract/text_cap.h"
#include "platform/huge_pages.h"

namespace kestrane {

namespace {

// A step never takes more than this many times the text made so far.
constexpr size_t kMaxStepFactor = 8;

thread_local TextGrowthTally t_tally;

}  // namespace

size_t FirstTextReserve(int64_t likely, int64_t room, int64_t budgetRoom) {
  if (likely <= 0 || likely > budgetRoom || likely >= static_cast<int64_t>(kLargeTextUnits)) return 0;
  const int64_t most = std::min<int64_t>(budgetRoom, static_cast<int64_t>(kLargeTextUnits)) +
                       static_cast<int64_t>(kTextRoomUnits);
  return static_cast<size_t>(std::clamp(room, likely, most));
}

size_t TextCapacityBeforeRow(size_t size, size_t capacity, int64_t done, int64_t total, int64_t budgetRoom) {
  if (size < kTextGrowthFrom) return capacity;
  // The text cannot pass this and go on: the budget ends the walk after the
  // row that passes it.
  const size_t end = size + static_cast<size_t>(std::clamp<int64_t>(budgetRoom, 0, INT64_MAX / 4)) + kTextRoomUnits;
  if (capacity >= end) return capacity;
  const bool outOfRoom = capacity - size < kTextRoomUnits;
  const double text = static_cast<double>(size);
  const double most = text * kMaxStepFactor;
  const double least = static_cast<double>(capacity) * 3 / 2;
  double target = most;
  if (done > 0) {
    // What the cells so far gave, for every cell: while that fits, so do
    // the rows to come, room or not.
    const double projected = text * static_cast<double>(std::max(total, done)) / static_cast<double>(done);
    if (projected <= static_cast<double>(capacity)) return capacity;
    // The projection and a sixteenth more, half the buffer again at least:
    // projections that keep falling short (text that comes late) still
    // grow it geometrically.
    const double wanted = std::max(projected * 17 / 16, least);
    if (!outOfRoom) {
      // Early, while the text is small, a step only when it reaches the
      // projection and the budget leaves room for it: a copy now spares
      // one of a larger text later. Blank cells count as cells, so a
      // projection can run far ahead of the text; the budget's end cannot.
      if (wanted > most || wanted > static_cast<double>(end)) return capacity;
      target = wanted;
    } else {
      // Out of one step's reach, the smallest step from which the next one
      // reaches it: the copy on the way stays a small part of the text.
      target = std::min(wanted <= most ? wanted : std::max(wanted / (kMaxStepFactor - 1), least), most);
    }
  } else if (!outOfRoom) {
    return capacity;
  }
  const size_t units = std::min(std::max(static_cast<size_t>(target), size + kTextRoomUnits), end);
  // Close to the budget's end a step would copy the whole text for a little
  // room; should the rows to come pass the buffer, the string doubles on its
  // own, once, past the end.
  if (units < capacity + capacity / 2) return capacity;
  return units;
}

void ReserveText(std::u16string& text, size_t units, size_t hugeUnits) {
  if (units <= text.capacity() - text.size()) return;
  if (!text.empty()) {
    ++t_tally.Moves;
    t_tally.UnitsCopied += text.size();
  }
  text.reserve(text.size() + units);
  AdviseHugePages(text.data(), std::min(text.capacity(), text.size() + hugeUnits) * sizeof(char16_t));
}

void GrowText(std::u16string& text, size_t capacity) {
  if (capacity <= text.capacity()) return;
  ++t_tally.Moves;
  t_tally.UnitsCopied += text.size();
  // A fresh string reserves what is asked; reserve on the text itself would
  // round a step below twice its capacity up to twice.
  std::u16string grown;
  grown.reserve(capacity);
  grown.append(text);
  text.swap(grown);
}

TextGrowthTally& ThreadTextGrowthTally() { return t_tally; }

void TallyOwnGrowth(size_t before, size_t after) {
  if (after == before) return;
  ++t_tally.Moves;
  t_tally.UnitsCopied += std::max(before, after - before);
}

}  // namespace kestrane
