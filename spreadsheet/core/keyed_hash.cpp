/*
 * Keys a SipHash state from one random key per process and feeds it bytes: Add mixes each full
 * 8-byte block and keeps up to seven leftover bytes in tail_, and Finish puts the low byte of the
 * total length into the tail and runs the closing rounds.
 */
#include "spreadsheet/core/keyed_hash.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace kestrane {

const TSipKey& ProcessHashKey() {
  // A function-local static is initialized once, even with many threads, so every hasher in the
  // process shares the same key.
  static const TSipKey key = [] {
    std::random_device rd;
    auto draw = [&] { return (static_cast<uint64_t>(rd()) << 32) ^ rd(); };
    return TSipKey{draw(), draw()};
  }();
  return key;
}

TSipHasher::TSipHasher() : TSipHasher(ProcessHashKey().K0, ProcessHashKey().K1) {}

void TSipHasher::Add(const uint8_t* p, size_t n) {
  total_ += n;
  // Whole blocks straight from the bytes (little-endian, as the tail is built).
  if (pending_ == 0) {
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t m;
      std::memcpy(&m, p, 8);
      Block(m);
    }
  }
  while (n > 0) {
    const size_t take = std::min<size_t>(n, 8 - pending_);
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

uint64_t TSipHasher::Finish() {
  // Only the length's low byte goes in: 300 bytes adds 44.
  Block(tail_ | (static_cast<uint64_t>(total_ & 0xFF) << 56));
  v2_ ^= 0xFF;
  for (int i = 0; i < 3; ++i) Round();
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

namespace {
uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
}  // namespace

void TSipHasher::Round() {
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

void TSipHasher::Block(uint64_t m) {
  v3_ ^= m;
  Round();
  v0_ ^= m;
}

uint64_t KeyedHash(std::u16string_view text) {
  TSipHasher h;
  h.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size() * sizeof(char16_t));
  return h.Finish();
}

}  // namespace kestrane
