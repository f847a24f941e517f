/*
 * Opens a zip package from a file, a memory buffer or a window of a caller's byte stream, and
 * inflates its entries under per-entry and per-package byte caps. Each open path builds a libzip
 * source: either a buffer source, or StreamWindow's callback over a TZipByteSource such as
 * FileSource. OpenSource and AfterOpen then open the archive, set the caps from the package size
 * and copy every entry name for lookup. TZipEntryReader points back to the archive and adds each
 * inflated byte to the archive's running total, so all readers of one package share one package
 * cap. A failure is recorded on the reader and on the archive alike, as a kind plus a text.
 */
#include "platform/zip_archive.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

constexpr uint64_t kMiB = 1024ull * 1024;
// Largest block passed to one reader call in Read. It is also the first buffer size and the growth
// step for an entry of unknown size.
constexpr size_t kReadChunk = 1 << 20;

// Only A-Z are folded, so the result never depends on the locale, and bytes of multibyte UTF-8
// names pass through unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Errors in reaching the bytes count as OpenFailed: a missing file, a failed read or seek, memory,
// or a cancel raised by StreamWindow. Any other open error is taken to mean the package is not a
// zip.
ZipError OpenErrorKind(int code) {
  switch (code) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
    case ZIP_ER_CANCELLED:
      return ZipError::OpenFailed;
    default:
      return ZipError::NotZip;
  }
}

// Maps a libzip error met while opening or reading an entry. Encryption or compression the library
// cannot handle is Unsupported, a failed read or seek is OpenFailed, and everything else, a CRC
// mismatch among them, is Damaged.
ZipError ReadErrorKind(int code) {
  switch (code) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return ZipError::Unsupported;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return ZipError::OpenFailed;
    default:
      return ZipError::Damaged;
  }
}

}  // namespace

// Comparing with cap / 256 before multiplying also keeps packageBytes * 256 from overflowing. For
// 1 MiB both caps come to 256 MiB; for 100 KiB the 64 MiB floor applies; anything over 4 MiB gets
// 1 GiB, with each entry held to 512 MiB.
ZipLimits DefaultZipLimits(uint64_t packageBytes) {
  const uint64_t cap = 1024 * kMiB;
  uint64_t package = packageBytes > cap / 256 ? cap : std::max<uint64_t>(packageBytes * 256, 64 * kMiB);
  ZipLimits limits;
  limits.PackageCap = package;
  limits.EntryCap = std::min<uint64_t>(package, 512 * kMiB);
  return limits;
}

// Returns string literals, so the views stay valid for the whole program. The NoEntry, Damaged and
// Unsupported texts are shaped so callers can append the entry name.
std::u16string_view ZipErrorText(ZipError error) {
  switch (error) {
    case ZipError::None: return u"";
    case ZipError::OpenFailed: return u"无法打开或读取文件";
    case ZipError::NotZip: return u"不是zip文件或zip目录已损坏";
    case ZipError::NoEntry: return u"zip文件中缺少 ";
    case ZipError::BeyondLimit: return u"数据超出上限，文件可能已损坏";
    case ZipError::Damaged: return u"zip数据已损坏: ";
    case ZipError::Unsupported: return u"zip条目已加密或压缩方式不受支持: ";
  }
  return u"";
}

TZipArchive::TZipArchive() = default;

TZipArchive::~TZipArchive() { Close(); }

// The archive is discarded before the window, file and memory are freed, because its source still
// reads from them. exact_ holds views into names_, so the two are cleared together. inflated_
// restarts at zero for the next package.
void TZipArchive::Close() {
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  window_.reset();
  file_.reset();
  memory_.clear();
  memory_.shrink_to_fit();
  exact_.clear();
  folded_.clear();
  names_.clear();
  inflated_ = 0;
}

// Returns false so callers can end with return Fail(...).
bool TZipArchive::Fail(ZipError error, std::u16string text) {
  error_ = error;
  errorText_ = std::move(text);
  return false;
}

// The package as a window of a caller's stream, served to libzip.
struct TZipArchive::StreamWindow {
  // Start and Length place the package inside the source. Position is relative to Start and runs
  // from 0 to Length.
  TZipByteSource* Source = nullptr;
  uint64_t Start = 0;
  uint64_t Length = 0;
  uint64_t Position = 0;
  // Whether no bytes at all make a package of no entries. A file of no
  // bytes is no package, as the zip library's own file source holds.
  bool AcceptEmpty = true;
  // While the directory is read: each read looks at the cancel first and
  // counts as the thread's work (the readers count the entries they read).
  bool Opening = true;
  // Holds the error that libzip fetches through ZIP_SOURCE_ERROR after a command returns -1.
  zip_error_t Error{};

  // libzip drives the window through this one function, with one command per request; on failure a
  // command sets Error and returns -1.
  static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* w = static_cast<StreamWindow*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        w->Position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // Never reads past the end of the window. At the end want is 0, and returning 0 tells
        // libzip the data is over.
        const uint64_t want = std::min<uint64_t>(len, w->Length - w->Position);
        if (want == 0) return 0;
        if (w->Opening && w->Source->Cancelled()) {
          zip_error_set(&w->Error, ZIP_ER_CANCELLED, 0);
          return -1;
        }
        const int64_t n = w->Source->ReadAt(w->Start + w->Position, static_cast<char*>(data), static_cast<size_t>(want));
        // A short read is passed on as it is. A negative count, or one larger than was asked for,
        // becomes a read error.
        if (n < 0 || static_cast<uint64_t>(n) > want) {
          zip_error_set(&w->Error, ZIP_ER_READ, 0);
          return -1;
        }
        if (w->Opening) ThreadDecodeWork().Add(static_cast<size_t>(n));
        w->Position += static_cast<uint64_t>(n);
        return n;
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        // Reports the whole window as a stored, unencrypted blob, so libzip sees a package of
        // exactly Length bytes.
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &w->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = w->Length;
        st->comp_size = w->Length;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&w->Error, data, len);
      case ZIP_SOURCE_FREE:
        return 0;  // the archive owns the window
      case ZIP_SOURCE_SEEK: {
        // Applies the seek origin libzip passes in and fails on a target before 0 or past Length.
        const zip_int64_t at = zip_source_seek_compute_offset(w->Position, w->Length, data, len, &w->Error);
        if (at < 0) return -1;
        w->Position = static_cast<uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(w->Position);
      case ZIP_SOURCE_SUPPORTS:
        // A source that leaves the question out is taken to accept an empty package.
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return w->AcceptEmpty ? 1 : 0;
      default:
        zip_error_set(&w->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Takes ownership of an opened archive, sets the caps and copies each name in index order, so an
// index into names_ is a libzip entry index. A negative count or a cancel discards the archive
// through Close. names_ is filled completely before exact_ is built, because exact_ keys are views
// into those strings and must never move. Clearing Opening at the end means later entry reads
// neither check the cancel nor count as decode work.
bool TZipArchive::AfterOpen(zip_t* archive, uint64_t packageBytes) {
  zip_ = archive;
  limits_ = DefaultZipLimits(packageBytes);
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  if (count < 0) {
    Close();
    return Fail(ZipError::NotZip, std::u16string(ZipErrorText(ZipError::NotZip)));
  }
  names_.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    // A name may be 64 KiB long: the token is looked at before each.
    if (window_ && window_->Source->Cancelled()) {
      Close();
      return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
    }
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // A name libzip cannot give becomes empty, which keeps the indexes aligned.
    names_.emplace_back(name ? name : "");
  }
  // emplace keeps the first of equal names.
  for (size_t i = 0; i < names_.size(); ++i) exact_.emplace(names_[i], i);
  if (window_) window_->Opening = false;
  error_ = ZipError::None;
  errorText_.clear();
  return true;
}

// On failure libzip leaves the source to the caller, so it is freed here together with the memory,
// window and file behind it. On success the archive owns the source, and zip_discard in Close
// frees it.
bool TZipArchive::OpenSource(zip_source_t* source, uint64_t packageBytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (!archive) {
    const ZipError kind = OpenErrorKind(zip_error_code_zip(&err));
    zip_source_free(source);
    zip_error_fini(&err);
    memory_.clear();
    window_.reset();
    file_.reset();
    return Fail(kind, std::u16string(ZipErrorText(kind)));
  }
  zip_error_fini(&err);
  return AfterOpen(archive, packageBytes);
}

// A package file, read through its own descriptor a page at a time: the
// zip library reads the directory an entry's few bytes at a time. A page,
// as a stdio buffer would: each entry opened reads its header afresh, and a
// package of many small entries must not cost more than its bytes.
class TZipArchive::FileSource final : public TZipByteSource {
 public:
  // Takes ownership of fd, which the destructor closes; copying is deleted so the descriptor is
  // closed only once.
  FileSource(int fd, uint64_t size, CancelToken cancel) : fd_(fd), size_(size), cancel_(std::move(cancel)) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  bool Cancelled() override { return cancel_.IsCancelled(); }

  // Requests of a whole block or more go straight to the file. Smaller ones are served from a
  // cached 4096-byte block that starts at the first offset it lacked. With the block at 8192
  // holding 4096 bytes, ReadAt(10000, 30) copies from position 1808 without touching the file.
  // Near the end of the file the block is shorter, so the count shrinks, down to 0 past the end.
  int64_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    if (size >= kBlock) return ReadFully(offset, buffer, size);
    if (offset < blockAt_ || offset + size > blockAt_ + blockLength_) {
      if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlock);
      // Cleared before the refill so a failed read leaves no stale block to be served.
      blockLength_ = 0;
      const int64_t n = ReadFully(offset, block_.get(), kBlock);
      if (n < 0) return -1;
      blockAt_ = offset;
      blockLength_ = static_cast<size_t>(n);
    }
    const size_t from = static_cast<size_t>(offset - blockAt_);
    const size_t n = std::min(size, blockLength_ > from ? blockLength_ - from : 0);
    std::copy_n(block_.get() + from, n, buffer);
    return static_cast<int64_t>(n);
  }

 private:
  static constexpr size_t kBlock = 4096;

  // Loops because pread may return fewer bytes than asked. EINTR is retried and 0 means end of
  // file, so the result falls below size only at the end.
  int64_t ReadFully(uint64_t offset, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
  }

  int fd_;
  uint64_t size_;
  CancelToken cancel_;
  std::unique_ptr<char[]> block_;
  uint64_t blockAt_ = 0;
  size_t blockLength_ = 0;
};

bool TZipArchive::OpenFile(std::u16string_view path, const CancelToken& cancel) { return OpenFile(path, 0, cancel); }

bool TZipArchive::OpenFile(std::u16string_view path, uint64_t offset, const CancelToken& cancel) {
  Close();
  uint64_t size = 0;
  const int fd = OpenRegularFile(ToNativePath(path), &size, cancel);
  if (fd < 0) return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
  file_ = std::make_unique<FileSource>(fd, size, cancel);
  // acceptEmpty is false here, so a file with no bytes is refused; OpenStream accepts an empty
  // window.
  return OpenWindow(*file_, offset, false);
}

bool TZipArchive::OpenMemory(std::string bytes) {
  Close();
  memory_ = std::move(bytes);
  zip_error_t err;
  zip_error_init(&err);
  // With freep 0, libzip never frees memory_; the buffer stays unchanged until Close discards the
  // archive.
  zip_source_t* source = zip_source_buffer_create(memory_.data(), memory_.size(), 0, &err);
  zip_error_fini(&err);
  if (!source) {
    memory_.clear();
    return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
  }
  return OpenSource(source, memory_.size());
}

bool TZipArchive::OpenStream(TZipByteSource& stream, uint64_t offset) {
  Close();
  return OpenWindow(stream, offset, true);
}

// An offset equal to size is allowed and gives a window of no bytes, which AcceptEmpty then
// decides. The window is filled in before the source is created, because the callback reads it
// from the first command on.
bool TZipArchive::OpenWindow(TZipByteSource& stream, uint64_t offset, bool acceptEmpty) {
  const uint64_t size = stream.Size();
  if (offset > size) {
    file_.reset();
    return Fail(ZipError::NotZip, std::u16string(ZipErrorText(ZipError::NotZip)));
  }
  window_ = std::make_unique<StreamWindow>();
  window_->Source = &stream;
  window_->Start = offset;
  window_->Length = size - offset;
  window_->AcceptEmpty = acceptEmpty;
  zip_error_init(&window_->Error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_function_create(&StreamWindow::Callback, window_.get(), &err);
  zip_error_fini(&err);
  if (!source) {
    window_.reset();
    file_.reset();
    return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
  }
  return OpenSource(source, size - offset);
}

// folded_ is built on the first case-blind lookup, keyed by the folded name; emplace keeps the
// first, so the lowest index wins. With A.xml at 0 and a.xml at 1, Find("a.xml", true) returns 1
// from exact_, while Find("A.XML", true) returns 0.
size_t TZipArchive::Find(std::string_view name, bool ignoreAsciiCase) const {
  // The exact name wins over a case variant stored before it.
  if (const auto it = exact_.find(name); it != exact_.end()) return it->second;
  if (!ignoreAsciiCase) return npos;
  if (folded_.empty()) {
    for (size_t i = 0; i < names_.size(); ++i) folded_.emplace(FoldAscii(names_[i]), i);
  }
  const auto it = folded_.find(FoldAscii(name));
  return it == folded_.end() ? npos : it->second;
}

// 0 stands for a closed archive, a bad index and an undeclared size alike.
uint64_t TZipArchive::DeclaredSize(size_t index) const {
  if (!zip_ || index >= names_.size()) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

bool TZipArchive::Read(std::string_view name, std::string& bytes) {
  bytes.clear();
  const size_t index = Find(name);
  if (index == npos) {
    return Fail(ZipError::NoEntry, std::u16string(ZipErrorText(ZipError::NoEntry)) + Utf8ToU16(name));
  }
  return Read(index, bytes);
}

// Sizes the buffer up front so most reads land in place. A declared 10-byte entry gets 10 bytes.
// An unknown one starts at 1 MiB and, each time it fills, grows to twice its fill plus 1 MiB (3
// MiB, then 7 MiB), never past limit_.
bool TZipArchive::Read(size_t index, std::string& bytes) {
  bytes.clear();
  TZipEntryReader reader;
  if (!OpenEntry(index, reader)) return false;
  // A declared size is already within the caps; an unknown one grows in steps.
  bytes.resize(static_cast<size_t>(reader.sizeKnown_ ? reader.limit_ : std::min<uint64_t>(reader.limit_, kReadChunk)));
  size_t total = 0;
  for (;;) {
    if (total == bytes.size() && total < reader.limit_) {
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(reader.limit_, total * 2 + kReadChunk)));
    }
    // At the limit the reader only checks that the entry ends; it writes nothing.
    char probe;
    char* at = total < bytes.size() ? bytes.data() + total : &probe;
    const int64_t n = reader.Read(at, total < bytes.size() ? std::min<size_t>(bytes.size() - total, kReadChunk) : 1);
    // The reader has already recorded the failure on this archive, so only the partial bytes are
    // dropped here.
    if (n < 0) {
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  bytes.resize(total);
  return true;
}

bool TZipArchive::OpenEntry(std::string_view name, TZipEntryReader& reader) {
  reader.Close();
  const size_t index = Find(name);
  if (index == npos) {
    return Fail(ZipError::NoEntry, std::u16string(ZipErrorText(ZipError::NoEntry)) + Utf8ToU16(name));
  }
  return OpenEntry(index, reader);
}

// The budget is what remains of the package cap, capped again by the entry cap. With a 1 GiB
// package cap, 900 MiB already inflated and a declared 200 MiB entry, the budget is 124 MiB, so
// the entry fails before any inflating. archive_ and index_ are set first so reader.Fail can name
// the entry and pass the failure to this archive. Fail returns -1, so comparing it with 0 yields
// false.
bool TZipArchive::OpenEntry(size_t index, TZipEntryReader& reader) {
  reader.Close();
  if (!zip_ || index >= names_.size()) {
    return Fail(ZipError::NoEntry, std::u16string(ZipErrorText(ZipError::NoEntry)));
  }
  reader.archive_ = this;
  reader.index_ = index;
  const uint64_t left = limits_.PackageCap > inflated_ ? limits_.PackageCap - inflated_ : 0;
  const uint64_t budget = std::min(limits_.EntryCap, left);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, index, 0, &st) != 0) return reader.Fail(ZipError::Damaged) == 0;
  reader.sizeKnown_ = (st.valid & ZIP_STAT_SIZE) != 0;
  if (reader.sizeKnown_ && st.size > budget) return reader.Fail(ZipError::BeyondLimit) == 0;
  // A lying entry is cut at its declared size, an unknown one at the cap.
  reader.limit_ = reader.sizeKnown_ ? st.size : limits_.EntryCap;
  reader.file_ = zip_fopen_index(zip_, index, 0);
  if (!reader.file_) return reader.Fail(ReadErrorKind(zip_error_code_zip(zip_get_error(zip_)))) == 0;
  error_ = ZipError::None;
  errorText_.clear();
  return true;
}

TZipEntryReader::TZipEntryReader() = default;

TZipEntryReader::~TZipEntryReader() { Close(); }

// Members start at their defaults, then move assignment takes over the other reader's state.
TZipEntryReader::TZipEntryReader(TZipEntryReader&& other) noexcept { *this = std::move(other); }

// The other reader loses its file handle and archive pointer, so its Close or destructor no longer
// closes the entry now held here.
TZipEntryReader& TZipEntryReader::operator=(TZipEntryReader&& other) noexcept {
  if (this != &other) {
    Close();
    archive_ = other.archive_;
    file_ = std::exchange(other.file_, nullptr);
    index_ = other.index_;
    total_ = other.total_;
    limit_ = other.limit_;
    sizeKnown_ = other.sizeKnown_;
    ended_ = other.ended_;
    error_ = other.error_;
    errorText_ = std::move(other.errorText_);
    other.archive_ = nullptr;
  }
  return *this;
}

// Clearing error_ lets a failed reader be opened again.
void TZipEntryReader::Close() {
  if (file_) zip_fclose(file_);
  file_ = nullptr;
  archive_ = nullptr;
  total_ = 0;
  limit_ = 0;
  sizeKnown_ = false;
  ended_ = false;
  error_ = ZipError::None;
  errorText_.clear();
}

// Closes the entry so no more bytes can be read, and copies the kind and text to the archive so
// its LastError matches. Damaged and Unsupported texts get the entry name appended.
int64_t TZipEntryReader::Fail(ZipError error) {
  if (file_) zip_fclose(file_);
  file_ = nullptr;
  error_ = error;
  errorText_ = std::u16string(ZipErrorText(error));
  if (archive_ && (error == ZipError::Damaged || error == ZipError::Unsupported)) {
    errorText_ += Utf8ToU16(archive_->names_[index_]);
  }
  if (archive_) archive_->Fail(error, errorText_);
  return -1;
}

// room is what may still be delivered: the rest of limit_ or the rest of the package cap,
// whichever is smaller. libzip is never asked for more than room, so delivered bytes never pass
// either cap.
int64_t TZipEntryReader::Read(char* buffer, size_t size) {
  if (error_ != ZipError::None) return -1;
  if (ended_ || size == 0) return 0;
  if (!file_ || !archive_) return Fail(ZipError::NoEntry);
  TZipArchive& zip = *archive_;
  const uint64_t packageLeft =
      zip.limits_.PackageCap > zip.inflated_ ? zip.limits_.PackageCap - zip.inflated_ : 0;
  const uint64_t room = std::min(limit_ - total_, packageLeft);
  zip_int64_t n = 0;
  if (room == 0) {
    // At a cap: one more byte tells whether the entry really ends here.
    char probe;
    n = zip_fread(file_, &probe, 1);
    // An extra byte after a declared size has been fully delivered means the entry is longer than
    // it claims, which is Damaged; otherwise a cap stopped it, which is BeyondLimit. With 100
    // bytes declared and delivered, one more byte gives Damaged. With no declared size and the 512
    // MiB entry cap reached, it gives BeyondLimit.
    if (n > 0) return Fail(total_ >= limit_ && sizeKnown_ ? ZipError::Damaged : ZipError::BeyondLimit);
  } else {
    n = zip_fread(file_, buffer, static_cast<size_t>(std::min<uint64_t>(size, room)));
  }
  if (n < 0) return Fail(ReadErrorKind(zip_error_code_zip(zip_file_get_error(file_))));
  if (n == 0) {
    // An entry that ends short of its declared size is also Damaged. After a whole end the file is
    // closed, and later calls return 0 through ended_.
    if (sizeKnown_ && total_ != limit_) return Fail(ZipError::Damaged);
    ended_ = true;
    zip_fclose(file_);
    file_ = nullptr;
    return 0;
  }
  // Bytes count as they come: a failed or abandoned read cannot dodge the cap.
  total_ += static_cast<uint64_t>(n);
  zip.inflated_ += static_cast<uint64_t>(n);
  return n;
}

}  // namespace kestrane
