// The OLE2 compound-file container (the body of .doc, .ppt and .xls files):
// header, FAT through the DIFAT, mini-FAT, directory tree and stream
// extraction. Every chain is cycle-checked and bounded by the file's size.
// Failures raise BinaryError; the readers above give them their words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binary/byte_source.h"

namespace kestrane {

inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;

inline constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr size_t kCompoundHeaderBytes = 512;
inline constexpr size_t kHeaderDifatEntries = 109;
inline constexpr size_t kDirEntryBytes = 128;

// True when the bytes start with the compound-file signature.
bool HasCompoundSignature(std::string_view bytes);

// The header fields, as stored; no field is checked here.
struct CompoundHeader {
  uint16_t ByteOrder = 0;
  uint16_t SectorShift = 0;
  uint16_t MiniSectorShift = 0;
  uint32_t FatSectorCount = 0;
  uint32_t FirstDirSector = kEndOfChain;
  uint32_t MiniStreamCutoff = 0;
  uint32_t FirstMiniFatSector = kEndOfChain;
  uint32_t MiniFatSectorCount = 0;
  uint32_t FirstDifatSector = kEndOfChain;
  uint32_t DifatSectorCount = 0;
};

// Reads the fields from the header's first 76 bytes (fewer raise Truncated).
CompoundHeader ParseCompoundHeader(std::string_view header);

// The sector shifts this container reads: 512-byte sectors (version 3) and
// 4096-byte sectors (version 4), 64-byte mini sectors.
bool SupportedSectorShift(const CompoundHeader& header);

class TDirectoryEntry {
 public:
  TDirectoryEntry() = default;
  TDirectoryEntry(const TDirectoryEntry&) = delete;
  TDirectoryEntry& operator=(const TDirectoryEntry&) = delete;
  // Frees the subtree without recursion: its depth is the file's to choose.
  ~TDirectoryEntry();

  void AddChild(std::unique_ptr<TDirectoryEntry> child);
  size_t GetChildCount() const { return FChildren.size(); }
  // The first child (pre-order of the sibling tree) with exactly this name,
  // else the first whose name equals it by simple upper-casing.
  TDirectoryEntry* FindChild(std::u16string_view name) const;

  uint32_t FIdx = 0;
  std::u16string FName;
  uint8_t FEntryType = 0;  // 0 unallocated, 1 storage, 2 stream, 5 root
  uint32_t FDataSectorNo = kEndOfChain;
  uint32_t FDataLen = 0;
  std::vector<std::unique_ptr<TDirectoryEntry>> FChildren;
  // The stream's bytes once extracted: a view of the file's bytes when they
  // are in memory and the stream is contiguous, else of FDataOwned.
  std::string_view FDataStream;
  std::string FDataOwned;
  bool FDataRead = false;
};

class CompoundContainer {
 public:
  // Reads header, FAT list, FAT and directory tree from the source.
  explicit CompoundContainer(std::unique_ptr<ByteSource> source);
  ~CompoundContainer();
  CompoundContainer(const CompoundContainer&) = delete;
  CompoundContainer& operator=(const CompoundContainer&) = delete;

  const CompoundHeader& Header() const { return FHeader; }
  uint16_t SectorSize() const { return FSectorSize; }
  uint32_t MiniStreamCutoffSize() const { return FHeader.MiniStreamCutoff; }
  uint32_t SectorCount() const { return FSectorCount; }
  // Entry 0 with its tree; null when the file has no directory or no root.
  TDirectoryEntry* RootEntry() const { return FRootDirEntry.get(); }

  // Extracts the entry's stream into its FDataStream (once). checkCancel
  // runs before each MiB copied and throws to stop.
  void ReadStreamData(TDirectoryEntry& entry, const std::function<void()>& checkCancel = {});

  // Sectors of a FAT or mini-FAT chain; stops after maxSectors (0: the whole
  // chain). A chain that leaves the table or loops raises BrokenChain.
  std::vector<uint32_t> FollowChain(uint32_t first, uint64_t maxSectors);
  std::vector<uint32_t> FollowMiniChain(uint32_t first, uint64_t maxSectors);

 private:
  void ReadHeader();
  void ReadFatSectorList();
  void LoadFat();
  void ReadDirectory();
  void LoadDirTree();
  void LoadMiniStreamTables();
  uint32_t NextFatSector(uint32_t sector);
  uint64_t SectorOffset(uint32_t sector) const;
  void ReadSector(uint32_t sector, unsigned char* dst);
  std::unique_ptr<TDirectoryEntry> ReadDirEntry(uint32_t index, uint32_t& left, uint32_t& right,
                                                uint32_t& child) const;

  std::unique_ptr<ByteSource> FFileStream;
  uint64_t FFileSize = 0;
  CompoundHeader FHeader;
  uint16_t FSectorSize = 512;
  uint16_t FMiniSectorSize = 64;
  uint32_t FSectorCount = 0;  // whole or partial sectors after the header
  std::vector<uint32_t> FFATSectorList;
  std::vector<uint32_t> FFat;       // the loaded FAT entries
  std::vector<uint8_t> FFatLoaded;  // per FAT sector: its entries are real
  std::vector<uint32_t> FDirSectorChain;
  std::string FDirBytes;
  std::unique_ptr<TDirectoryEntry> FRootDirEntry;
  bool FMiniTablesLoaded = false;
  std::vector<uint32_t> FMiniFatSectorList;
  std::vector<uint32_t> FMiniFat;
  std::vector<uint32_t> FMiniSectorList;
};

}  // namespace kestrane
