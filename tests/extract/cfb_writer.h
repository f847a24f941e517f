// Test helpers: writes compound files with a known layout, so tests can
// build exact cases and then damage them byte by byte; plus small builders
// for Word and PowerPoint streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

struct CfbEntry {
  std::u16string name;
  std::string data;
  uint8_t type = 2;  // 1 storage, 2 stream
};

struct CfbOptions {
  int sectorShift = 9;  // 9: version 3, 12: version 4
  uint32_t cutoff = 4096;
  size_t headerDifatLimit = 109;  // FAT sector numbers kept in the header
};

// Where the writer put things. Entry i of the input is directory entry i + 1;
// the root's child is entry 1 and each entry's right sibling the next.
struct CfbLayout {
  uint32_t sectorSize = 512;
  std::vector<uint32_t> fatSectors;
  std::vector<uint32_t> difatSectors;
  uint32_t dirFirst = 0;
  uint32_t dirSectors = 0;
  uint32_t miniFatFirst = 0;
  uint32_t miniStreamFirst = 0;
  std::vector<uint32_t> start;  // first sector (a mini sector for mini streams)
  std::vector<uint32_t> sectors;
  std::vector<bool> mini;

  uint64_t SectorOffset(uint32_t s) const { return (s + 1ull) * sectorSize; }
  size_t DirEntryOffset(uint32_t index) const;  // index 0 is the root
  size_t FatEntryOffset(uint32_t sector) const;
  size_t MiniFatEntryOffset(uint32_t miniSector) const;  // the mini FAT is contiguous
};

std::string BuildCfb(const std::vector<CfbEntry>& entries, const CfbOptions& options = {},
                     CfbLayout* layout = nullptr);

void PutU16(std::string& bytes, size_t offset, uint16_t value);
void PutU32(std::string& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const std::string& bytes, size_t offset);

// Directory entry field offsets.
inline constexpr size_t kDirNameLen = 64, kDirType = 66, kDirLeft = 68, kDirRight = 72,
                        kDirChild = 76, kDirStart = 116, kDirSize = 120;

// ---- Word ----
struct DocPiece {
  std::u16string text;
  bool compressed = false;  // 8-bit piece
};
struct DocSpec {
  std::vector<DocPiece> pieces;
  uint16_t ident = 0xA5EC;
  bool encrypted = false;
  bool use1Table = true;
  std::string prc;  // raw bytes placed before the piece table in the CLX
  bool omitTable = false;
  bool omitWordDocument = false;
};
// The WordDocument and table streams, and the compound file holding them.
std::string BuildWordStream(const DocSpec& spec, std::string* tableStream);
std::string BuildDoc(const DocSpec& spec);
// A CLX piece table from raw CPs and fc values (for hostile tables).
std::string PieceTable(const std::vector<uint32_t>& cps, const std::vector<uint32_t>& fcs);

// ---- PowerPoint ----
std::string PptRecord(uint16_t verInst, uint16_t type, std::string_view body);
std::string PptContainer(uint16_t type, std::string_view children);
std::string PptAtom(uint16_t type, std::string_view body);
std::string Utf16Bytes(std::u16string_view text);
std::string BuildPpt(const std::string& documentStream);

// A fresh path under the test temp folder; the file is written with bytes.
std::string WriteTempFile(const std::string& name, const std::string& bytes);
std::u16string U16Path(const std::string& path);

}  // namespace kestrane::testing
