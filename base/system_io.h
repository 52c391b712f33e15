// SPDX-License-Identifier: GPL-2.0-or-later
// What the core asks of the operating system: the console (standard output and
// standard input), the diagnostic stream (standard error) and the configuration file.
// Nothing else in the core touches the system, so the same core builds for Linux (the
// real PC and the simulated one, posix/) and for DOS (dos/), each supplying these calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Standard output: the utility's console. Every byte is written; failures are not
// examined, as a console's are not.
void systemWriteConsole(const char* bytes, std::size_t count);

// One byte of standard input (0-255), or -1 when the input has ended.
int systemReadConsoleByte();

// Standard error: what the program says about itself (reasons, warnings), apart from
// the utility's console texts.
void systemWriteDiagnostic(const char* bytes, std::size_t count);

// An open file. `handle` is the system's (a descriptor, a DOS handle); -1 when closed.
struct SystemFile {
  int handle = -1;
};

enum class FileOpenResult {
  opened,
  cannotOpen,      // missing, no permission, or any other refusal of the system
  notRegularFile,  // a device, a FIFO, a directory: refused before a byte is read
};

// Opens an existing file for reading and writing in place: never created, never
// truncated. Only a regular file is kept open.
FileOpenResult systemOpenFile(SystemFile& file, const char* path);

// Reads up to `count` bytes at `offset`. Returns the number read (0 at the end of the
// file), or -1 on an error.
long systemReadFile(SystemFile& file, int64_t offset, void* bytes, std::size_t count);

// Writes all `count` bytes at `offset`. False when any of them could not be written.
bool systemWriteFile(SystemFile& file, int64_t offset, const void* bytes, std::size_t count);

// Puts what was written on disk (fsync, DOS commit). False when the system says it
// could not.
bool systemSyncFile(SystemFile& file);

// Closes the file (also releasing its lock). False when the close failed; the file is
// closed either way. Closing a closed file does nothing and succeeds.
bool systemCloseFile(SystemFile& file);

enum class FileLockResult {
  locked,     // this process holds the whole file exclusively
  timedOut,   // another process held it for the whole wait
  failed,     // the system refused the lock for another reason
  unsupported // the system has no record locks here (DOS without SHARE): not locked
};

// One bound on the waiting for a lock, however many times the file has to be opened
// and locked again within it. The system keeps the wait's start in `started` and
// `startStamp` (its own clock's units) from the first call on.
struct LockWait {
  unsigned timeoutSeconds = 60;  // 0: one try, no waiting
  // Called when another process holds the lock: with 0 at the first refusal of this
  // wait, then once for every further whole second waited. Null: nobody is told.
  void (*waiting)(unsigned waitedSeconds, unsigned timeoutSeconds, void* context) = nullptr;
  void* context = nullptr;
  bool started = false;
  int64_t startStamp = 0;
  unsigned secondsTold = 0;  // the last waited second `waiting` was told of
  bool told = false;         // `waiting` has been called in this wait
};

// Takes an exclusive lock on the whole file. When another process holds it, tells
// `wait.waiting` and tries again until the wait's bound, counted from the first call
// with this `wait`, has passed.
FileLockResult systemLockFile(SystemFile& file, LockWait& wait);

// True when the open file is still the one `path` names (the same file, not one renamed
// over it since it was opened) and still has a name at all. A system that cannot tell
// says true.
bool systemFileIsNamed(SystemFile& file, const char* path);

// When `path` does not exist but its folder holds a name that differs from it only in
// the letter case of its last part (6B51.CFG for 6B51.cfg), that name into `found` and
// true. A system whose names have no letter case says false.
bool systemFindOtherCase(const char* path, char* found, std::size_t size);

// True when standard error is a terminal, where a line can be rewritten in place.
bool systemDiagnosticIsTerminal();

// Where the file `path` lies on a network share whose locks hold on one machine only
// (mounted so that the server never sees them): the share's mount point and the option
// that says so, into `mountPoint` and `option`, and true. False on a local file system,
// on a share that locks, and on a system that cannot tell.
bool systemFindLocalOnlyLocks(const char* path, char* mountPoint, std::size_t mountPointSize,
                              char* option, std::size_t optionSize);

// Reads a small file whole: at most `capacity` bytes from its start into `bytes`, with
// `length` the number read (a caller that must know a file is no longer than N bytes
// asks for N + 1). False when the file cannot be opened or read.
bool systemReadSmallFile(const char* path, void* bytes, std::size_t capacity,
                         std::size_t& length);

// Saves `count` bytes as the file `path`: written to a new temporary file in the same
// folder, put on disk, then renamed over `path`, so that `path` holds either what it
// held before or all of the new bytes. A `path` that is a symbolic link is saved where
// the link points (the temporary file beside that file), and the link stays. False,
// with no temporary left behind, when any step failed.
bool systemSaveFile(const char* path, const void* bytes, std::size_t count);

// The system's reason for the last failed call above, as a short text ("No space left
// on device"); never null.
const char* systemErrorText();
