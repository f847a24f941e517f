#include "spreadsheet/xls/workbook_encryption.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace {

// Each 1024 bytes of stream position get their own RC4 key; position 2500 lies in block 2, 452
// bytes in.
constexpr int kBlockSize = 1024;
// CheckPasswordLength raises XlsErr 53 for anything longer than this many UTF-16 units.
constexpr size_t kMaxPasswordLength = 15;
// Fills the XOR array after the password's characters, taken from index 0 on, so a 3-character
// password uses the first 13 entries.
constexpr uint8_t kXorPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

void CheckPasswordLength(std::u16string_view password) {
  if (password.size() > kMaxPasswordLength) RaiseXlsAdapterError(53);
}

// Rotation within 8 bits; the callers use 2 and 3, and Rotl8(0x81, 2) gives 0x06.
inline uint8_t Rotl8(uint8_t v, int k) { return static_cast<uint8_t>((v << k) | (v >> (8 - k))); }

// Low byte first for each unit, so u"Ab" becomes 41 00 62 00, the form DeriveKey hashes.
TBytes Utf16LeBytes(std::u16string_view text) {
  TBytes out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Reads FILEPASS fields; anything outside the record's data is a header this
// reader cannot use.
struct FilePassFields {
  TByteSpan data;
  // Little-endian read; the bound is written as size minus offset so that a huge offset cannot
  // wrap past the check.
  uint32_t U16(size_t offset) const {
    if (offset > data.size() || data.size() - offset < 2) RaiseXlsAdapterError(54);
    return static_cast<uint32_t>(data[offset] | (data[offset + 1] << 8));
  }
  uint32_t U32(size_t offset) const {
    if (offset > data.size() || data.size() - offset < 4) RaiseXlsAdapterError(54);
    // Two 16-bit reads after its own 4-byte bound check, so bytes 01 00 02 00 read as 0x00020001.
    return U16(offset) | (U16(offset + 2) << 16);
  }
  TByteSpan Bytes(size_t offset, size_t count) const {
    if (offset > data.size() || data.size() - offset < count) RaiseXlsAdapterError(54);
    return data.subspan(offset, count);
  }
};

}  // namespace

// ---- XOR obfuscation --------------------------------------------------------

uint32_t TXorEncryption::PasswordVerifier(std::u16string_view password) {
  CheckPasswordLength(password);
  uint32_t v = 0;
  for (size_t i = 0; i < password.size(); ++i) {
    // Each character is shifted by its position plus one and folded to 15 bits, the bits above bit
    // 14 wrapping to the bottom; for "a" this gives 0xC2, and with length 1 and the constant the
    // result is 0xCE88.
    uint32_t shifted = static_cast<uint32_t>(password[i]) << (i + 1);
    v ^= (shifted & 0x7FFF) | (shifted >> 15);
  }
  return v ^ static_cast<uint32_t>(password.size()) ^ 0xCE4B;
}

// Walks the characters from last to first, using only the low 7 bits of each; f and g rotate left
// once per bit, XORing 0x1020 when the top bit falls out, and e collects f for every set bit. An
// empty password leaves e at 0 and g at 0xFFFF, giving 0xFFFF.
uint16_t TXorEncryption::PasswordKey(std::u16string_view password) {
  CheckPasswordLength(password);
  uint16_t e = 0, f = 0x8000, g = 0xFFFF;
  auto step = [](uint16_t& v) {
    bool carry = (v & 0x8000) != 0;
    v = static_cast<uint16_t>((v << 1) | (carry ? 1 : 0));
    if (carry) v ^= 0x1020;
  };
  for (size_t n = password.size(); n-- > 0;) {
    unsigned b = password[n] & 0x7F;
    for (int k = 0; k < 8; ++k) {
      step(f);
      step(g);
      if (b & 1) e ^= f;
      b >>= 1;
    }
  }
  return static_cast<uint16_t>(e ^ g);
}

// Fills 16 bytes with the password's low bytes and then the pad, then XORs even indexes with the
// key's low byte and odd ones with its high byte and rotates each by 2. An empty password takes
// pad entries 0 to 14 and leaves index 15 at zero before mixing.
TXorEncryption::TXorEncryption(uint16_t key, uint16_t verifier, std::u16string_view password)
    : key_(key), verifier_(verifier) {
  CheckPasswordLength(password);
  size_t length = password.size();
  for (size_t i = 0; i < 16; ++i) {
    if (i < length)
      xorArray_[i] = static_cast<uint8_t>(password[i]);
    else
      xorArray_[i] = (i - length < sizeof kXorPad) ? kXorPad[i - length] : 0;
  }
  for (size_t i = 0; i < 16; ++i) {
    xorArray_[i] ^= (i % 2 == 0) ? static_cast<uint8_t>(key) : static_cast<uint8_t>(key >> 8);
    xorArray_[i] = Rotl8(xorArray_[i], 2);
  }
}

bool TXorEncryption::CheckPassword(std::u16string_view password) {
  // The verifier alone is only 16 bits, so the derived key must match as well.
  return PasswordVerifier(password) == verifier_ && PasswordKey(password) == key_;
}

// Each byte is rotated left by 3 and XORed with the array entry; the index starts at stream
// position plus recordSize modulo 16 and advances per byte, so position 100 with recordSize 4
// starts at index 8.
TBytes TXorEncryption::Decrypt(TByteSpan data, int64_t streamPosition, size_t start, size_t count,
                               size_t recordSize) {
  TBytes out(data.size(), 0);
  // end never passes data.size(); a start beyond the data leaves the loop empty and the result all
  // zeros.
  size_t end = std::min(data.size(), start + std::min(count, data.size()));
  unsigned index = static_cast<unsigned>((static_cast<uint64_t>(streamPosition) + recordSize) & 15);
  for (size_t i = start; i < end; ++i) {
    out[i] = Rotl8(data[i], 3) ^ xorArray_[index];
    index = (index + 1) & 15;
  }
  return out;
}

// ---- RC4 --------------------------------------------------------------------

TBytes TRC4EncryptionEngine::Decrypt(TByteSpan data, int64_t streamPosition, size_t start, size_t count,
                                     size_t /*recordSize*/) {
  // The requested range is copied into place first so that Apply can XOR the keystream over it in
  // place; bytes outside it stay 0.
  TBytes out(data.size(), 0);
  if (start >= data.size()) return out;
  count = std::min(count, data.size() - start);
  if (count == 0) return out;
  std::copy(data.begin() + static_cast<ptrdiff_t>(start), data.begin() + static_cast<ptrdiff_t>(start + count),
            out.begin() + static_cast<ptrdiff_t>(start));

  int64_t p = streamPosition;
  int64_t block = p / kBlockSize;
  // Same block and not behind the last end: the keystream already stands at endOfLast_, so only
  // the gap is discarded; reading 100 to 199 and then 250 to 299 in block 0 skips 50 bytes.
  if (block == currentBlock_ && p >= endOfLast_) {
    rc4_.Skip(static_cast<uint64_t>(p - endOfLast_));
  } else {
    // A new block, or a request behind the last one: re-key and advance, so
    // the output always matches the position.
    currentBlock_ = block;
    StartBlock(static_cast<uint32_t>(block));
    // A fresh key starts at the block's first byte, so the offset within the block is discarded.
    rc4_.Skip(static_cast<uint64_t>(p % kBlockSize));
  }
  uint8_t* cursor = out.data() + start;
  size_t remaining = count;
  // While the range ends in a later block, finish the current block and re-key for the next;
  // position 1000 with 100 bytes applies 24 bytes, re-keys for block 1, then applies 76. A range
  // ending exactly on a boundary re-keys for the next block and applies nothing further.
  while ((p + static_cast<int64_t>(remaining)) / kBlockSize != currentBlock_) {
    size_t piece = static_cast<size_t>(kBlockSize - p % kBlockSize);
    rc4_.Apply(std::span<uint8_t>(cursor, piece));
    cursor += piece;
    remaining -= piece;
    p += static_cast<int64_t>(piece);
    ++currentBlock_;
    StartBlock(static_cast<uint32_t>(currentBlock_));
  }
  rc4_.Apply(std::span<uint8_t>(cursor, remaining));
  // The next call at or after this position in the same block can then skip forward instead of
  // re-keying.
  endOfLast_ = streamPosition + static_cast<int64_t>(count);
  return out;
}

// Each pointer must supply 16 readable bytes; CreateEngine passes 16-byte subspans of the record.
TStandardEncryption::TStandardEncryption(const uint8_t salt[16], const uint8_t verifier[16],
                                         const uint8_t verifierHash[16]) {
  std::memcpy(salt_, salt, 16);
  std::memcpy(verifier_, verifier, 16);
  std::memcpy(verifierHash_, verifierHash, 16);
}

// h0 is MD5 of the password's UTF-16LE bytes; its first 5 bytes and the 16-byte salt are repeated
// 16 times as 21-byte rows, 336 bytes in all, and that buffer is hashed again.
TMd5Digest TStandardEncryption::DeriveKey(std::u16string_view password, const uint8_t salt[16]) {
  CheckPasswordLength(password);
  TBytes bytes = Utf16LeBytes(password);
  TMd5Digest h0 = TMd5Stream::Hash(bytes);
  uint8_t buffer[336];
  for (int k = 0; k < 16; ++k) {
    std::memcpy(buffer + 21 * k, h0.data(), 5);
    std::memcpy(buffer + 21 * k + 5, salt, 16);
  }
  return TMd5Stream::Hash(buffer);
}

// The block key is MD5 of 9 bytes: the first 5 of keyMaterial_ and the block number low byte
// first, so block 258 appends 02 01 00 00.
void TStandardEncryption::StartBlock(uint32_t block) {
  uint8_t seed[9];
  std::memcpy(seed, keyMaterial_.data(), 5);
  for (int k = 0; k < 4; ++k) seed[5 + k] = static_cast<uint8_t>(block >> (8 * k));
  TMd5Digest key = TMd5Stream::Hash(seed);
  rc4_.SetKey(key);
}

// The verifier and then its hash are decrypted with one continuous block-0 keystream, the hash
// taking bytes 16 to 31; the password matches when MD5 of the decrypted verifier equals the
// decrypted hash. currentBlock_ is not changed here, so the first Decrypt re-keys.
bool TStandardEncryption::CheckPassword(std::u16string_view password) {
  keyMaterial_ = DeriveKey(password, salt_);
  StartBlock(0);
  uint8_t verifier[16], hash[16];
  std::memcpy(verifier, verifier_, 16);
  std::memcpy(hash, verifierHash_, 16);
  rc4_.Apply(verifier);
  rc4_.Apply(hash);
  TMd5Digest expected = TMd5Stream::Hash(verifier);
  return std::memcmp(expected.data(), hash, 16) == 0;
}

TStrongEncryption::TStrongEncryption(TByteSpan salt, TByteSpan verifier, TByteSpan verifierHash,
                                     int32_t keySizeBytes)
    : salt_(salt.begin(), salt.end()),
      verifier_(verifier.begin(), verifier.end()),
      verifierHash_(verifierHash.begin(), verifierHash.end()),
      keySize_(keySizeBytes) {}

bool TStrongEncryption::CheckPassword(std::u16string_view) {
  throw ERuntimeError(std::u16string(kNoEncryptionFactoryText));
}

// Raises the same error, so Decrypt on this engine fails on its first re-key, which the initial
// currentBlock_ of -1 forces.
void TStrongEncryption::StartBlock(uint32_t) { throw ERuntimeError(std::u16string(kNoEncryptionFactoryText)); }

// ---- FILEPASS ---------------------------------------------------------------

std::unique_ptr<TEncryptionEngine> TFilePassRecord::CreateEngine(std::u16string_view password) const {
  FilePassFields f{Data};
  if (f.U16(0) == 0)
    return std::make_unique<TXorEncryption>(static_cast<uint16_t>(f.U16(2)), static_cast<uint16_t>(f.U16(4)),
                                            password);
  if (f.U16(2) == 1) {
    return std::make_unique<TStandardEncryption>(f.Bytes(6, 16).data(), f.Bytes(22, 16).data(),
                                                 f.Bytes(38, 16).data());
  }
  // The flags and the two identifiers must hold exactly these values; any other raises XlsErr 54.
  if ((f.U16(14) & 0x34) != 4) RaiseXlsAdapterError(54);
  if (f.U32(22) != 0x6801) RaiseXlsAdapterError(54);
  if (f.U32(26) != 0x8004) RaiseXlsAdapterError(54);
  // Header size field; the salt size, salt, verifier, hash size and hash lie after the header, at
  // offsets shifted by it.
  size_t h = f.U16(10);
  if (f.U32(14 + h) != 16) RaiseXlsAdapterError(54);
  TByteSpan salt = f.Bytes(18 + h, 16);
  TByteSpan verifier = f.Bytes(34 + h, 16);
  if (f.U32(50 + h) != 20) RaiseXlsAdapterError(54);
  TByteSpan verifierHash = f.Bytes(54 + h, 20);
  uint32_t keyBits = f.U16(30);
  // A key size outside 40 to 128 bits falls back to 40, so 0 gives 5 key bytes.
  if (keyBits < 40 || keyBits > 128) keyBits = 40;
  return std::make_unique<TStrongEncryption>(salt, verifier, verifierHash, static_cast<int32_t>(keyBits / 8));
}

// Each candidate gets a fresh engine because CheckPassword changes the RC4 engines' key and
// keystream. On success Password holds the candidate that worked, including a default one.
void TEncryptionData::SetupFromFilePass(const TFilePassRecord& filePass) {
  std::vector<std::u16string_view> candidates;
  if (Password.empty())
    candidates = {kPublishedDefaultPassword, kLegacyDefaultPassword};
  else
    candidates = {Password};
  for (std::u16string_view candidate : candidates) {
    // Cleared first so that a CreateEngine that raises leaves no engine from the previous
    // candidate.
    Engine.reset();
    Engine = filePass.CreateEngine(candidate);
    if (Engine->CheckPassword(candidate)) {
      Password = std::u16string(candidate);
      return;
    }
  }
  RaiseXlsAdapterError(52);
}

}  // namespace kestrane
