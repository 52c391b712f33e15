// SPDX-License-Identifier: GPL-2.0-or-later
// The holder of a lock on 6B51.cfg, read from the kernel's lock lines.
#include "posix/lock_holder.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>

namespace {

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

}  // namespace
