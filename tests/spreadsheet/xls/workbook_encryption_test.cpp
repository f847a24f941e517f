// Known answers for our MD5 and RC4, and the three FILEPASS engines: the
// password checks, the default passwords and decryption by stream position.
#include "spreadsheet/xls/workbook_encryption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "spreadsheet/core/sheet_errors.h"

#include "xls_error_code.h"

namespace kestrane {
namespace {

using kestrane::testing::XlsCode;

std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TBytes FromHex(std::string_view hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TByteSpan Ascii(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }


TEST(Md5, KnownAnswers) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(TMd5Stream::Hash(Ascii(c.input))), c.digest) << c.input;
    // Fed in uneven pieces the digest is the same.
    TMd5Stream md5;
    for (size_t i = 0; i < c.input.size(); i += 7) md5.Update(Ascii(c.input).subspan(i, std::min<size_t>(7, c.input.size() - i)));
    EXPECT_EQ(Hex(md5.Finish()), c.digest) << c.input;
  }
}

TEST(Rc4, KnownAnswers) {
  struct Case {
    std::string key, plain, cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const Case& c : cases) {
    TSheetRC4 rc4;
    rc4.SetKey(Ascii(c.key));
    TBytes data(c.plain.begin(), c.plain.end());
    rc4.Apply(data);
    EXPECT_EQ(Hex(data), c.cipher);
    // Skipping keeps the output in step.
    rc4.SetKey(Ascii(c.key));
    rc4.Skip(2);
    TBytes tail(c.plain.begin() + 2, c.plain.end());
    rc4.Apply(tail);
    EXPECT_EQ(Hex(tail), c.cipher.substr(4));
  }
}

TEST(XorEncryption, VerifierKnownAnswers) {
  // The 16-bit verifiers sheet protection stores for these passwords.
  EXPECT_EQ(TXorEncryption::PasswordVerifier(u"test"), 0xCBEBu);
  EXPECT_EQ(TXorEncryption::PasswordVerifier(u"password"), 0x83AFu);
  EXPECT_EQ(XlsCode([] { TXorEncryption::PasswordVerifier(u"sixteen-chars-xx"); }), 53);
  EXPECT_EQ(XlsCode([] { TXorEncryption::PasswordKey(u"sixteen-chars-xx"); }), 53);
}

TBytes XorFilePass(std::u16string_view password) {
  TBytes data(6, 0);
  uint16_t key = TXorEncryption::PasswordKey(password);
  uint16_t verifier = static_cast<uint16_t>(TXorEncryption::PasswordVerifier(password));
  data[2] = static_cast<uint8_t>(key);
  data[3] = static_cast<uint8_t>(key >> 8);
  data[4] = static_cast<uint8_t>(verifier);
  data[5] = static_cast<uint8_t>(verifier >> 8);
  return data;
}

TEST(XorEncryption, DefaultPasswordsOpenAndOthersFail) {
  for (std::u16string_view word : {kPublishedDefaultPassword, kLegacyDefaultPassword}) {
    TEncryptionData data;
    data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, XorFilePass(word)));
    EXPECT_EQ(data.Password, word);
    ASSERT_NE(data.Engine, nullptr);
  }
  TEncryptionData other;
  EXPECT_EQ(XlsCode([&] { other.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, XorFilePass(u"secret"))); }), 52);
  TEncryptionData given(u"secret");
  given.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, XorFilePass(u"secret")));
  EXPECT_NE(given.Engine, nullptr);
}

TEST(XorEncryption, DecryptStartsAtPositionPlusSize) {
  TXorEncryption engine(0x1234, 0, u"abc");
  // A record of 10 bytes at stream position 100 uses array index 14 first.
  TBytes data(10, 0x55);
  TBytes out = engine.Decrypt(data, 100, 0, data.size(), data.size());
  const uint8_t rotated = static_cast<uint8_t>((0x55 << 3) | (0x55 >> 5));
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(out[i], rotated ^ engine.XorArray()[(14 + i) % 16]) << i;
  // Bytes outside the requested range are 0; the result does not depend on
  // earlier calls.
  TBytes part = engine.Decrypt(data, 100, 2, 3, data.size());
  EXPECT_EQ(part[0], 0);
  EXPECT_EQ(part[5], 0);
  EXPECT_EQ(part[2], out[0]);  // the first byte of the range is the one at the position
}

const uint8_t kSalt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TBytes Rc4FilePass() {
  TBytes data(54, 0);
  data[0] = 1;
  data[2] = 1;
  data[4] = 1;
  std::memcpy(data.data() + 6, kSalt, 16);
  // Made with an independent MD5/RC4 for "VelvetSweatshop", verifier 100..115.
  TBytes verifier = FromHex("01fd4e05dc6e0e72fcc4b72175686883");
  TBytes hash = FromHex("ded643a3b989170bc6e163b5debaf714");
  std::memcpy(data.data() + 22, verifier.data(), 16);
  std::memcpy(data.data() + 38, hash.data(), 16);
  return data;
}

TEST(StandardEncryption, PublishedDefaultPasswordVerifies) {
  TEncryptionData data;
  data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, Rc4FilePass()));
  EXPECT_EQ(data.Password, kPublishedDefaultPassword);
  TEncryptionData wrong(u"other");
  EXPECT_EQ(XlsCode([&] { wrong.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, Rc4FilePass())); }), 52);
  // Any non-zero type with major version 1 is RC4; the minor version is not read.
  TBytes odd = Rc4FilePass();
  odd[0] = 7;
  odd[4] = 9;
  TEncryptionData again;
  again.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, odd));
  EXPECT_EQ(again.Password, kPublishedDefaultPassword);
}

TEST(StandardEncryption, DecryptFollowsBlocksByPosition) {
  TEncryptionData data;
  data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, Rc4FilePass()));
  TEncryptionEngine& engine = *data.Engine;
  // Known ciphertext (independent implementation) of bytes i*7 mod 256.
  auto plainAt = [](size_t p) { return static_cast<uint8_t>((p * 7) & 255); };
  TBytes acrossBlock = FromHex("a69185eb047a4c78c496");  // positions 1020..1029
  TBytes out = engine.Decrypt(acrossBlock, 1020, 0, 10, 10);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], plainAt(1020 + i)) << i;
  // A later request in a later block, skipping positions.
  TBytes later = FromHex("5c018ff54d9dfd62aa2e");  // positions 2040..2049
  out = engine.Decrypt(later, 2040, 0, 10, 10);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], plainAt(2040 + i)) << i;
  // A request behind the last one is positioned again, not mis-keyed.
  out = engine.Decrypt(TByteSpan(acrossBlock).subspan(6), 1026, 0, 4, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], plainAt(1026 + i)) << i;
  EXPECT_TRUE(engine.Decrypt({}, 5000, 0, 0, 0).empty());
}

TBytes CryptoApiFilePass(uint32_t headerFlags, uint32_t algorithm, uint32_t saltSize) {
  TBytes data(200, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) data[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  data[0] = 1;
  data[2] = 2;  // major version 2: CryptoAPI
  const uint32_t h = 40;
  put32(10, h);
  put32(14, headerFlags);
  put32(22, algorithm);
  put32(26, 0x8004);
  put32(30, 128);
  put32(14 + h, saltSize);
  put32(50 + h, 20);
  return data;
}

TEST(StrongEncryption, HeaderChecksThenNoProvider) {
  TEncryptionData data;
  EXPECT_EQ(XlsCode([&] { data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, CryptoApiFilePass(0x24, 0x6801, 16))); }), 54);
  EXPECT_EQ(XlsCode([&] { data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, CryptoApiFilePass(0x04, 0x660E, 16))); }), 54);
  EXPECT_EQ(XlsCode([&] { data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, CryptoApiFilePass(0x04, 0x6801, 32))); }), 54);
  // A header size that points past the record is refused, never read.
  TBytes far = CryptoApiFilePass(0x04, 0x6801, 16);
  far[10] = 0xF0;
  far[11] = 0xFF;
  EXPECT_EQ(XlsCode([&] { data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, far)); }), 54);
  EXPECT_EQ(XlsCode([&] { data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, TBytes{1, 0, 2})); }), 54);
  try {
    data.SetupFromFilePass(TFilePassRecord(kFilePassRecordId, CryptoApiFilePass(0x04, 0x6801, 16)));
    FAIL() << "a CryptoAPI check must fail";
  } catch (const ESheetXlsAdapterException&) {
    FAIL() << "not a coded error";
  } catch (const ERuntimeError& e) {
    EXPECT_EQ(e.Message(), kNoEncryptionFactoryText);
  }
}

}  // namespace
}  // namespace kestrane
