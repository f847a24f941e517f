// A BIFF stream over bytes in memory, with the compound-file stream's rules
// (XlsErr 13 past the end, forward-only skips), for loader tests that need
// no container.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"
#include "spreadsheet/xls/biff_record_cursor.h"

namespace kestrane::testing {

class MemoryBiffStream final : public IBiffStream {
 public:
  explicit MemoryBiffStream(std::string bytes) : bytes_(std::move(bytes)) {}
  void Read(uint8_t* buffer, int64_t count) override {
    if (count <= 0) return;
    int64_t size = static_cast<int64_t>(bytes_.size());
    if (position_ + count > size) RaiseXlsAdapterError(13, {TFormatArg(static_cast<long long>(position_ + count - size))});
    if (buffer) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += count;
  }
  void SkipTo(int64_t target) override {
    if (target < position_) RaiseXlsAdapterError(4);
    Read(nullptr, target - position_);
  }
  int64_t Position() const override { return position_; }
  bool Eof(int64_t n) const override { return position_ + n >= static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

}  // namespace kestrane::testing
