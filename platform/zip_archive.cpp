#include "platform/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

constexpr uint64_t kMiB = 1024ull * 1024;
constexpr size_t kReadChunk = 1 << 20;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

ZipError OpenErrorKind(int code) {
  switch (code) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
      return ZipError::OpenFailed;
    default:
      return ZipError::NotZip;
  }
}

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

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipLimits DefaultZipLimits(uint64_t packageBytes) {
  const uint64_t cap = 1024 * kMiB;
  uint64_t package = packageBytes > cap / 256 ? cap : std::max<uint64_t>(packageBytes * 256, 64 * kMiB);
  ZipLimits limits;
  limits.PackageCap = package;
  limits.EntryCap = std::min<uint64_t>(package, 512 * kMiB);
  return limits;
}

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

void TZipArchive::Close() {
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  memory_.clear();
  memory_.shrink_to_fit();
  exact_.clear();
  folded_.clear();
  names_.clear();
  inflated_ = 0;
}

bool TZipArchive::Fail(ZipError error, std::u16string text) {
  error_ = error;
  errorText_ = std::move(text);
  return false;
}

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
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    names_.emplace_back(name ? name : "");
  }
  // emplace keeps the first of equal names.
  for (size_t i = 0; i < names_.size(); ++i) exact_.emplace(names_[i], i);
  error_ = ZipError::None;
  errorText_.clear();
  return true;
}

bool TZipArchive::OpenFile(std::u16string_view path) {
  Close();
  const std::string native = ToNativePath(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(native, ec);
  if (ec) return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
  int code = 0;
  zip_t* archive = zip_open(native.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    const ZipError kind = OpenErrorKind(code);
    return Fail(kind, std::u16string(ZipErrorText(kind)));
  }
  return AfterOpen(archive, size);
}

bool TZipArchive::OpenMemory(std::string bytes) {
  Close();
  memory_ = std::move(bytes);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(memory_.data(), memory_.size(), 0, &err);
  if (!source) {
    zip_error_fini(&err);
    memory_.clear();
    return Fail(ZipError::OpenFailed, std::u16string(ZipErrorText(ZipError::OpenFailed)));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (!archive) {
    const ZipError kind = OpenErrorKind(zip_error_code_zip(&err));
    zip_source_free(source);
    zip_error_fini(&err);
    memory_.clear();
    return Fail(kind, std::u16string(ZipErrorText(kind)));
  }
  zip_error_fini(&err);
  return AfterOpen(archive, memory_.size());
}

size_t TZipArchive::Find(std::string_view name, bool ignoreAsciiCase) const {
  if (!ignoreAsciiCase) {
    const auto it = exact_.find(name);
    return it == exact_.end() ? npos : it->second;
  }
  if (folded_.empty()) {
    for (size_t i = 0; i < names_.size(); ++i) folded_.emplace(FoldAscii(names_[i]), i);
  }
  const auto it = folded_.find(FoldAscii(name));
  return it == folded_.end() ? npos : it->second;
}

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

bool TZipArchive::Read(size_t index, std::string& bytes) {
  bytes.clear();
  if (!zip_ || index >= names_.size()) {
    return Fail(ZipError::NoEntry, std::u16string(ZipErrorText(ZipError::NoEntry)));
  }
  uint64_t total = 0;
  auto failWithName = [&](ZipError kind) {
    // Bytes inflated by a failed read count too: retries cannot dodge the cap.
    inflated_ += total;
    bytes.clear();
    std::u16string text(ZipErrorText(kind));
    if (kind == ZipError::Damaged || kind == ZipError::Unsupported) text += Utf8ToU16(names_[index]);
    return Fail(kind, std::move(text));
  };

  const uint64_t left = limits_.PackageCap > inflated_ ? limits_.PackageCap - inflated_ : 0;
  const uint64_t budget = std::min(limits_.EntryCap, left);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, index, 0, &st) != 0) return failWithName(ZipError::Damaged);
  const bool sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  if (sizeKnown && st.size > budget) return failWithName(ZipError::BeyondLimit);
  // A lying entry is cut at its declared size, an unknown one at the cap.
  const uint64_t limit = sizeKnown ? st.size : budget;

  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, index, 0));
  if (!file) return failWithName(ReadErrorKind(zip_error_code_zip(zip_get_error(zip_))));

  bytes.resize(static_cast<size_t>(sizeKnown ? limit : std::min<uint64_t>(limit, kReadChunk)));
  for (;;) {
    if (total == bytes.size()) {
      if (total >= limit) {
        char probe;
        const zip_int64_t n = zip_fread(file.get(), &probe, 1);
        if (n < 0) return failWithName(ReadErrorKind(zip_error_code_zip(zip_file_get_error(file.get()))));
        if (n > 0) return failWithName(sizeKnown ? ZipError::Damaged : ZipError::BeyondLimit);
        break;
      }
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(limit, total * 2 + kReadChunk)));
    }
    const size_t want = std::min<size_t>(bytes.size() - static_cast<size_t>(total), kReadChunk);
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + total, want);
    if (n < 0) return failWithName(ReadErrorKind(zip_error_code_zip(zip_file_get_error(file.get()))));
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  if (sizeKnown && total != st.size) return failWithName(ZipError::Damaged);
  bytes.resize(static_cast<size_t>(total));
  inflated_ += total;
  error_ = ZipError::None;
  errorText_.clear();
  return true;
}

}  // namespace kestrane
