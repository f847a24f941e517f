// Little-endian loads and the one bounds-checked cursor every binary reader
// reads through. A read past the end calls the cursor's overrun handler,
// which must throw: by default a BinaryError of kind Truncated carrying the
// offset; a layer with its own error type passes its own handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "binary/binary_error.h"

namespace kestrane {

// Unchecked loads, for callers that have already checked the range.
inline uint16_t LoadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const unsigned char* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}

// True when n bytes at offset lie inside size bytes.
constexpr bool FitsIn(size_t size, uint64_t offset, uint64_t n) {
  return offset <= size && n <= size - offset;
}

class LeCursor {
 public:
  // Called with the offset at which a read would overrun; must not return.
  using OverrunHandler = void (*)(uint64_t offset);

  explicit LeCursor(std::string_view bytes, OverrunHandler onOverrun = DefaultOverrun)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()),
        onOverrun_(onOverrun) {}
  explicit LeCursor(std::span<const uint8_t> bytes, OverrunHandler onOverrun = DefaultOverrun)
      : data_(bytes.data()), size_(bytes.size()), onOverrun_(onOverrun) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

  void Seek(uint64_t pos) {
    if (pos > size_) Overrun(pos);
    pos_ = static_cast<size_t>(pos);
  }
  // Seek and return the cursor, for one-off reads at an offset.
  LeCursor& At(uint64_t pos) {
    Seek(pos);
    return *this;
  }
  void Skip(uint64_t n) {
    if (n > Remaining()) Overrun(pos_);
    pos_ += static_cast<size_t>(n);
  }
  uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = LoadU16(data_ + pos_);
    pos_ += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    Need(4);
    uint32_t v = LoadU32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    Need(8);
    uint64_t v = LoadU64(data_ + pos_);
    pos_ += 8;
    return v;
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  float F32() {
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double F64() {
    uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // A view of the next n bytes; the cursor moves past them.
  std::string_view Bytes(uint64_t n) {
    if (n > Remaining()) Overrun(pos_);
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return v;
  }

  [[noreturn]] static void DefaultOverrun(uint64_t offset) {
    throw BinaryError(BinaryErrorKind::Truncated, ErrorWhere{.Offset = offset});
  }

 private:
  void Need(size_t n) const {
    if (n > size_ - pos_) Overrun(pos_);
  }
  [[noreturn]] void Overrun(uint64_t offset) const {
    onOverrun_(offset);
    DefaultOverrun(offset);  // a handler that returns still never reads out of bounds
  }

  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  OverrunHandler onOverrun_;
};

}  // namespace kestrane
