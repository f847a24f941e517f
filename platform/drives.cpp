/*
 * Parses mountinfo text into mount entries and derives drives from them: block-device sources with
 * disk filesystem types, one mount point per device, de-duplicated and sorted. The same parse
 * gives the mount points of virtual filesystems. IsPathInside matches a path against a mount point
 * at a separator boundary, and DriveOfPath uses it to pick the longest drive that contains the
 * path.
 */
#include "platform/drives.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a first digit of 0 to 3 starts an escape, which keeps the value within one byte; for
    // example \040 gives 0*64 + 4*8 + 0 = 32, a space.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      out.push_back(static_cast<char>(v));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string ReadProcFile(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    // After the last line pos becomes size + 1, which ends the loop.
    pos = eol + 1;
    std::vector<std::string_view> fields;
    size_t f = 0;
    // The line is split on single spaces, so two spaces in a row give an empty field.
    while (f < line.size()) {
      size_t sp = line.find(' ', f);
      if (sp == std::string_view::npos) sp = line.size();
      fields.push_back(line.substr(f, sp - f));
      f = sp + 1;
    }
    // id parent maj:min root mountpoint options [optional...] - fstype source superopts
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // A line is skipped if it has fewer than five fields, has no lone dash, or has fewer than two
    // fields after the dash.
    if (fields.size() < 5 || dash == fields.end() || std::distance(dash, fields.end()) < 3)
      continue;
    MountEntry e;
    // The mount point and the source are unescaped; the filesystem type is not.
    e.MountPoint = FromNativePath(Unescape(fields[4]));
    e.FsType = std::string(*(dash + 1));
    e.Source = Unescape(*(dash + 2));
    out.push_back(std::move(e));
  }
  return out;
}

bool IsDiskFilesystem(std::string_view t) {
  static const char* kDisk[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat",
                                "ntfs", "ntfs3", "fuseblk", "zfs", "hfsplus", "iso9660", "udf"};
  for (const char* d : kDisk)
    if (t == d) return true;
  return false;
}

bool IsVirtualFilesystem(std::string_view t) {
  static const char* kVirtual[] = {"proc",     "sysfs",      "devtmpfs", "devpts",  "cgroup",
                                   "cgroup2",  "securityfs", "debugfs",  "tracefs", "pstore",
                                   "bpf",      "configfs",   "fusectl",  "mqueue",  "hugetlbfs",
                                   "autofs",   "binfmt_misc"};
  for (const char* d : kVirtual)
    if (t == d) return true;
  return false;
}

std::vector<std::u16string> DrivesFromMounts(const std::vector<MountEntry>& mounts,
                                             bool checkDirectories) {
  std::map<std::string, std::u16string> byDevice;
  for (const auto& m : mounts) {
    // A source that does not start with /dev/ is dropped whatever its type.
    if (m.Source.rfind("/dev/", 0) != 0 || !IsDiskFilesystem(m.FsType)) continue;
    if (checkDirectories && !DirectoryExists(m.MountPoint)) continue;
    auto it = byDevice.find(m.Source);
    // A device mounted more than once keeps its shortest mount point, and a tie goes to the
    // smaller one: /dev/sda1 at /mnt/b and at /srv gives /srv.
    if (it == byDevice.end() || m.MountPoint.size() < it->second.size() ||
        (m.MountPoint.size() == it->second.size() && m.MountPoint < it->second))
      byDevice[m.Source] = m.MountPoint;
  }
  std::vector<std::u16string> drives;
  // Two devices at the same mount point give it only once.
  for (auto& [dev, mp] : byDevice)
    if (std::find(drives.begin(), drives.end(), mp) == drives.end()) drives.push_back(mp);
  std::sort(drives.begin(), drives.end());
  return drives;
}

std::vector<std::u16string> ListDrives() {
  return DrivesFromMounts(ParseMountInfo(ReadProcFile("/proc/self/mountinfo")));
}

std::vector<std::u16string> VirtualMountPoints() {
  std::vector<std::u16string> out;
  for (const auto& m : ParseMountInfo(ReadProcFile("/proc/self/mountinfo")))
    if (IsVirtualFilesystem(m.FsType)) out.push_back(m.MountPoint);
  return out;
}

bool IsPathInside(std::u16string_view path, std::u16string_view folder) {
  std::u16string f = ExcludeTrailingDelimiter(folder);
  if (path.size() < f.size() || path.substr(0, f.size()) != f) return false;
  if (path.size() == f.size()) return true;
  // At the root every longer path is inside, since "/" already ends in the separator; elsewhere
  // the next character must be a separator, so /mnt/data is not inside /mnt/d.
  return f == u"/" || path[f.size()] == kPathDelim;
}

std::u16string DriveOfPath(std::u16string_view path, const std::vector<std::u16string>& drives) {
  std::u16string best;
  for (const auto& d : drives)
    if (IsPathInside(path, d) && d.size() > best.size()) best = d;
  return best;
}

}  // namespace kestrane
