// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file's data calls of the tests' system layer: the kernel's, unless
// a test has asked for a failure.
#include "tests/support/file_faults.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix/file_calls.h"

namespace {

constexpr long msPerSecond = 1000;
constexpr long nsPerMs = 1000 * 1000;

FileFaults faults;

// One injected failure, when a test has asked for it.
bool injected(int& countdown) {
  if (countdown < 0) return false;
  if (countdown-- > 0) return false;
  return true;
}

ssize_t failWith(int error) {
  errno = error;
  return -1;
}

}  // namespace

void setFileFaults(const FileFaults& newFaults) { faults = newFaults; }

ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset) {
  if (injected(faults.failReadAfter)) return failWith(EIO);
  return pread(handle, bytes, count, offset);
}

ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset) {
  if (faults.beforeFirstWrite != nullptr) {
    void (*before)() = faults.beforeFirstWrite;
    faults.beforeFirstWrite = nullptr;
    before();
  }
  if (injected(faults.failWriteAfter)) return failWith(ENOSPC);
  return pwrite(handle, bytes, count, offset);
}

int fileFsync(int handle) {
  if (injected(faults.failSyncAfter)) return static_cast<int>(failWith(EIO));
  if (faults.syncDelayMs > 0) {
    timespec delay{faults.syncDelayMs / msPerSecond, (faults.syncDelayMs % msPerSecond) * nsPerMs};
    nanosleep(&delay, nullptr);
  }
  return fsync(handle);
}

int fileClose(int handle) {
  if (injected(faults.failCloseAfter)) {
    close(handle);
    return static_cast<int>(failWith(EIO));
  }
  return close(handle);
}
