/*
 * Keeps each line's height as whole units in a Fenwick tree (1-based, slot 0 unused), beside
 * per-line widths and states, so a line's top, bottom or height, or the line at a given y, costs
 * logarithmic time. Append builds each new node from earlier ones, and Set pushes a height change
 * up the tree. Truncate drops the tail without touching kept nodes. total_ and maxWidth_ are kept
 * up to date alongside.
 */
#include "app/ui/rich_memo_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/huge_pages.h"

namespace kestrane {

namespace {

// The lowest set bit: 12 gives 4. Node i covers the LowBit(i) lines that end at line i.
size_t LowBit(size_t i) { return i & (~i + 1); }

}  // namespace

int64_t TLineGeometry::Units(double height) {
  // Negative heights count as zero, and whole units keep the prefix sums exact.
  return std::llround(std::max(0.0, height) * kUnitsPerPixel);
}

void TLineGeometry::Clear(bool releasePages) {
  if (releasePages) {
    ReleaseBlockPages(tree_.data(), tree_.capacity() * sizeof(int64_t));
    ReleaseBlockPages(widths_.data(), widths_.capacity() * sizeof(float));
    ReleaseBlockPages(states_.data(), states_.capacity() * sizeof(TState));
  }
  // Slot 0 stays, so line i's node is tree_[i + 1].
  std::vector<int64_t>(1, 0).swap(tree_);
  std::vector<float>().swap(widths_);
  std::vector<TState>().swap(states_);
  total_ = 0;
  maxWidth_ = 0;
}

void TLineGeometry::Reserve(size_t lines) {
  if (lines + 1 <= tree_.capacity()) return;
  // Takes at least twice the current capacity, so that many small reserves stay amortised.
  const size_t n = std::max(lines, 2 * widths_.capacity());
  tree_.reserve(n + 1);
  widths_.reserve(n);
  states_.reserve(n);
}

void TLineGeometry::Truncate(int count) {
  if (count < 0 || count >= Count()) return;
  // A node covers only lines at or before its own, so the kept ones stay whole.
  const size_t n = static_cast<size_t>(count);
  tree_.resize(n + 1);
  widths_.resize(n);
  states_.resize(n);
  // total_ is summed again from the kept nodes.
  total_ = Prefix(count);
}

void TLineGeometry::Append(double width, double height, TState state) {
  const size_t i = tree_.size();  // the new line's node
  int64_t node = Units(height);
  // Adds the nodes that tile the rest of the new node's span: for i = 8 these are nodes 7, 6 and
  // 4.
  for (size_t j = i - 1; j > i - LowBit(i); j -= LowBit(j)) node += tree_[j];
  tree_.push_back(node);
  widths_.push_back(static_cast<float>(width));
  states_.push_back(state);
  total_ += Units(height);
  maxWidth_ = std::max(maxWidth_, static_cast<double>(widths_.back()));
}

void TLineGeometry::Set(int index, double width, double height, TState state) {
  // The old height is the difference of two prefix sums; only a real change walks the nodes above.
  const int64_t delta = Units(height) - (Prefix(index + 1) - Prefix(index));
  if (delta != 0) {
    for (size_t j = static_cast<size_t>(index) + 1; j < tree_.size(); j += LowBit(j)) tree_[j] += delta;
    total_ += delta;
  }
  widths_[static_cast<size_t>(index)] = static_cast<float>(width);
  states_[static_cast<size_t>(index)] = state;
  maxWidth_ = std::max(maxWidth_, static_cast<double>(widths_[static_cast<size_t>(index)]));
}

double TLineGeometry::Height(int index) const {
  return static_cast<double>(Prefix(index + 1) - Prefix(index)) / kUnitsPerPixel;
}

int64_t TLineGeometry::Prefix(int count) const {
  int64_t sum = 0;
  for (size_t j = static_cast<size_t>(std::clamp(count, 0, Count())); j > 0; j -= LowBit(j)) sum += tree_[j];
  return sum;
}

int TLineGeometry::LineAtOrBelow(double y) const {
  // Bottoms are whole units: bottom < y exactly when bottom < ceil(y).
  const int64_t target = static_cast<int64_t>(std::ceil(y * kUnitsPerPixel));
  const size_t n = states_.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  size_t pos = 0;
  int64_t rest = target;
  // The most lines whose heights sum below the target.
  for (; n > 0 && step > 0; step /= 2) {
    // Tries the largest power-of-two step first. rest is what the taken nodes leave of the target,
    // so pos ends as the count of lines whose bottom is below y. Count() means y lies past the
    // last line.
    if (pos + step <= n && tree_[pos + step] < rest) {
      pos += step;
      rest -= tree_[pos];
    }
  }
  return static_cast<int>(pos);
}

size_t TLineGeometry::HeldBytes() const {
  return tree_.capacity() * sizeof(int64_t) + widths_.capacity() * sizeof(float) +
         states_.capacity() * sizeof(TState);
}

}  // namespace kestrane
