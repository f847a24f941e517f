/*
 * Builds, stores and restores the list of files of chosen types on all drives. The cache file
 * holds a 4-byte little-endian length of the uncompressed text, followed by a zlib stream of UTF-8
 * paths separated by CR LF. TFileCache keeps its current list as a shared pointer to an immutable
 * TCompactPathList, replaced whole under mutex_, so a reader holding an older list keeps it valid.
 * A background build publishes only if generation_ has not changed since it started; Discard and
 * the destructor bump generation_ and set stop_. fileMutex_ orders the build's save against
 * Discard's delete and the startup load, and observer callbacks come from the build thread.
 */
#include "app/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/config_manager.h"
#include "platform/drives.h"
#include "platform/file_facts.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// This one size serves as deflate's input threshold and output block, as inflate's output block,
// and as the batch size when writing the view file.
constexpr size_t kDeflateChunk = 1 << 20;
// Deflate cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxInflateRatio = 1032;
// Cache files larger than 1 GiB are refused unread.
constexpr uint64_t kCacheFileCap = 1ull << 30;

std::u16string ErrnoText(int err) { return Utf8ToU16(std::strerror(err)); }

// Partial writes continue from where they stopped, and EINTR retries. On failure errno is left as
// the failing write set it.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The list's text goes through deflate in 1 MiB pieces, so the whole text is
// never held in memory.
class TCacheWriter {
 public:
  // When deflateInit fails, ok_ stays false, so Add and Finish do nothing and Finish returns
  // false. inited_ records whether deflateEnd is owed. The reserve leaves room for the last path
  // that pushes in_ past the threshold.
  explicit TCacheWriter(int fd) : fd_(fd) {
    ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK;
    inited_ = ok_;
    in_.reserve(kDeflateChunk + 4096);
    out_.resize(kDeflateChunk);
  }
  ~TCacheWriter() {
    if (inited_) deflateEnd(&z_);
  }
  // length_ counts uncompressed bytes including the CR LF, and becomes the file's length header;
  // "/a/b" adds 6.
  void Add(std::string_view utf8Path) {
    if (!ok_) return;
    length_ += utf8Path.size() + 2;
    in_.append(utf8Path).append("\r\n");
    if (in_.size() >= kDeflateChunk) Flush(Z_NO_FLUSH);
  }
  bool Finish() {
    if (ok_) Flush(Z_FINISH);
    return ok_;
  }
  uint64_t Length() const { return length_; }
  int Error() const { return error_; }

 private:
  // All of in_ goes to deflate. Each filled output block is written out, and the loop continues
  // while deflate fills the whole block, or on Z_FINISH until the stream end is reported. A failed
  // write keeps its errno in error_.
  void Flush(int mode) {
    z_.next_in = reinterpret_cast<Bytef*>(in_.data());
    z_.avail_in = static_cast<uInt>(in_.size());
    int ret;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      ret = deflate(&z_, mode);
      if (ret == Z_STREAM_ERROR) {
        ok_ = false;
        return;
      }
      size_t have = out_.size() - z_.avail_out;
      if (!WriteAll(fd_, out_.data(), have)) {
        error_ = errno;
        ok_ = false;
        return;
      }
    } while (z_.avail_out == 0 || (mode == Z_FINISH && ret != Z_STREAM_END));
    in_.clear();
  }

  int fd_;
  z_stream z_{};
  bool ok_ = false;
  bool inited_ = false;
  int error_ = 0;
  uint64_t length_ = 0;
  std::string in_;
  std::string out_;
};

// CR, LF or CR LF each end one line. So "a\r\nb\n\nc" gives "a", "b", "" and "c", and a break at
// the very end adds no empty last line.
void SplitLines(std::u16string_view text, std::vector<std::u16string>& out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
}

std::u16string ZlibFailure(const z_stream& z, int ret) {
  if (z.msg) return Utf8ToU16(z.msg);
  return u"zlib " + IntToU16(ret);
}

// Skip folders are compared without trailing delimiters, and the root itself is removed from them
// so a drive is never skipped at its own mount point. They are sorted for binary_search. Only an
// exact folder match is skipped. Stop is checked before each folder is listed, and only regular
// files whose names pass the filter reach onFile.
void PreciseWalk(const std::u16string& root, const std::function<void(std::u16string_view)>& onFile,
                 const TFunFilter& filter, const TWalkOptions& options) {
  std::vector<std::u16string> skip;
  for (const auto& s : options.SkipFolders) {
    std::u16string e = ExcludeTrailingDelimiter(s);
    if (e != ExcludeTrailingDelimiter(root)) skip.push_back(std::move(e));
  }
  std::sort(skip.begin(), skip.end());
  std::vector<std::u16string> pending{ExcludeTrailingDelimiter(root)};
  while (!pending.empty()) {
    if (options.Stop && options.Stop->load(std::memory_order_relaxed)) return;
    std::u16string folder = IncludeTrailingDelimiter(pending.back());
    pending.pop_back();
    ListDirectory(folder, [&](const DirEntry& e) {
      if (e.Name == u"." || e.Name == u"..") return true;
      if (e.IsDirectory) {
        std::u16string sub = folder + e.Name;
        if (!std::binary_search(skip.begin(), skip.end(), sub)) pending.push_back(std::move(sub));
      } else if (e.IsRegular && (!filter || filter(e.Name))) {
        onFile(folder + e.Name);
      }
      return true;
    });
  }
}

}  // namespace

std::u16string ScanningDriveText(std::u16string_view drive) {
  std::u16string s = u"正在扫描 ";
  s.append(drive);
  s += u" 盘";
  return s;
}

// The extension runs from the last dot and includes it, compared ignoring ASCII case. A name with
// no dot has an empty extension.
bool IsCacheFileExt(std::u16string_view name, const std::vector<std::u16string>& types) {
  size_t dot = name.rfind(u'.');
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
  for (const auto& t : types)
    if (SameTextAscii(ext, t)) return true;
  return false;
}

void SortCacheList(std::vector<std::u16string>& list) {
  // Paths that compare equal by locale are ordered by code units, so distinct paths always get a
  // fixed order.
  std::sort(list.begin(), list.end(), [](const std::u16string& a, const std::u16string& b) {
    int c = CompareTextLocale(a, b, true);
    return c != 0 ? c < 0 : a < b;
  });
}

namespace {

// The text goes to a mkstemp file beside the target, which is renamed over the target only after
// everything succeeded. Readers therefore see either the old file or the complete new one. Four
// zero bytes hold the header's place until the text length is known. On any failure the temporary
// file is unlinked and the target is left untouched.
template <typename ForEachPath>
bool SaveCacheText(ForEachPath&& forEach, const std::u16string& fileName, std::u16string& failure) {
  std::string target = ToNativePath(fileName);
  std::string tmpl = target + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    failure = ErrnoText(errno);
    return false;
  }
  fchmod(fd, 0644);
  bool ok = WriteAll(fd, "\0\0\0\0", 4);
  int err = ok ? 0 : errno;
  if (ok) {
    TCacheWriter writer(fd);
    // The limit is the largest signed 32-bit value, since DecodeFileCache reads the header as
    // int32 and rejects negatives. Once passed, the callback returns false and stops the feed.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    forEach([&](std::string_view p) {
      // The file is UTF-8 text: a name that is not UTF-8 goes in its text form.
      if (NativePathIsText(p)) writer.Add(p);
      else writer.Add(NativePathToText(p));
      return writer.Length() <= limit;
    });
    ok = writer.Finish();
    err = writer.Error();
    if (ok && writer.Length() > limit) {
      ok = false;
      failure = u"列表超过2GB";
    } else if (ok) {
      // The header is little-endian: a length of 300 (0x12C) is written as 2C 01 00 00. fsync runs
      // before rename, so the renamed file already holds its data.
      uint32_t n = static_cast<uint32_t>(writer.Length());
      unsigned char head[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                               static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
      ok = pwrite(fd, head, 4, 0) == 4 && fsync(fd) == 0;
      if (!ok) err = errno;
    }
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmpl.c_str());
    // "zlib" stands for a failure with no errno, such as a deflate stream error.
    if (failure.empty()) failure = err ? ErrnoText(err) : u"zlib";
  }
  return ok;
}

}  // namespace

bool SaveFileCache(const TCompactPathList& list, const std::u16string& fileName, std::u16string& failure) {
  return SaveCacheText([&](auto&& add) { list.ForEach(add); }, fileName, failure);
}

bool SaveFileCache(const std::vector<std::u16string>& list, const std::u16string& fileName,
                   std::u16string& failure) {
  return SaveCacheText(
      [&](auto&& add) {
        for (const auto& p : list)
          if (!add(ToNativePath(p))) return;
      },
      fileName, failure);
}

namespace {

// Inflates the stream in pieces, handing each to sink; it must give exactly
// n bytes.
bool InflateExactly(std::string_view stream, uint64_t n, const std::function<void(std::string_view)>& sink,
                    std::u16string& failure) {
  // Output beyond n stops inflation before the piece reaches sink. A stream that ends short of n,
  // or runs past it, is a length mismatch. Input that runs out before the stream ends shows as
  // Z_BUF_ERROR and is reported as incomplete. Other errors take zlib's message, read before
  // inflateEnd.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    failure = u"zlib";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out(kDeflateChunk, '\0');
  uint64_t produced = 0;
  int ret;
  do {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    ret = inflate(&z, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END) break;
    size_t have = out.size() - z.avail_out;
    produced += have;
    if (produced > n) break;
    sink(std::string_view(out.data(), have));
  } while (ret != Z_STREAM_END);
  std::u16string zfail = ZlibFailure(z, ret);
  inflateEnd(&z);
  if (produced > n || (ret == Z_STREAM_END && produced != n)) {
    failure = u"长度字段与数据不符";
    return false;
  }
  if (ret != Z_STREAM_END) {
    failure = ret == Z_BUF_ERROR ? std::u16string(u"数据不完整") : zfail;
    return false;
  }
  return true;
}

// Splits UTF-8 text into lines as it arrives, so the whole text is never held
// next to the list. Text that is not UTF-8 is marked for a second reading.
class TUtf8LineSink {
 public:
  explicit TUtf8LineSink(TCompactPathList& out) : out_(out) {}
  // Pieces can split a line or a CR LF pair. An unfinished tail waits in carry_, and a CR ending a
  // piece sets skipLf_ so an LF opening the next piece is not a second break. For example, "a\r"
  // then "\nb" gives "a" and, at Finish, "b". A UTF-16 byte-order mark in the first piece stops
  // all line output, and a UTF-8 one is stripped.
  void Feed(std::string_view p) {
    if (first_ && !p.empty()) {
      first_ = false;
      if (p.size() >= 2 && ((p[0] == '\xFF' && p[1] == '\xFE') || (p[0] == '\xFE' && p[1] == '\xFF')))
        notUtf8_ = true;
      else if (p.substr(0, 3) == "\xEF\xBB\xBF")
        p.remove_prefix(3);
    }
    if (notUtf8_) return;
    size_t i = 0;
    if (skipLf_ && !p.empty()) {
      if (p[0] == '\n') i = 1;
      skipLf_ = false;
    }
    size_t start = i;
    for (; i < p.size(); ++i) {
      char c = p[i];
      if (c != '\r' && c != '\n') continue;
      if (carry_.empty()) {
        Emit(p.substr(start, i - start));
      } else {
        carry_.append(p.substr(start, i - start));
        Emit(carry_);
        carry_.clear();
      }
      if (c == '\r') {
        if (i + 1 < p.size()) {
          if (p[i + 1] == '\n') ++i;
        } else {
          skipLf_ = true;
        }
      }
      start = i + 1;
    }
    carry_.append(p.substr(start));
  }
  void Finish() {
    if (!carry_.empty()) Emit(carry_);
    carry_.clear();
  }
  bool NotUtf8() const { return notUtf8_; }

 private:
  // The first line that is not valid UTF-8 sets notUtf8_ and empties everything collected, so the
  // caller rebuilds the list from a second reading. An empty line between two breaks is appended
  // as an empty entry.
  void Emit(std::string_view line) {
    if (notUtf8_) return;
    if (!IsValidUtf8(line)) {
      notUtf8_ = true;
      out_ = TCompactPathList();
      return;
    }
    // A name that is not UTF-8 is written in its text form.
    if (!line.empty() && line[0] == '%') out_.Append(NativePathFromText(line));
    else out_.Append(line);
  }

  TCompactPathList& out_;
  std::string carry_;
  bool first_ = true;
  bool skipLf_ = false;
  bool notUtf8_ = false;
};

}  // namespace

// The header is read as a signed little-endian int32. A negative value, or one larger than the
// stream could inflate to, is refused before any inflating: a 1000-byte stream allows at most
// 1,032,064. The stream size must also fit zlib's uInt input count.
bool DecodeFileCache(std::string_view bytes, TCompactPathList& list, std::u16string& failure) {
  if (bytes.size() < 4) {
    failure = u"文件不完整";
    return false;
  }
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  int32_t n = static_cast<int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
  std::string_view stream = bytes.substr(4);
  if (n < 0 || static_cast<uint64_t>(n) > stream.size() * kMaxInflateRatio + 64 ||
      stream.size() > std::numeric_limits<uInt>::max()) {
    failure = u"长度字段与数据不符";
    return false;
  }
  TCompactPathList lines;
  TUtf8LineSink sink(lines);
  if (!InflateExactly(stream, static_cast<uint64_t>(n), [&](std::string_view p) { sink.Feed(p); }, failure))
    return false;
  sink.Finish();
  // The second reading inflates the whole text into one buffer of n bytes. It decodes by
  // byte-order mark, otherwise through the ANSI code page, then splits the lines. Each line goes
  // through the native-path conversions before it is stored.
  if (sink.NotUtf8()) {
    // A UTF-16 byte-order mark, or ANSI text from the Windows build.
    std::string text;
    text.reserve(static_cast<size_t>(n));
    if (!InflateExactly(stream, static_cast<uint64_t>(n), [&](std::string_view p) { text.append(p); }, failure))
      return false;
    std::string_view t(text);
    std::u16string decoded;
    if (t.size() >= 2 && ((t[0] == '\xFF' && t[1] == '\xFE') || (t[0] == '\xFE' && t[1] == '\xFF')))
      decoded = DecodeCodePage(t.substr(2), t[0] == '\xFF' ? kCodePageUtf16LE : kCodePageUtf16BE);
    else if (t.substr(0, 3) == "\xEF\xBB\xBF")
      decoded = Utf8ToU16(t.substr(3));
    else
      decoded = DecodeCodePage(t, AnsiCodePage());
    // The raw bytes are freed before splitting, so only the decoded text and the lines are held
    // together.
    std::string().swap(text);
    std::vector<std::u16string> split;
    SplitLines(decoded, split);
    lines = TCompactPathList();
    for (const auto& l : split) lines.Append(NativePathFromText(ToNativePath(l)));
  }
  lines.ShrinkToFit();
  list = std::move(lines);
  return true;
}

bool DecodeFileCache(std::string_view bytes, std::vector<std::u16string>& list, std::u16string& failure) {
  TCompactPathList compact;
  if (!DecodeFileCache(bytes, compact, failure)) return false;
  list = compact.ToVector();
  return true;
}

// A file that does not exist gives Missing and leaves failure untouched. A read error, a file over
// the 1 GiB cap or a failed decode gives Damaged, with the reason in failure.
TCacheLoadStatus LoadFileCache(const std::u16string& fileName, TCompactPathList& list, std::u16string& failure) {
  if (!FileExists(fileName)) return TCacheLoadStatus::Missing;
  std::string bytes, error;
  switch (ReadWholeFile(fileName, bytes, kCacheFileCap, &error)) {
    case ReadStatus::Ok: break;
    case ReadStatus::TooLarge: failure = u"文件过大"; return TCacheLoadStatus::Damaged;
    default: failure = error.empty() ? u"无法读取文件" : Utf8ToU16(error); return TCacheLoadStatus::Damaged;
  }
  return DecodeFileCache(bytes, list, failure) ? TCacheLoadStatus::Loaded : TCacheLoadStatus::Damaged;
}

TCacheLoadStatus LoadFileCache(const std::u16string& fileName, std::vector<std::u16string>& list,
                               std::u16string& failure) {
  TCompactPathList compact;
  TCacheLoadStatus status = LoadFileCache(fileName, compact, failure);
  if (status == TCacheLoadStatus::Loaded) list = compact.ToVector();
  return status;
}

// Each path counts toward the longest drive mount point it lies under at a component boundary, and
// paths under none count as "/". With drives "/" and "/home", "/home/a" counts for "/home" but
// "/homework/x" counts for "/". Drives appear in the order their first path was met.
std::u16string RestoredCacheHint(const TCompactPathList& list, const std::vector<std::u16string>& drives) {
  if (list.empty()) return std::u16string(kCacheNotReadyHint);
  // Longest mount point first, so the first one a path lies inside is its drive.
  std::vector<std::pair<std::string, std::u16string>> byLength;
  for (const auto& d : drives) byLength.emplace_back(ToNativePath(ExcludeTrailingDelimiter(d)), d);
  std::stable_sort(byLength.begin(), byLength.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  auto driveOf = [&](std::string_view p) -> std::u16string {
    for (const auto& [d, name] : byLength)
      if (p.substr(0, d.size()) == d && (d == "/" || p.size() == d.size() || p[d.size()] == '/')) return name;
    return u"/";
  };
  std::vector<TDriveCount> counts;
  list.ForEach([&](std::string_view p) {
    std::u16string d = driveOf(p);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const TDriveCount& c) { return c.Drive == d; });
    if (it == counts.end()) it = counts.insert(counts.end(), TDriveCount{d, 0});
    ++it->Count;
    return true;
  });
  std::u16string hint(kCacheRestoredHint);
  for (const auto& c : counts) hint += u"\r\n" + c.Drive + u"盘:" + IntToU16(static_cast<long long>(c.Count));
  return hint;
}

// One path per LF-ended line, with non-text names in their text form, written in 1 MiB batches.
// O_NOFOLLOW makes the open fail when the file name is a symbolic link, and the file gets mode
// 0600. The list walk stops after a failed write.
bool SaveCacheListForViewing(const TCompactPathList& list, const std::u16string& folder, std::u16string& path,
                             std::u16string& failure) {
  path = IncludeTrailingDelimiter(folder) + std::u16string(kCacheViewFileName);
  std::string native = ToNativePath(path);
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = ErrnoText(errno);
    return false;
  }
  fchmod(fd, 0600);
  std::string buf;
  bool ok = true;
  list.ForEach([&](std::string_view p) {
    if (NativePathIsText(p)) buf.append(p);
    else buf.append(NativePathToText(p));
    buf.push_back('\n');
    if (buf.size() >= kDeflateChunk) {
      ok = WriteAll(fd, buf.data(), buf.size());
      buf.clear();
    }
    return ok;
  });
  if (ok) ok = WriteAll(fd, buf.data(), buf.size());
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) failure = ErrnoText(err);
  return ok;
}

// Every mount point in mountinfo is returned. As the default skip folders, they keep a precise
// walk of one drive from descending into other mounts.
std::vector<std::u16string> AllMountPoints() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::u16string> out;
  for (auto& m : ParseMountInfo(ss.str())) out.push_back(std::move(m.MountPoint));
  return out;
}

TFileCache::TFileCache() : TFileCache(TOptions{}) {}

// Empty options get defaults. paths_ starts as an empty list, and every later assignment also
// gives a list, so Paths() can be dereferenced at once.
TFileCache::TFileCache(TOptions options) : options_(std::move(options)) {
  if (options_.CacheFile.empty()) options_.CacheFile = CacheFilePath(std::u16string(kCacheFileName));
  if (!options_.ListDrives) options_.ListDrives = [] { return ListDrives(); };
  if (!options_.SkipFolders) options_.SkipFolders = [] { return AllMountPoints(); };
  paths_ = std::make_shared<const TCompactPathList>();
}

// Under mutex_, the observer is dropped, stop_ is set and the generation is bumped, so a running
// build reports to nobody and publishes nothing. The thread is joined outside the lock because
// BuildProc takes mutex_ through Observer().
TFileCache::~TFileCache() {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    observer_.reset();
    stop_.store(true);
    generation_.fetch_add(1);
    t = std::move(thread_);
  }
  if (t.joinable()) t.join();
}

void TFileCache::SetObserver(std::shared_ptr<IFileCacheObserver> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::shared_ptr<IFileCacheObserver> TFileCache::Observer() const {
  std::lock_guard lock(mutex_);
  return observer_;
}

void TFileCache::SetCacheTypes(std::vector<std::u16string> types) {
  std::lock_guard lock(mutex_);
  types_ = std::move(types);
}

void TFileCache::SetFastBuild(bool fast) {
  std::lock_guard lock(mutex_);
  fast_ = fast;
}

bool TFileCache::IsReady() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

std::shared_ptr<const TCompactPathList> TFileCache::Paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

size_t TFileCache::Count() const { return Paths()->size(); }

// expanded_ is weak, so the expanded vector lives only as long as callers hold it. It is reused
// only while alive and built from the same compact list; the two owner_before tests compare
// control blocks. expandMutex_ keeps two callers from expanding at once.
std::shared_ptr<const std::vector<std::u16string>> TFileCache::Snapshot() const {
  // One expanded copy is shared by everyone holding it and freed after the
  // last; the compact list stays the only copy kept.
  std::lock_guard expandLock(expandMutex_);
  auto paths = Paths();
  bool same = !expandedFrom_.owner_before(paths) && !paths.owner_before(expandedFrom_);
  if (auto v = expanded_.lock(); v && same) return v;
  auto v = std::make_shared<const std::vector<std::u16string>>(paths->ToVector());
  expanded_ = v;
  expandedFrom_ = paths;
  return v;
}

void TFileCache::ForEachPath(const std::function<bool(std::u16string_view)>& fn) const {
  auto paths = Paths();  // held for the walk: a build publishes a new list
  if (!paths) return;
  std::u16string path;
  // One string is reused for every path, so the view fn receives is valid only during that call.
  paths->ForEach([&](std::string_view native) {
    path = FromNativePath(native);
    return fn(path);
  });
}

bool TFileCache::SaveForViewing(std::u16string& path, std::u16string& failure) const {
  return SaveCacheListForViewing(*Paths(), PrivateTempDir(), path, failure);
}

// A call while a build runs is ignored. building_ is set before the thread starts, so WaitForBuild
// cannot return early. The thread captures the current generation, which any later Discard or
// destruction makes stale.
void TFileCache::StartBuild() {
  std::lock_guard lock(mutex_);
  if (building_.load()) return;
  // The previous build has ended its work; only its thread is left.
  if (thread_.joinable()) thread_.join();
  std::vector<std::u16string> types = types_;
  if (types.empty())
    for (auto t : MainFileTypes) types.emplace_back(t);
  stop_.store(false);
  building_.store(true);
  thread_ = std::thread(&TFileCache::BuildProc, this, generation_.load(), std::move(types), fast_);
}

// Returns true once no build is running, or false on timeout. building_ is cleared under
// doneMutex_, so a waiter cannot miss the notify.
bool TFileCache::WaitForBuild(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMutex_);
  return doneCv_.wait_for(lock, timeout, [&] { return !building_.load(); });
}

bool TFileCache::StaleBuild(uint64_t generation) const {
  return stop_.load() || generation_.load() != generation;
}

// Each drive is scanned by TLogicalDisk (fast, reporting its own FileCount) or by PreciseWalk,
// which counts what it passes on. Staleness is checked between drives, and a stale build keeps an
// empty list. Saving and publishing happen under fileMutex_: the file is saved first, then
// published under mutex_ only if the generation has not changed. A save failure still publishes
// the list in memory and warns. report.Cancelled stays true unless the list is published, and an
// exception after publishing keeps the build Ok.
void TFileCache::BuildProc(uint64_t generation, std::vector<std::u16string> types, bool fast) {
  auto started = std::chrono::steady_clock::now();
  TCacheBuildReport report;
  std::u16string failure;
  if (auto o = Observer()) o->CacheBuildStarted();
  try {
    std::vector<std::u16string> drives = options_.ListDrives();
    TWalkOptions walk;
    walk.SkipFolders = options_.SkipFolders();
    walk.Stop = &stop_;
    TFunFilter filter = [&types](std::u16string_view name) { return IsCacheFileExt(name, types); };
    TPathCollector collector;
    report.Hint = kCacheUpdatedHint;
    for (const auto& drive : drives) {
      if (StaleBuild(generation)) break;
      if (auto o = Observer()) o->CacheStatus(ScanningDriveText(drive));
      size_t count = 0;
      if (fast) {
        TLogicalDisk disk(drive, filter, walk, nullptr, [&](const std::string& native) {
          collector.Add(std::string_view(native));
        });
        count = disk.FileCount;
      } else {
        PreciseWalk(
            drive,
            [&](std::u16string_view path) {
              collector.Add(path);
              ++count;
            },
            filter, walk);
      }
      report.Hint += u"\r\n" + drive + u"盘文件总数：" + IntToU16(static_cast<long long>(count));
      report.Drives.push_back(TDriveCount{drive, count});
    }
    auto list = std::make_shared<const TCompactPathList>(
        StaleBuild(generation) ? TCompactPathList() : collector.SortedList());
    report.Total = list->size();
    report.Cancelled = true;
    {
      std::lock_guard fileLock(fileMutex_);
      if (!StaleBuild(generation)) {
        std::u16string saveFailure;
        report.Saved = SaveFileCache(*list, options_.CacheFile, saveFailure);
        // A discard that came during the save deletes the file after it.
        std::lock_guard lock(mutex_);
        if (generation_.load() == generation) {
          paths_ = std::move(list);
          ready_ = true;
          report.Ok = true;
          report.Cancelled = false;
        }
      }
    }
    if (report.Ok && !report.Saved)
      if (auto o = Observer()) o->CacheMessage(std::u16string(kCacheWriteFailedMessage));
  } catch (const std::exception& e) {
    if (!report.Ok) {
      report.Cancelled = false;
      failure = Utf8ToU16(e.what());
    }
  }
  report.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // building_ is cleared last, after the final callback, so whoever WaitForBuild wakes finds the
  // observer already told.
  if (report.Ok) {
    report.StatusText = kCacheScanDoneText;
  } else if (report.Cancelled) {
    report.Hint = kCacheNotReadyHint;
  } else {
    report.Hint.clear();
    report.StatusText = kCacheScanFailedText;
    if (auto o = Observer()) o->CacheMessage(std::u16string(kCacheBuildFailedMessage) + failure);
  }
  if (auto o = Observer()) o->CacheBuildFinished(report);
  {
    std::lock_guard lock(doneMutex_);
    building_.store(false);
  }
  doneCv_.notify_all();
}

// The read happens under fileMutex_, so it never meets a half-saved or half-deleted file. A
// damaged file gives a message and an empty list; a missing one gives an empty list with no
// message. The cache is ready only with at least one path, and false is returned only for a
// damaged file.
bool TFileCache::LoadAtStartup(std::u16string& message, std::u16string& hint) {
  message.clear();
  TCompactPathList list;
  std::u16string failure;
  TCacheLoadStatus status;
  {
    std::lock_guard fileLock(fileMutex_);
    status = LoadFileCache(options_.CacheFile, list, failure);
  }
  if (status == TCacheLoadStatus::Damaged) {
    message = std::u16string(kCacheLoadFailedMessage) + failure;
    list = TCompactPathList();
  }
  hint = RestoredCacheHint(list, options_.ListDrives());
  std::lock_guard lock(mutex_);
  ready_ = !list.empty();
  paths_ = std::make_shared<const TCompactPathList>(std::move(list));
  return status != TCacheLoadStatus::Damaged;
}

// Bumping the generation makes any build stale, even one already past its last stop check. The
// empty list is published at once. The unlink waits on fileMutex_ for a save in progress, so the
// file it wrote is deleted afterwards. A file that is already gone is no error.
bool TFileCache::Discard(std::u16string& error) {
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
    if (building_.load()) stop_.store(true);
    ready_ = false;
    paths_ = std::make_shared<const TCompactPathList>();
  }
  std::lock_guard fileLock(fileMutex_);
  std::string native = ToNativePath(options_.CacheFile);
  if (unlink(native.c_str()) != 0 && errno != ENOENT) {
    error = ErrnoText(errno);
    return false;
  }
  return true;
}

void PrepareCacheBuild(TConfigManager& config, TFileCache& cache) {
  // types refers into the config, so an empty list there is filled with the main types in place
  // before the cache takes a copy.
  auto& types = config.GetCacheFileExtList();
  if (types.empty())
    for (auto t : MainFileTypes) types.emplace_back(t);
  cache.SetCacheTypes(types);
  cache.SetFastBuild(config.FastOrSure);
}

}  // namespace kestrane
