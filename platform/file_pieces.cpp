/*
 * Wraps one descriptor from OpenRegularFile, so pipes and devices are refused and a wait on a
 * lease can be cancelled. Each read loops until the count is filled or the file ends.
 */
#include "platform/file_pieces.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_facts.h"

namespace kestrane {

TFilePieces::~TFilePieces() {
  if (fd_ >= 0) close(fd_);
}

bool TFilePieces::Open(std::u16string_view path, const CancelToken& cancel) {
  // Reopening closes the earlier descriptor first; if the open fails, fd_ stays -1 and Read
  // returns -1.
  if (fd_ >= 0) close(fd_);
  fd_ = OpenRegularFile(ToNativePath(path), &size_, cancel);
  if (fd_ < 0) return false;
  return true;
}

long long TFilePieces::Read(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  size_t got = 0;
  auto* out = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = read(fd_, out + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long long>(got);
}

}  // namespace kestrane
