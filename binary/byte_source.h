// Random access to a file's bytes: whole in memory, or read on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync.h"

namespace kestrane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
  // All the bytes when they are in memory, else null.
  virtual const char* Data() const { return nullptr; }
};

// Bytes already in memory.
std::unique_ptr<ByteSource> MemoryByteSource(std::string bytes);

inline constexpr uint64_t kSlurpLimitBytes = 8ull * 1024 * 1024;

// Opens a file: files up to slurpLimit bytes are read in one go, larger ones
// are read on demand. Failures raise BinaryError OpenFailed / ReadFailed
// with errno; a cancel while the open waits on a lease is OpenFailed with
// ECANCELED.
std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& nativePath,
                                               uint64_t slurpLimit = kSlurpLimitBytes,
                                               const CancelToken& cancel = {});

}  // namespace kestrane
