// SPDX-License-Identifier: GPL-2.0-or-later
// The file calls of the tests' system layer: the kernel's, unless a test has asked for a
// failure.
#include "tests/support/file_faults.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "posix/file_calls.h"

namespace {

// Each call here asks whether the fault set covers its file, counts down the countdown of its
// kind, and then either returns -1 with errno set or passes its arguments on to the kernel. The
// calls share one fault set and use up its countdowns as they run. A rename is judged by its new
// name, the others by the path behind the handle.
constexpr long msPerSecond = 1000;
constexpr long nsPerMs = 1000 * 1000;

FileFaults faults;

bool endsWith(const std::string& text, const char* end) {
  std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Whether the faults apply to the open file `handle`.
bool chosen(int handle) {
  if (faults.onlyFile == nullptr) return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  char target[PATH_MAX];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  return endsWith(std::string(target, static_cast<std::size_t>(length)), faults.onlyFile);
}

// One injected failure, when a test has asked for it.
bool injected(int& countdown, bool applies = true) {
  // With 2, two calls pass and leave 0; the third fails and leaves -1, so later calls pass again.
  // Calls on other files return before the countdown moves.
  if (!applies || countdown < 0) return false;
  if (countdown-- > 0) return false;
  return true;
}

ssize_t failWith(int error) {
  errno = error;
  return -1;
}

// A write that fails: the countdown reached, and again for each of failingWrites.
bool writeFails(int handle) {
  if (!injected(faults.failWriteAfter, chosen(handle))) return false;
  // The countdown now stands at -1; setting it to 0 makes the next write fail too. With
  // failingWrites 3, three writes fail and the count ends at 1.
  if (faults.failingWrites > 1) {
    --faults.failingWrites;
    faults.failWriteAfter = 0;
  }
  return true;
}

void beforeWrite() {
  if (faults.beforeFirstWrite == nullptr) return;
  void (*before)() = faults.beforeFirstWrite;
  // Cleared before the call, so a write made inside the callback does not start it again.
  faults.beforeFirstWrite = nullptr;
  before();
}

}  // namespace

// Replaces the whole set, countdowns included; onlyFile stays a pointer, so its text must outlive
// the faults.
void setFileFaults(const FileFaults& newFaults) { faults = newFaults; }

ssize_t filePread(int handle, void* bytes, std::size_t count, off_t offset) {
  if (injected(faults.failReadAfter, chosen(handle))) return failWith(EIO);
  return pread(handle, bytes, count, offset);
}

ssize_t filePwrite(int handle, const void* bytes, std::size_t count, off_t offset) {
  beforeWrite();
  if (writeFails(handle)) return failWith(ENOSPC);
  return pwrite(handle, bytes, count, offset);
}

ssize_t fileWrite(int handle, const void* bytes, std::size_t count) {
  beforeWrite();
  if (writeFails(handle)) return failWith(ENOSPC);
  return write(handle, bytes, count);
}

int fileFsync(int handle) {
  if (injected(faults.failSyncAfter, chosen(handle))) return static_cast<int>(failWith(EIO));
  if (faults.syncDelayMs > 0) {
    timespec delay{faults.syncDelayMs / msPerSecond, (faults.syncDelayMs % msPerSecond) * nsPerMs};
    nanosleep(&delay, nullptr);
  }
  return fsync(handle);
}

int fileFtruncate(int handle, off_t length) {
  if (injected(faults.failTruncateAfter, chosen(handle))) return static_cast<int>(failWith(EIO));
  return ftruncate(handle, length);
}

int fileRenameat(int fromFolder, const char* from, int toFolder, const char* to,
                 unsigned flags) {
  bool applies = faults.onlyFile == nullptr || endsWith(to, faults.onlyFile);
  if (injected(faults.failRenameAfter, applies)) return static_cast<int>(failWith(EIO));
  if (flags == 0) return renameat(fromFolder, from, toFolder, to);
  return renameat2(fromFolder, from, toFolder, to, flags);
}

int fileClose(int handle) {
  if (injected(faults.failCloseAfter, chosen(handle))) {
    // The descriptor is really closed, so none leaks, and errno is set afterwards so that close
    // cannot overwrite it.
    close(handle);
    return static_cast<int>(failWith(EIO));
  }
  return close(handle);
}
