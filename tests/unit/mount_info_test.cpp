// SPDX-License-Identifier: GPL-2.0-or-later
// The mounts whose locks hold on one machine only, found in mountinfo fixtures, for
// stations that share one 6B51.cfg.
#include "posix/mount_info.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

struct MountCase {
  const char* path;
  const char* mountPoint;  // empty: the mount locks between machines
  const char* option;
};

TEST(MountInfo, FindsTheMountsThatLockOnThisMachineOnly) {
  const MountCase cases[] = {
      {"/home/line/6B51.cfg", "", ""},
      {"/srv/line/6B51.cfg", "", ""},                         // NFS 4, local_lock=none
      {"/srv/line-nolock/6B51.cfg", "/srv/line-nolock", "nolock"},  // not /srv/line's
      {"/srv/line station/6B51.cfg", "/srv/line station", "local_lock=posix"},  // \040
      {"/mnt/smb/6B51.cfg", "/mnt/smb", "nobrl"},
      {"/mnt/smb/inner/6B51.cfg", "", ""},                    // a local disk mounted in it
      {"/mnt/smb-locking/6B51.cfg", "", ""},
      {"/srv/line2/6B51.cfg", "/srv/line2", "nolock"},        // mounted over the other
      {"/mnt/smb3/6B51.cfg", "/mnt/smb3", "nobrl"},
      {"/srv/nolockx/6B51.cfg", "", ""},
      {"/srv/line-nolock", "/srv/line-nolock", "nolock"},     // the mount point itself
  };
  std::string table =
      readFile(fs::path(PROG9346_SOURCE_DIR) / "tests/fixtures/linux/mountinfo_shares.txt");
  ASSERT_FALSE(table.empty());
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.path);
    MountLockLimit limit;
    bool found = findLocalOnlyLocks(table, c.path, limit);
    EXPECT_EQ(found, c.mountPoint[0] != '\0');
    if (!found) continue;
    EXPECT_EQ(limit.mountPoint, c.mountPoint);
    EXPECT_EQ(limit.option, c.option);
  }
}

TEST(MountInfo, ALineThatIsNotAMountIsPassedOver) {
  MountLockLimit limit;
  EXPECT_FALSE(findLocalOnlyLocks("garbage\n40 26 0:45 / /srv rw - nfs\n", "/srv/a", limit));
  EXPECT_TRUE(findLocalOnlyLocks("garbage\n40 26 0:45 / /srv rw - nfs s rw,nolock\n", "/srv/a",
                                 limit));
}

// The system escapes only a space, tab, line feed and backslash in a mount point; any
// other byte, a carriage return too, stands as it is and splits no field.
TEST(MountInfo, AMountPointKeepsTheBytesTheSystemDoesNotEscape) {
  for (const char* point : {"/srv/line\rA", "/srv/line\vA", "/srv/line\fA", "/srv/li\x01ne"}) {
    SCOPED_TRACE(point);
    std::string table = std::string("40 26 0:45 / ") + point + " rw - nfs s rw,nolock\n" +
                        "41 26 0:46 / /srv rw - nfs4 s rw,local_lock=none\n";
    MountLockLimit limit;
    ASSERT_TRUE(findLocalOnlyLocks(table, std::string(point) + "/6B51.cfg", limit));
    EXPECT_EQ(limit.mountPoint, point);
    EXPECT_EQ(limit.option, "nolock");
  }
}

}  // namespace
