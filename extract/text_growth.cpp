#include "extract/text_growth.h"

#include <algorithm>

#include "extract/text_cap.h"
#include "platform/huge_pages.h"

namespace kestrane {

namespace {

// A step never takes more than this many times the text made so far.
constexpr size_t kMaxStepFactor = 8;

}  // namespace

size_t FirstTextReserve(int64_t estimate, int64_t budgetRoom) {
  if (estimate <= 0 || estimate > budgetRoom || estimate >= static_cast<int64_t>(kLargeTextUnits)) return 0;
  return static_cast<size_t>(estimate);
}

size_t NextTextCapacity(size_t size, int64_t done, int64_t total, int64_t budgetRoom) {
  const double text = static_cast<double>(size);
  const double most = text * kMaxStepFactor;
  double target = most;
  if (done > 0) {
    // What the cells so far gave, for every cell, and a sixteenth more.
    const double projected =
        text * static_cast<double>(std::max(total, done)) / static_cast<double>(done) * 17 / 16;
    // Out of one step's reach, the smallest step from which the next one
    // reaches it: the copy on the way stays a small part of the text. Half
    // again at least, so that projections that keep falling short (text that
    // comes late) still grow it geometrically.
    target = std::clamp(projected <= most ? projected : projected / (kMaxStepFactor - 1), text * 3 / 2, most);
  }
  size_t units = static_cast<size_t>(target);
  units = std::min(units, size + static_cast<size_t>(std::max<int64_t>(budgetRoom, 0)));
  return std::max(units, size + kTextRoomUnits);
}

void ReserveText(std::u16string& text, size_t units) {
  if (units <= text.capacity() - text.size()) return;
  text.reserve(text.size() + units);
  AdviseHugePages(text.data(), text.capacity() * sizeof(char16_t));
}

void GrowText(std::u16string& text, size_t capacity) {
  if (capacity <= text.capacity()) return;
  // A fresh string reserves what is asked; reserve on the text itself would
  // round a step below twice its capacity up to twice.
  std::u16string grown;
  grown.reserve(capacity);
  grown.append(text);
  text.swap(grown);
}

}  // namespace kestrane
