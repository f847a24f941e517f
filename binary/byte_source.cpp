/*
 * Two ByteSource implementations and the factories that create them. MemorySource serves reads
 * from bytes it owns, either a moved-in string or a buffer filled by read(), and exposes them
 * through Data(). FileSource keeps a descriptor open, serves each ReadAt with pread and leaves
 * Data() null. OpenFileByteSource chooses between them by size: files above the slurp limit stay
 * on disk, while smaller ones are read whole and their descriptor is closed.
 */
#include "binary/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "binary/binary_error.h"
#include "platform/file_facts.h"

namespace kestrane {
namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : owned_(std::move(bytes)) {
    data_ = owned_.data();
    size_ = owned_.size();
  }
  // Takes a buffer filled by read(); it needs no zeroing first.
  MemorySource(std::unique_ptr<char[]> buffer, size_t size)
      : buffer_(std::move(buffer)), data_(buffer_.get()), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override {
    // Comparing n against size_ - offset, after checking offset, keeps the subtraction from
    // underflowing and avoids an offset + n sum that could wrap.
    if (offset > size_ || n > size_ - offset) return false;
    if (n) std::memcpy(dst, data_ + offset, n);
    return true;
  }
  const char* Data() const override { return data_; }

 private:
  std::string owned_;
  std::unique_ptr<char[]> buffer_;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // The source owns the descriptor from construction onward and closes it here.
  ~FileSource() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
      // pread may return fewer bytes than asked; the loop continues from where it stopped, retries
      // on EINTR, and fails on an error or on a zero read when the file ended early.
      ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> MemoryByteSource(std::string bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& nativePath, uint64_t slurpLimit,
                                               const CancelToken& cancel) {
  uint64_t size = 0;
  int fd = OpenRegularFile(nativePath, &size, cancel);
  // errno is read straight from the failed open, before anything else can change it.
  if (fd < 0) throw BinaryError(BinaryErrorKind::OpenFailed, {}, errno);
  // Above the limit the descriptor passes to FileSource, which later closes it; otherwise it is
  // closed below once the bytes are read.
  if (size > slurpLimit) return std::make_unique<FileSource>(fd, size);
  // make_unique_for_overwrite leaves the buffer uninitialised, since read() fills it; one byte
  // beyond the file size is allocated.
  auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size) + 1);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes.get() + got, static_cast<size_t>(size) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      throw BinaryError(BinaryErrorKind::ReadFailed, {}, err);
    }
    // A file that shrank ends the loop early, and the source's size is the count actually read: a
    // file stat'd at 1,000 bytes that yields 900 gives a 900-byte source.
    if (n == 0) break;  // shrank since fstat
    got += static_cast<size_t>(n);
  }
  close(fd);
  return std::make_unique<MemorySource>(std::move(bytes), got);
}

}  // namespace kestrane
