// Growable lists of unsigned and signed 32-bit values (UInt32List,
// Int32List), used by the allocation tables and the sheet lists.
// Capacity starts at 4, doubles while below 1000 entries, then grows by
// 1000. An index outside 0..Count-1 raises EArgumentOutOfRangeError
// "Index out of bounds".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "binary/le_cursor.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

template <typename T>
class T32BitList {
 public:
  T32BitList() = default;

  size_t Count() const { return count_; }
  size_t Capacity() const { return items_.size(); }

  void Add(T value) {
    Grow(count_ + 1);
    items_[count_++] = value;
  }
  // Appends n copies of value.
  void AddRepeated(T value, size_t n) {
    Grow(count_ + n);
    for (size_t i = 0; i < n; ++i) items_[count_++] = value;
  }
  // Appends the 4-byte little-endian values of bytes (a trailing partial
  // value is ignored).
  void AddFromBytes(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size() / 4;
    Grow(count_ + n);
    for (size_t i = 0; i < n; ++i) {
      items_[count_++] = static_cast<T>(LoadU32(bytes.data() + 4 * i));
    }
  }

  T Get(ptrdiff_t index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
  }
  void Set(ptrdiff_t index, T value) {
    Check(index);
    items_[static_cast<size_t>(index)] = value;
  }
  T operator[](ptrdiff_t index) const { return Get(index); }

  void Clear() {
    items_.clear();
    items_.shrink_to_fit();
    count_ = 0;
  }
  // Sets the backing length; never below the count.
  void SetCapacity(size_t capacity) {
    items_.resize(capacity < count_ ? count_ : capacity);
  }
  std::vector<T> ToArray() const { return std::vector<T>(items_.begin(), items_.begin() + count_); }

 private:
  void Check(ptrdiff_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= count_) throw EArgumentOutOfRangeError(u"Index out of bounds");
  }
  void Grow(size_t needed) {
    if (needed <= items_.size()) return;
    size_t capacity = items_.size();
    while (capacity < needed) {
      if (capacity == 0) capacity = 4;
      else if (capacity < 1000) capacity *= 2;
      else capacity += 1000;
      if (capacity < needed && needed - capacity > 1000000) capacity = needed;  // one step for a large append
    }
    items_.resize(capacity);
  }

  std::vector<T> items_;
  size_t count_ = 0;
};

using UInt32List = T32BitList<uint32_t>;
using Int32List = T32BitList<int32_t>;

}  // namespace kestrane
