// SPDX-License-Identifier: GPL-2.0-or-later
// Stations that share one 6B51.cfg: the mounts whose locks hold on one machine only,
// found in mountinfo fixtures, what a run says while it waits for the lock, and the
// holder of a lock read from the kernel's lock lines.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/config_lock.h"
#include "posix/lock_holder.h"
#include "posix/mount_info.h"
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

// Standard error into a file for the length of a test.
class DiagnosticCapture {
 public:
  DiagnosticCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~DiagnosticCapture() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string bytes;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) bytes += static_cast<char>(c);
    return bytes;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// The system tells the run of every second waited; the run says it waits once, then
// rewrites one line in place on a terminal, or writes a plain line every ten seconds,
// and says nothing more when the wait is over.
TEST(LockHolder, ReadsTheHolderFromTheKernelsLockLines) {
  struct Row {
    const char* line;
    long holder;  // 0: not a lock of the file
  };
  const std::string key = lockKeyOf(makedev(0xfe, 0), 5399316);
  EXPECT_EQ(key, "fe:00:5399316");
  const Row rows[] = {
      {"1: OFDLCK ADVISORY  WRITE -1 fe:00:5399316 0 EOF", -1},   // /proc/locks: no process
      {"lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:5399316 0 EOF", -1},  // fdinfo
      {"2: POSIX  ADVISORY  WRITE 4711 fe:00:5399316 0 EOF", 4711},
      {"2: -> POSIX  ADVISORY  WRITE 4712 fe:00:5399316 0 EOF", 0},  // a waiter
      {"3: OFDLCK ADVISORY  WRITE -1 fe:00:53993160 0 EOF", 0},      // another inode
      {"4: FLOCK  ADVISORY  WRITE 99 08:01:5399316 0 EOF", 0},       // another device
      {"garbage", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(lockLineHolder(row.line, key), row.holder);
  }
}

TEST(LockWait, TellsHowLongItHasWaitedAndWillStillWait) {
  const char* first = "prog9346: 6B51.cfg is in use by another run; waiting for it\n";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    DiagnosticCapture capture;
    LockWaitProgress progress;
    progress.inPlace = terminal;
    for (unsigned waited = 0; waited <= 21; ++waited) tellLockWait(progress, waited, 90);
    tellLockWait(progress, 90, 90);  // the end of the wait: its refusal follows, no "in 0 s"
    endLockWait(progress);
    std::string expected = first;
    if (terminal) {
      for (unsigned waited = 1; waited <= 21; ++waited) {
        expected += "\rprog9346: waited " + std::to_string(waited) + " s for 6B51.cfg, giving up in " +
                    std::to_string(90 - waited) + " s ";
      }
      expected += "\n";
    } else {
      expected += "prog9346: waited 10 s for 6B51.cfg, giving up in 80 s\n"
                  "prog9346: waited 20 s for 6B51.cfg, giving up in 70 s\n";
    }
    EXPECT_EQ(capture.text(), expected);
  }
}

}  // namespace
