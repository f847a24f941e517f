// Where the program keeps the files it writes.
#pragma once

#include <string>
#include <vector>

namespace kestrane {

// The folder of the running executable, without trailing '/'.
std::u16string ExecutableDir();
std::u16string ExecutableBaseName();  // file name without extension
// The settings file: beside the executable when that folder is writable, else
// $XDG_CONFIG_HOME/kestrane/<name>.ini (the folder is created).
std::u16string SettingsFilePath();
// The file-list cache: beside the executable, else $XDG_CACHE_HOME/kestrane/.
std::u16string CacheFilePath(const std::u16string& fileName);
// A private per-user folder for files written for viewing (0700).
std::u16string PrivateTempDir();
// Folders searched for *.style files, in order.
std::vector<std::u16string> StyleDirs();

}  // namespace kestrane
