// Drives are mount points of disk filesystems on block devices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct MountEntry {
  std::u16string MountPoint;
  std::string Source;  // e.g. /dev/sda1
  std::string FsType;
};

// Parses /proc/self/mountinfo text (exposed for tests).
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Drives from mount entries: block-device sources with disk filesystems,
// directories only, one (the shortest) mount point per device, sorted.
std::vector<std::u16string> DrivesFromMounts(const std::vector<MountEntry>& mounts,
                                             bool checkDirectories = true);
std::vector<std::u16string> ListDrives();

bool IsDiskFilesystem(std::string_view fsType);
bool IsVirtualFilesystem(std::string_view fsType);
// Mount points of virtual filesystems, which walks never enter.
std::vector<std::u16string> VirtualMountPoints();
// The drive (longest mount-point prefix at a separator) a path lies on.
std::u16string DriveOfPath(std::u16string_view path, const std::vector<std::u16string>& drives);
// True when path equals folder or lies inside it (at a separator boundary).
bool IsPathInside(std::u16string_view path, std::u16string_view folder);

}  // namespace kestrane
