// A bounds-checked little-endian cursor over bytes already in memory. Every
// read past the end raises ReadFailure, so a binary reader never touches
// memory outside its buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "extract/read_failure.h"

namespace kestrane {

inline uint16_t LoadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

  void Seek(uint64_t pos) {
    if (pos > size_) Fail();
    pos_ = static_cast<size_t>(pos);
  }
  void Skip(uint64_t n) {
    if (n > Remaining()) Fail();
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
  // A view of the next n bytes; the cursor moves past them.
  std::string_view Bytes(uint64_t n) {
    if (n > Remaining()) Fail();
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return v;
  }

 private:
  void Need(size_t n) const {
    if (n > size_ - pos_) Fail();
  }
  [[noreturn]] static void Fail() { throw ReadFailure(std::u16string(kTruncatedReason)); }

  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace kestrane
