// Candidate files of a run: the walk of the search folders or the cached
// list, with the type, name, hidden, size and date filters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_facts.h"

namespace kestrane {

class TConfigManager;

struct Tfileinfo {
  std::u16string Path;
  int64_t Size = 0;
  TDateTime CreationTime = 0;
  TDateTime LastWriteTime = 0;
};

// 0 ">", 1 "<", 2 "><".
struct TFilterOptions {
  bool SkipHiddenFiles = true;
  bool SizeFilterOn = false;
  uint8_t SizeFilterKind = 2;
  int64_t MinSizeBytes = 10 * 1024;
  int64_t MaxSizeBytes = 1000 * 1024;
  bool WriteDateFilterOn = false;
  uint8_t WriteDateFilterKind = 2;
  TDateTime WriteDateFrom = 0, WriteDateTo = 0;
  bool CreateDateFilterOn = false;
  uint8_t CreateDateFilterKind = 2;
  TDateTime CreateDateFrom = 0, CreateDateTo = 0;
};

// Comma text of the wanted extensions (".DOC,.PDF,.LOG").
std::u16string BuildExtList(const TConfigManager& config);
// Appends "." + item upper-cased + "," for each custom item.
void AppendCustomExts(std::u16string& text, std::u16string_view customExt);
// Splits the comma text strictly (no trimming); empty text gives no entry.
std::vector<std::u16string> FillExtList(std::u16string_view commaText);

// Splits at ";" (quotes keep a ";"); a trailing ";" gives a last empty item.
std::vector<std::u16string> SplitPaths(std::u16string_view text);
// Drops every path that lies inside a shorter one (at a folder boundary).
void RemoveNestedPaths(std::vector<std::u16string>& paths);

// The run's file-name mask from the file-name box; false when the text holds
// a forbidden character.
bool BuildFileMask(std::u16string_view text, std::u16string& mask);
// Wildcards * and ?, ignoring case; "*.*" matches everything.
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

bool IsExcludedDir(const std::vector<std::u16string>& excluded, std::u16string_view folder);

struct TEnumerationContext {
  std::u16string Mask = u"*";
  std::vector<std::u16string> ExtList;  // upper case with the dot
  std::vector<std::u16string> Excluded;
  bool FindChildDir = true;
  TFilterOptions Filters;
  const std::atomic<bool>* Stop = nullptr;  // enumeration ends when set
  bool Stopped() const { return Stop && Stop->load(std::memory_order_relaxed); }
};

// Applies the filters to one file (folder ends with '/'); appends on success.
bool AddCandidateFile(const TEnumerationContext& ctx, const std::u16string& folder,
                      const std::u16string& name, std::vector<Tfileinfo>& fileList);

// Walks one folder tree with an explicit stack: a folder's files before its
// sub-folders, sub-folders in reverse enumeration order.
void WalkDirectory(const TEnumerationContext& ctx, const std::u16string& start,
                   std::vector<Tfileinfo>& fileList);

// Enumerates cached paths under the search paths. Works on its own copy of
// the excluded folders.
void SearchFileCache(const TEnumerationContext& ctx, const std::vector<std::u16string>& cached,
                     std::vector<std::u16string> searchPaths, std::vector<Tfileinfo>& fileList);
// The same over paths handed out one by one (a path is only valid during its
// call).
using TPathSource = std::function<void(const std::function<bool(std::u16string_view)>&)>;
void SearchFileCache(const TEnumerationContext& ctx, const TPathSource& cached,
                     std::vector<std::u16string> searchPaths, std::vector<Tfileinfo>& fileList);

}  // namespace kestrane
