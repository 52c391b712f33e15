// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/file_calls.h"

#include <unistd.h>

ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset) {
  return pread(handle, bytes, count, offset);
}

ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset) {
  return pwrite(handle, bytes, count, offset);
}

int fileFsync(int handle) { return fsync(handle); }

int fileClose(int handle) { return close(handle); }
