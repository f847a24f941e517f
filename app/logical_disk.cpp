/*
 * Lists the files of one drive as full paths, either from NTFS change-journal enumeration buffers
 * or by walking its folders. EnumNtfsVolume calls IJournalSource::Enumerate repeatedly and passes
 * each buffer to ParseUsnBuffer, which appends flat TNtfsEntry records. BuildFullPaths then links
 * those records through their parent references into path text. WalkDirectoryTree instead descends
 * the POSIX directory tree and hands native paths to a sink. TLogicalDisk's constructor chooses
 * between the two by the file system name, then either stores the paths in Files or passes them to
 * the sink, counting them in FileCount.
 */
#include "app/logical_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "binary/le_cursor.h"
#include "platform/drives.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Callers check the record's bounds before reading its fields.
uint16_t ReadU16(std::span<const uint8_t> b, size_t at) { return LoadU16(b.data() + at); }
uint32_t ReadU32(std::span<const uint8_t> b, size_t at) { return LoadU32(b.data() + at); }
uint64_t ReadU64(std::span<const uint8_t> b, size_t at) { return LoadU64(b.data() + at); }

// A name that would change the shape of the path it is joined into.
bool UsableName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The two-unit view is needed so the NUL itself is searched for; a plain u"/\0" literal would
  // end the view at the NUL and leave only "/".
  return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

std::u16string JoinPath(const std::u16string& folder, std::u16string_view name) {
  std::u16string out = IncludeTrailingDelimiter(folder);
  out.append(name);
  return out;
}

}  // namespace

bool ParseUsnBuffer(std::span<const uint8_t> buffer, const TFunFilter& filter, std::vector<TNtfsEntry>& entries,
                    uint64_t& nextStart) {
  // A buffer shorter than the 8-byte next-start field has nothing to read, and nextStart is left
  // untouched.
  if (buffer.size() < 8) return false;
  nextStart = ReadU64(buffer, 0);
  size_t pos = 8;
  // Each pass needs a whole header left. The subtraction cannot wrap, because pos only grows by
  // lengths already checked against what remains.
  while (buffer.size() - pos >= kUsnRecordHeaderSize) {
    auto rec = buffer.subspan(pos);
    uint32_t length = ReadU32(rec, 0);
    // A length below the header or past the data leaves no trustworthy place for the next record.
    // Parsing stops here but still returns true with what was collected.
    if (length < kUsnRecordHeaderSize || length > rec.size()) break;
    rec = rec.first(length);
    uint16_t major = ReadU16(rec, 4);
    uint16_t nameLength = ReadU16(rec, 56);
    uint16_t nameOffset = ReadU16(rec, 58);
    // pos moves on before any skip test, so a skipped record still advances to the next one.
    pos += length;
    if (major != 2) continue;
    if (nameOffset < kUsnRecordHeaderSize || static_cast<size_t>(nameOffset) + nameLength > length) continue;
    // The name is read as UTF-16 code units, one at a time. An odd byte length drops its last
    // byte: nameLength 7 gives 3 units.
    std::u16string name(nameLength / 2, u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(ReadU16(rec, nameOffset + 2 * i));
    bool isDir = (ReadU32(rec, 52) & kFileAttributeDirectory) != 0;
    if (!UsableName(name)) continue;
    // Only files go through the filter. Every usable directory is kept, because BuildFullPaths
    // needs it to place the files beneath it.
    if (!isDir && filter && !filter(name)) continue;
    TNtfsEntry e;
    e.Name = std::move(name);
    e.IsDirectory = isDir;
    e.FileRef = ReadU64(rec, 8);
    e.ParentRef = ReadU64(rec, 16);
    entries.push_back(std::move(e));
  }
  return true;
}

void BuildFullPaths(std::vector<TNtfsEntry>& entries, const std::u16string& root, bool sortByText) {
  // Sorting by FileRef leaves dirRefs ascending, which findDir's binary search needs. The sort is
  // stable, so equal references keep their parse order and findDir returns the first such
  // directory.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TNtfsEntry& a, const TNtfsEntry& b) { return a.FileRef < b.FileRef; });
  std::vector<uint64_t> dirRefs;
  std::vector<size_t> dirIndex;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].IsDirectory) continue;
    dirRefs.push_back(entries[i].FileRef);
    dirIndex.push_back(i);
  }
  auto findDir = [&](uint64_t ref) -> long long {
    auto it = std::lower_bound(dirRefs.begin(), dirRefs.end(), ref);
    if (it == dirRefs.end() || *it != ref) return -1;
    return it - dirRefs.begin();
  };
  // A root that ExcludeTrailingDelimiter leaves empty becomes "/".
  const std::u16string rootPath = ExcludeTrailingDelimiter(root).empty() ? u"/" : ExcludeTrailingDelimiter(root);
  // kClimbing marks a directory that is on the current climb stack; meeting one again as a parent
  // means the chain has looped.
  enum : uint8_t { kUnresolved, kClimbing, kDone };
  std::vector<uint8_t> state(dirRefs.size(), kUnresolved);
  std::vector<bool> isRoot(dirRefs.size(), false);
  // The path of a resolved directory, as a parent.
  auto folderOf = [&](size_t k) -> const std::u16string& {
    return isRoot[k] ? rootPath : entries[dirIndex[k]].Text;
  };
  // Each directory is resolved once from its resolved parent; the explicit
  // stack holds one climb, so a corrupt table cannot recurse or loop.
  std::vector<size_t> climb;
  for (size_t d = 0; d < dirRefs.size(); ++d) {
    if (state[d] == kDone) continue;
    // With root "/mnt/c", take directory A (ref 5, parent 9) and B (ref 9, parent 9). Starting at
    // A, its unresolved parent B is pushed. B is its own parent, so it is a root with Text
    // "/mnt/c". Popping back, A finds B done and gets "/mnt/c/A".
    climb.assign(1, d);
    state[d] = kClimbing;
    while (!climb.empty()) {
      size_t k = climb.back();
      TNtfsEntry& e = entries[dirIndex[k]];
      if (e.ParentRef == e.FileRef) {
        isRoot[k] = true;
        e.Text = rootPath;
      } else {
        long long p = findDir(e.ParentRef);
        // An unresolved parent must be resolved first, so it is pushed and k is revisited once the
        // parent pops off.
        if (p >= 0 && state[p] == kUnresolved) {
          state[p] = kClimbing;
          climb.push_back(static_cast<size_t>(p));
          continue;
        }
        // Not enumerated, or already on this climb (a cycle): the chain ends.
        bool underParent = p >= 0 && state[p] == kDone;
        // For the cycle A→B→A, A pushes B. B sees A still climbing, so B is placed under root. A
        // then finds B done and becomes root/B/A.
        e.Text = JoinPath(underParent ? folderOf(static_cast<size_t>(p)) : rootPath, e.Name);
      }
      state[k] = kDone;
      climb.pop_back();
    }
  }
  // Files are placed only after every directory has its Text. A file whose parent is not an
  // enumerated directory lands directly under root.
  for (auto& e : entries) {
    if (e.IsDirectory) continue;
    long long p = findDir(e.ParentRef);
    e.Text = JoinPath(p >= 0 ? folderOf(static_cast<size_t>(p)) : rootPath, e.Name);
  }
  // The root's own record names no folder of its own.
  if (std::find(isRoot.begin(), isRoot.end(), true) != isRoot.end()) {
    // Compacts the vector in place, keeping the order of the remaining entries and removing only
    // the root directory records.
    std::vector<bool> drop(entries.size(), false);
    for (size_t k = 0; k < dirIndex.size(); ++k) drop[dirIndex[k]] = isRoot[k];
    size_t w = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (drop[i]) continue;
      if (w != i) entries[w] = std::move(entries[i]);
      ++w;
    }
    entries.resize(w);
  }
  // EnumNtfsVolume passes false, so its lists stay in FileRef order.
  if (sortByText)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TNtfsEntry& a, const TNtfsEntry& b) { return a.Text < b.Text; });
}

bool EnumNtfsVolume(IJournalSource& source, const std::u16string& root, std::vector<std::u16string>& dirs,
                    std::vector<std::u16string>& files, const TFunFilter& filter, const std::atomic<bool>* stop) {
  if (!SameTextAscii(source.FileSystemName(), u"NTFS")) return false;
  if (!source.Open()) return false;
  int64_t nextUsn = 0;
  // The source is closed on this failure; a failed Open returns without calling Close.
  if (!source.QueryJournal(nextUsn)) {
    source.Close();
    return false;
  }
  TMftEnumData med;
  med.HighUsn = nextUsn;
  std::vector<TNtfsEntry> entries;
  std::vector<uint8_t> buffer;
  size_t returned = 0;
  bool first = true;
  // A set stop flag ends the loop, and so does any Enumerate or parse failure. In every case the
  // records read so far are still turned into paths, and true is returned.
  while (!(stop && stop->load(std::memory_order_relaxed))) {
    // The buffer is reset to full size and zeroed before each call. returned is clamped, so a
    // count larger than the buffer cannot make the parser read past it.
    buffer.assign(kUsnEnumBufferSize, 0);
    returned = 0;
    if (!source.Enumerate(med, buffer, returned)) break;
    returned = std::min(returned, buffer.size());
    uint64_t next = 0;
    if (!ParseUsnBuffer(std::span<const uint8_t>(buffer.data(), returned), filter, entries, next)) break;
    // The table is read in increasing order; a start that does not advance
    // would repeat the same records for ever.
    if (!first && next <= med.StartFileReferenceNumber) break;
    first = false;
    // The next call starts at the reference that the previous buffer ended with.
    med.StartFileReferenceNumber = next;
  }
  BuildFullPaths(entries, root, false);
  // Each Text is moved out, so the entries' paths are left empty. Directories go to dirs and
  // everything else to files.
  for (auto& e : entries) (e.IsDirectory ? dirs : files).push_back(std::move(e.Text));
  source.Close();
  return true;
}

void WalkDirectoryTree(const std::u16string& root, const TNativeFileSink& onFile, const TFunFilter& filter,
                       const TWalkOptions& options) {
  // Skip entries are compared as whole native paths without a trailing delimiter. The root is
  // never put in the set, so it is always walked even when listed.
  std::unordered_set<std::string> skip;
  std::string rootNative = ToNativePath(ExcludeTrailingDelimiter(root));
  if (rootNative.empty()) rootNative = "/";
  for (const auto& s : options.SkipFolders) {
    std::string n = ToNativePath(ExcludeTrailingDelimiter(s));
    if (!n.empty() && n != rootNative) skip.insert(std::move(n));
  }
  // Depth-first with an explicit stack: the folder pushed last is the next one listed.
  std::vector<std::string> pending{rootNative};
  std::string folder;
  while (!pending.empty()) {
    if (options.Stop && options.Stop->load(std::memory_order_relaxed)) return;
    folder = std::move(pending.back());
    pending.pop_back();
    // O_NOFOLLOW keeps a linked folder from being opened, including a root that is a link. Any
    // open failure just skips the folder.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) continue;
    // On success the DIR takes over dfd and closedir closes it; dfd is closed here only when
    // fdopendir fails.
    DIR* dir = fdopendir(dfd);
    if (!dir) {
      close(dfd);
      continue;
    }
    // The root "/" already ends in a delimiter, so its children become "/name" rather than
    // "//name".
    std::string prefix = folder == "/" ? folder : folder + "/";
    std::string path;
    while (struct dirent* ent = readdir(dir)) {
      const char* name = ent->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = ent->d_type;
      // Some file systems report no entry type, so fstatat without following links fills it in.
      // Anything that is not a folder, regular file or link is mapped to DT_FIFO, so the check
      // below drops it.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
      if (type == DT_DIR) {
        std::string sub = prefix + name;
        // Skipped folders are matched by full path, so no part of a skipped folder's subtree is
        // ever entered.
        if (!skip.count(sub)) pending.push_back(std::move(sub));
        continue;
      }
      if (type != DT_REG && type != DT_LNK) continue;  // devices, pipes and sockets are no documents
      std::u16string name16 = FromNativePath(name);
      // The filter runs before a link is resolved, so a rejected name costs no stat call.
      if (filter && !filter(name16)) continue;
      if (type == DT_LNK) {
        // A linked file counts as a file; a linked folder is not followed.
        struct stat st {};
        // fstatat with flags 0 follows the link. A dangling link, or one pointing to a folder or
        // device, is dropped.
        if (fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      }
      // path is reused across entries rather than built anew for each file.
      path.assign(prefix).append(name);
      onFile(path);
    }
    closedir(dir);
  }
}

void WalkDirectoryTree(const std::u16string& root, std::vector<std::u16string>& files, const TFunFilter& filter,
                       const TWalkOptions& options) {
  // Converts each native path back to UTF-16 and collects it in files.
  WalkDirectoryTree(
      root, [&](const std::string& native) { files.push_back(FromNativePath(native)); }, filter, options);
}

namespace {

std::u16string MountFsType(const std::u16string& drive) {
  // Reads the whole mount table. When several mounts share the drive's mount point, the last one
  // listed wins; no match gives an empty type.
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  std::u16string type;
  for (const auto& m : ParseMountInfo(ss.str()))
    if (ExcludeTrailingDelimiter(m.MountPoint) == ExcludeTrailingDelimiter(drive)) type = ToU16(m.FsType);
  return type;
}

}  // namespace

TLogicalDisk::TLogicalDisk(std::u16string drive, TFunFilter filter, const TWalkOptions& walk,
                           IJournalSource* journal, const TNativeFileSink& sink)
    : Drive(std::move(drive)), Filter(std::move(filter)) {
  // With a journal source, the source's name decides; otherwise the mount table's type for this
  // drive is used.
  FileSystem = journal ? journal->FileSystemName() : MountFsType(Drive);
  // A journal source whose volume is not NTFS falls through to the folder walk below.
  if (journal && SameTextAscii(FileSystem, u"NTFS")) {
    // When EnumNtfsVolume returns false, Files is still empty here, so FileCount becomes 0.
    EnumNtfsVolume(*journal, Drive, Dirs, Files, Filter, walk.Stop);
    FileCount = Files.size();
    // With a sink, the journal paths are converted to native form and sent after the fact, then
    // Files is emptied; Dirs is kept.
    if (sink) {
      for (const auto& f : Files) sink(ToNativePath(f));
      Files.clear();
    }
    return;
  }
  // With a sink only the count is kept; without one, every path is stored in Files.
  if (sink) {
    WalkDirectoryTree(
        Drive,
        [&](const std::string& native) {
          ++FileCount;
          sink(native);
        },
        Filter, walk);
  } else {
    WalkDirectoryTree(Drive, Files, Filter, walk);
    FileCount = Files.size();
  }
}

}  // namespace kestrane
