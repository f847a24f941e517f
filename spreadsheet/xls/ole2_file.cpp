/*
 * Reads streams out of a compound file that sits on a caller's stream, starting at that stream's
 * current position. CreateOrDetect checks the signature and builds the container over a
 * StreamByteSource, which reads at offsets from the header start. FindStream or FindRootStream
 * then selects one directory entry and resets the read state. The first Read loads that entry's
 * sector chain; small streams also load the root's chain, which hosts the mini stream. Each Read
 * then copies bytes through a one-sector cache that is filled straight from the byte source.
 */
#include "spreadsheet/xls/ole2_file.h"

#include <algorithm>
#include <cstring>

#include "binary/binary_error.h"
#include "binary/byte_source.h"
#include "binary/compound_container.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

namespace {

// Streams below this size live in the mini stream. The format fixes it;
// a header that says otherwise is not followed.
constexpr uint32_t kMiniStreamCutoff = 4096;
// Mini sectors are fixed at 64 bytes, so each mini sector sits inside a single 512- or 4096-byte
// host sector.
constexpr uint32_t kMiniSectorSize = 64;

[[noreturn]] void NotXlsFile() { throw ERuntimeError(XlsAdapterMessage(7)); }

// The caller's stream seen from the header start, read at offsets.
class StreamByteSource final : public ByteSource {
 public:
  // size_ counts only the bytes from start on; a start past the end gives 0, so every ReadAt then
  // fails.
  StreamByteSource(TStream& stream, uint64_t start) : stream_(stream), start_(start) {
    uint64_t size = stream.Size();
    size_ = size > start ? size - start : 0;
  }
  uint64_t Size() const override { return size_; }
  // The bound is written as n > size_ - offset so that a huge offset plus n cannot wrap; reading
  // exactly up to size_ succeeds.
  bool ReadAt(uint64_t offset, void* dst, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    stream_.SetPosition(start_ + offset);
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    // The caller's Read may return fewer bytes than asked, so it is called until n bytes arrive; a
    // 0 return means the data ended early and the read fails.
    while (done < n) {
      size_t got = stream_.Read(out + done, n - done);
      if (got == 0) return false;
      done += got;
    }
    return true;
  }

 private:
  TStream& stream_;
  uint64_t start_;
  uint64_t size_ = 0;
};

// Only ASCII a–z are folded to upper case; any other character has to match exactly, so an
// accented name matches only in the same case.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Keeps a raw pointer to the byte source after the unique_ptr moves into the container, so
// LoadSector can read sectors without going through it.
struct TOle2File::Source {
  StreamByteSource* bytes = nullptr;  // owned by the container
};

TOle2File::~TOle2File() = default;

// The signature is checked first so that data which is not a compound file can be handed back
// untouched when tolerant is set.
std::unique_ptr<TOle2File> TOle2File::CreateOrDetect(TStream& source, bool tolerant) {
  std::unique_ptr<TOle2File> file(new TOle2File());
  const uint64_t start = source.Position();
  const uint64_t size = source.Size();
  bool isCompound = false;
  // At least 76 bytes must follow the start before the signature is even read; a shorter input
  // counts as not compound.
  if (size >= start && size - start >= 76) {
    uint8_t signature[8];
    source.SetPosition(start);
    size_t got = 0;
    while (got < 8) {
      size_t n = source.Read(signature + got, 8 - got);
      if (n == 0) break;
      got += n;
    }
    isCompound = got == 8 && HasCompoundSignature(std::string_view(reinterpret_cast<char*>(signature), 8));
  }
  // The stream position is put back to start so that another format attempt can read the same
  // bytes.
  if (!isCompound) {
    if (!tolerant) NotXlsFile();
    source.SetPosition(start);
    file->notOle2_ = true;
    return file;
  }
  auto bytes = std::make_unique<StreamByteSource>(source, start);
  file->source_ = std::make_unique<Source>();
  // The pointer has to be taken before the move into the container, which then owns the source.
  file->source_->bytes = bytes.get();
  file->fileSize_ = bytes->Size();
  try {
    file->container_ = std::make_unique<CompoundContainer>(std::move(bytes));
  } catch (const BinaryError& e) {
    // Errors of these three kinds mean the data is not a usable compound file and raise the "not
    // xls" error; every other container error counts as a broken file.
    if (e.Kind() == BinaryErrorKind::SectorShift || e.Kind() == BinaryErrorKind::ByteOrder ||
        e.Kind() == BinaryErrorKind::NotCompound)
      NotXlsFile();
    RaiseXlsAdapterError(4);
  }
  // The cache is sized after the container has read the header, which fixes the sector size.
  file->sectorBuffer_.assign(file->container_->SectorSize(), 0);
  return file;
}

// Changing the selection drops the position and the loaded chain. The mini stream chain and the
// cached sector are kept, because both describe the file and not the entry.
void TOle2File::Select(const TDirectoryEntry* entry) {
  current_ = entry;
  position_ = 0;
  chainLoaded_ = false;
  chain_.clear();
}

// Starts by clearing the selection, so a failed search leaves nothing selected.
bool TOle2File::FindRootStream(std::u16string_view name) {
  Select(nullptr);
  const TDirectoryEntry* root = container_ ? container_->RootEntry() : nullptr;
  if (!root) return false;
  const TDirectoryEntry* found = nullptr;
  // Only direct children of type 2 count; type 2 is the only type StreamSize reports a size for.
  // When names repeat, the lowest FIdx wins.
  for (const auto& child : root->FChildren)
    if (child->FEntryType == 2 && SameNameIgnoringCase(child->FName, name) && (!found || child->FIdx < found->FIdx))
      found = child.get();
  Select(found);
  return found != nullptr;
}

// Like FindRootStream, this clears the selection first so that a miss leaves nothing selected.
// Unlike FindRootStream, any entry type may be found, storages included.
bool TOle2File::FindStream(std::u16string_view name, bool missingOk) {
  Select(nullptr);
  const TDirectoryEntry* root = container_ ? container_->RootEntry() : nullptr;
  const TDirectoryEntry* found = nullptr;
  // An empty name takes the whole-tree search and matches only an entry with an empty name.
  if (root && (name.empty() || name[0] != u'\0')) {
    // Every entry of the tree takes part; the first in directory order wins.
    std::vector<const TDirectoryEntry*> pending{root};
    // The stack's visiting order does not matter, because the FIdx comparison picks the lowest
    // index among all matches.
    while (!pending.empty()) {
      const TDirectoryEntry* e = pending.back();
      pending.pop_back();
      if (SameNameIgnoringCase(e->FName, name) && (!found || e->FIdx < found->FIdx)) found = e;
      for (const auto& child : e->FChildren) pending.push_back(child.get());
    }
  } else if (root) {
    // A path: the first part names the root itself. The tree is finite and
    // has no loops, so the walk is bounded by its size.
    std::vector<std::u16string_view> parts;
    // For example, name "\0Root\0Workbook" gives the parts ["Root", "Workbook"]. A trailing "\0"
    // adds an empty last part, which matches only a child with an empty name.
    std::u16string_view rest = name.substr(1);
    for (;;) {
      size_t cut = rest.find(u'\0');
      parts.push_back(rest.substr(0, cut));
      if (cut == std::u16string_view::npos) break;
      rest = rest.substr(cut + 1);
    }
    // Each later part has to match a child of the node found so far. The first child that matches
    // is taken, with no FIdx comparison.
    const TDirectoryEntry* node = SameNameIgnoringCase(root->FName, parts[0]) ? root : nullptr;
    for (size_t depth = 1; node && depth < parts.size(); ++depth) {
      const TDirectoryEntry* next = nullptr;
      for (const auto& child : node->FChildren)
        if (SameNameIgnoringCase(child->FName, parts[depth])) {
          next = child.get();
          break;
        }
      node = next;
    }
    found = node;
  }
  if (!found) {
    if (!missingOk) RaiseXlsAdapterError(7);
    return false;
  }
  Select(found);
  return true;
}

// The size is clamped to the bytes the file holds: a declared length of 10,000,000 in a
// 1,000,000-byte file reads as 1,000,000.
int64_t TOle2File::StreamSize() const {
  if (!current_ || current_->FEntryType != 2) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(current_->FDataLen, fileSize_));
}

// Setting the position to exactly StreamSize is allowed and leaves the stream at its end.
void TOle2File::SetPosition(int64_t position) {
  if (position < 0 || position > StreamSize()) RaiseXlsAdapterError(12, {TFormatArg(std::u16string())});
  position_ = position;
}

// chainLoaded_ is set before any work, so a stream whose chain fails is not retried until the next
// Select.
void TOle2File::LoadChain() {
  chainLoaded_ = true;
  const uint64_t size = static_cast<uint64_t>(StreamSize());
  // The cutoff is applied to the clamped size, not to the declared length.
  mini_ = size < kMiniStreamCutoff;
  const uint32_t unit = mini_ ? kMiniSectorSize : container_->SectorSize();
  // For example, a 5000-byte stream in 512-byte sectors needs ceil(5000/512) = 10 sectors.
  const uint64_t needed = (size + unit - 1) / unit;
  if (needed == 0) return;
  try {
    if (mini_) {
      // The root's chain is loaded once and shared by every small stream; the flag is set first,
      // so an empty root is not looked up again.
      if (!miniStreamLoaded_) {
        miniStreamLoaded_ = true;
        const TDirectoryEntry* root = container_->RootEntry();
        if (root) miniStream_ = container_->FollowChain(root->FDataSectorNo, 0);
      }
      chain_ = container_->FollowMiniChain(current_->FDataSectorNo, needed);
    } else {
      chain_ = container_->FollowChain(current_->FDataSectorNo, needed);
    }
  } catch (const BinaryError&) {
    RaiseXlsAdapterError(4);
  }
}

// Reading the same sector twice in a row does no I/O.
void TOle2File::LoadSector(uint32_t sector) {
  if (cachedSector_ == static_cast<int64_t>(sector)) return;
  const uint32_t size = container_->SectorSize();
  // Sector n starts one sector past the header start: with 512-byte sectors, sector 0 is at 512
  // and sector 3 at 2048.
  const uint64_t offset = (static_cast<uint64_t>(sector) + 1) * size;
  // Bytes the file does not hold read as 0, never as a previous sector's.
  size_t n = 0;
  if (offset < fileSize_) n = static_cast<size_t>(std::min<uint64_t>(size, fileSize_ - offset));
  std::fill(sectorBuffer_.begin() + static_cast<std::ptrdiff_t>(n), sectorBuffer_.end(), 0);
  // The cache is marked empty before the read so that a failed read cannot leave half-filled data
  // tagged with the new sector.
  cachedSector_ = -1;
  if (n > 0 && !source_->bytes->ReadAt(offset, sectorBuffer_.data(), n)) RaiseXlsAdapterError(4);
  cachedSector_ = sector;
}

// The end check runs before anything is copied, so a read that overruns the stream leaves
// position_ unchanged.
void TOle2File::Read(uint8_t* buffer, int64_t count) {
  if (count <= 0 || !current_) return;
  const int64_t size = StreamSize();
  const int64_t end = position_ + count;
  if (end > size) RaiseXlsAdapterError(13, {TFormatArg(static_cast<long long>(end - size))});
  if (buffer == nullptr) {
    // Skipped bytes are never looked at; the chain still has to hold them.
    if (!chainLoaded_) LoadChain();
    const uint32_t unit = mini_ ? kMiniSectorSize : container_->SectorSize();
    // This checks that the last skipped byte has a sector: with end = 1000 and 512-byte units,
    // chain_ needs at least 2 entries.
    if (static_cast<uint64_t>((end - 1) / unit) >= chain_.size()) RaiseXlsAdapterError(4);
    position_ = end;
    return;
  }
  if (!chainLoaded_) LoadChain();
  const uint32_t sectorSize = container_->SectorSize();
  const uint32_t unit = mini_ ? kMiniSectorSize : sectorSize;
  int64_t done = 0;
  while (done < count) {
    // Each pass copies at most up to the end of the current unit, so one sector lookup covers
    // every byte of that pass.
    const uint64_t index = static_cast<uint64_t>(position_) / unit;
    if (index >= chain_.size()) RaiseXlsAdapterError(4);
    const uint32_t within = static_cast<uint32_t>(position_ % unit);
    uint32_t sector, offset;
    if (mini_) {
      // For example, mini sector 9 is byte 576 of the mini stream; with 512-byte sectors that is
      // host sector 1 at offset 64, plus within.
      const uint64_t miniByte = static_cast<uint64_t>(chain_[index]) * kMiniSectorSize;
      const uint64_t host = miniByte / sectorSize;
      if (host >= miniStream_.size()) RaiseXlsAdapterError(4);
      sector = miniStream_[host];
      offset = static_cast<uint32_t>(miniByte % sectorSize) + within;
    } else {
      sector = chain_[index];
      offset = within;
    }
    LoadSector(sector);
    const int64_t n = std::min<int64_t>(count - done, unit - within);
    std::memcpy(buffer + done, sectorBuffer_.data() + offset, static_cast<size_t>(n));
    done += n;
    position_ += n;
  }
}

// Moving forward goes through the skip form of Read, so the chain still has to cover the target.
void TOle2File::SkipTo(int64_t target) {
  if (target < position_) RaiseXlsAdapterError(4);
  if (target > position_) Read(nullptr, target - position_);
}

}  // namespace kestrane
