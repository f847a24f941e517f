// SipHash-1-3 with a key drawn once per process: the hash of every table
// keyed by text from a file, so that a file cannot choose texts that all
// land in one slot (codes found to collide offline make such a table
// quadratic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrane {

class TSipHasher {
 public:
  TSipHasher(uint64_t k0, uint64_t k1)
      : v0_(0x736f6d6570736575ull ^ k0), v1_(0x646f72616e646f6dull ^ k1), v2_(0x6c7967656e657261ull ^ k0),
        v3_(0x7465646279746573ull ^ k1) {}
  // Keyed with the process key.
  TSipHasher();

  // Inline: the shared-string index hashes every string it meets.
  void Add(const uint8_t* p, size_t n) {
    total_ += n;
    if (pending_ == 0) {
      // Whole blocks straight from the bytes (little-endian, as the tail is built).
      for (; n >= 8; p += 8, n -= 8) {
        uint64_t m;
        std::memcpy(&m, p, 8);
        Block(m);
      }
    }
    while (n > 0) {
      const size_t take = n < 8 - pending_ ? n : 8 - pending_;
      for (size_t i = 0; i < take; ++i) tail_ |= static_cast<uint64_t>(p[i]) << (8 * (pending_ + i));
      pending_ += take;
      p += take;
      n -= take;
      if (pending_ == 8) {
        Block(tail_);
        tail_ = 0;
        pending_ = 0;
      }
    }
  }
  uint64_t Finish() {
    Block(tail_ | (static_cast<uint64_t>(total_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void Round() {
    v0_ += v1_;
    v1_ = Rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = Rotl(v0_, 32);
    v2_ += v3_;
    v3_ = Rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = Rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = Rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = Rotl(v2_, 32);
  }
  void Block(uint64_t m) {
    v3_ ^= m;
    Round();
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  size_t pending_ = 0;
  uint64_t total_ = 0;
};

struct TSipKey {
  uint64_t K0, K1;
};
const TSipKey& ProcessHashKey();

uint64_t KeyedHash(std::u16string_view text);
uint64_t KeyedHash(std::string_view bytes);

// For unordered containers keyed by file text (std::u16string or a view).
struct TKeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view text) const { return static_cast<size_t>(KeyedHash(text)); }
};

// The same for byte-string keys (std::string or a view).
struct TKeyedBytesHash {
  using is_transparent = void;
  size_t operator()(std::string_view bytes) const { return static_cast<size_t>(KeyedHash(bytes)); }
};

// For unordered containers keyed by numbers from a file: the standard
// library hashes an integer to itself, so a file can choose numbers that all
// fall in one bucket.
struct TKeyedIntHash {
  size_t operator()(uint64_t v) const {
    TSipHasher h;
    h.Add(reinterpret_cast<const uint8_t*>(&v), sizeof v);
    return static_cast<size_t>(h.Finish());
  }
};

}  // namespace kestrane
