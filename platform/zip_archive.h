// Read-only zip packages (.docx, .pptx, .xlsx, .epub) over libzip. Every
// inflate is capped per entry and per package, so a zip bomb ends in an
// error instead of exhausting memory; CRC and size are checked on each read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace kestrane {

struct ZipLimits {
  uint64_t EntryCap = 0;    // inflated bytes of one entry
  uint64_t PackageCap = 0;  // inflated bytes of all entries read from one package
};

// Caps scaled to the package: deflate reaches about 1:1000, real documents
// stay far below 1:256, so the package may inflate to 256 times its size
// (at least 64 MiB, at most 1 GiB); one entry to at most 512 MiB.
ZipLimits DefaultZipLimits(uint64_t packageBytes);

enum class ZipError {
  None,
  OpenFailed,   // the file cannot be opened or read
  NotZip,       // no zip structure, or a broken central directory
  NoEntry,      // no entry of that name
  BeyondLimit,  // an inflate cap was hit
  Damaged,      // CRC, size or compressed data wrong
  Unsupported,  // encrypted, or a compression method libzip lacks
};

class TZipArchive {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Limits default to DefaultZipLimits of the package size; set them after
  // opening to override.
  [[nodiscard]] bool OpenFile(std::u16string_view path);
  [[nodiscard]] bool OpenMemory(std::string bytes);
  void Close();
  bool IsOpen() const { return zip_ != nullptr; }

  void SetLimits(const ZipLimits& limits) { limits_ = limits; }
  const ZipLimits& Limits() const { return limits_; }
  uint64_t InflatedTotal() const { return inflated_; }

  size_t EntryCount() const { return names_.size(); }
  // The entry's name in UTF-8 (CP437 names converted), as stored.
  const std::string& EntryName(size_t index) const { return names_[index]; }
  // The first entry with that name (exact, or ignoring ASCII case); npos if none.
  size_t Find(std::string_view name, bool ignoreAsciiCase = false) const;
  // The uncompressed size the package declares for the entry.
  uint64_t DeclaredSize(size_t index) const;

  // Inflates one entry whole. False on any failure; LastError tells which.
  [[nodiscard]] bool Read(size_t index, std::string& bytes);
  [[nodiscard]] bool Read(std::string_view name, std::string& bytes);

  ZipError LastError() const { return error_; }
  // A short Chinese text naming the failure (and the entry), for messages.
  const std::u16string& LastErrorText() const { return errorText_; }

 private:
  bool Fail(ZipError error, std::u16string text);
  bool AfterOpen(struct zip* archive, uint64_t packageBytes);

  struct zip* zip_ = nullptr;
  std::string memory_;  // the package bytes when opened from memory
  std::vector<std::string> names_;
  // Name lookups stay constant-time: a spine may name thousands of entries.
  std::unordered_map<std::string_view, size_t> exact_;
  mutable std::unordered_map<std::string, size_t> folded_;  // built on first use
  ZipLimits limits_;
  uint64_t inflated_ = 0;
  ZipError error_ = ZipError::None;
  std::u16string errorText_;
};

// Texts the archive uses for each failure kind (without the entry name).
std::u16string_view ZipErrorText(ZipError error);

}  // namespace kestrane
