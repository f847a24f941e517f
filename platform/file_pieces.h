// A file read from its start in pieces into the caller's buffer, for scans
// that may stop early and must not hold a whole large file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

class TFilePieces {
 public:
  TFilePieces() = default;
  TFilePieces(const TFilePieces&) = delete;
  TFilePieces& operator=(const TFilePieces&) = delete;
  ~TFilePieces();

  // False when the path cannot be opened as a regular file, or the token
  // was cancelled while the open waited on a lease.
  bool Open(std::u16string_view path, const CancelToken& cancel = {});
  // The size when opened.
  uint64_t Size() const { return size_; }
  // Fills up to count bytes; fewer only at the end of the file. -1 on a
  // read error.
  long long Read(void* buffer, size_t count);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace kestrane
