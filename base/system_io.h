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
// Standard error as well, for text that only shows the run going on (the lock wait's
// seconds): no part of what the run said, which a host program keeps as its warnings.
void systemWriteProgress(const char* bytes, std::size_t count);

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

// Opens an existing file for reading only, for a run that writes nothing to it; as
// systemOpenFile otherwise.
FileOpenResult systemOpenFileToRead(SystemFile& file, const char* path);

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
  locked,     // this process holds the whole file, exclusively or with `shared` shared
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
  // A shared lock, for a file opened to read: other readers take it too, and it waits
  // for a writer's lock and keeps a writer waiting. DOS has exclusive locks only.
  bool shared = false;
};

// Takes an exclusive (or, with `wait.shared`, a shared) lock on the whole file. When another process holds it, tells
// `wait.waiting` and tries again until the wait's bound, counted from the first call
// with this `wait`, has passed.
FileLockResult systemLockFile(SystemFile& file, LockWait& wait);

// The holder of the lock that a lock wait on `file` gave up on, when the system tells
// it ("process 1234 (prog9346-sim)"), into `holder` and true. False where it cannot tell
// (a lock held on another machine, a system without the means).
bool systemFindLockHolder(SystemFile& file, char* holder, std::size_t size);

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

// How a write to an output file ended. `refused`: the output's name in its folder is no
// longer what it was when the output was held (systemHoldOutput): a link, a folder or
// another file took its place, or it went away. Nothing was replaced or written then,
// and systemErrorText() says what the name has become.
enum class OutputResult {
  done,
  failed,   // the system refused a step; systemErrorText() says why (on Linux, errno too)
  refused,
};

// Takes the output file `path` as it is now, before the run begins: its symbolic links
// followed once, the folder it is then in held open, and what its name in that folder is
// (missing, or a file by its device and inode). Every later write of the same `path`
// (systemSaveFile, systemOpenOutput) goes into that folder and only while the name is
// still what it was, so that a link planted while the run waits (at a prompt, for a
// lock) is never written through. A `path` not held is held at its first write. False
// when the folder cannot be found or opened; the writes of `path` then fail for the
// same reason. A system without links says true and holds nothing.
bool systemHoldOutput(const char* path);

// Whether the held output's name (systemHoldOutput) stands for a file now, into
// `exists`: refused when the name is no longer what it was held as, as for a write.
// Host programs only.
OutputResult systemCheckOutput(const char* path, bool& exists);

// Saves `count` bytes as the file `path`: written to a new temporary file in the held
// folder, put on disk, then renamed over the name, so that `path` holds either what it
// held before or all of the new bytes. Just before the rename the name is checked again
// (refused when it changed). A `path` that is a symbolic link is saved where the link
// points (the temporary file beside that file), and the link stays. No temporary is left
// behind when any step failed.
OutputResult systemSaveFile(const char* path, const void* bytes, std::size_t count);

enum class OutputMode {
  inPlace,    // an existing file, read and written where it stands (the chip file)
  fromStart,  // created, or an existing file emptied (the trace, the waveform)
  append,     // created when missing, else kept (the run log); `created` says which
};

// Opens the output `path` for reading and writing, as `mode` says, through the held
// folder: only when the name is still what it was held as (a missing one is created by
// this run, exclusively: a file or link that appeared meanwhile is refused; never a
// symbolic link). A device or FIFO that was held as one is opened as it is.
// Host programs only.
OutputResult systemOpenOutput(SystemFile& file, const char* path, OutputMode mode,
                              bool& created);

// Writes all `count` bytes at the file's current position, for files that may be a pipe
// or a device (the trace, the waveform). False when any of them could not be written.
// Host programs only.
bool systemWriteNext(SystemFile& file, const void* bytes, std::size_t count);

// The file's length in bytes, or -1 when the system cannot say. Host programs only.
int64_t systemFileSize(SystemFile& file);

// Which file the open file is, as the system tells files apart (on Linux its device and
// inode), so that a file can know whether it is still the one a record was written to
// or a copy of it. False when the system cannot say. Host programs only.
bool systemFileIdentity(SystemFile& file, uint64_t& device, uint64_t& inode);

// Cuts the file to `length` bytes. Host programs only.
bool systemTruncateFile(SystemFile& file, int64_t length);

// What the system tells of an open file: which file it is, its length, its names (hard
// links) and its owner. Host programs only.
struct SystemFileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  uint64_t links = 0;
  uint32_t owner = 0;
  bool regular = false;
};
bool systemFileStatus(SystemFile& file, SystemFileStatus& status);

// Opens the program's own file `path` beside an output (the run log's index) for reading
// and writing where it stands: never through a symbolic link, never a device or FIFO
// (notRegularFile). With `create`, a missing one is created empty, exclusively, and
// `created` says so; a missing one otherwise is cannotOpen. Host programs only.
FileOpenResult systemOpenOwnFile(SystemFile& file, const char* path, bool create,
                                 bool& created);

// Whether the existing file `path` stands in a world-writable folder with the sticky bit
// and belongs to neither this user nor the folder's owner: a file another user made
// there, which the kernel's protected_regular keeps a program from opening to write.
// False when it does not exist or cannot be examined. Host programs only.
bool systemIsForeignInSharedFolder(const char* path);

// Puts the held folder of the output `path` on disk, so that a file just created in it
// keeps its name after a power cut. Host programs only.
bool systemSyncOutputFolder(const char* path);

// The system's reason for the last failed call above, as a short text ("No space left
// on device"); never null.
const char* systemErrorText();
