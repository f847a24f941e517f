/*
 * Checks that mount-info text parses into mounts, with octal-escaped spaces decoded and malformed
 * lines dropped, that only some parsed mounts are kept as drives, and that path containment and
 * drive lookup split only at separators.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(Drives, FromMountInfo) {
  const char* text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /proc rw - proc proc rw\n"
      "24 22 8:1 /home /srv/bind rw - ext4 /dev/sda1 rw\n"
      "25 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
      "26 22 0:30 / /run rw - tmpfs tmpfs rw\n"
      "27 22 8:33 / /mnt/data rw shared:5 master:1 - xfs /dev/sdc1 rw\n"
      "broken line\n";
  auto mounts = ParseMountInfo(text);
  // Seven lines in, six mounts out: the line without mount-info fields is dropped.
  ASSERT_EQ(mounts.size(), 6u);
  // \040 is the octal escape for a space in mount-info paths.
  EXPECT_EQ(mounts[3].MountPoint, u"/media/usb stick");
  auto drives = DrivesFromMounts(mounts, /*checkDirectories=*/false);
  // The proc and tmpfs mounts and the bind of /home at /srv/bind are left out; /mnt/data stays
  // despite its extra optional fields.
  EXPECT_EQ(drives, (std::vector<std::u16string>{u"/", u"/media/usb stick", u"/mnt/data"}));
}

TEST(Drives, InsideAtSeparatorOnly) {
  EXPECT_TRUE(IsPathInside(u"/a/work/x", u"/a/work"));
  EXPECT_TRUE(IsPathInside(u"/a/work", u"/a/work/"));
  // A shared prefix that does not end at a separator is not inside.
  EXPECT_FALSE(IsPathInside(u"/a/work2", u"/a/work"));
  EXPECT_TRUE(IsPathInside(u"/x", u"/"));
  // The deeper mount wins over /.
  EXPECT_EQ(DriveOfPath(u"/mnt/data/f", {u"/", u"/mnt/data"}), u"/mnt/data");
}

}  // namespace
}  // namespace kestrane
