/*
 * Parses a compound file held in a ByteSource. The constructor checks the header, gathers the FAT
 * sector list from the header table and any DIFAT chain, loads the FAT, then reads the directory
 * chain and builds the entry tree under the root. Each of those steps needs the tables the step
 * before it built. Mini-stream tables load lazily, on the first small stream or mini chain.
 * ReadStreamData follows a stream's regular or mini chain and returns a view into the source's
 * memory when the stream is one contiguous run, otherwise an owned copy. Chain and tree walks
 * reject out-of-range or repeated indices with BinaryError.
 */
#include "binary/compound_container.h"

#include <algorithm>
#include <cstring>

#include "binary/binary_error.h"
#include "binary/le_cursor.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Throws with no system error; structural faults in this file go through here.
[[noreturn]] void Fail(BinaryErrorKind kind, ErrorWhere where = {}) { throw BinaryError(kind, where); }

}  // namespace

// Checks only the leading signature bytes; input shorter than the signature is never compound.
bool HasCompoundSignature(std::string_view bytes) {
  return bytes.size() >= sizeof kCompoundSignature &&
         std::memcmp(bytes.data(), kCompoundSignature, sizeof kCompoundSignature) == 0;
}

// Reads header fields at fixed offsets: byte order and both shifts from 28, then counts and first
// sectors from 44, skipping the 4 bytes after the directory's first sector. Nothing is validated
// here; ReadHeader does that.
CompoundHeader ParseCompoundHeader(std::string_view header) {
  LeCursor r(header);
  CompoundHeader h;
  r.Seek(28);
  h.ByteOrder = r.U16();
  h.SectorShift = r.U16();
  h.MiniSectorShift = r.U16();
  r.Seek(44);
  h.FatSectorCount = r.U32();
  h.FirstDirSector = r.U32();
  r.Skip(4);
  h.MiniStreamCutoff = r.U32();
  h.FirstMiniFatSector = r.U32();
  h.MiniFatSectorCount = r.U32();
  h.FirstDifatSector = r.U32();
  h.DifatSectorCount = r.U32();
  return h;
}

bool SupportedSectorShift(const CompoundHeader& header) {
  // Accepts only 512- or 4096-byte sectors (shift 9 or 12) together with 64-byte mini sectors
  // (shift 6).
  return (header.SectorShift == 9 || header.SectorShift == 12) && header.MiniSectorShift == 6;
}

// ---- TDirectoryEntry ----

TDirectoryEntry::~TDirectoryEntry() {
  // Children are moved into a work list and destroyed one at a time, so a deep tree is torn down
  // iteratively rather than through nested destructor calls.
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

// Returns a non-owning pointer; the parent keeps ownership of the child.
TDirectoryEntry* TDirectoryEntry::FindChild(std::u16string_view name) const {
  for (const auto& c : FChildren)
    if (c->FName == name) return c.get();
  // The file format compares names ignoring case, and some writers store
  // "worddocument" or "1TABLE"; the exact name above still wins.
  for (const auto& c : FChildren)
    if (SameText(c->FName, name)) return c.get();
  return nullptr;
}

// ---- CompoundContainer ----

CompoundContainer::CompoundContainer(std::unique_ptr<ByteSource> source)
    : FFileStream(std::move(source)) {
  // The order matters: the header gives sector sizes, the FAT list needs them, the FAT needs the
  // list, and the directory chain is followed through the FAT.
  FFileSize = FFileStream->Size();
  ReadHeader();
  ReadFatSectorList();
  LoadFat();
  ReadDirectory();
}

CompoundContainer::~CompoundContainer() = default;

void CompoundContainer::ReadHeader() {
  char sig[8];
  if (!FFileStream->ReadAt(0, sig, sizeof sig) || !HasCompoundSignature(std::string_view(sig, 8)))
    Fail(BinaryErrorKind::NotCompound);

  // At most kCompoundHeaderBytes are read, and fewer when the file is shorter than that.
  std::string header(static_cast<size_t>(std::min<uint64_t>(kCompoundHeaderBytes, FFileSize)), '\0');
  if (!FFileStream->ReadAt(0, header.data(), header.size()))
    Fail(BinaryErrorKind::Truncated, {.Offset = 0});
  // The byte order is checked before the fields after it are read, so a
  // header cut short there still reports its byte order first.
  LeCursor r(header);
  r.Seek(28);
  if (r.U16() != 0xFFFE) Fail(BinaryErrorKind::ByteOrder, {.Offset = 28});
  uint16_t shift = r.U16();
  uint16_t miniShift = r.U16();
  FHeader.SectorShift = shift;
  FHeader.MiniSectorShift = miniShift;
  if (!SupportedSectorShift(FHeader)) Fail(BinaryErrorKind::SectorShift, {.Offset = 30});
  // The full parse runs only after the byte order and shifts pass; the two shifts were stored just
  // above so that SupportedSectorShift could check them first.
  FHeader = ParseCompoundHeader(header);
  FSectorSize = static_cast<uint16_t>(1u << shift);
  FMiniSectorSize = static_cast<uint16_t>(1u << miniShift);

  // Sectors start after a header sector; a partial last sector still counts.
  uint64_t body = FFileSize > FSectorSize ? FFileSize - FSectorSize : 0;
  uint64_t count = (body + FSectorSize - 1) / FSectorSize;
  FSectorCount = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxRegularSector + 1ull));
}

uint64_t CompoundContainer::SectorOffset(uint32_t sector) const {
  // Sector 0 begins right after the header sector, so with 512-byte sectors sector 3 starts at 4 ×
  // 512 = 2048.
  return (static_cast<uint64_t>(sector) + 1) * FSectorSize;
}

// Reads a whole sector; the file's last sector may be short and is padded
// with 0xFF (free) bytes.
void CompoundContainer::ReadSector(uint32_t sector, unsigned char* dst) {
  if (sector >= FSectorCount) Fail(BinaryErrorKind::BrokenChain, {.Record = sector});
  uint64_t off = SectorOffset(sector);
  // Because sector < FSectorCount, the sector starts inside the file, so FFileSize - off cannot
  // underflow.
  size_t n = static_cast<size_t>(std::min<uint64_t>(FSectorSize, FFileSize - off));
  if (!FFileStream->ReadAt(off, dst, n)) Fail(BinaryErrorKind::Truncated, {.Offset = off});
  if (n < FSectorSize) std::memset(dst + n, 0xFF, FSectorSize - n);
}

void CompoundContainer::ReadFatSectorList() {
  if (FHeader.FatSectorCount == 0) return;
  const uint32_t perSector = FSectorSize / 4;
  // FAT sectors describing sectors beyond the file's end are never needed,
  // which also bounds the list by the file's size.
  const uint64_t needed = (static_cast<uint64_t>(FSectorCount) + perSector - 1) / perSector;
  // Stores a FAT sector number and reports whether more are still wanted; a free marker also ends
  // the gathering.
  auto add = [&](uint32_t v) {
    if (v == kFreeSector) return false;
    FFATSectorList.push_back(v);
    return FFATSectorList.size() < needed;
  };

  // The header itself lists the first kHeaderDifatEntries FAT sectors at offset 76, and these are
  // read before any DIFAT sector.
  unsigned char table[kHeaderDifatEntries * 4];
  if (!FFileStream->ReadAt(76, table, sizeof table)) Fail(BinaryErrorKind::Truncated, {.Offset = 76});
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) {
    uint32_t v = LoadU32(table + 4 * i);
    if (v == kFreeSector) break;
    if (!add(v)) return;
  }
  if (FHeader.DifatSectorCount == 0) return;

  std::vector<unsigned char> buf(FSectorSize);
  std::vector<bool> seen(FSectorCount);
  uint32_t sector = FHeader.FirstDifatSector;
  // Each DIFAT sector holds perSector-1 FAT sector numbers and, in its last slot, the next DIFAT
  // sector. A value above kMaxRegularSector ends the chain, and seen rejects a loop.
  while (sector <= kMaxRegularSector) {
    if (sector >= FSectorCount || seen[sector]) Fail(BinaryErrorKind::BrokenChain, {.Record = sector});
    seen[sector] = true;
    ReadSector(sector, buf.data());
    for (uint32_t i = 0; i + 1 < perSector; ++i)
      if (!add(LoadU32(buf.data() + 4 * i))) return;
    sector = LoadU32(buf.data() + 4 * (perSector - 1));
  }
}

void CompoundContainer::LoadFat() {
  const uint32_t perSector = FSectorSize / 4;
  // Entries belonging to skipped FAT sectors stay free, and FFatLoaded records which FAT sectors
  // were actually read, so NextFatSector can tell a missing FAT sector from a free entry.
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

uint32_t CompoundContainer::NextFatSector(uint32_t sector) {
  // With 512-byte sectors a FAT sector holds 128 entries, so sector 300 is described by FAT sector
  // 2.
  size_t fatSector = sector / (FSectorSize / 4);
  if (fatSector >= FFatLoaded.size() || !FFatLoaded[fatSector])
    Fail(BinaryErrorKind::BrokenChain, {.Record = sector});
  return FFat[sector];
}

// Walks the FAT from first to the end-of-chain marker and returns sector numbers in order. A
// maxSectors of 0 means no limit; otherwise the walk stops once that many sectors are gathered.
std::vector<uint32_t> CompoundContainer::FollowChain(uint32_t first, uint64_t maxSectors) {
  std::vector<uint32_t> chain;
  std::vector<bool> seen(FSectorCount);
  uint32_t s = first;
  while (s != kEndOfChain) {
    if (s >= FSectorCount || seen[s]) Fail(BinaryErrorKind::BrokenChain, {.Record = s});
    seen[s] = true;
    chain.push_back(s);
    if (maxSectors && chain.size() >= maxSectors) break;
    s = NextFatSector(s);
  }
  return chain;
}

std::vector<uint32_t> CompoundContainer::FollowMiniChain(uint32_t first, uint64_t maxSectors) {
  LoadMiniStreamTables();
  // Addressable mini sectors are bounded by the mini stream's regular sectors (8 mini sectors each
  // for 512-byte sectors) and by the mini FAT's length; 3 stream sectors and a 256-entry mini FAT
  // allow 24.
  const uint64_t miniCount = std::min<uint64_t>(
      static_cast<uint64_t>(FMiniSectorList.size()) * (FSectorSize / FMiniSectorSize),
      FMiniFat.size());
  std::vector<uint32_t> chain;
  std::vector<bool> seen(static_cast<size_t>(miniCount));
  uint32_t s = first;
  while (s != kEndOfChain) {
    if (s >= miniCount || seen[s]) Fail(BinaryErrorKind::BrokenChain, {.Record = s});
    seen[s] = true;
    chain.push_back(s);
    if (maxSectors && chain.size() >= maxSectors) break;
    s = FMiniFat[s];
  }
  return chain;
}

void CompoundContainer::ReadDirectory() {
  if (FHeader.FirstDirSector > kMaxRegularSector) return;  // no directory, so no root
  FDirSectorChain = FollowChain(FHeader.FirstDirSector, 0);
  // The directory bytes are kept whole, and entries are decoded from them by index.
  FDirBytes.resize(FDirSectorChain.size() * FSectorSize);
  for (size_t i = 0; i < FDirSectorChain.size(); ++i)
    ReadSector(FDirSectorChain[i], reinterpret_cast<unsigned char*>(FDirBytes.data()) +
                                       i * FSectorSize);
  LoadDirTree();
}

std::unique_ptr<TDirectoryEntry> CompoundContainer::ReadDirEntry(uint32_t index, uint32_t& left,
                                                                 uint32_t& right,
                                                                 uint32_t& child) const {
  left = right = child = kFreeSector;
  if (index >= FDirBytes.size() / kDirEntryBytes)
    Fail(BinaryErrorKind::BrokenDirectory, {.Entry = index});
  const auto* p = reinterpret_cast<const unsigned char*>(FDirBytes.data()) +
                  static_cast<size_t>(index) * kDirEntryBytes;
  uint8_t type = p[66];
  // Only types 0, 1, 2 and 5 make an entry. Any other type yields null with free links, so nothing
  // is reached through that entry.
  if (type != 0 && type != 1 && type != 2 && type != 5) return nullptr;
  auto e = std::make_unique<TDirectoryEntry>();
  e->FIdx = index;
  // The length counts bytes with the terminating zero; unused entries hold
  // 0, and the field holds 32 characters at most.
  size_t units = LoadU16(p + 64) / 2;
  // A length of 20 bytes gives 10 units, or 9 characters once the terminator is dropped; a length
  // of 0 gives an empty name.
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

void CompoundContainer::LoadDirTree() {
  uint32_t left, right, child;
  // Entry 0 is the root, and its child field starts the walk; if entry 0 has another type, the
  // tree stays empty.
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
  // Each pending item pairs a sibling-tree index with the parent it belongs to, and seen turns any
  // entry reached twice, including through a loop, into BrokenDirectory.
  std::vector<Pending> stack{{FRootDirEntry.get(), child}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (p.index == kFreeSector) continue;
    if (p.index >= count || seen[p.index]) Fail(BinaryErrorKind::BrokenDirectory, {.Entry = p.index});
    seen[p.index] = true;
    std::unique_ptr<TDirectoryEntry> e = ReadDirEntry(p.index, left, right, child);
    if (!e) continue;
    TDirectoryEntry* raw = e.get();
    p.parent->AddChild(std::move(e));
    stack.push_back({raw, child});
    // Left is pushed last, so it is popped first, then right, and the new node's own children
    // last.
    stack.push_back({p.parent, right});
    stack.push_back({p.parent, left});
  }
}

void CompoundContainer::LoadMiniStreamTables() {
  if (FMiniTablesLoaded) return;
  // The flag is set before loading, so a load that throws is not retried on a later call.
  FMiniTablesLoaded = true;
  if (FHeader.MiniFatSectorCount == 0 || !FRootDirEntry) return;
  FMiniFatSectorList = FollowChain(FHeader.FirstMiniFatSector, 0);
  const uint32_t perSector = FSectorSize / 4;
  FMiniFat.assign(FMiniFatSectorList.size() * perSector, kFreeSector);
  std::vector<unsigned char> buf(FSectorSize);
  for (size_t i = 0; i < FMiniFatSectorList.size(); ++i) {
    ReadSector(FMiniFatSectorList[i], buf.data());
    for (uint32_t j = 0; j < perSector; ++j)
      FMiniFat[i * perSector + j] = LoadU32(buf.data() + 4 * j);
  }
  // The root entry's start sector begins the chain of regular sectors that holds the mini stream.
  FMiniSectorList = FollowChain(FRootDirEntry->FDataSectorNo, 0);
}

void CompoundContainer::ReadStreamData(TDirectoryEntry& entry, const std::function<void()>& checkCancel) {
  if (entry.FDataRead) return;
  std::string data;
  const uint32_t len = entry.FDataLen;
  if (len > 0) {
    // With a cutoff of 4096, for example, a 100-byte stream is mini and takes two 64-byte mini
    // sectors.
    const bool mini = len < FHeader.MiniStreamCutoff;
    uint64_t capacity;
    if (mini) {
      LoadMiniStreamTables();
      capacity = static_cast<uint64_t>(FMiniSectorList.size()) * FSectorSize;
    } else {
      capacity = static_cast<uint64_t>(FSectorCount) * FSectorSize;
    }
    // A length larger than the whole file, or the mini stream, could hold is rejected before any
    // chain is walked.
    if (len > capacity) Fail(BinaryErrorKind::BeyondLimit, {.Entry = entry.FIdx});
    const uint32_t unit = mini ? FMiniSectorSize : FSectorSize;
    const uint64_t needed = (static_cast<uint64_t>(len) + unit - 1) / unit;
    // Only as many sectors as the length needs are followed, so a chain longer than the stream is
    // never walked to its end.
    std::vector<uint32_t> chain =
        mini ? FollowMiniChain(entry.FDataSectorNo, needed) : FollowChain(entry.FDataSectorNo, needed);
    // A chain shorter than the size gives a shorter stream.
    const size_t total = static_cast<size_t>(std::min<uint64_t>(len, chain.size() * uint64_t{unit}));
    auto offsetOf = [&](uint32_t s) {
      if (!mini) return SectorOffset(s);
      uint64_t k = static_cast<uint64_t>(s) * FMiniSectorSize;
      // Mini sector s lies k = s × 64 bytes into the mini stream; with 512-byte sectors, s = 10
      // gives k = 640, which is stream sector 1 at 128 bytes in.
      return SectorOffset(FMiniSectorList[static_cast<size_t>(k / FSectorSize)]) + k % FSectorSize;
    };
    // Runs of contiguous sectors: (file offset, length).
    std::vector<std::pair<uint64_t, size_t>> runs;
    size_t done = 0;
    for (size_t i = 0; done < total; ++i) {
      uint64_t off = offsetOf(chain[i]);
      size_t n = std::min<size_t>(unit, total - done);
      // Adjacent pieces are merged, so a stream stored in consecutive sectors becomes a single
      // run.
      if (!runs.empty() && runs.back().first + runs.back().second == off)
        runs.back().second += n;
      else
        runs.push_back({off, n});
      done += n;
    }
    const char* whole = FFileStream->Data();
    // With the whole file in memory and only one run, the stream is a view into the source's bytes
    // and nothing is copied; the view depends on the source staying alive.
    if (whole && runs.size() == 1) {
      if (runs[0].first > FFileSize || runs[0].second > FFileSize - runs[0].first)
        Fail(BinaryErrorKind::Truncated, {.Offset = runs[0].first, .Entry = entry.FIdx});
      entry.FDataStream = std::string_view(whole + runs[0].first, runs[0].second);
      entry.FDataRead = true;
      return;
    }
    // Grown a MiB at a time as it is copied, so a cancel need not wait for
    // the whole stream to be zeroed and read.
    constexpr size_t kPiece = size_t{1} << 20;
    data.reserve(total);
    done = 0;
    for (const auto& [off, n] : runs) {
      for (size_t at = 0; at < n;) {
        // Called before each piece, so a long copy can be interrupted between pieces.
        if (checkCancel) checkCancel();
        const size_t piece = std::min(kPiece, n - at);
        data.resize(done + piece);
        if (!FFileStream->ReadAt(off + at, data.data() + done, piece))
          Fail(BinaryErrorKind::Truncated, {.Offset = off, .Entry = entry.FIdx});
        at += piece;
        done += piece;
      }
    }
  }
  // Owned data, empty included, is stored in the entry and viewed through FDataStream; FDataRead
  // makes any later call return at once.
  entry.FDataOwned = std::move(data);
  entry.FDataStream = entry.FDataOwned;
  entry.FDataRead = true;
}

}  // namespace kestrane
