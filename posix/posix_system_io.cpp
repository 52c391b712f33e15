// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls of base/system_io.h on Linux, for prog9346 and prog9346-sim: the
// console through the C library's standard streams; every file (6B51.cfg, the run log,
// the outputs, the chip file, the trace and the waveform) through descriptors and the
// file calls of posix/file_calls.h; each lock as an open file description lock (a
// process-associated record lock where the kernel has none), which NFS honours as well;
// each output through the folder it was held in (posix/held_output.h).
#include "base/system_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/diagnostic_copy.h"
#include "posix/file_calls.h"
#include "posix/held_output.h"
#include "posix/lock_holder.h"
#include "posix/mount_info.h"

namespace {

constexpr long lockRetryNs = 50 * 1000 * 1000;  // 50 ms between tries
constexpr int64_t nsPerSecond = 1000 * 1000 * 1000;
constexpr const char* mountInfoPath = "/proc/self/mountinfo";

constexpr unsigned temporaryAttempts = 100;  // names tried for a temporary beside the output
constexpr int refusedError = -1;  // lastError of a refused output write: `refusal` says why

int lastError = 0;
std::string refusal;
std::string* diagnosticCopy = nullptr;

bool fail(int error) {
  lastError = error;
  return false;
}

// errno as well: a host program tells a missing file (ENOENT) from the others.
OutputResult failed(int error) {
  lastError = error;
  errno = error;
  return OutputResult::failed;
}

OutputResult refused(const std::string& reason) {
  lastError = refusedError;
  refusal = reason;
  return OutputResult::refused;
}

// Standard error and the console on one terminal: a line said on standard error after
// console text that did not end its line starts with a newline of its own, so that it
// stands on a line of its own; the console's bytes stay as they are.
bool consoleLineOpen = false;     // the console's last byte went out and was no newline
bool diagnosticLineOpen = false;  // the last diagnostic byte was no newline
int sharedTerminal = -1;          // 1: both streams are one terminal; -1: not looked at yet

bool onSharedTerminal() {
  if (sharedTerminal < 0) {
    struct stat out {}, err {};
    sharedTerminal = isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
                     fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
                     out.st_rdev == err.st_rdev;
  }
  return sharedTerminal == 1;
}

void writeStandardError(const char* bytes, std::size_t count) {
  std::fflush(stdout);
  if (count == 0) return;
  if (!diagnosticLineOpen && consoleLineOpen && bytes[0] != '\n' && onSharedTerminal()) {
    std::fputc('\n', stderr);
  }
  consoleLineOpen = false;
  std::fwrite(bytes, 1, count, stderr);
  std::fflush(stderr);
  diagnosticLineOpen = bytes[count - 1] != '\n';
}

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * nsPerSecond + now.tv_nsec;
}

// A file of unknown size (a /proc file reports none) read to its end.
bool readWholeFile(const char* path, std::string& text) {
  int handle = open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(handle, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(handle);
      return got == 0;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// One try for an exclusive lock on the whole file: 0, or the errno of the refusal.
int tryLock(int handle, bool shared) {
  struct flock lock {};
  lock.l_type = shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however it grows
#ifdef F_OFD_SETLK
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A kernel without open file description locks: the process's record lock.
#endif
  if (fcntl(handle, F_SETLK, &lock) == 0) return 0;
  return errno;
}

}  // namespace

void systemWriteConsole(const char* bytes, std::size_t count) {
  std::fwrite(bytes, 1, count, stdout);
  if (count > 0) consoleLineOpen = bytes[count - 1] != '\n';
}

int systemReadConsoleByte() {
  std::fflush(stdout);  // a prompt shows before its line is typed
  int c = std::fgetc(stdin);
  return c == EOF ? -1 : c;
}

void copyDiagnosticsTo(std::string* copy) { diagnosticCopy = copy; }

void addToDiagnosticCopy(const std::string& line) {
  if (diagnosticCopy != nullptr) diagnosticCopy->append(line);
}

void systemWriteDiagnostic(const char* bytes, std::size_t count) {
  writeStandardError(bytes, count);
  if (diagnosticCopy != nullptr) diagnosticCopy->append(bytes, count);
}

void systemWriteProgress(const char* bytes, std::size_t count) { writeStandardError(bytes, count); }

namespace {

FileOpenResult openExisting(SystemFile& file, const char* path, int access) {
  file.handle = -1;
  // No O_CREAT, no O_TRUNC: the file must exist and keeps its length. O_NONBLOCK keeps a
  // FIFO from blocking the open; it is refused below anyway.
  int handle = open(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    lastError = errno;
    return FileOpenResult::cannotOpen;
  }
  struct stat status {};
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    lastError = errno;
    close(handle);
    return FileOpenResult::notRegularFile;
  }
  int flags = fcntl(handle, F_GETFL);
  if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  file.handle = handle;
  return FileOpenResult::opened;
}

// What another station's run writes first into a run log it creates.
constexpr char runLogLineStart[] = "{\"record\":\"";

// Whether the file `handle` that appeared at the held name of a missing run log is one
// that another station created for the same log: a regular file of one name (not a
// hard link to 6B51.cfg or to another file), not another user's in a shared sticky
// folder, empty or starting with a record.
bool appendedLogAppeared(const HeldOutput& held, int handle) {
  struct stat status {}, folder {};
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
    return false;
  }
  if (fstat(held.folder, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
      (folder.st_mode & S_IWOTH) != 0 && status.st_uid != geteuid() &&
      status.st_uid != folder.st_uid) {
    return false;
  }
  if (status.st_size == 0) return true;
  char start[sizeof runLogLineStart - 1] = {};
  return filePread(handle, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
         std::memcmp(start, runLogLineStart, sizeof start) == 0;
}

}  // namespace

FileOpenResult systemOpenFile(SystemFile& file, const char* path) {
  return openExisting(file, path, O_RDWR);
}

FileOpenResult systemOpenFileToRead(SystemFile& file, const char* path) {
  return openExisting(file, path, O_RDONLY);
}

long systemReadFile(SystemFile& file, int64_t offset, void* bytes, std::size_t count) {
  for (;;) {
    ssize_t got = filePread(file.handle, bytes, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      lastError = errno;
      return -1;
    }
  }
}

bool systemWriteFile(SystemFile& file, int64_t offset, const void* bytes, std::size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t put = filePwrite(file.handle, next, count, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (put == 0) return fail(EIO);
    next += put;
    offset += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool systemSyncFile(SystemFile& file) {
  if (fileFsync(file.handle) != 0) return fail(errno);
  return true;
}

bool systemCloseFile(SystemFile& file) {
  if (file.handle < 0) return true;
  int handle = file.handle;
  file.handle = -1;
  if (fileClose(handle) != 0) return fail(errno);
  return true;
}

FileLockResult systemLockFile(SystemFile& file, LockWait& wait) {
  if (!wait.started) {
    wait.started = true;
    wait.startStamp = monotonicNs();
  }
  for (;;) {
    int error = tryLock(file.handle, wait.shared);
    if (error == 0) return FileLockResult::locked;
    if (error != EAGAIN && error != EACCES) {
      lastError = error;
      return FileLockResult::failed;
    }
    int64_t waitedNs = monotonicNs() - wait.startStamp;
    unsigned waited = static_cast<unsigned>(waitedNs / nsPerSecond);
    if (wait.waiting != nullptr && wait.timeoutSeconds > 0 &&
        (!wait.told || waited > wait.secondsTold)) {
      wait.waiting(waited, wait.timeoutSeconds, wait.context);
    }
    wait.told = true;
    wait.secondsTold = waited;
    if (waitedNs >= int64_t{wait.timeoutSeconds} * nsPerSecond) {
      lastError = error;
      return FileLockResult::timedOut;
    }
    timespec pause{0, lockRetryNs};
    nanosleep(&pause, nullptr);
  }
}

bool systemFindLockHolder(SystemFile& file, char* holder, std::size_t size) {
  struct stat status {};
  if (fstat(file.handle, &status) != 0) return false;
  std::string found;
  if (!findLockHolder(lockKeyOf(status.st_dev, status.st_ino), getpid(), found)) return false;
  std::snprintf(holder, size, "%s", found.c_str());
  return true;
}

bool systemFileIsNamed(SystemFile& file, const char* path) {
  // AT_STATX_FORCE_SYNC: a network share asks its server rather than answer from the
  // client's cache, which may not know yet that another machine renamed a new file
  // over this one (the C library falls back to a plain stat where the kernel has none).
  constexpr unsigned wanted = STATX_INO | STATX_NLINK;
  struct statx opened {};
  struct statx named {};
  if (statx(file.handle, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, wanted, &opened) != 0) {
    return fail(errno);
  }
  if (opened.stx_nlink == 0) return false;
  if (statx(AT_FDCWD, path, AT_STATX_FORCE_SYNC, wanted, &named) != 0) return fail(errno);
  return opened.stx_dev_major == named.stx_dev_major &&
         opened.stx_dev_minor == named.stx_dev_minor && opened.stx_ino == named.stx_ino;
}

bool systemFindOtherCase(const char* path, char* found, std::size_t size) {
  std::string whole(path);
  std::size_t slash = whole.rfind('/');
  std::string folder = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) return false;
  bool matched = false;
  while (dirent* entry = readdir(entries)) {
    if (name != entry->d_name && strcasecmp(name.c_str(), entry->d_name) == 0) {
      std::string other = slash == std::string::npos ? entry->d_name : folder + entry->d_name;
      std::snprintf(found, size, "%s", other.c_str());
      matched = true;
      break;
    }
  }
  closedir(entries);
  return matched;
}

bool systemDiagnosticIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool systemFindLocalOnlyLocks(const char* path, char* mountPoint, std::size_t mountPointSize,
                              char* option, std::size_t optionSize) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  std::string resolvedPath(resolved);
  std::free(resolved);
  std::string table;
  if (!readWholeFile(mountInfoPath, table)) return false;
  MountLockLimit limit;
  if (!findLocalOnlyLocks(table, resolvedPath, limit)) return false;
  std::snprintf(mountPoint, mountPointSize, "%s", limit.mountPoint.c_str());
  std::snprintf(option, optionSize, "%s", limit.option.c_str());
  return true;
}

bool systemReadSmallFile(const char* path, void* bytes, std::size_t capacity,
                         std::size_t& length) {
  length = 0;
  int handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return fail(errno);
  char* next = static_cast<char*>(bytes);
  while (length < capacity) {
    ssize_t got = read(handle, next + length, capacity - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(handle);
      return fail(error);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(handle);
  return true;
}

bool systemHoldOutput(const char* path) {
  const HeldOutput& held = holdOutputAgain(path);
  if (held.error != 0) return fail(held.error);
  return true;
}

OutputResult systemCheckOutput(const char* path, bool& exists) {
  const HeldOutput& held = heldOutputOf(path);
  exists = held.kind != HeldKind::missing;
  if (held.error != 0) return failed(held.error);
  if (held.kind == HeldKind::otherFile) return OutputResult::done;
  std::string change = changeOfHeld(held, false);
  if (!change.empty()) return refused(refusalOfHeld(held, change));
  return OutputResult::done;
}

OutputResult systemSaveFile(const char* path, const void* bytes, std::size_t count) {
  HeldOutput& held = heldOutputOf(path);
  if (held.error != 0) return failed(held.error);
  if (held.kind == HeldKind::otherFile) {
    return refused(held.path + " is a device or FIFO, not a regular file, and is left as it is");
  }
  std::string temporary;
  int handle = -1;
  for (unsigned attempt = 0; attempt < temporaryAttempts && handle < 0; ++attempt) {
    temporary = temporaryNameOf(held, attempt);
    // Mode 0666 less the umask: the permissions any new file gets.
    handle = openat(held.folder, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0 && errno != EEXIST) break;
  }
  if (handle < 0) return failed(errno);
  SystemFile file;
  file.handle = handle;
  int error = 0;
  struct stat status {};
  if (!systemWriteFile(file, 0, bytes, count) || !systemSyncFile(file)) error = lastError;
  if (error == 0 && fstat(handle, &status) != 0) error = errno;
  if (!systemCloseFile(file) && error == 0) error = lastError;
  if (error != 0) {
    unlinkat(held.folder, temporary.c_str(), 0);
    return failed(error);
  }
  // The name as it was held, checked last: a link or file planted meanwhile stays, and
  // where it was missing, the rename itself refuses a name that appeared since.
  std::string change = changeOfHeld(held, false);
  unsigned flags = held.kind == HeldKind::missing ? RENAME_NOREPLACE : 0;
  int renamed = change.empty() ? fileRenameat(held.folder, temporary.c_str(), held.folder,
                                              held.name.c_str(), flags)
                               : -1;
  if (renamed != 0 && change.empty() && flags != 0 && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: the check above stands alone.
    renamed = fileRenameat(held.folder, temporary.c_str(), held.folder, held.name.c_str(), 0);
  }
  if (renamed != 0 && change.empty() && errno == EEXIST) change = "a file that appeared meanwhile";
  error = errno;
  if (renamed != 0) {
    unlinkat(held.folder, temporary.c_str(), 0);
    if (!change.empty()) return refused(refusalOfHeld(held, change));
    return failed(error);
  }
  rememberFile(held, status.st_dev, status.st_ino);
  // The new name on disk as well; the bytes are there already.
  systemSyncOutputFolder(path);
  return OutputResult::done;
}

OutputResult systemOpenOutput(SystemFile& file, const char* path, OutputMode mode,
                              bool& created) {
  file.handle = -1;
  created = false;
  HeldOutput& held = heldOutputOf(path);
  if (held.error != 0) return failed(held.error);
  struct stat status {};
  if (held.kind == HeldKind::otherFile) {
    int access = mode == OutputMode::inPlace ? O_RDWR : O_WRONLY;
    int handle = open(path, access | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return failed(errno);
    if (fstat(handle, &status) != 0 || status.st_dev != held.device ||
        status.st_ino != held.inode) {
      close(handle);
      return refused(refusalOfHeld(held, "another file"));
    }
    file.handle = handle;
    return OutputResult::done;
  }
  // Never through a link, and never a FIFO's open that waits for a reader.
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int handle = -1;
  if (held.kind == HeldKind::missing) {
    if (mode == OutputMode::inPlace) return failed(ENOENT);
    // Created by this run, exclusively. A name that appeared since the output was held
    // is refused (a link, another user's file, 6B51.cfg linked there), unless it is
    // a run log that another station has just created (appendedLogAppeared).
    handle = openat(held.folder, held.name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created = handle >= 0;
    if (handle < 0 && mode == OutputMode::append && errno == EEXIST) {
      handle = openat(held.folder, held.name.c_str(), flags);
      if (handle >= 0 && !appendedLogAppeared(held, handle)) {
        close(handle);
        return refused(refusalOfHeld(held, "a file that appeared meanwhile"));
      }
    }
  } else {
    handle = openat(held.folder, held.name.c_str(), flags);
  }
  if (handle < 0) {
    int error = errno;
    std::string change = changeOfHeld(held, false);
    if (!change.empty()) return refused(refusalOfHeld(held, change));
    return failed(error);
  }
  std::string change;
  if (fstat(handle, &status) != 0) {
    int error = errno;
    close(handle);
    return failed(error);
  }
  if (!S_ISREG(status.st_mode)) {
    change = "a device or FIFO";
  } else if (held.kind == HeldKind::regularFile &&
             (status.st_dev != held.device || status.st_ino != held.inode)) {
    change = "another file";
  }
  if (!change.empty()) {
    close(handle);
    return refused(refusalOfHeld(held, change));
  }
  int openFlags = fcntl(handle, F_GETFL);
  if (openFlags >= 0) fcntl(handle, F_SETFL, openFlags & ~O_NONBLOCK);
  file.handle = handle;
  if (mode == OutputMode::fromStart && !created && !systemTruncateFile(file, 0)) {
    int error = lastError;
    systemCloseFile(file);
    return failed(error);
  }
  // The run's later writes of this output go to this same file.
  rememberFile(held, status.st_dev, status.st_ino);
  return OutputResult::done;
}

bool systemWriteNext(SystemFile& file, const void* bytes, std::size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t put = fileWrite(file.handle, next, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (put == 0) return fail(EIO);
    next += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

int64_t systemFileSize(SystemFile& file) {
  struct stat status {};
  if (fstat(file.handle, &status) != 0) {
    lastError = errno;
    return -1;
  }
  return int64_t{status.st_size};
}

bool systemFileIdentity(SystemFile& file, uint64_t& device, uint64_t& inode) {
  struct stat status {};
  if (fstat(file.handle, &status) != 0) {
    lastError = errno;
    return false;
  }
  device = static_cast<uint64_t>(status.st_dev);
  inode = static_cast<uint64_t>(status.st_ino);
  return true;
}

bool systemTruncateFile(SystemFile& file, int64_t length) {
  if (fileFtruncate(file.handle, static_cast<off_t>(length)) != 0) return fail(errno);
  return true;
}

bool systemFileStatus(SystemFile& file, SystemFileStatus& status) {
  struct stat found {};
  if (fstat(file.handle, &found) != 0) return fail(errno);
  status.device = static_cast<uint64_t>(found.st_dev);
  status.inode = static_cast<uint64_t>(found.st_ino);
  status.size = int64_t{found.st_size};
  status.links = static_cast<uint64_t>(found.st_nlink);
  status.owner = static_cast<uint32_t>(found.st_uid);
  status.regular = S_ISREG(found.st_mode);
  return true;
}

FileOpenResult systemOpenOwnFile(SystemFile& file, const char* path, bool create,
                                 bool& created) {
  file.handle = -1;
  created = false;
  // Never through a link, and never a FIFO's open that waits for a writer.
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int handle = open(path, flags);
  if (handle < 0 && errno == ENOENT && create) {
    handle = open(path, flags | O_CREAT | O_EXCL, 0644);
    created = handle >= 0;
    if (handle < 0 && errno == EEXIST) handle = open(path, flags);  // made by another run
  }
  if (handle < 0) {
    lastError = errno;
    return errno == ELOOP ? FileOpenResult::notRegularFile : FileOpenResult::cannotOpen;
  }
  struct stat status {};
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    lastError = errno;
    close(handle);
    created = false;
    return FileOpenResult::notRegularFile;
  }
  int openFlags = fcntl(handle, F_GETFL);
  if (openFlags >= 0) fcntl(handle, F_SETFL, openFlags & ~O_NONBLOCK);
  file.handle = handle;
  return FileOpenResult::opened;
}

bool systemIsForeignInSharedFolder(const char* path) {
  std::string whole(path);
  std::size_t slash = whole.rfind('/');
  std::string folder = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  struct stat file {}, holder {};
  if (lstat(path, &file) != 0 || stat(folder.c_str(), &holder) != 0) return false;
  bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return shared && file.st_uid != geteuid() && file.st_uid != holder.st_uid;
}

bool systemSyncOutputFolder(const char* path) {
  const HeldOutput& held = heldOutputOf(path);
  if (held.error != 0) return fail(held.error);
  if (held.folder < 0) return true;  // a device has no new name to keep
  int handle = openat(held.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return fail(errno);
  bool synced = fileFsync(handle) == 0;
  int error = errno;
  close(handle);
  return synced || fail(error);
}

const char* systemErrorText() {
  return lastError == refusedError ? refusal.c_str() : std::strerror(lastError);
}
