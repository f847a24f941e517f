// Every setting of the program, kept in an INI file beside the executable.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ini_file.h"

namespace kestrane {

class EConfigError : public std::runtime_error {
 public:
  explicit EConfigError(const std::u16string& message);
  const std::u16string& Message() const { return message_; }

 private:
  std::u16string message_;
};

class TConfigManager {
 public:
  // Sets the defaults and loads the file (EConfigError when it cannot be read).
  explicit TConfigManager(std::u16string fileName);
  // Saves when modified; a failed save is swallowed here (the window saves
  // explicitly and reports).
  ~TConfigManager();
  TConfigManager(const TConfigManager&) = delete;
  TConfigManager& operator=(const TConfigManager&) = delete;

  // Opens the settings for the program's start: a file that cannot be read
  // is kept aside as "<name>.bad" and the defaults apply; loadMessage gets
  // the load failure text for the window to show.
  static std::unique_ptr<TConfigManager> OpenForStartup(const std::u16string& fileName,
                                                        std::u16string& loadMessage);

  // Settings that are never read from or written to a file (tools).
  static std::unique_ptr<TConfigManager> InMemory();

  void LoadConfig();
  void SaveConfig();

  int AddPathHistory(const std::u16string& path);
  void RemovePathHistory(int index);
  int IndexOfPathHistory(const std::u16string& path) const;
  std::u16string GetPathHistory(int index) const;
  int GetPathHistoryCount() const { return static_cast<int>(FPathHistory.size()); }

  int AddFindHistory(const std::u16string& text);
  void RemoveFindHistory(int index);
  int IndexOfFindHistory(const std::u16string& text) const;
  std::u16string GetFindHistory(int index) const;
  int GetFindHistoryCount() const { return static_cast<int>(FFindHistory.size()); }
  void ClearFindHistory();

  bool GetFileTypeEnabled(const std::u16string& ext) const;
  void SetFileTypeEnabled(const std::u16string& ext, bool value);

  void ClearCacheFileExt();
  std::vector<std::u16string>& GetCacheFileExtList() { return FCacheFileExt; }
  std::u16string GetCacheFileExt(int index) const;
  int GetCacheFileExtCount() const { return static_cast<int>(FCacheFileExt.size()); }

  void ClearExcludePath();
  std::vector<std::u16string>& GetExcludePathList() { return FExcludePath; }
  const std::vector<std::u16string>& GetExcludePathList() const { return FExcludePath; }
  int GetExcludePathCount() const { return static_cast<int>(FExcludePath.size()); }

  const std::u16string& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  const std::vector<std::u16string>& PathHistory() const { return FPathHistory; }
  const std::vector<std::u16string>& FindHistory() const { return FFindHistory; }
  const std::vector<std::pair<std::u16string, bool>>& DefaultFileTypes() const {
    return FDefaultFileType;
  }

  // Simple values; windows read and write them directly.
  std::u16string DefPath;
  std::u16string CustomExt;
  std::u16string CustomFilename;
  std::u16string FindText = u"成功";
  bool OnlyList = false;
  bool UpperOrLower = false;
  bool UseRegex = true;
  bool UseMultiThread = true;
  bool UseCache = true;
  bool NotUseHideFile = true;
  std::u16string Style = u"默认.style";
  bool FastOrSure = true;
  bool FindChileDir = true;
  uint8_t MaxThreadCount = 0;

 private:
  void SetDefaultFileTypes();
  void LoadOtherSection();
  void SaveOtherSection();

  TConfigManager() { SetDefaultFileTypes(); }

  TIniFile FIniFile;
  std::u16string FFileName;
  bool FInMemory = false;
  bool FModified = false;
  std::vector<std::u16string> FPathHistory;
  std::vector<std::u16string> FFindHistory;
  std::vector<std::u16string> FCacheFileExt;
  std::vector<std::u16string> FExcludePath;
  // In insertion order, which decides the order of the lines written.
  std::vector<std::pair<std::u16string, bool>> FDefaultFileType;
};

}  // namespace kestrane
