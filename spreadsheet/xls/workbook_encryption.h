// Decryption of an encrypted BIFF8 workbook stream: the FILEPASS record, the
// engine it selects (XOR obfuscation, RC4 with MD5, RC4 CryptoAPI), the
// password check with the format's default passwords, and the per-record
// decryption by stream position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/xls/sheet_md5.h"

namespace kestrane {

inline constexpr int32_t kFilePassRecordId = 0x002F;

// The default open passwords the format publishes. Spreadsheet programs
// protect workbooks that need no password from the user with the first; the
// second is the older spelling some writers use. Neither is a secret.
inline constexpr std::u16string_view kPublishedDefaultPassword = u"VelvetSweatshop";
inline constexpr std::u16string_view kLegacyDefaultPassword = u"MarbleQuickstep";

// Text of the failure of every RC4 CryptoAPI password check: this reader has
// no SHA-1 key derivation provider.
inline constexpr std::u16string_view kNoEncryptionFactoryText =
    u"No encryption factory is assigned. Without it, the spreadsheet reader can't read encrypted files.";

class TEncryptionEngine {
 public:
  virtual ~TEncryptionEngine() = default;
  // True when the password matches the verifier of the FILEPASS record.
  virtual bool CheckPassword(std::u16string_view password) = 0;
  // A new array as long as data: the count bytes from start on decrypted,
  // the first as the byte at streamPosition; other bytes 0.
  virtual TBytes Decrypt(TByteSpan data, int64_t streamPosition, size_t start, size_t count,
                         size_t recordSize) = 0;
};

class TXorEncryption final : public TEncryptionEngine {
 public:
  TXorEncryption(uint16_t key, uint16_t verifier, std::u16string_view password);
  bool CheckPassword(std::u16string_view password) override;
  TBytes Decrypt(TByteSpan data, int64_t streamPosition, size_t start, size_t count, size_t recordSize) override;

  // The method-1 verifier and key of a password (XlsErr 53 for 16
  // characters or more).
  static uint32_t PasswordVerifier(std::u16string_view password);
  static uint16_t PasswordKey(std::u16string_view password);
  const uint8_t* XorArray() const { return xorArray_; }

 private:
  uint16_t key_;
  uint16_t verifier_;
  uint8_t xorArray_[16] = {};
};

// RC4 keyed per 1024-byte block of the stream.
class TRC4EncryptionEngine : public TEncryptionEngine {
 public:
  TBytes Decrypt(TByteSpan data, int64_t streamPosition, size_t start, size_t count, size_t recordSize) override;
  virtual void StartBlock(uint32_t block) = 0;

 protected:
  TSheetRC4 rc4_;
  int64_t currentBlock_ = -1;
  int64_t endOfLast_ = 0;  // stream position after the last byte processed
};

class TStandardEncryption final : public TRC4EncryptionEngine {
 public:
  TStandardEncryption(const uint8_t salt[16], const uint8_t verifier[16], const uint8_t verifierHash[16]);
  bool CheckPassword(std::u16string_view password) override;
  void StartBlock(uint32_t block) override;

  // The intermediate hash of a password and salt.
  static TMd5Digest DeriveKey(std::u16string_view password, const uint8_t salt[16]);

 private:
  uint8_t salt_[16];
  uint8_t verifier_[16];
  uint8_t verifierHash_[16];
  TMd5Digest keyMaterial_{};
};

class TStrongEncryption final : public TRC4EncryptionEngine {
 public:
  TStrongEncryption(TByteSpan salt, TByteSpan verifier, TByteSpan verifierHash, int32_t keySizeBytes);
  // Always raises: the SHA-1 derivation is not available here.
  bool CheckPassword(std::u16string_view password) override;
  void StartBlock(uint32_t block) override;
  int32_t KeySizeBytes() const { return keySize_; }

 private:
  TBytes salt_, verifier_, verifierHash_;
  int32_t keySize_;
};

class TFilePassRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // The engine of the record's variant. A field beyond the data, or an RC4
  // CryptoAPI header this reader cannot use: XlsErr 54.
  std::unique_ptr<TEncryptionEngine> CreateEngine(std::u16string_view password) const;
};

// One per load: the open password and, once a FILEPASS was read, the engine.
class TEncryptionData {
 public:
  explicit TEncryptionData(std::u16string password = {}) : Password(std::move(password)) {}

  // Installs the engine of the FILEPASS record for the first password that
  // opens it: the given one, or without one the published default and then
  // the older one. None: XlsErr 52.
  void SetupFromFilePass(const TFilePassRecord& filePass);

  std::u16string Password;
  std::unique_ptr<TEncryptionEngine> Engine;
};

}  // namespace kestrane
