// SPDX-License-Identifier: GPL-2.0-or-later
// Failures of the configuration file's system calls on demand, for the tests of what a
// full, failing or slow disk does to a run. Each count is the number of calls of its
// kind that succeed before one fails (0: the next call fails); -1: none fails. The
// tests' system layer has them (tests/support/file_faults.cpp); the programs' has none.
#pragma once

struct FileFaults {
  int failReadAfter = -1;
  int failWriteAfter = -1;
  int failSyncAfter = -1;
  int failCloseAfter = -1;
  long syncDelayMs = 0;  // every fsync takes this much longer, as on a slow server
  // Called once, before the first write: another program acting on the file there.
  void (*beforeFirstWrite)() = nullptr;
};

void setFileFaults(const FileFaults& faults);
