// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// A short count or -1 with errno comes back as the kernel gave it: nothing is retried here, so the
// caller has to go on after a partial transfer.
ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset) {
  return pread(handle, bytes, count, offset);
}

ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset) {
  return pwrite(handle, bytes, count, offset);
}

ssize_t fileWrite(int handle, const void* bytes, std::size_t count) {
  return write(handle, bytes, count);
}

int fileFsync(int handle) { return fsync(handle); }

int fileFtruncate(int handle, off_t length) { return ftruncate(handle, length); }

int fileRenameat(int fromFolder, const char* from, int toFolder, const char* to,
                 unsigned flags) {
  // Plain renameat replaces an existing `to`; flags need renameat2, which fails with EINVAL where
  // the file system lacks them.
  if (flags == 0) return renameat(fromFolder, from, toFolder, to);
  return renameat2(fromFolder, from, toFolder, to, flags);
}

int fileClose(int handle) { return close(handle); }
