// Read-only zip packages (.docx, .pptx, .xlsx, .epub) over libzip. Every
// inflate is capped per entry and per package, so a zip bomb ends in an
// error instead of exhausting memory; CRC and size are checked on each read.
// An entry is read whole or in blocks (TZipEntryReader), so a large part
// need never be held at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/sync.h"

struct zip;
struct zip_file;
struct zip_source;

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

class TZipArchive;

// A package held inside a larger byte stream (a decrypted package, a part of
// another file). The archive reads through it and never frees it.
class TZipByteSource {
 public:
  virtual ~TZipByteSource() = default;
  // Bytes in the whole stream.
  virtual uint64_t Size() const = 0;
  // Up to size bytes from offset into buffer: the count read (0 at the end),
  // or -1 when the stream fails.
  virtual int64_t ReadAt(uint64_t offset, char* buffer, size_t size) = 0;
  // Asked at every read while the package opens: the zip library reads the
  // whole directory (hundreds of thousands of entries in some packages)
  // before anything else, and true ends the open there.
  virtual bool Cancelled() { return false; }
};

// One entry read in blocks under its archive's caps; bytes count against the
// package cap as they come. The archive must stay open while a reader reads.
class TZipEntryReader {
 public:
  TZipEntryReader();
  ~TZipEntryReader();
  TZipEntryReader(TZipEntryReader&& other) noexcept;
  TZipEntryReader& operator=(TZipEntryReader&& other) noexcept;

  bool IsOpen() const { return file_ != nullptr; }
  // Up to size bytes into buffer: the count (size unless the entry ends), 0
  // once the entry has ended whole, -1 on failure (LastError tells which;
  // later calls fail alike). CRC and declared size are checked at the end.
  [[nodiscard]] int64_t Read(char* buffer, size_t size);
  // Bytes delivered so far.
  uint64_t Position() const { return total_; }
  // The uncompressed size the package declares; 0 when it declares none.
  uint64_t DeclaredSize() const { return sizeKnown_ ? limit_ : 0; }
  void Close();

  ZipError LastError() const { return error_; }
  const std::u16string& LastErrorText() const { return errorText_; }

 private:
  friend class TZipArchive;
  int64_t Fail(ZipError error);

  TZipArchive* archive_ = nullptr;
  zip_file* file_ = nullptr;
  size_t index_ = 0;
  uint64_t total_ = 0;
  uint64_t limit_ = 0;  // the declared size, else the entry cap
  bool sizeKnown_ = false;
  bool ended_ = false;
  ZipError error_ = ZipError::None;
  std::u16string errorText_;
};

class TZipArchive {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Limits default to DefaultZipLimits of the package size; set them after
  // opening to override. What is no regular file is never opened, nor is a
  // file of no bytes taken for a package; a cancel ends the open within a
  // read of the directory, or while the file's open waits on a lease
  // (OpenFailed).
  [[nodiscard]] bool OpenFile(std::u16string_view path, const CancelToken& cancel = {});
  // The package is the file's bytes from offset to its end.
  [[nodiscard]] bool OpenFile(std::u16string_view path, uint64_t offset, const CancelToken& cancel = {});
  [[nodiscard]] bool OpenMemory(std::string bytes);
  // The package is the source's bytes from offset to its end; the source
  // must outlive the archive (or its Close).
  [[nodiscard]] bool OpenStream(TZipByteSource& source, uint64_t offset = 0);
  void Close();
  bool IsOpen() const { return zip_ != nullptr; }

  void SetLimits(const ZipLimits& limits) { limits_ = limits; }
  const ZipLimits& Limits() const { return limits_; }
  uint64_t InflatedTotal() const { return inflated_; }

  size_t EntryCount() const { return names_.size(); }
  // The entry's name in UTF-8 (CP437 names converted), as stored.
  const std::string& EntryName(size_t index) const { return names_[index]; }
  // The first entry with that name; ignoring ASCII case, the first with the
  // exact name, else the first equal ignoring case. npos if none.
  size_t Find(std::string_view name, bool ignoreAsciiCase = false) const;
  // The uncompressed size the package declares for the entry.
  uint64_t DeclaredSize(size_t index) const;

  // Inflates one entry whole. False on any failure; LastError tells which.
  [[nodiscard]] bool Read(size_t index, std::string& bytes);
  [[nodiscard]] bool Read(std::string_view name, std::string& bytes);

  // Starts reading one entry in blocks. False on failure (LastError tells
  // which, as it does for Read); the reader is then closed.
  [[nodiscard]] bool OpenEntry(size_t index, TZipEntryReader& reader);
  [[nodiscard]] bool OpenEntry(std::string_view name, TZipEntryReader& reader);

  ZipError LastError() const { return error_; }
  // A short Chinese text naming the failure (and the entry), for messages.
  const std::u16string& LastErrorText() const { return errorText_; }

 private:
  friend class TZipEntryReader;
  struct StreamWindow;
  class FileSource;

  bool Fail(ZipError error, std::u16string text);
  bool AfterOpen(struct zip* archive, uint64_t packageBytes);
  bool OpenSource(zip_source* source, uint64_t packageBytes);
  bool OpenWindow(TZipByteSource& stream, uint64_t offset, bool acceptEmpty);

  struct zip* zip_ = nullptr;
  std::string memory_;  // the package bytes when opened from memory
  std::unique_ptr<StreamWindow> window_;  // the stream when opened from one
  std::unique_ptr<FileSource> file_;      // the file's stream when opened from a file
  std::vector<std::string> names_;
  // Name lookups stay constant-time: a spine may name thousands of entries,
  // and the names come from the file, hence the keyed hash.
  std::unordered_map<std::string_view, size_t, TKeyedBytesHash> exact_;
  mutable std::unordered_map<std::string, size_t, TKeyedBytesHash> folded_;  // built on first use
  ZipLimits limits_;
  uint64_t inflated_ = 0;
  ZipError error_ = ZipError::None;
  std::u16string errorText_;
};

// Texts the archive uses for each failure kind (without the entry name).
std::u16string_view ZipErrorText(ZipError error);

}  // namespace kestrane
