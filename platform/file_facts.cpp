#include "platform/file_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/text.h"

namespace kestrane {

std::string ToNativePath(std::u16string_view path) { return EncodeFileName(path); }
std::u16string FromNativePath(std::string_view path) { return DecodeFileName(path); }

std::u16string PathForDisplay(std::u16string_view path) {
  std::u16string out(path);
  if (!HasEscapedBytes(path)) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF)
      ++i;
    else if (c >= kEscapedByteFirst && c <= kEscapedByteLast)
      out[i] = u'\uFFFD';
  }
  return out;
}

bool NativePathIsText(std::string_view native) {
  return (native.empty() || native[0] != '%') && IsValidUtf8(native);
}

std::string NativePathToText(std::string_view native) {
  if (NativePathIsText(native)) return std::string(native);
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape = [](std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  };
  std::string out = "%";
  // Decoding marks each byte that is not UTF-8; the rest is copied as it is.
  const std::u16string units = DecodeFileName(native);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c == u'%') {
      escape(out, '%');
    } else if (c >= kEscapedByteFirst && c <= kEscapedByteLast) {
      escape(out, static_cast<unsigned char>(c - 0xDC00));
    } else {
      size_t j = i + 1;
      if (c >= 0xD800 && c <= 0xDBFF && j < units.size()) ++j;
      out += U16ToUtf8(std::u16string_view(units).substr(i, j - i));
      i = j - 1;
    }
  }
  return out;
}

std::string NativePathFromText(std::string_view text) {
  if (text.empty() || text[0] != '%') return std::string(text);
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::u16string PathToText(std::u16string_view path) {
  if (!HasEscapedBytes(path) && (path.empty() || path[0] != u'%')) return std::u16string(path);
  return Utf8ToU16(NativePathToText(ToNativePath(path)));
}

std::u16string PathFromText(std::u16string_view text) {
  if (text.empty() || text[0] != u'%') return std::u16string(text);
  return FromNativePath(NativePathFromText(U16ToUtf8(text)));
}

TDateTime UnixTimeToLocalDateTime(int64_t seconds, int64_t nanoseconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  // Days from 1899-12-30 to 1970-01-01 are 25569; local offset from tm_gmtoff.
  double localSeconds = static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff) +
                        static_cast<double>(nanoseconds) / 1e9;
  return 25569.0 + localSeconds / 86400.0;
}

TDateTime NowLocal() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixTimeToLocalDateTime(ts.tv_sec, ts.tv_nsec);
}

bool GetFileFacts(std::u16string_view path, FileFacts& facts) {
  facts = FileFacts{};
  std::string native = ToNativePath(path);
  struct statx sx {};
  if (statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
    return false;
  facts.IsSymlink = S_ISLNK(sx.stx_mode);
  if (facts.IsSymlink) {
    // A linked file counts as a file; a linked directory is never walked.
    struct statx target {};
    if (statx(AT_FDCWD, native.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
              &target) != 0)
      return false;
    sx = target;
  }
  facts.Exists = true;
  facts.IsDirectory = S_ISDIR(sx.stx_mode);
  facts.IsRegular = S_ISREG(sx.stx_mode);
  facts.Size = static_cast<int64_t>(sx.stx_size);
  facts.LastWriteTime = UnixTimeToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0)
    facts.CreationTime = UnixTimeToLocalDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  else
    facts.CreationTime = facts.LastWriteTime;
  std::u16string name = ExtractFileName(path);
  facts.Hidden = !name.empty() && name[0] == u'.';
  return true;
}

bool FileExists(std::u16string_view path) {
  FileFacts f;
  return GetFileFacts(path, f) && !f.IsDirectory;
}

bool DirectoryExists(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat st {};
  return stat(ToNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string ExtractFileName(std::u16string_view path) {
  size_t p = path.rfind(kPathDelim);
  return std::u16string(p == std::u16string_view::npos ? path : path.substr(p + 1));
}

std::u16string ExtractFileDir(std::u16string_view path) {
  size_t p = path.rfind(kPathDelim);
  if (p == std::u16string_view::npos) return {};
  if (p == 0) return u"/";
  return std::u16string(path.substr(0, p));
}

std::u16string ExtractFileExt(std::u16string_view path) {
  size_t slash = path.rfind(kPathDelim);
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    return {};
  return std::u16string(path.substr(dot));
}

std::u16string IncludeTrailingDelimiter(std::u16string_view path) {
  std::u16string s(path);
  if (s.empty() || s.back() != kPathDelim) s.push_back(kPathDelim);
  return s;
}

std::u16string ExcludeTrailingDelimiter(std::u16string_view path) {
  std::u16string s(path);
  while (s.size() > 1 && s.back() == kPathDelim) s.pop_back();
  return s;
}

namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// How long the kernel lets a lease's holder take before it breaks the lease
// itself (fs.lease-break-time); a blocking open waits that long at most.
std::chrono::seconds LeaseBreakTime() {
  long seconds = 45;
  if (std::FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
    if (std::fscanf(f, "%ld", &seconds) != 1 || seconds < 0 || seconds > 86400) seconds = 45;
    std::fclose(f);
  }
  return std::chrono::seconds(seconds);
}

// EWOULDBLOCK from a non-blocking open of a file that exists means another
// process holds a lease on it, and the kernel has now asked the holder to
// let go (a pipe opens at once and is refused by its type instead). A
// blocking open would wait for that inside the kernel, where no cancel
// reaches it; so the open is tried again after short sleeps. Past the
// kernel's break time the next try goes through, the kernel having taken
// the lease itself; a holder that takes a fresh lease each time is given up
// on a few seconds later.
int OpenAfterLease(const char* path, const CancelToken& cancel) {
  using namespace std::chrono;
  const auto giveUpAt = steady_clock::now() + LeaseBreakTime() + seconds(5);
  // A holder that lets go at once is met within a millisecond or two; one
  // that takes long is asked no more than about 30 times a second.
  auto pause = microseconds(500);
  while (true) {
    std::this_thread::sleep_for(pause);
    pause = std::min<microseconds>(pause * 2, milliseconds(32));
    if (cancel.IsCancelled()) {
      errno = ECANCELED;
      return -1;
    }
    const int fd = open(path, kOpenFlags);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    if (steady_clock::now() >= giveUpAt) return -1;
  }
}

}  // namespace

int OpenRegularFile(const std::string& nativePath, uint64_t* size, const CancelToken& cancel) {
  // What already is no regular file is refused unopened: even a brief
  // non-blocking open of a pipe lets its writer's end open at that moment.
  struct stat before {};
  if (stat(nativePath.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // Non-blocking only for the open itself: a regular file's reads never wait on it anyway.
  int fd = open(nativePath.c_str(), kOpenFlags);
  if (fd < 0 && errno == EWOULDBLOCK) fd = OpenAfterLease(nativePath.c_str(), cancel);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool OpenWouldWaitOnALease(std::u16string_view path) {
  const std::string native = ToNativePath(path);
  struct stat st {};
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  const int fd = open(native.c_str(), kOpenFlags);
  if (fd < 0) return errno == EWOULDBLOCK;
  close(fd);
  return false;
}

ReadStatus ReadWholeFile(std::u16string_view path, std::string& bytes, uint64_t maxBytes,
                         std::string* error, const CancelToken& cancel) {
  // A cancellable read goes in pieces of a MiB, so a large file stops soon.
  const size_t piece = cancel.CanBeCancelled() ? size_t{1} << 20 : SIZE_MAX;
  bytes.clear();
  uint64_t fileSize = 0;
  int fd = OpenRegularFile(ToNativePath(path), &fileSize, cancel);
  if (fd < 0) {
    if (errno == ECANCELED) return ReadStatus::Cancelled;
    if (error) *error = errno == EINVAL ? "Not a regular file" : std::strerror(errno);
    return ReadStatus::OpenFailed;
  }
  if (fileSize > maxBytes) {
    close(fd);
    return ReadStatus::TooLarge;
  }
  const size_t size = static_cast<size_t>(fileSize);
  // Sized a piece ahead of the reads: zeroing a large buffer at once would
  // keep a cancel waiting.
  bytes.reserve(size);
  size_t got = 0;
  char more[16384];
  while (true) {
    if (cancel.IsCancelled()) {
      close(fd);
      std::string().swap(bytes);
      return ReadStatus::Cancelled;
    }
    ssize_t n = 0;
    if (got < size) {
      if (got == bytes.size()) bytes.resize(got + std::min(piece, size - got));
      n = read(fd, bytes.data() + got, bytes.size() - got);
    } else {
      // The file may have grown since fstat: read on, within the cap. A
      // small buffer finds the end without growing (and copying) the text.
      if (got >= maxBytes) break;
      n = read(fd, more, static_cast<size_t>(std::min<uint64_t>(sizeof more, maxBytes - got)));
      if (n > 0) {
        bytes.resize(got);
        bytes.append(more, static_cast<size_t>(n));
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      close(fd);
      bytes.clear();
      return ReadStatus::ReadFailed;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return ReadStatus::Ok;
}

bool ReadFileHead(std::u16string_view path, size_t count, std::string& bytes, const CancelToken& cancel) {
  bytes.clear();
  int fd = OpenRegularFile(ToNativePath(path), nullptr, cancel);
  if (fd < 0) return false;
  bytes.resize(count);
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return true;
}

bool ListDirectory(std::u16string_view folder,
                   const std::function<bool(const DirEntry&)>& onEntry) {
  std::string native = ToNativePath(folder);
  int dfd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  DIR* dir = fdopendir(dfd);
  if (!dir) {
    close(dfd);
    return false;
  }
  while (struct dirent* e = readdir(dir)) {
    DirEntry entry;
    const char* name = e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      // Linked directories are not followed; linked files count as files.
      if (fstatat(dfd, name, &st, 0) == 0) {
        struct stat lst {};
        bool isLink = fstatat(dfd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
        entry.IsDirectory = S_ISDIR(st.st_mode) && !isLink;
        entry.IsRegular = S_ISREG(st.st_mode);
      }
    } else {
      entry.IsDirectory = type == DT_DIR;
      entry.IsRegular = type == DT_REG;
    }
    entry.Name = FromNativePath(name);
    entry.Hidden = !entry.Name.empty() && entry.Name[0] == u'.';
    if (!onEntry(entry)) break;
  }
  closedir(dir);
  return true;
}

}  // namespace kestrane
