/*
 * Writes compound files in memory. BuildCfb places each payload as a contiguous run of sectors in
 * a fixed order (directory, mini FAT, mini stream, large streams), sizes the FAT and DIFAT
 * together, fills in the directory and prepends the header. It records every position in a
 * CfbLayout so tests can damage exact bytes. The Put and Get helpers check bounds before touching
 * a byte. The remaining builders assemble Word and PowerPoint stream contents, and WriteTempFile
 * puts bytes on disk in one shared folder.
 */
#include "cfb_writer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "platform/text.h"
#include "test_support.h"

namespace kestrane::testing {
namespace {

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD,
                   kDifSect = 0xFFFFFFFC;

void AppendU16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void AppendU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string DirEntry(std::u16string_view name, uint8_t type, uint32_t right, uint32_t child,
                     uint32_t start, uint32_t size) {
  // A 128-byte entry holds up to 31 UTF-16 units of name at offset 0 and the name length in bytes,
  // counting a terminator (so "abc" gives 8). The left link is always empty, and the right link,
  // child, start and size come from the caller.
  std::string e(128, '\0');
  for (size_t i = 0; i < name.size() && i < 31; ++i) PutU16(e, 2 * i, name[i]);
  PutU16(e, kDirNameLen, static_cast<uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
  e[kDirType] = static_cast<char>(type);
  e[67] = 1;  // black
  PutU32(e, kDirLeft, kFree);
  PutU32(e, kDirRight, right);
  PutU32(e, kDirChild, child);
  PutU32(e, kDirStart, start);
  PutU32(e, kDirSize, size);
  return e;
}

}  // namespace

void PutU16(std::string& b, size_t o, uint16_t v) {
  // at() throws std::out_of_range for an offset past the end before any byte is written, so a
  // value is never written in part.
  b.at(o + 1);
  b[o] = static_cast<char>(v & 0xFF);
  b[o + 1] = static_cast<char>(v >> 8);
}
void PutU32(std::string& b, size_t o, uint32_t v) {
  b.at(o + 3);
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const std::string& b, size_t o) {
  b.at(o + 3);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[o + i]);
  return v;
}

size_t CfbLayout::DirEntryOffset(uint32_t index) const {
  // This relies on the directory being contiguous, as place makes it. With 512-byte sectors, index
  // 5 is byte 640, which is sector dirFirst + 1 at offset 128.
  size_t k = size_t{index} * 128;
  return SectorOffset(dirFirst + static_cast<uint32_t>(k / sectorSize)) + k % sectorSize;
}
size_t CfbLayout::FatEntryOffset(uint32_t sector) const {
  // Each FAT sector holds sectorSize / 4 entries, so with 512-byte sectors, sector 300 is in
  // fatSectors[2] at byte 176. at() throws for a sector beyond the FAT.
  uint32_t per = sectorSize / 4;
  return SectorOffset(fatSectors.at(sector / per)) + (sector % per) * 4;
}
size_t CfbLayout::MiniFatEntryOffset(uint32_t m) const {
  uint32_t per = sectorSize / 4;
  return SectorOffset(miniFatFirst + m / per) + (m % per) * 4;
}

std::string BuildCfb(const std::vector<CfbEntry>& entries, const CfbOptions& opt,
                     CfbLayout* layoutOut) {
  CfbLayout L;
  const uint32_t ss = 1u << opt.sectorShift;
  const uint32_t per = ss / 4;
  L.sectorSize = ss;
  std::vector<std::string> body;  // one string per sector
  std::vector<std::pair<uint32_t, uint32_t>> chains;
  // Appends the payload as whole zero-padded sectors, taking at least one even when the payload is
  // empty. It records the run so the FAT can chain it later and returns the run's first sector
  // number.
  auto place = [&](const std::string& payload) {
    uint32_t count = static_cast<uint32_t>(std::max<size_t>(1, (payload.size() + ss - 1) / ss));
    uint32_t first = static_cast<uint32_t>(body.size());
    for (uint32_t i = 0; i < count; ++i) {
      std::string s = payload.substr(std::min<size_t>(payload.size(), size_t{i} * ss), ss);
      s.resize(ss, '\0');
      body.push_back(std::move(s));
    }
    chains.push_back({first, count});
    return first;
  };

  // The mini stream and its FAT.
  std::string mini;
  std::vector<uint32_t> miniFat;
  L.start.assign(entries.size(), kEnd);
  L.sectors.assign(entries.size(), 0);
  L.mini.assign(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // Only streams smaller than the cutoff go to the mini stream; empty ones are marked mini but
    // keep start kEnd and zero sectors.
    if (e.type != 2 || e.data.size() >= opt.cutoff) continue;
    L.mini[i] = true;
    if (e.data.empty()) continue;
    // Mini sectors are 64 bytes, so 200 bytes take 4, chained as consecutive mini FAT entries
    // ending in kEnd.
    uint32_t count = static_cast<uint32_t>((e.data.size() + 63) / 64);
    L.start[i] = static_cast<uint32_t>(miniFat.size());
    L.sectors[i] = count;
    for (uint32_t k = 1; k < count; ++k) miniFat.push_back(static_cast<uint32_t>(miniFat.size() + 1));
    miniFat.push_back(kEnd);
    std::string d = e.data;
    d.resize(size_t{count} * 64, '\0');
    mini += d;
  }

  const uint32_t perDir = ss / 128;
  // The root takes one slot, so with four slots per 512-byte sector three entries fit in one
  // sector and four entries need two.
  L.dirSectors = static_cast<uint32_t>((entries.size() + 1 + perDir - 1) / perDir);
  L.dirFirst = place(std::string(size_t{L.dirSectors} * ss, '\0'));
  L.miniFatFirst = kEnd;
  if (!miniFat.empty()) {
    std::string raw;
    for (uint32_t v : miniFat) AppendU32(raw, v);
    while (raw.size() % ss) AppendU32(raw, kFree);
    L.miniFatFirst = place(raw);
  }
  L.miniStreamFirst = mini.empty() ? kEnd : place(mini);
  // Large streams come after the directory and mini data; storages and empty streams get no
  // sectors.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (L.mini[i] || entries[i].type != 2 || entries[i].data.empty()) continue;
    L.start[i] = place(entries[i].data);
    L.sectors[i] = chains.back().second;
  }

  // FAT and DIFAT sizes depend on each other.
  uint32_t nfat = 1, ndifat = 0;
  // Adding FAT and DIFAT sectors raises the number of sectors they must cover, so the sizes are
  // iterated to a fixed point; each DIFAT sector lists per - 1 FAT sectors plus a link. With 392
  // body sectors, one FAT sector gives 393 to cover, which needs 4 FAT sectors; 397 still needs 4.
  for (;;) {
    uint32_t total = static_cast<uint32_t>(body.size()) + nfat + ndifat;
    uint32_t f = (total + per - 1) / per;
    uint32_t d = f > opt.headerDifatLimit
                     ? static_cast<uint32_t>((f - opt.headerDifatLimit + per - 2) / (per - 1))
                     : 0;
    if (f == nfat && d == ndifat) break;
    nfat = f;
    ndifat = d;
  }
  const uint32_t fatFirst = static_cast<uint32_t>(body.size());
  for (uint32_t i = 0; i < nfat; ++i) L.fatSectors.push_back(fatFirst + i);
  for (uint32_t i = 0; i < ndifat; ++i) L.difatSectors.push_back(fatFirst + nfat + i);
  std::vector<uint32_t> fat(size_t{nfat} * per, kFree);
  // Each placed run chains sector to sector and ends in kEnd; entries for FAT and DIFAT sectors
  // get their own markers and the rest stay kFree.
  for (auto [first, count] : chains)
    for (uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEnd;
  for (uint32_t s : L.fatSectors) fat[s] = kFatSect;
  for (uint32_t s : L.difatSectors) fat[s] = kDifSect;
  for (uint32_t i = 0; i < nfat; ++i) {
    std::string raw;
    for (uint32_t k = 0; k < per; ++k) AppendU32(raw, fat[size_t{i} * per + k]);
    body.push_back(raw);
  }
  // FAT sector numbers past the header limit continue in the DIFAT sectors, per - 1 to a sector,
  // with the last slot linking to the next DIFAT sector or to kEnd.
  size_t next = opt.headerDifatLimit;
  for (uint32_t i = 0; i < ndifat; ++i) {
    std::string raw;
    for (uint32_t k = 0; k + 1 < per; ++k)
      AppendU32(raw, next < nfat ? L.fatSectors[next++] : kFree);
    AppendU32(raw, i + 1 < ndifat ? L.difatSectors[i + 1] : kEnd);
    body.push_back(raw);
  }

  // Directory: the root, then each entry as the right sibling of the last.
  std::string dir = DirEntry(u"Root Entry", 5, kFree, entries.empty() ? kFree : 1,
                             L.miniStreamFirst, static_cast<uint32_t>(mini.size()));
  // Entry i links to index i + 2, the next entry, because index 0 is the root.
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t right = i + 1 < entries.size() ? static_cast<uint32_t>(i + 2) : kFree;
    dir += DirEntry(entries[i].name, entries[i].type, right, kFree, L.start[i],
                    static_cast<uint32_t>(entries[i].data.size()));
  }
  while (dir.size() < size_t{L.dirSectors} * ss) dir += DirEntry(u"", 0, kFree, kFree, kFree, 0);
  // Unused slots get empty entries, and then the directory is copied over the zeroed sectors
  // reserved for it.
  for (uint32_t i = 0; i < L.dirSectors; ++i) body[L.dirFirst + i] = dir.substr(size_t{i} * ss, ss);

  // As appended, the header holds the byte order at 28, the sector shift at 30, the mini shift at
  // 32, the directory sector count at 40 (nonzero only for shift 12), the FAT count at 44 and the
  // first directory sector at 48. Then come the cutoff at 56, mini FAT start and count at 60 and
  // 64, DIFAT start and count at 68 and 72, and 109 FAT slots from 76.
  std::string h("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  h.append(16, '\0');
  AppendU16(h, 0x3E);
  AppendU16(h, opt.sectorShift == 12 ? 4 : 3);
  AppendU16(h, 0xFFFE);
  AppendU16(h, static_cast<uint16_t>(opt.sectorShift));
  AppendU16(h, 6);
  h.append(6, '\0');
  AppendU32(h, opt.sectorShift == 12 ? L.dirSectors : 0);
  AppendU32(h, nfat);
  AppendU32(h, L.dirFirst);
  AppendU32(h, 0);
  AppendU32(h, opt.cutoff);
  AppendU32(h, L.miniFatFirst);
  AppendU32(h, static_cast<uint32_t>((miniFat.size() * 4 + ss - 1) / ss));
  AppendU32(h, ndifat ? L.difatSectors[0] : kEnd);
  AppendU32(h, ndifat);
  for (size_t i = 0; i < 109; ++i)
    AppendU32(h, i < opt.headerDifatLimit && i < nfat ? L.fatSectors[i] : kFree);
  // Padding to a full sector makes sector s start at (s + 1) * sectorSize, as SectorOffset
  // assumes.
  h.resize(ss, '\0');
  std::string file = h;
  file.reserve(file.size() + body.size() * ss);
  for (const auto& s : body) file += s;
  if (layoutOut) *layoutOut = L;
  return file;
}

// ---- Word ----

std::string Utf16Bytes(std::u16string_view text) {
  std::string s;
  for (char16_t c : text) AppendU16(s, c);
  return s;
}

std::string PieceTable(const std::vector<uint32_t>& cps, const std::vector<uint32_t>& fcs) {
  std::string t;
  // A type byte and the length of what follows come first, then the CPs, then one eight-byte entry
  // per fc with the fc between two zero words.
  t.push_back(2);
  AppendU32(t, static_cast<uint32_t>(cps.size() * 4 + fcs.size() * 8));
  for (uint32_t cp : cps) AppendU32(t, cp);
  for (uint32_t fc : fcs) {
    AppendU16(t, 0);
    AppendU32(t, fc);
    AppendU16(t, 0);
  }
  return t;
}

std::string BuildWordStream(const DocSpec& spec, std::string* tableStream) {
  // Pieces are appended after a 1024-byte zeroed block, each at an even offset.
  std::string word(1024, '\0');
  PutU16(word, 0, spec.ident);
  uint16_t flags = 0;
  if (spec.encrypted) flags |= 0x0100;
  if (spec.use1Table) flags |= 0x0200;
  flags |= 0x1004;  // fComplex (the text is in pieces), fExtChar
  PutU16(word, 10, flags);
  PutU16(word, 32, 14);   // csw
  PutU16(word, 62, 22);   // cslw
  PutU16(word, 152, 93);  // cbRgFcLcb
  std::vector<uint32_t> cps{0}, fcs;
  for (const auto& p : spec.pieces) {
    if (word.size() % 2) word.push_back('\0');  // other readers want UTF-16 aligned
    uint32_t at = static_cast<uint32_t>(word.size());
    if (p.compressed) {
      std::string bytes = EncodeCodePage(p.text, 1252);
      word += bytes;
      // Compressed pieces store their byte offset doubled with the 0x40000000 bit set; the others
      // store the offset as it is.
      fcs.push_back((at * 2) | 0x40000000u);
    } else {
      word += Utf16Bytes(p.text);
      fcs.push_back(at);
    }
    // CPs are running character counts, so pieces of 2 and 3 characters give 0, 2, 5.
    cps.push_back(cps.back() + static_cast<uint32_t>(p.text.size()));
  }
  // What other readers look for besides the piece table.
  PutU16(word, 2, 0x00C1);  // nFib: Word 97
  PutU32(word, 24, 1024);   // first text byte
  PutU32(word, 28, static_cast<uint32_t>(word.size()));
  PutU32(word, 64, static_cast<uint32_t>(word.size()));  // cbMac
  PutU32(word, 76, cps.back());                          // ccpText
  // After 16 zero bytes come the prc and then the piece table. The CLX therefore starts at 16, and
  // that start and the CLX's length are written at 418 and 422.
  std::string table = std::string(16, '\0') + spec.prc + PieceTable(cps, fcs);
  PutU32(word, 418, 16);
  PutU32(word, 422, static_cast<uint32_t>(table.size() - 16));
  if (tableStream) *tableStream = table;
  return word;
}

std::string BuildDoc(const DocSpec& spec) {
  std::string table;
  std::string word = BuildWordStream(spec, &table);
  std::vector<CfbEntry> entries;
  if (!spec.omitWordDocument) entries.push_back({u"WordDocument", word});
  // The table stream's name follows use1Table, matching the flag bit set in the Word stream.
  if (!spec.omitTable) entries.push_back({spec.use1Table ? u"1Table" : u"0Table", table});
  return BuildCfb(entries);
}

// ---- PowerPoint ----

std::string PptRecord(uint16_t verInst, uint16_t type, std::string_view body) {
  std::string r;
  AppendU16(r, verInst);
  AppendU16(r, type);
  AppendU32(r, static_cast<uint32_t>(body.size()));
  r.append(body);
  return r;
}
std::string PptContainer(uint16_t type, std::string_view children) {
  return PptRecord(0x000F, type, children);
}
std::string PptAtom(uint16_t type, std::string_view body) { return PptRecord(0, type, body); }

std::string BuildPpt(const std::string& documentStream) {
  return BuildCfb({{u"Current User", std::string(20, '\0')},
                   {u"PowerPoint Document", documentStream}});
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  // One folder for the program's run, removed when it ends.
  static const test::TempDir dir;
  // The counter keeps file names unique across calls and threads, even when the same name is
  // passed again.
  static std::atomic<int> counter{0};
  return U16ToUtf8(dir.Write(std::to_string(counter++) + "_" + name, bytes));
}

std::u16string U16Path(const std::string& path) { return Utf8ToU16(path); }

}  // namespace kestrane::testing
