// The one error root of the binary readers: what went wrong (a kind) and
// where (offset, record, entry). It carries no wording; the getters turn it
// into words through the message catalogue.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrane {

enum class BinaryErrorKind {
  Truncated,        // a read ran past the end of the data
  BeyondLimit,      // a count or size beyond what the data can hold
  NotCompound,      // no compound-file signature
  ByteOrder,        // the compound file's byte-order mark is not little-endian
  SectorShift,      // a sector size the reader does not take
  BrokenChain,      // a sector chain leaves the file or loops
  BrokenDirectory,  // the directory tree leaves the directory or loops
  OpenFailed,       // the file could not be opened (SystemError holds errno)
  ReadFailed,       // reading the file failed (SystemError holds errno)
};

inline constexpr uint64_t kNoOffset = UINT64_MAX;
inline constexpr uint32_t kNoIndex = UINT32_MAX;

// Where in the data the fault lies; a field nobody knows keeps its "none".
struct ErrorWhere {
  uint64_t Offset = kNoOffset;  // byte offset in the file or stream
  uint32_t Record = kNoIndex;   // record number or type; the sector of a broken chain
  uint32_t Entry = kNoIndex;    // directory entry, part or sheet index
};

class BinaryError : public std::exception {
 public:
  explicit BinaryError(BinaryErrorKind kind, ErrorWhere where = {}, int systemError = 0)
      : kind_(kind), where_(where), systemError_(systemError) {}
  BinaryErrorKind Kind() const noexcept { return kind_; }
  const ErrorWhere& Where() const noexcept { return where_; }
  int SystemError() const noexcept { return systemError_; }
  // A fixed English tag for logs and test output, never shown to the user.
  const char* what() const noexcept override;

 private:
  BinaryErrorKind kind_;
  ErrorWhere where_;
  int systemError_;
};

[[noreturn]] inline void ThrowBinary(BinaryErrorKind kind, ErrorWhere where = {}) {
  throw BinaryError(kind, where);
}

}  // namespace kestrane
