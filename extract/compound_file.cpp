#include "extract/compound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extract/byte_reader.h"
#include "extract/text_getter.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {
namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirEntryBytes = 128;
// Files up to this size are read in one go; larger ones are read on demand.
constexpr uint64_t kSlurpLimit = 8ull * 1024 * 1024;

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
  ~FileSource() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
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

std::u16string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may not be buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return Utf8ToU16(s);
}

std::unique_ptr<ByteSource> OpenFileSource(const std::u16string& fileName) {
  int fd = open(ToNativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ReadFailure(u"无法打开文件：" + ErrnoText(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    throw ReadFailure(u"无法打开文件：" + ErrnoText(err));
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kSlurpLimit) return std::make_unique<FileSource>(fd, size);
  auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size) + 1);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes.get() + got, static_cast<size_t>(size) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      throw ReadFailure(u"读取文件失败：" + ErrnoText(err));
    }
    if (n == 0) break;  // shrank since fstat
    got += static_cast<size_t>(n);
  }
  close(fd);
  return std::make_unique<MemorySource>(std::move(bytes), got);
}

}  // namespace

// ---- TDirectoryEntry ----

TDirectoryEntry::~TDirectoryEntry() {
  std::vector<std::unique_ptr<TDirectoryEntry>> pending = std::move(FChildren);
  while (!pending.empty()) {
    std::unique_ptr<TDirectoryEntry> e = std::move(pending.back());
    pending.pop_back();
    for (auto& c : e->FChildren) pending.push_back(std::move(c));
    e->FChildren.clear();
  }
}

void TDirectoryEntry::AddChild(std::unique_ptr<TDirectoryEntry> child) {
  FChildren.push_back(std::move(child));
}

TDirectoryEntry* TDirectoryEntry::FindChild(std::u16string_view name) const {
  for (const auto& c : FChildren)
    if (c->FName == name) return c.get();
  return nullptr;
}

// ---- TCompoundBinaryFile ----

TCompoundBinaryFile::TCompoundBinaryFile(std::u16string fileName, const CancelToken& cancel)
    : FFileName(std::move(fileName)), FCancel(cancel) {
  FFileStream = OpenFileSource(FFileName);
  Open();
}

TCompoundBinaryFile::TCompoundBinaryFile(std::u16string fileName, std::string bytes,
                                         const CancelToken& cancel)
    : FFileName(std::move(fileName)), FCancel(cancel) {
  FFileStream = std::make_unique<MemorySource>(std::move(bytes));
  Open();
}

TCompoundBinaryFile::~TCompoundBinaryFile() = default;

void TCompoundBinaryFile::CheckCancelled() const {
  if (FCancel.IsCancelled()) throw ReadCancelled();
}

void TCompoundBinaryFile::FailBroken(std::u16string_view reason) const {
  throw ReadFailure(std::u16string(reason));
}

void TCompoundBinaryFile::Open() {
  FFileSize = FFileStream->Size();
  ReadHeader();
  ReadFatSectorList();
  LoadFat();
  ReadDirectory();
}

void TCompoundBinaryFile::ReadHeader() {
  unsigned char sig[8];
  if (!FFileStream->ReadAt(0, sig, sizeof sig) || std::memcmp(sig, kSignature, 8) != 0)
    throw CompoundFileException(FFileName + std::u16string(kNotOfficeSuffix));

  std::string header(static_cast<size_t>(std::min<uint64_t>(kHeaderBytes, FFileSize)), '\0');
  if (!FFileStream->ReadAt(0, header.data(), header.size())) FailBroken(kTruncatedReason);
  ByteReader r(header);
  r.Seek(28);
  if (r.U16() != 0xFFFE) throw CompoundFileException(FFileName + std::u16string(kByteOrderSuffix));
  uint16_t shift = r.U16();
  uint16_t miniShift = r.U16();
  // 512-byte sectors (version 3) and 4096-byte sectors (version 4) only.
  if ((shift != 9 && shift != 12) || miniShift != 6)
    throw CompoundFileException(FFileName + std::u16string(kSectorShiftSuffix));
  FSectorSize = static_cast<uint16_t>(1u << shift);
  FMiniSectorSize = static_cast<uint16_t>(1u << miniShift);
  r.Seek(44);
  FFatSectorCount = r.U32();
  FFirstDirSectorNo = r.U32();
  r.Skip(4);
  FMiniStreamCutoffSize = r.U32();
  FFirstMiniFATSectorNo = r.U32();
  FMiniFATCount = r.U32();
  FFirstDIFATSectorNo = r.U32();
  FDIFATCount = r.U32();

  // Sectors start after a header sector; a partial last sector still counts.
  uint64_t body = FFileSize > FSectorSize ? FFileSize - FSectorSize : 0;
  uint64_t count = (body + FSectorSize - 1) / FSectorSize;
  FSectorCount = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxRegularSector + 1ull));
}

uint64_t TCompoundBinaryFile::SectorOffset(uint32_t sector) const {
  return (static_cast<uint64_t>(sector) + 1) * FSectorSize;
}

// Reads a whole sector; the file's last sector may be short and is padded
// with 0xFF (free) bytes.
void TCompoundBinaryFile::ReadSector(uint32_t sector, unsigned char* dst) {
  if (sector >= FSectorCount) FailBroken(kBrokenChainReason);
  uint64_t off = SectorOffset(sector);
  size_t n = static_cast<size_t>(std::min<uint64_t>(FSectorSize, FFileSize - off));
  if (!FFileStream->ReadAt(off, dst, n)) FailBroken(kTruncatedReason);
  if (n < FSectorSize) std::memset(dst + n, 0xFF, FSectorSize - n);
}

void TCompoundBinaryFile::ReadFatSectorList() {
  if (FFatSectorCount == 0) return;
  const uint32_t perSector = FSectorSize / 4;
  // FAT sectors describing sectors beyond the file's end are never needed,
  // which also bounds the list by the file's size.
  const uint64_t needed = (static_cast<uint64_t>(FSectorCount) + perSector - 1) / perSector;
  auto add = [&](uint32_t v) {
    if (v == kFreeSector) return false;
    FFATSectorList.push_back(v);
    return FFATSectorList.size() < needed;
  };

  unsigned char table[kHeaderDifatEntries * 4];
  if (!FFileStream->ReadAt(76, table, sizeof table)) FailBroken(kTruncatedReason);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) {
    uint32_t v = LoadU32(table + 4 * i);
    if (v == kFreeSector) break;
    if (!add(v)) return;
  }
  if (FDIFATCount == 0) return;

  std::vector<unsigned char> buf(FSectorSize);
  std::vector<bool> seen(FSectorCount);
  uint32_t sector = FFirstDIFATSectorNo;
  while (sector <= kMaxRegularSector) {
    if (sector >= FSectorCount || seen[sector]) FailBroken(kBrokenChainReason);
    seen[sector] = true;
    ReadSector(sector, buf.data());
    for (uint32_t i = 0; i + 1 < perSector; ++i)
      if (!add(LoadU32(buf.data() + 4 * i))) return;
    sector = LoadU32(buf.data() + 4 * (perSector - 1));
  }
}

void TCompoundBinaryFile::LoadFat() {
  const uint32_t perSector = FSectorSize / 4;
  FFat.assign(FFATSectorList.size() * perSector, kFreeSector);
  FFatLoaded.assign(FFATSectorList.size(), 0);
  std::vector<unsigned char> buf(FSectorSize);
  for (size_t i = 0; i < FFATSectorList.size(); ++i) {
    // A FAT sector outside the file only fails a chain that needs it.
    if (FFATSectorList[i] >= FSectorCount) continue;
    ReadSector(FFATSectorList[i], buf.data());
    for (uint32_t j = 0; j < perSector; ++j) FFat[i * perSector + j] = LoadU32(buf.data() + 4 * j);
    FFatLoaded[i] = 1;
  }
}

uint32_t TCompoundBinaryFile::NextFatSector(uint32_t sector) {
  size_t fatSector = sector / (FSectorSize / 4);
  if (fatSector >= FFatLoaded.size() || !FFatLoaded[fatSector]) FailBroken(kBrokenChainReason);
  return FFat[sector];
}

std::vector<uint32_t> TCompoundBinaryFile::FollowChain(uint32_t first, uint64_t maxSectors) {
  std::vector<uint32_t> chain;
  std::vector<bool> seen(FSectorCount);
  uint32_t s = first;
  while (s != kEndOfChain) {
    if (s >= FSectorCount || seen[s]) FailBroken(kBrokenChainReason);
    seen[s] = true;
    chain.push_back(s);
    if (maxSectors && chain.size() >= maxSectors) break;
    s = NextFatSector(s);
  }
  return chain;
}

std::vector<uint32_t> TCompoundBinaryFile::FollowMiniChain(uint32_t first, uint64_t maxSectors) {
  const uint64_t miniCount = std::min<uint64_t>(
      static_cast<uint64_t>(FMiniSectorList.size()) * (FSectorSize / FMiniSectorSize),
      FMiniFat.size());
  std::vector<uint32_t> chain;
  std::vector<bool> seen(static_cast<size_t>(miniCount));
  uint32_t s = first;
  while (s != kEndOfChain) {
    if (s >= miniCount || seen[s]) FailBroken(kBrokenChainReason);
    seen[s] = true;
    chain.push_back(s);
    if (maxSectors && chain.size() >= maxSectors) break;
    s = FMiniFat[s];
  }
  return chain;
}

void TCompoundBinaryFile::ReadDirectory() {
  if (FFirstDirSectorNo > kMaxRegularSector) return;  // no directory, so no root
  FDirSectorChain = FollowChain(FFirstDirSectorNo, 0);
  FDirBytes.resize(FDirSectorChain.size() * FSectorSize);
  for (size_t i = 0; i < FDirSectorChain.size(); ++i)
    ReadSector(FDirSectorChain[i], reinterpret_cast<unsigned char*>(FDirBytes.data()) +
                                       i * FSectorSize);
  LoadDirTree();
}

std::unique_ptr<TDirectoryEntry> TCompoundBinaryFile::ReadDirEntry(uint32_t index, uint32_t& left,
                                                                   uint32_t& right,
                                                                   uint32_t& child) const {
  left = right = child = kFreeSector;
  if (index >= FDirBytes.size() / kDirEntryBytes) FailBroken(kBrokenDirectoryReason);
  const auto* p = reinterpret_cast<const unsigned char*>(FDirBytes.data()) +
                  static_cast<size_t>(index) * kDirEntryBytes;
  uint8_t type = p[66];
  if (type != 0 && type != 1 && type != 2 && type != 5) return nullptr;
  auto e = std::make_unique<TDirectoryEntry>();
  e->FIdx = index;
  // The length counts bytes with the terminating zero; unused entries hold
  // 0, and the field holds 32 characters at most.
  size_t units = LoadU16(p + 64) / 2;
  size_t chars = std::min<size_t>(units > 0 ? units - 1 : 0, 32);
  e->FName.resize(chars);
  for (size_t i = 0; i < chars; ++i) e->FName[i] = static_cast<char16_t>(LoadU16(p + 2 * i));
  e->FEntryType = type;
  left = LoadU32(p + 68);
  right = LoadU32(p + 72);
  child = LoadU32(p + 76);
  e->FDataSectorNo = LoadU32(p + 116);
  e->FDataLen = LoadU32(p + 120);
  return e;
}

void TCompoundBinaryFile::LoadDirTree() {
  uint32_t left, right, child;
  FRootDirEntry = ReadDirEntry(0, left, right, child);
  if (!FRootDirEntry) return;
  const size_t count = FDirBytes.size() / kDirEntryBytes;
  std::vector<bool> seen(count);
  seen[0] = true;
  // Pre-order per sibling tree (node, left subtree, right subtree), each
  // node's own children gathered into it; an explicit stack, not recursion.
  struct Pending {
    TDirectoryEntry* parent;
    uint32_t index;
  };
  std::vector<Pending> stack{{FRootDirEntry.get(), child}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (p.index == kFreeSector) continue;
    if (p.index >= count || seen[p.index]) FailBroken(kBrokenDirectoryReason);
    seen[p.index] = true;
    std::unique_ptr<TDirectoryEntry> e = ReadDirEntry(p.index, left, right, child);
    if (!e) continue;
    TDirectoryEntry* raw = e.get();
    p.parent->AddChild(std::move(e));
    stack.push_back({raw, child});
    stack.push_back({p.parent, right});
    stack.push_back({p.parent, left});
  }
}

void TCompoundBinaryFile::LoadMiniStreamTables() {
  if (FMiniTablesLoaded) return;
  FMiniTablesLoaded = true;
  if (FMiniFATCount == 0 || !FRootDirEntry) return;
  FMiniFatSectorList = FollowChain(FFirstMiniFATSectorNo, 0);
  const uint32_t perSector = FSectorSize / 4;
  FMiniFat.assign(FMiniFatSectorList.size() * perSector, kFreeSector);
  std::vector<unsigned char> buf(FSectorSize);
  for (size_t i = 0; i < FMiniFatSectorList.size(); ++i) {
    ReadSector(FMiniFatSectorList[i], buf.data());
    for (uint32_t j = 0; j < perSector; ++j)
      FMiniFat[i * perSector + j] = LoadU32(buf.data() + 4 * j);
  }
  FMiniSectorList = FollowChain(FRootDirEntry->FDataSectorNo, 0);
}

void TCompoundBinaryFile::ReadStreamData(TDirectoryEntry& entry) {
  if (entry.FDataRead) return;
  try {
    std::string data;
    const uint32_t len = entry.FDataLen;
    if (len > 0) {
      const bool mini = len < FMiniStreamCutoffSize;
      uint64_t capacity;
      if (mini) {
        LoadMiniStreamTables();
        capacity = static_cast<uint64_t>(FMiniSectorList.size()) * FSectorSize;
      } else {
        capacity = static_cast<uint64_t>(FSectorCount) * FSectorSize;
      }
      if (len > capacity) throw ReadFailure(std::u16string(kBeyondLimitReason));
      const uint32_t unit = mini ? FMiniSectorSize : FSectorSize;
      const uint64_t needed = (static_cast<uint64_t>(len) + unit - 1) / unit;
      std::vector<uint32_t> chain =
          mini ? FollowMiniChain(entry.FDataSectorNo, needed) : FollowChain(entry.FDataSectorNo, needed);
      // A chain shorter than the size gives a shorter stream.
      const size_t total = static_cast<size_t>(std::min<uint64_t>(len, chain.size() * uint64_t{unit}));
      auto offsetOf = [&](uint32_t s) {
        if (!mini) return SectorOffset(s);
        uint64_t k = static_cast<uint64_t>(s) * FMiniSectorSize;
        return SectorOffset(FMiniSectorList[static_cast<size_t>(k / FSectorSize)]) + k % FSectorSize;
      };
      // Runs of contiguous sectors: (file offset, length).
      std::vector<std::pair<uint64_t, size_t>> runs;
      size_t done = 0;
      for (size_t i = 0; done < total; ++i) {
        uint64_t off = offsetOf(chain[i]);
        size_t n = std::min<size_t>(unit, total - done);
        if (!runs.empty() && runs.back().first + runs.back().second == off)
          runs.back().second += n;
        else
          runs.push_back({off, n});
        done += n;
      }
      const char* whole = FFileStream->Data();
      if (whole && runs.size() == 1) {
        if (runs[0].first > FFileSize || runs[0].second > FFileSize - runs[0].first)
          FailBroken(kTruncatedReason);
        entry.FDataStream = std::string_view(whole + runs[0].first, runs[0].second);
        entry.FDataRead = true;
        return;
      }
      data.resize(total);
      done = 0;
      for (const auto& [off, n] : runs) {
        if (!FFileStream->ReadAt(off, data.data() + done, n)) FailBroken(kTruncatedReason);
        done += n;
      }
    }
    entry.FDataOwned = std::move(data);
    entry.FDataStream = entry.FDataOwned;
    entry.FDataRead = true;
  } catch (const ReadFailure& e) {
    throw ReadFailure(std::u16string(kStreamReadPrefix) + e.Text());
  }
}

std::string_view TCompoundBinaryFile::RequireStream(std::u16string_view name) {
  if (!FRootDirEntry) FailBroken(kNoRootReason);
  TDirectoryEntry* e = FRootDirEntry->FindChild(name);
  if (!e) throw ReadFailure(std::u16string(kNoStreamReason) + std::u16string(name));
  ReadStreamData(*e);
  return e->FDataStream;
}

}  // namespace kestrane
