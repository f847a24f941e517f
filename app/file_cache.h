// The file-list cache: the sorted full paths of every document on every
// drive, built in the background, kept in memory as a published immutable
// list and on disk as "CacheFiles.lst".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/compact_path_list.h"
#include "app/file_types.h"
#include "app/logical_disk.h"
#include "app/search_run.h"

namespace kestrane {

class TConfigManager;

inline constexpr std::u16string_view kCacheFileName = u"CacheFiles.lst";
inline constexpr std::u16string_view kCacheViewFileName = u"cachefiles.txt";

// Texts of the window while and after a build.
inline constexpr std::u16string_view kCacheBuildingText = u"正在建立文件缓存，请稍候……";
inline constexpr std::u16string_view kCacheUpdatedHint = u"文件缓存已经更新";
inline constexpr std::u16string_view kCacheNotReadyHint = u"文件列表缓存未准备好";
inline constexpr std::u16string_view kCacheRestoredHint = u"文件列表缓存已恢复";
inline constexpr std::u16string_view kCacheScanDoneText = u"扫描完毕";
inline constexpr std::u16string_view kCacheScanFailedText = u"扫描失败";
inline constexpr std::u16string_view kCacheWriteFailedMessage = u"写文件列表缓存文件错误，列表未保存";
inline constexpr std::u16string_view kCacheLoadFailedMessage = u"调入文件缓存失败。\n";
inline constexpr std::u16string_view kCacheBuildFailedMessage = u"建立文件缓存失败。\n";

// "正在扫描 " + drive + " 盘".
std::u16string ScanningDriveText(std::u16string_view drive);

// The name's extension (from its last ".", dot included) equals one of the
// types, ignoring ASCII case.
bool IsCacheFileExt(std::u16string_view name, const std::vector<std::u16string>& types);

// Ignoring case in the user's locale; equal texts by code units, so the
// order is total. (The build sorts the same way through TPathCollector.)
void SortCacheList(std::vector<std::u16string>& list);

// The file: signed 32-bit little-endian byte length n of the text, then a
// zlib stream of n bytes of text: every path + CR LF, UTF-8 without BOM
// (a name that is not UTF-8 in the text form of NativePathToText).
// Written to a temporary file beside the target and renamed over it, so a
// failed write never damages the previous cache. False with a reason when
// the file cannot be written or the text exceeds the length field.
bool SaveFileCache(const TCompactPathList& list, const std::u16string& fileName, std::u16string& failure);
bool SaveFileCache(const std::vector<std::u16string>& list, const std::u16string& fileName,
                   std::u16string& failure);

// Reads file bytes. The length must be one the data can give; the stream must
// inflate to exactly that many bytes. Text: a BOM decides, else valid UTF-8,
// else the ANSI code page; lines end at CR, LF or CR LF; a line in text form
// is read back to the name's bytes. False with a reason
// (the list is then untouched).
bool DecodeFileCache(std::string_view bytes, TCompactPathList& list, std::u16string& failure);
bool DecodeFileCache(std::string_view bytes, std::vector<std::u16string>& list, std::u16string& failure);

enum class TCacheLoadStatus { Loaded, Missing, Damaged };
TCacheLoadStatus LoadFileCache(const std::u16string& fileName, TCompactPathList& list, std::u16string& failure);
TCacheLoadStatus LoadFileCache(const std::u16string& fileName, std::vector<std::u16string>& list,
                               std::u16string& failure);

// "文件列表缓存已恢复" and, per drive in order of first appearance,
// "\r\n" + drive + "盘:" + count; "文件列表缓存未准备好" for an empty list.
std::u16string RestoredCacheHint(const TCompactPathList& list, const std::vector<std::u16string>& drives);

// Writes the list, one path per line, to cachefiles.txt in folder (private
// to the user, 0600, never through a link); gives the file's path.
bool SaveCacheListForViewing(const TCompactPathList& list, const std::u16string& folder, std::u16string& path,
                             std::u16string& failure);

// Every mount point of the system: a drive's walk enters none but its own.
std::vector<std::u16string> AllMountPoints();

struct TDriveCount {
  std::u16string Drive;
  size_t Count = 0;
};

struct TCacheBuildReport {
  bool Ok = false;          // the list was built and published
  bool Cancelled = false;   // given up (cache discarded or closing)
  bool Saved = false;       // CacheFiles.lst was written
  std::u16string Hint;      // for the build button
  std::u16string StatusText;
  std::vector<TDriveCount> Drives;
  size_t Total = 0;
  double Seconds = 0;
};

// Calls come from the build thread. The window must post them to its own
// thread and never block on it: the cache waits for its build when it is
// destroyed. No call comes after the cache is destroyed.
class IFileCacheObserver {
 public:
  virtual ~IFileCacheObserver() = default;
  // Disable building and searching; show the building panel.
  virtual void CacheBuildStarted() = 0;
  virtual void CacheStatus(const std::u16string& text) = 0;
  // A message box (a write failure, a failed build).
  virtual void CacheMessage(const std::u16string& text) = 0;
  // Enable again, hide the panel; status text and hint from the report.
  virtual void CacheBuildFinished(const TCacheBuildReport& report) = 0;
};

class TFileCache : public IFileCache {
 public:
  struct TOptions {
    std::u16string CacheFile;  // empty: CacheFilePath("CacheFiles.lst")
    std::function<std::vector<std::u16string>()> ListDrives;   // empty: the system's drives
    std::function<std::vector<std::u16string>()> SkipFolders;  // empty: AllMountPoints
  };
  TFileCache();
  explicit TFileCache(TOptions options);
  ~TFileCache() override;
  TFileCache(const TFileCache&) = delete;
  TFileCache& operator=(const TFileCache&) = delete;

  void SetObserver(std::shared_ptr<IFileCacheObserver> observer);
  // The types and method the next build uses (empty types: MainFileTypes).
  void SetCacheTypes(std::vector<std::u16string> types);
  void SetFastBuild(bool fast);

  bool IsReady() const override;
  // Starts a background build unless one is running; returns at once.
  void StartBuild() override;
  // The list expanded for a run; one copy is shared while anyone holds it.
  std::shared_ptr<const std::vector<std::u16string>> Snapshot() const override;
  void ForEachPath(const std::function<bool(std::u16string_view)>& fn) const override;
  // The published list as kept (never changed once published).
  std::shared_ptr<const TCompactPathList> Paths() const;
  size_t Count() const;
  // cachefiles.txt in the user's private temporary folder.
  bool SaveForViewing(std::u16string& path, std::u16string& failure) const;

  bool IsBuilding() const { return building_.load(); }
  bool WaitForBuild(std::chrono::milliseconds timeout);

  // Start-up: a missing file leaves the cache empty; a damaged one too, and
  // message gets "调入文件缓存失败。\n" + the reason. hint gets the build
  // button's hint. False only for a damaged file.
  bool LoadAtStartup(std::u16string& message, std::u16string& hint);
  // The cached types changed: a running build is given up, the file deleted,
  // the list emptied. False with the file error when deleting fails.
  bool Discard(std::u16string& error);

  const std::u16string& CacheFile() const { return options_.CacheFile; }

 private:
  void BuildProc(uint64_t generation, std::vector<std::u16string> types, bool fast);
  bool StaleBuild(uint64_t generation) const;
  std::shared_ptr<IFileCacheObserver> Observer() const;

  TOptions options_;
  mutable std::mutex mutex_;
  std::shared_ptr<const TCompactPathList> paths_;
  mutable std::mutex expandMutex_;
  mutable std::weak_ptr<const std::vector<std::u16string>> expanded_;
  mutable std::weak_ptr<const TCompactPathList> expandedFrom_;
  bool ready_ = false;
  std::vector<std::u16string> types_;
  bool fast_ = true;
  std::shared_ptr<IFileCacheObserver> observer_;
  std::atomic<bool> building_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> generation_{0};
  std::thread thread_;
  std::mutex fileMutex_;  // CacheFiles.lst is written, read or deleted under it
  std::mutex doneMutex_;
  std::condition_variable doneCv_;
};

// The build button's action: an empty cache-type list of the settings gets
// the 12 default types first; then the settings' types and method go to the
// cache.
void PrepareCacheBuild(TConfigManager& config, TFileCache& cache);

}  // namespace kestrane
