// SPDX-License-Identifier: GPL-2.0-or-later
// Failures of the file calls on demand (posix/file_calls.h), for the tests of what a
// full, failing or slow disk does to a run: to 6B51.cfg, the run log, the outputs and the
// chip file alike. Each count is the number of calls of its kind that succeed before
// one fails (0: the next call fails); -1: none fails. The tests' system layer has them
// (tests/support/file_faults.cpp); the programs' has none.
#pragma once

struct FileFaults {
  int failReadAfter = -1;
  int failWriteAfter = -1;  // pwrite and write
  int failSyncAfter = -1;
  int failCloseAfter = -1;
  long syncDelayMs = 0;  // every fsync takes this much longer, as on a slow server
  // Called once, before the first write: another program acting on the file there.
  void (*beforeFirstWrite)() = nullptr;
  int failingWrites = 1;  // how many writes in a row fail from failWriteAfter on
  int failTruncateAfter = -1;
  int failRenameAfter = -1;
  // Only the calls on a file whose path ends with this count and fail (a rename counts
  // by the name it renames to); null: every file's.
  const char* onlyFile = nullptr;
};

void setFileFaults(const FileFaults& faults);
