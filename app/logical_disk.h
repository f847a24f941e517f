// Every file of one drive whose name passes a filter, as full paths: from a
// volume's change-journal records where a journal source exists, else by
// walking the drive's folders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrane {

// File name without folder → kept or not.
using TFunFilter = std::function<bool(std::u16string_view name)>;
// Receives each file's full path in the file system's own bytes.
using TNativeFileSink = std::function<void(const std::string& nativePath)>;

struct TNtfsEntry {
  std::u16string Name;
  bool IsDirectory = false;
  uint64_t FileRef = 0;
  uint64_t ParentRef = 0;
  std::u16string Text;  // the full path once built
};

// Input of one enumeration call (MFT_ENUM_DATA version 0).
struct TMftEnumData {
  uint64_t StartFileReferenceNumber = 0;
  int64_t LowUsn = 0;
  int64_t HighUsn = 0;
};

inline constexpr size_t kUsnEnumBufferSize = 73728;
inline constexpr size_t kUsnRecordHeaderSize = 60;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;

// A volume that can list its master file table through its change journal.
// Only Windows volumes have one; tests feed made-up buffers through it.
class IJournalSource {
 public:
  virtual ~IJournalSource() = default;
  virtual std::u16string FileSystemName() = 0;
  virtual bool Open() = 0;
  // Makes sure a journal exists (never altering one that did) and gives its
  // next USN.
  virtual bool QueryJournal(int64_t& nextUsn) = 0;
  // One enumeration call: false at the end of the table (or on failure);
  // else out holds `returned` bytes: the next start reference, then records.
  virtual bool Enumerate(const TMftEnumData& in, std::vector<uint8_t>& out, size_t& returned) = 0;
  virtual void Close() = 0;
};

// Appends the kept records of one enumeration buffer to entries. Every
// length and offset is checked against the returned count; a record whose
// name lies outside it, or that is not a version-2 record, is skipped; a
// record length below the header or beyond the data ends the buffer.
// nextStart gets bytes 0-7; false when the buffer is shorter than that.
bool ParseUsnBuffer(std::span<const uint8_t> buffer, const TFunFilter& filter,
                    std::vector<TNtfsEntry>& entries, uint64_t& nextStart);

// Rebuilds each entry's full path (its Text) under root from the parent
// references: sorts the entries by FileRef (unsigned), then gives every
// directory the path of its parent + "/" + its name. A parent that is not an
// enumerated directory puts the entry directly under root; a directory that
// is its own parent is the root itself; a parent chain that comes back to a
// directory already on it is cut there.
void BuildFullPaths(std::vector<TNtfsEntry>& entries, const std::u16string& root, bool sortByText);

// Reads a volume through its journal; false (lists untouched) when the
// volume is not NTFS, cannot be opened or has no journal.
bool EnumNtfsVolume(IJournalSource& source, const std::u16string& root, std::vector<std::u16string>& dirs,
                    std::vector<std::u16string>& files, const TFunFilter& filter,
                    const std::atomic<bool>* stop = nullptr);

struct TWalkOptions {
  // Folders never entered (other drives' and virtual filesystems' mounts);
  // the root itself is always walked.
  std::vector<std::u16string> SkipFolders;
  const std::atomic<bool>* Stop = nullptr;
};

// Walks root with an explicit stack, using the directory entries' types and
// asking the file system about an entry only when its type is unknown or it
// is a link. Hidden entries are included; linked folders are not entered.
// The filter sees the name before the path is built. A folder that cannot be
// listed contributes nothing. Result order is unspecified.
void WalkDirectoryTree(const std::u16string& root, const TNativeFileSink& onFile, const TFunFilter& filter,
                       const TWalkOptions& options = {});
void WalkDirectoryTree(const std::u16string& root, std::vector<std::u16string>& files, const TFunFilter& filter,
                       const TWalkOptions& options = {});

class TLogicalDisk {
 public:
  // Fills Files (and Dirs from a journal) at once. Without a journal source
  // (always on Linux) the drive is walked. With a sink the files go there
  // instead of Files (only FileCount counts them).
  TLogicalDisk(std::u16string drive, TFunFilter filter, const TWalkOptions& walk = {},
               IJournalSource* journal = nullptr, const TNativeFileSink& sink = {});

  std::u16string Drive;
  std::u16string FileSystem;
  std::vector<std::u16string> Files;
  std::vector<std::u16string> Dirs;
  size_t FileCount = 0;
  TFunFilter Filter;
};

}  // namespace kestrane
