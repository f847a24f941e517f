// Reader for OLE2 compound files (the container of .doc and .ppt): header,
// allocation tables, directory tree, and stream extraction on request.
// Every chain is cycle-checked and bounded by the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document_file.h"
#include "extract/read_failure.h"
#include "platform/sync.h"

namespace kestrane {

inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;

inline constexpr std::u16string_view kNotOfficeSuffix = u" 不是office文件";
inline constexpr std::u16string_view kByteOrderSuffix =
    u" 不支持该版本的office文件. 原因：无法解析文件字节顺序";
inline constexpr std::u16string_view kSectorShiftSuffix =
    u" 不支持该版本的office文件. 原因：扇区大小无效";
inline constexpr std::u16string_view kStreamReadPrefix = u"读取doc文件错误:";
inline constexpr std::u16string_view kBrokenChainReason = u"复合文件的扇区链已损坏";
inline constexpr std::u16string_view kBrokenDirectoryReason = u"复合文件的目录已损坏";
inline constexpr std::u16string_view kNoRootReason = u"复合文件缺少根目录项";
inline constexpr std::u16string_view kNoStreamReason = u"复合文件中缺少数据流：";

// Random access to the file's bytes: whole in memory, or read on demand.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
  // All the bytes when they are in memory, else null.
  virtual const char* Data() const { return nullptr; }
};

class TDirectoryEntry {
 public:
  TDirectoryEntry() = default;
  TDirectoryEntry(const TDirectoryEntry&) = delete;
  TDirectoryEntry& operator=(const TDirectoryEntry&) = delete;
  // Frees the subtree without recursion: its depth is the file's to choose.
  ~TDirectoryEntry();

  void AddChild(std::unique_ptr<TDirectoryEntry> child);
  size_t GetChildCount() const { return FChildren.size(); }
  // The first child (pre-order of the sibling tree) with exactly this name.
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

// Base of the .doc and .ppt readers. A subclass's constructor finishes the
// work by calling LoadContent.
class TCompoundBinaryFile : public IFile {
 public:
  ~TCompoundBinaryFile() override;
  TCompoundBinaryFile(const TCompoundBinaryFile&) = delete;
  TCompoundBinaryFile& operator=(const TCompoundBinaryFile&) = delete;

  const void* GetObjectInstance() const override { return this; }

  // Extracts the entry's stream into its FDataStream; failures carry the
  // "读取doc文件错误:" prefix.
  void ReadStreamData(TDirectoryEntry& entry);
  TDirectoryEntry* RootEntry() const { return FRootDirEntry.get(); }
  // The root's child of that name with its stream extracted; a clear failure
  // when the root or the stream is missing.
  std::string_view RequireStream(std::u16string_view name);

  uint16_t SectorSize() const { return FSectorSize; }
  uint32_t MiniStreamCutoffSize() const { return FMiniStreamCutoffSize; }

 protected:
  // Opens the file and reads header, FAT list and directory tree.
  TCompoundBinaryFile(std::u16string fileName, const CancelToken& cancel);
  // The same over bytes in memory (fuzzing, tests); fileName is for messages.
  TCompoundBinaryFile(std::u16string fileName, std::string bytes, const CancelToken& cancel);

  virtual void LoadContent() = 0;
  void CheckCancelled() const;

  std::u16string FFileName;

 private:
  void Open();
  void ReadHeader();
  void ReadFatSectorList();
  void LoadFat();
  void ReadDirectory();
  void LoadDirTree();
  void LoadMiniStreamTables();
  uint32_t NextFatSector(uint32_t sector);
  // Sectors of a FAT chain; stops after maxSectors (0: the whole chain).
  std::vector<uint32_t> FollowChain(uint32_t first, uint64_t maxSectors);
  std::vector<uint32_t> FollowMiniChain(uint32_t first, uint64_t maxSectors);
  uint64_t SectorOffset(uint32_t sector) const;
  void ReadSector(uint32_t sector, unsigned char* dst);
  std::unique_ptr<TDirectoryEntry> ReadDirEntry(uint32_t index, uint32_t& left, uint32_t& right,
                                                uint32_t& child) const;
  [[noreturn]] void FailBroken(std::u16string_view reason) const;

  CancelToken FCancel;
  std::unique_ptr<ByteSource> FFileStream;
  uint64_t FFileSize = 0;
  uint16_t FSectorSize = 512;
  uint16_t FMiniSectorSize = 64;
  uint32_t FFatSectorCount = 0;
  uint32_t FFirstDirSectorNo = kEndOfChain;
  uint32_t FMiniStreamCutoffSize = 4096;
  uint32_t FFirstMiniFATSectorNo = kEndOfChain;
  uint32_t FMiniFATCount = 0;
  uint32_t FFirstDIFATSectorNo = kEndOfChain;
  uint32_t FDIFATCount = 0;
  uint32_t FSectorCount = 0;  // whole or partial sectors after the header
  std::vector<uint32_t> FFATSectorList;
  std::vector<uint32_t> FFat;           // the loaded FAT entries
  std::vector<uint8_t> FFatLoaded;      // per FAT sector: its entries are real
  std::vector<uint32_t> FDirSectorChain;
  std::string FDirBytes;
  std::unique_ptr<TDirectoryEntry> FRootDirEntry;
  bool FMiniTablesLoaded = false;
  std::vector<uint32_t> FMiniFatSectorList;
  std::vector<uint32_t> FMiniFat;
  std::vector<uint32_t> FMiniSectorList;
};

}  // namespace kestrane
