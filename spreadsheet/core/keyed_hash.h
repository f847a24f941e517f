// SipHash-1-3 with a key drawn once per process: the hash of every table
// keyed by text from a file, so that a file cannot choose texts that all
// land in one slot (codes found to collide offline make such a table
// quadratic).
#pragma once

#include <cstddef>
#include <cstdint>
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

  void Add(const uint8_t* p, size_t n);
  uint64_t Finish();

 private:
  void Round();
  void Block(uint64_t m);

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

// For unordered containers keyed by file text (std::u16string or a view).
struct TKeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view text) const { return static_cast<size_t>(KeyedHash(text)); }
};

}  // namespace kestrane
