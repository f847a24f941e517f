// TMd5Stream: MD5 (RFC 1321), the hash the workbook decryption derives its
// RC4 keys with. Our own, because the key derivation needs only this one
// small hash and the system's crypto library keeps RC4 behind a legacy switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrane {

using TMd5Digest = std::array<uint8_t, 16>;

class TMd5Stream {
 public:
  TMd5Stream() { Reset(); }
  void Reset();
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything given since the last Reset; resets afterwards.
  TMd5Digest Finish();

  static TMd5Digest Hash(std::span<const uint8_t> bytes);

 private:
  void Block(const uint8_t* p);

  uint32_t state_[4] = {};
  uint64_t length_ = 0;  // bytes hashed
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
};

// TSheetRC4: the RC4 key schedule and output generator.
class TSheetRC4 {
 public:
  void SetKey(std::span<const uint8_t> key);
  // XORs the next output bytes into data.
  void Apply(std::span<uint8_t> data);
  // Discards n output bytes.
  void Skip(uint64_t n);

 private:
  uint8_t Next() {
    i_ = static_cast<uint8_t>(i_ + 1);
    j_ = static_cast<uint8_t>(j_ + s_[i_]);
    uint8_t t = s_[i_];
    s_[i_] = s_[j_];
    s_[j_] = t;
    return s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
  }

  uint8_t s_[256] = {};
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

}  // namespace kestrane
