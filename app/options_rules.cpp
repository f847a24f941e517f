/*
 * Applies the option rules around a search. It compares and extends file-type lists, parses a
 * typed list of extensions, names system and trash folders to leave out, and checks thread counts.
 * It also pushes the options into the TConfigManager and its file cache, and writes or deletes the
 * desktop files that add a folder context-menu entry. ApplyOptions ties the lists to the
 * configuration and discards the cache only when the type list really changed. Installing builds
 * each desktop file's text in memory, then creates its folder, replaces the file and marks it
 * executable.
 */
#include "app/options_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

bool SameStringMultiset(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  // Compares ignoring ASCII case and order but counting repeats. For {"A","a"} against {"a","b"},
  // a is counted twice, then b is not found and the result is false.
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  std::map<std::u16string, long> counts;
  for (const auto& s : a) ++counts[AsciiLowerCase(s)];
  for (const auto& s : b) {
    auto it = counts.find(AsciiLowerCase(s));
    if (it == counts.end() || it->second == 0) return false;
    --it->second;
  }
  return true;
}

std::vector<std::u16string> ParseTypeAnswer(std::u16string_view answer) {
  std::vector<std::u16string> items;
  size_t i = 0;
  const size_t n = answer.size();
  // Commas and every character up to space, control characters included, separate the items.
  auto separator = [](char16_t c) { return c == u',' || c <= u' '; };
  while (i < n) {
    while (i < n && separator(answer[i])) ++i;
    if (i >= n) break;
    std::u16string item;
    if (answer[i] == u'"') {
      ++i;
      while (i < n) {
        if (answer[i] == u'"') {
          if (i + 1 < n && answer[i + 1] == u'"') {
            item.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(answer[i++]);
      }
    }
    while (i < n && !separator(answer[i])) item.push_back(answer[i++]);
    // An empty quoted item "" is dropped. Each kept item gets a leading dot, so txt, "my doc" .pdf
    // gives .txt, .my doc and .pdf.
    if (item.empty()) continue;
    if (item.front() != u'.') item.insert(item.begin(), u'.');
    items.push_back(std::move(item));
  }
  return items;
}

bool AddTypes(std::vector<std::u16string>& list, const std::vector<std::u16string>& types) {
  bool added = false;
  for (const auto& t : types) {
    bool present = false;
    // Each type is checked against the list as it grows, so a type repeated in types is added
    // once. The function returns true when anything was appended.
    for (const auto& e : list)
      if (SameText(e, t)) {
        present = true;
        break;
      }
    if (!present) {
      list.push_back(t);
      added = true;
    }
  }
  return added;
}

void AddMainTypes(std::vector<std::u16string>& list) {
  AddTypes(list, std::vector<std::u16string>(MainFileTypes.begin(), MainFileTypes.end()));
}

bool AddExcludedFolder(std::vector<std::u16string>& list, const std::u16string& path) {
  // Paths compare exactly here, case and trailing delimiter included.
  for (const auto& e : list)
    if (e == path) return false;
  list.push_back(path);
  return true;
}

namespace {

std::u16string EnvOr(const char* name, const std::u16string& fallback) {
  const char* v = std::getenv(name);
  // Only an absolute value is used; an unset, empty or relative value falls back.
  return v && *v == '/' ? Utf8ToU16(v) : fallback;
}

std::u16string Home() { return EnvOr("HOME", u"/"); }

}  // namespace

std::vector<std::u16string> SystemFolders() {
  std::vector<std::u16string> out{u"/proc", u"/sys",  u"/dev",  u"/run",       u"/boot",
                                  u"/usr",  u"/var",  u"/snap", u"/lost+found"};
  out.push_back(EnvOr("XDG_CACHE_HOME", IncludeTrailingDelimiter(Home()) + u".cache"));
  return out;
}

std::vector<std::u16string> TrashFolders(const std::vector<std::u16string>& drives) {
  std::vector<std::u16string> out;
  std::u16string data = EnvOr("XDG_DATA_HOME", IncludeTrailingDelimiter(Home()) + u".local/share");
  std::u16string home = IncludeTrailingDelimiter(data) + u"Trash";
  if (DirectoryExists(home)) out.push_back(home);
  // For each drive, both the per-user .Trash-<uid> folder and the shared .Trash folder are tried;
  // only folders that exist are returned.
  std::u16string uid = IntToU16(static_cast<long long>(getuid()));
  for (const auto& d : drives)
    for (const std::u16string& name : {u".Trash-" + uid, std::u16string(u".Trash")}) {
      std::u16string t = IncludeTrailingDelimiter(d) + name;
      if (DirectoryExists(t)) out.push_back(t);
    }
  return out;
}

bool ThreadCountInRange(double value, int& count) {
  // The range test comes first, so NaN (which fails every comparison) and huge values are rejected
  // before the cast. The value is then truncated toward zero: 3.9 gives 3, -0.5 gives 0, and only
  // 0 to 64 pass.
  if (!(value >= -1e9 && value <= 1e9)) return false;
  count = static_cast<int>(std::trunc(value));
  return count >= 0 && count <= 64;
}

bool ApplyOptions(TConfigManager& config, bool noHiddenFiles, const std::vector<std::u16string>& excluded,
                  std::vector<std::u16string>& types, TFileCache* cache, std::u16string& error) {
  config.NotUseHideFile = noHiddenFiles;
  // An empty type list is filled with the main types before the comparison, which changes the
  // caller's list.
  if (types.empty()) AddMainTypes(types);
  config.ClearExcludePath();
  for (const auto& e : excluded) config.GetExcludePathList().push_back(e);
  // Unchanged types, ignoring case and order, leave the cache as it is.
  if (SameStringMultiset(types, config.GetCacheFileExtList())) return true;
  config.ClearCacheFileExt();
  config.GetCacheFileExtList() = types;
  // Without a cache, only the configuration changes.
  if (!cache) return true;
  cache->SetCacheTypes(types);
  // The list was made for the old types, in memory as on disk.
  return cache->Discard(error);
}

namespace {

// An Exec argument: always quoted, with the characters the desktop-entry
// format reserves escaped, then the value's own backslash escaping.
std::string ExecArgument(const std::string& arg) {
  // a$b becomes "a\$b" after quoting, then "a\\$b" once the second pass doubles every backslash. A
  // % becomes %%.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

// Keys of one line: no line breaks may enter a value.
std::string KeyValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    // Backslash is escaped too, so an escaped line break cannot be mistaken for a literal
    // backslash followed by n.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

std::string KdeServiceMenu(const std::string& program) {
  // The program path goes through KeyValue for Icon and ExecArgument for Exec; %f passes the
  // chosen folder.
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "MimeType=inode/directory;\n"
         "Actions=Kestrane;\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "X-KDE-Priority=TopLevel\n"
         "\n"
         "[Desktop Action Kestrane]\n"
         "Name=" + U16ToUtf8(kContextMenuCaption) + "\n"
         "Icon=" + KeyValue(program) + "\n"
         "Exec=" + ExecArgument(program) + " %f\n";
}

std::string FileManagerAction(const std::string& program, bool background) {
  // background picks Targets=Location and the "background" profile; otherwise Targets=Context and
  // the "folder" profile are used. Both profiles apply to directories.
  std::string profile = background ? "background" : "folder";
  return "[Desktop Entry]\n"
         "Type=Action\n"
         "Name=" + U16ToUtf8(kContextMenuCaption) + "\n"
         "Icon=" + KeyValue(program) + "\n" +
         (background ? "Targets=Location;\n" : "Targets=Context;\n") +
         "Profiles=" + profile + ";\n"
         "\n"
         "[X-Action-Profile " + profile + "]\n"
         "MimeTypes=inode/directory;\n"
         "Exec=" + ExecArgument(program) + " %f\n";
}

bool MakeDirs(const std::string& path, std::string& error) {
  // Creates each prefix that ends before a '/', then the whole path. i starts at 1, so a lone
  // leading "/" is never created. For "/a/b" it makes "/a", then "/a/b"; a folder that already
  // exists is not an error.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool RemoveFile(const std::string& path, std::string& error) {
  // A file that is already gone counts as removed.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::u16string> ContextMenuFiles(const std::u16string& home) {
  std::u16string share = IncludeTrailingDelimiter(home) + u".local/share/";
  return {share + u"kio/servicemenus/Kestrane.desktop", share + u"file-manager/actions/Kestrane.desktop",
          share + u"file-manager/actions/Kestrane-Background.desktop"};
}

bool InstallContextMenu(const std::u16string& home, const std::u16string& program, std::u16string& message) {
  std::string prog = ToNativePath(program);
  const std::string contents[] = {KdeServiceMenu(prog), FileManagerAction(prog, false),
                                  FileManagerAction(prog, true)};
  auto files = ContextMenuFiles(home);
  std::string error;
  // Stops at the first error; files written before it stay in place.
  for (size_t i = 0; i < files.size() && error.empty(); ++i) {
    std::string path = ToNativePath(files[i]);
    // The old file is unlinked first, so the new one is created fresh rather than opened through
    // whatever was there, such as a link.
    if (!MakeDirs(ToNativePath(ExtractFileDir(files[i])), error) || !RemoveFile(path, error)) break;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents[i];
    out.close();
    if (!out) {
      // When the stream failure left errno at 0, EIO supplies the message.
      error = std::strerror(errno ? errno : EIO);
      break;
    }
    // Service menus in the user's folder run only when marked executable.
    chmod(path.c_str(), 0755);
  }
  if (!error.empty()) {
    // The message is the failure text followed by the system's error text.
    message = std::u16string(kContextMenuAddFailed) + Utf8ToU16(error);
    return false;
  }
  message = kContextMenuAdded;
  return true;
}

bool RemoveContextMenu(const std::u16string& home, std::u16string& message) {
  std::string error;
  // Stops at the first file that cannot be removed; missing files are not failures.
  for (const auto& f : ContextMenuFiles(home))
    if (!RemoveFile(ToNativePath(f), error)) break;
  if (!error.empty()) {
    message = std::u16string(kContextMenuRemoveFailed) + Utf8ToU16(error);
    return false;
  }
  message = kContextMenuRemoved;
  return true;
}

}  // namespace kestrane
