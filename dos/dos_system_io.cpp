// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls of the core (base/system_io.h) over DOS's int 21h: handles 0 and 1
// for the console, handle 2 for diagnostics, and the configuration file through a DOS
// file handle.
#include "base/system_io.h"

#include "dos/dos_registers.h"
#include "dos/dos_ticks.h"

namespace {

// int 21h functions (AH).
constexpr uint8_t openFunction = 0x3D;
constexpr uint8_t closeFunction = 0x3E;
constexpr uint8_t readFunction = 0x3F;
constexpr uint8_t writeFunction = 0x40;
constexpr uint8_t seekFunction = 0x42;
constexpr uint8_t ioctlFunction = 0x44;
constexpr uint8_t recordLockFunction = 0x5C;
constexpr uint8_t commitFunction = 0x68;
constexpr uint8_t deleteFunction = 0x41;
constexpr uint8_t renameFunction = 0x56;
constexpr uint8_t createUniqueFunction = 0x5A;   // DOS 3 and later: a new file, its name made by DOS

constexpr uint8_t openReadWrite = 0x02;        // AL of 3Dh: read and write, compatibility mode
constexpr uint8_t openReadOnly = 0x00;
constexpr uint16_t normalAttributes = 0x0000;   // CX of 5Ah
constexpr uint8_t seekFromStart = 0x00;        // AL of 42h
constexpr uint8_t ioctlGetDeviceInfo = 0x00;   // AL of 44h
constexpr uint16_t deviceInfoIsDevice = 0x0080;  // DX bit 7: a character device, not a file
constexpr uint8_t lockRegion = 0x00;           // AL of 5Ch
constexpr uint8_t unlockRegion = 0x01;

// The whole file as a record-lock region: offset 0, length 7FFFFFFFh.
constexpr uint16_t lockLengthHigh = 0x7FFF;
constexpr uint16_t lockLengthLow = 0xFFFF;

constexpr uint16_t stdinHandle = 0;
constexpr uint16_t stdoutHandle = 1;
constexpr uint16_t stderrHandle = 2;

// DOS error codes (AX after a failed call) that the layer tells apart.
constexpr uint16_t errorInvalidFunction = 0x01;   // 5Ch without SHARE
constexpr uint16_t errorFileNotFound = 0x02;
constexpr uint16_t errorPathNotFound = 0x03;
constexpr uint16_t errorTooManyOpenFiles = 0x04;
constexpr uint16_t errorAccessDenied = 0x05;
constexpr uint16_t errorInvalidHandle = 0x06;
constexpr uint16_t errorSharingViolation = 0x20;
constexpr uint16_t errorLockViolation = 0x21;
constexpr uint16_t errorDiskFull = 0x27;        // not DOS's: a write that wrote less
constexpr uint16_t errorOffsetTooLarge = 0x28;  // not DOS's: an offset past 2 GB
constexpr uint16_t errorDeviceNotFile = 0x29;   // not DOS's: the name is a device

constexpr char lineFeed = '\n';
constexpr char carriageReturn = '\r';
constexpr int endOfTextByte = 0x1A;   // Ctrl-Z: the end of DOS text input
constexpr unsigned outputChunkSize = 128;
constexpr unsigned inputBufferSize = 128;
constexpr uint16_t maxTransfer = 0xFF00;   // one read or write call; below 64 KB
constexpr unsigned ticksPerTenSeconds = 182;
constexpr unsigned maxPathLength = 128;          // a DOS path, with room for 5Ah's name
constexpr unsigned uniqueNameLength = 13;        // what 5Ah appends: 8.3 and its NUL

uint16_t lastError = 0;
int lockedHandle = -1;   // the handle whose whole-file lock this process holds

uint16_t offsetOf(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// A call with the carry flag as its verdict; a failure keeps DOS's error code.
bool call(DosRegisters& registers) {
  callInt21(&registers);
  if (registers.carry) lastError = registers.ax;
  return !registers.carry;
}

// Writes `count` bytes on a handle; true when every byte was written.
bool writeHandle(uint16_t handle, const void* bytes, uint16_t count) {
  if (count == 0) return true;   // a write of 0 bytes would truncate the file here
  DosRegisters registers;
  registers.ax = withHighByte(writeFunction, 0);
  registers.bx = handle;
  registers.cx = count;
  registers.dx = offsetOf(bytes);
  if (!call(registers)) return false;
  if (registers.ax != count) {
    lastError = errorDiskFull;
    return false;
  }
  return true;
}

// Text output in DOS form: each "\n" goes out as CR LF. Failures are not examined.
void writeText(uint16_t handle, const char* bytes, size_t count) {
  char chunk[outputChunkSize + 1];
  unsigned used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == lineFeed) chunk[used++] = carriageReturn;
    chunk[used++] = bytes[i];
    if (used >= outputChunkSize) {
      writeHandle(handle, chunk, static_cast<uint16_t>(used));
      used = 0;
    }
  }
  writeHandle(handle, chunk, static_cast<uint16_t>(used));
}

bool seekTo(int handle, int64_t offset) {
  if (offset < 0 || offset > INT32_MAX) {
    lastError = errorOffsetTooLarge;
    return false;
  }
  uint32_t position = static_cast<uint32_t>(offset);
  DosRegisters registers;
  registers.ax = withHighByte(seekFunction, seekFromStart);
  registers.bx = static_cast<uint16_t>(handle);
  registers.cx = static_cast<uint16_t>(position >> 16);
  registers.dx = static_cast<uint16_t>(position & 0xFFFF);
  return call(registers);
}

bool recordLock(int handle, uint8_t operation) {
  DosRegisters registers;
  registers.ax = withHighByte(recordLockFunction, operation);
  registers.bx = static_cast<uint16_t>(handle);
  registers.cx = 0;
  registers.dx = 0;
  registers.si = lockLengthHigh;
  registers.di = lockLengthLow;
  return call(registers);
}

bool closeHandle(int handle) {
  DosRegisters registers;
  registers.ax = withHighByte(closeFunction, 0);
  registers.bx = static_cast<uint16_t>(handle);
  return call(registers);
}

bool openHandle(const char* path, uint8_t mode, int& handle) {
  DosRegisters registers;
  registers.ax = withHighByte(openFunction, mode);
  registers.dx = offsetOf(path);
  if (!call(registers)) return false;
  handle = registers.ax;
  return true;
}

// Reads up to `count` bytes at the handle's position; -1 on an error.
long readHandle(int handle, void* bytes, std::size_t count) {
  DosRegisters registers;
  registers.ax = withHighByte(readFunction, 0);
  registers.bx = static_cast<uint16_t>(handle);
  registers.cx = static_cast<uint16_t>(count < maxTransfer ? count : maxTransfer);
  registers.dx = offsetOf(bytes);
  if (!call(registers)) return -1;
  return registers.ax;
}

bool commitHandle(int handle) {
  DosRegisters registers;
  registers.ax = withHighByte(commitFunction, 0);
  registers.bx = static_cast<uint16_t>(handle);
  return call(registers);
}

bool deleteFile(const char* path) {
  DosRegisters registers;
  registers.ax = withHighByte(deleteFunction, 0);
  registers.dx = offsetOf(path);
  return call(registers);
}

// DS:DX the old name, ES:DI the new one; ES = DS throughout the program.
bool renameFile(const char* from, const char* to) {
  DosRegisters registers;
  registers.ax = withHighByte(renameFunction, 0);
  registers.dx = offsetOf(from);
  registers.di = offsetOf(to);
  return call(registers);
}

bool isPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Standard input, read a buffer at a time.
unsigned char inputBuffer[inputBufferSize];
unsigned inputLength = 0;
unsigned inputNext = 0;
bool inputEnded = false;

}  // namespace

void systemWriteConsole(const char* bytes, std::size_t count) {
  writeText(stdoutHandle, bytes, count);
}

void systemWriteDiagnostic(const char* bytes, std::size_t count) {
  writeText(stderrHandle, bytes, count);
}

void systemWriteProgress(const char* bytes, std::size_t count) {
  writeText(stderrHandle, bytes, count);
}

// The console in DOS's line mode gives a typed line with its CR LF; input redirected
// from a file gives the file's bytes. Ctrl-Z ends the input either way.
int systemReadConsoleByte() {
  if (inputEnded) return -1;
  if (inputNext == inputLength) {
    DosRegisters registers;
    registers.ax = withHighByte(readFunction, 0);
    registers.bx = stdinHandle;
    registers.cx = inputBufferSize;
    registers.dx = offsetOf(inputBuffer);
    if (!call(registers) || registers.ax == 0) {
      inputEnded = true;
      return -1;
    }
    inputLength = registers.ax;
    inputNext = 0;
  }
  int c = inputBuffer[inputNext++];
  if (c == endOfTextByte) {
    inputEnded = true;
    return -1;
  }
  return c;
}

namespace {

FileOpenResult openExisting(SystemFile& file, const char* path, uint8_t access) {
  file.handle = -1;
  DosRegisters registers;
  registers.ax = withHighByte(openFunction, access);
  registers.dx = offsetOf(path);
  if (!call(registers)) return FileOpenResult::cannotOpen;
  int handle = registers.ax;

  // DOS has no fstat: a name that opens a character device (CON, NUL, a printer)
  // shows in the handle's device information.
  DosRegisters info;
  info.ax = withHighByte(ioctlFunction, ioctlGetDeviceInfo);
  info.bx = static_cast<uint16_t>(handle);
  if (!call(info)) {
    closeHandle(handle);
    return FileOpenResult::cannotOpen;
  }
  if ((info.dx & deviceInfoIsDevice) != 0) {
    closeHandle(handle);
    lastError = errorDeviceNotFile;
    return FileOpenResult::notRegularFile;
  }
  file.handle = handle;
  return FileOpenResult::opened;
}

}  // namespace

FileOpenResult systemOpenFile(SystemFile& file, const char* path) {
  return openExisting(file, path, openReadWrite);
}

FileOpenResult systemOpenFileToRead(SystemFile& file, const char* path) {
  return openExisting(file, path, openReadOnly);
}

long systemReadFile(SystemFile& file, int64_t offset, void* bytes, std::size_t count) {
  if (!seekTo(file.handle, offset)) return -1;
  return readHandle(file.handle, bytes, count);
}

bool systemWriteFile(SystemFile& file, int64_t offset, const void* bytes, std::size_t count) {
  if (count == 0) return true;
  if (!seekTo(file.handle, offset)) return false;
  const unsigned char* next = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    uint16_t part = static_cast<uint16_t>(count < maxTransfer ? count : maxTransfer);
    if (!writeHandle(static_cast<uint16_t>(file.handle), next, part)) return false;
    next += part;
    count -= part;
  }
  return true;
}

// Function 68h exists from DOS 3.3 on; an older DOS answers it as an unknown function
// without the carry flag, and the close then puts the data out.
bool systemSyncFile(SystemFile& file) { return commitHandle(file.handle); }

bool systemCloseFile(SystemFile& file) {
  if (file.handle < 0) return true;
  // DOS wants a program's locks removed before the file is closed.
  if (lockedHandle == file.handle) {
    recordLock(file.handle, unlockRegion);
    lockedHandle = -1;
  }
  bool closed = closeHandle(file.handle);
  file.handle = -1;
  return closed;
}

// int 21h AH=5Ch, the record lock of DOS 3 and later, works only where SHARE is loaded;
// without it DOS answers "invalid function", and the file is used unlocked.
FileLockResult systemLockFile(SystemFile& file, LockWait& wait) {
  uint32_t timeoutTicks = static_cast<uint32_t>(wait.timeoutSeconds) * ticksPerTenSeconds / 10;
  if (!wait.started) {
    wait.started = true;
    wait.startStamp = dosTickCount();
  }
  uint32_t start = static_cast<uint32_t>(wait.startStamp);
  for (;;) {
    if (recordLock(file.handle, lockRegion)) {
      lockedHandle = file.handle;
      return FileLockResult::locked;
    }
    if (lastError == errorInvalidFunction) return FileLockResult::unsupported;
    if (lastError != errorLockViolation && lastError != errorSharingViolation) {
      return FileLockResult::failed;
    }
    uint32_t waitedTicks = dosTicksSince(start);
    unsigned waited = static_cast<unsigned>(waitedTicks * 10 / ticksPerTenSeconds);
    if (wait.waiting != nullptr && wait.timeoutSeconds > 0 &&
        (!wait.told || waited > wait.secondsTold)) {
      wait.waiting(waited, wait.timeoutSeconds, wait.context);
    }
    wait.told = true;
    wait.secondsTold = waited;
    if (waitedTicks >= timeoutTicks) return FileLockResult::timedOut;
    dosWaitNextTick();
  }
}

// SHARE keeps no record of who holds a lock that a program could ask for.
bool systemFindLockHolder(SystemFile&, char*, std::size_t) { return false; }

// A DOS file cannot be renamed over or deleted while it is open with SHARE loaded, and
// DOS has nothing that tells two files apart: the open file is taken as the named one.
bool systemFileIsNamed(SystemFile&, const char*) { return true; }

// DOS names have no letter case.
bool systemFindOtherCase(const char*, char*, std::size_t) { return false; }

bool systemDiagnosticIsTerminal() { return false; }

// DOS has no mount table; a network drive's locks are its redirector's.
bool systemFindLocalOnlyLocks(const char*, char*, std::size_t, char*, std::size_t) {
  return false;
}

bool systemReadSmallFile(const char* path, void* bytes, std::size_t capacity,
                         std::size_t& length) {
  length = 0;
  int handle = -1;
  if (!openHandle(path, openReadOnly, handle)) return false;
  unsigned char* next = static_cast<unsigned char*>(bytes);
  while (length < capacity) {
    long got = readHandle(handle, next + length, capacity - length);
    if (got < 0) {
      uint16_t error = lastError;
      closeHandle(handle);
      lastError = error;
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  closeHandle(handle);
  return true;
}

// DOS makes the temporary file itself (5Ah) in the target's folder. Its rename does not
// replace an existing file, so the old file is deleted just before the rename: between
// the two, only the complete new copy exists, under the temporary name.
// A DOS program runs alone, and DOS has no links: an output is held as its name.
bool systemHoldOutput(const char*) { return true; }

OutputResult systemSaveFile(const char* path, const void* bytes, std::size_t count) {
  std::size_t length = 0;
  std::size_t folderLength = 0;
  while (path[length] != '\0') {
    if (isPathSeparator(path[length])) folderLength = length + 1;
    ++length;
  }
  if (folderLength + uniqueNameLength > maxPathLength) {
    lastError = errorPathNotFound;
    return OutputResult::failed;
  }
  char temporary[maxPathLength];
  for (std::size_t i = 0; i < folderLength; ++i) temporary[i] = path[i];
  temporary[folderLength] = '\0';

  DosRegisters create;
  create.ax = withHighByte(createUniqueFunction, 0);
  create.cx = normalAttributes;
  create.dx = offsetOf(temporary);
  if (!call(create)) return OutputResult::failed;
  int handle = create.ax;

  const unsigned char* next = static_cast<const unsigned char*>(bytes);
  bool saved = true;
  while (saved && count > 0) {
    uint16_t part = static_cast<uint16_t>(count < maxTransfer ? count : maxTransfer);
    saved = writeHandle(static_cast<uint16_t>(handle), next, part);
    next += part;
    count -= part;
  }
  if (saved) saved = commitHandle(handle);
  if (!closeHandle(handle)) saved = false;
  if (saved && !deleteFile(path) && lastError != errorFileNotFound) saved = false;
  if (saved) saved = renameFile(temporary, path);
  if (!saved) {
    uint16_t error = lastError;
    deleteFile(temporary);
    lastError = error;
  }
  return saved ? OutputResult::done : OutputResult::failed;
}

const char* systemErrorText() {
  switch (lastError) {
    case errorInvalidFunction: return "Invalid function";
    case errorFileNotFound: return "File not found";
    case errorPathNotFound: return "Path not found";
    case errorTooManyOpenFiles: return "Too many open files";
    case errorAccessDenied: return "Access denied";
    case errorInvalidHandle: return "Invalid handle";
    case errorSharingViolation: return "Sharing violation";
    case errorLockViolation: return "Lock violation";
    case errorDiskFull: return "Disk full";
    case errorOffsetTooLarge: return "Offset too large";
    case errorDeviceNotFile: return "Not a file";
    default: return "DOS error";
  }
}
