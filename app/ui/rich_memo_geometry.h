// Where the text view's lines lie: a height and a width per line, and each
// line's top as the sum of the heights above it. Heights sit in a Fenwick
// tree of 1/10,000-pixel units, so a top is found, and a line's height
// corrected, in logarithmic time on texts of millions of lines, and long
// texts do not drift. A few bytes a line and no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane {

class TLineGeometry {
 public:
  enum class TState : uint8_t {
    Pending,    // appended in a change bracket, not measured yet
    Estimated,  // measured from per-character metrics; a layout may differ
    Exact,      // as a layout of the line gives it
  };
  static constexpr double kUnitsPerPixel = 10000.0;

  int Count() const { return static_cast<int>(states_.size()); }
  bool Empty() const { return states_.empty(); }
  // Empties the index and gives its memory back; with releasePages its
  // large blocks' pages go straight back to the kernel.
  void Clear(bool releasePages = false);
  // Room for at least this many lines, at least doubling.
  void Reserve(size_t lines);
  // Drops the lines from count on.
  void Truncate(int count);
  void Append(double width, double height, TState state);
  // A line measured again: the lines below it move by the difference.
  void Set(int index, double width, double height, TState state);

  double Top(int index) const { return static_cast<double>(Prefix(index)) / kUnitsPerPixel; }
  double Bottom(int index) const { return Top(index + 1); }
  double Height(int index) const;
  double Width(int index) const { return widths_[static_cast<size_t>(index)]; }
  TState State(int index) const { return states_[static_cast<size_t>(index)]; }
  double TotalHeight() const { return static_cast<double>(total_) / kUnitsPerPixel; }
  // The widest line measured since the last Clear.
  double MaxWidth() const { return maxWidth_; }
  // The first line whose bottom is at or below y; Count() when none is.
  int LineAtOrBelow(double y) const;
  size_t HeldBytes() const;

 private:
  static int64_t Units(double height);
  int64_t Prefix(int count) const;  // sum of the heights of lines 0 .. count - 1

  std::vector<int64_t> tree_{0};  // 1-based
  std::vector<float> widths_;
  std::vector<TState> states_;
  int64_t total_ = 0;
  double maxWidth_ = 0;
};

}  // namespace kestrane
