/*
 * Mixes a UTF-16 text two code units per 32-bit block, then a lone last unit as a tail, then the
 * byte count, and ends with the final avalanche steps.
 */
#include "spreadsheet/core/murmur_hash.h"

namespace kestrane {

namespace {

constexpr uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

uint32_t MurmurHashText(std::u16string_view text) {
  constexpr uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
  uint32_t h = 0;
  const size_t byteCount = text.size() * 2;
  // Two code units make one little-endian block.
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    uint32_t k = static_cast<uint32_t>(text[i]) | (static_cast<uint32_t>(text[i + 1]) << 16);
    k *= c1;
    k = Rotl(k, 15);
    k *= c2;
    h ^= k;
    h = Rotl(h, 13);
    h = h * 5 + 0xE6546B64u;
  }
  // An odd count leaves one unit: with 3 units, units 0 and 1 form the block and unit 2 is mixed
  // without the rotate-and-add on h.
  if (i < text.size()) {
    uint32_t k = text[i];
    k *= c1;
    k = Rotl(k, 15);
    k *= c2;
    h ^= k;
  }
  h ^= static_cast<uint32_t>(byteCount);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace kestrane
