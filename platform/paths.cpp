/*
 * Resolves where the program keeps its files. Settings and caches sit beside the executable when
 * that folder is writable, otherwise under the XDG config or cache home, created owner-only. Paths
 * are built as native strings and turned into UTF-16 last.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

std::string ExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/tmp");
}

std::string XdgDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // Only an absolute value counts; otherwise HOME (or /tmp) plus the suffix is used.
  if (v && *v == '/') return v;
  return HomeDir() + fallback;
}

void MakeDirs(const std::string& path, mode_t mode) {
  // Tries mkdir on each prefix that ends before a '/' and on the whole path, ignoring failures
  // such as an existing folder: "/a/b" tries "/a", then "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
  }
}

bool Writable(const std::string& dir) { return !dir.empty() && access(dir.c_str(), W_OK) == 0; }

}  // namespace

std::u16string ExecutableDir() { return ExtractFileDir(FromNativePath(ExePath())); }

std::u16string ExecutableBaseName() {
  std::u16string name = ExtractFileName(FromNativePath(ExePath()));
  size_t dot = name.rfind(u'.');
  // A leading dot is not an extension: ".tool" stays whole, while "app.bin" gives "app".
  return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::u16string SettingsFilePath() {
  std::u16string name = ExecutableBaseName() + u".ini";
  std::string exeDir = ToNativePath(ExecutableDir());
  if (Writable(exeDir)) return FromNativePath(exeDir) + u"/" + name;
  std::string dir = XdgDir("XDG_CONFIG_HOME", "/.config") + "/kestrane";
  MakeDirs(dir, 0700);
  return FromNativePath(dir) + u"/" + name;
}

std::u16string CacheFilePath(const std::u16string& fileName) {
  std::string exeDir = ToNativePath(ExecutableDir());
  if (Writable(exeDir)) return FromNativePath(exeDir) + u"/" + fileName;
  std::string dir = XdgDir("XDG_CACHE_HOME", "/.cache") + "/kestrane";
  MakeDirs(dir, 0700);
  return FromNativePath(dir) + u"/" + fileName;
}

std::u16string PrivateTempDir() {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/')
    dir = std::string(runtime) + "/kestrane";
  else
    dir = XdgDir("XDG_CACHE_HOME", "/.cache") + "/kestrane/tmp";
  MakeDirs(dir, 0700);
  // mkdir's mode is masked by umask, and a folder that already existed keeps its own mode, so 0700
  // is set again.
  chmod(dir.c_str(), 0700);
  return FromNativePath(dir);
}

std::vector<std::u16string> StyleDirs() {
  std::vector<std::u16string> dirs;
  dirs.push_back(ExecutableDir() + u"/styles");
  dirs.push_back(ExecutableDir() + u"/../share/kestrane/styles");
#ifdef KESTRANE_SOURCE_STYLES
  dirs.push_back(FromNativePath(KESTRANE_SOURCE_STYLES));
#endif
  return dirs;
}

}  // namespace kestrane
