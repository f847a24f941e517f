/*
 * Draws the process's hash key once and hashes UTF-16 text or byte strings with it, so every
 * default-constructed TSipHasher in a run shares one key.
 */
#include "platform/keyed_hash.h"

#include <random>

namespace kestrane {

const TSipKey& ProcessHashKey() {
  static const TSipKey key = [] {
    std::random_device rd;
    // Each 64-bit half joins two draws, one shifted into the upper 32 bits.
    auto draw = [&] { return (static_cast<uint64_t>(rd()) << 32) ^ rd(); };
    return TSipKey{draw(), draw()};
  }();
  return key;
}

TSipHasher::TSipHasher() : TSipHasher(ProcessHashKey().K0, ProcessHashKey().K1) {}

uint64_t KeyedHash(std::u16string_view text) {
  TSipHasher h;
  h.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size() * sizeof(char16_t));
  return h.Finish();
}

uint64_t KeyedHash(std::string_view bytes) {
  TSipHasher h;
  h.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return h.Finish();
}

}  // namespace kestrane
