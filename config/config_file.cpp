// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config_file.h"

#include <cstring>

namespace {

// Writes the overwritten part of the window to the file, in one piece.
void writeBackWindow(ConfigFile& file) {
  if (file.dirtyEnd <= file.dirtyStart) return;
  std::size_t count = static_cast<std::size_t>(file.dirtyEnd - file.dirtyStart);
  if (!systemWriteFile(file.system, file.bufferStart + file.dirtyStart,
                       file.buffer + file.dirtyStart, count)) {
    file.writeFailed = true;
  }
  file.dirtyStart = 0;
  file.dirtyEnd = 0;
}

void emptyWindow(ConfigFile& file) {
  file.bufferLength = 0;
  file.textLength = 0;
}

// Fills the window from `offset` on. Leaves an empty window when the file holds
// nothing there or cannot be read. The first 1Ah is looked for once per fill, so that
// the reads and the scans stop before it without testing every byte for it.
void fillWindow(ConfigFile& file, int64_t offset) {
  writeBackWindow(file);
  file.bufferStart = offset;
  emptyWindow(file);
  long got = systemReadFile(file.system, offset, file.buffer,
                            static_cast<std::size_t>(file.bufferSize));
  if (got < 0) {
    file.readFailed = true;
    return;
  }
  file.bufferLength = static_cast<int>(got);
  const void* mark = std::memchr(file.buffer, endOfTextByte, static_cast<std::size_t>(got));
  file.textLength = mark == nullptr ? file.bufferLength
                                    : static_cast<int>(static_cast<const unsigned char*>(mark) -
                                                       file.buffer);
}

bool windowHolds(const ConfigFile& file, int64_t offset, int count) {
  return offset >= file.bufferStart && offset + count <= file.bufferStart + file.bufferLength;
}

// The byte at `offset`, or configEndOfFile past the last byte of the file.
int byteAt(ConfigFile& file, int64_t offset) {
  if (!windowHolds(file, offset, 1)) fillWindow(file, offset);
  if (!windowHolds(file, offset, 1)) return configEndOfFile;
  return file.buffer[offset - file.bufferStart];
}

void resetState(ConfigFile& file, SystemFile system, int windowSize) {
  if (file.buffer == nullptr) {
    file.bufferSize = windowSize < minimumConfigWindowSize ? minimumConfigWindowSize : windowSize;
    file.buffer = new unsigned char[static_cast<std::size_t>(file.bufferSize)];
  }
  file.system = system;
  file.position = 0;
  file.lastWidth = 0;
  file.bufferStart = 0;
  emptyWindow(file);
  file.dirtyStart = 0;
  file.dirtyEnd = 0;
  file.writeFailed = false;
  file.readFailed = false;
}

}  // namespace

ConfigFile::~ConfigFile() {
  closeConfigFile(*this);
  delete[] buffer;
}

FileOpenResult openConfigFile(ConfigFile& file, const char* path, int windowSize, bool readOnly) {
  closeConfigFile(file);
  SystemFile system;
  FileOpenResult result =
      readOnly ? systemOpenFileToRead(system, path) : systemOpenFile(system, path);
  if (result == FileOpenResult::opened) attachConfigFile(file, system, windowSize);
  return result;
}

void attachConfigFile(ConfigFile& file, SystemFile system, int windowSize) {
  closeConfigFile(file);
  resetState(file, system, windowSize);
}

bool configFileIsOpen(const ConfigFile& file) { return file.system.handle >= 0; }

int readConfigCharFromFile(ConfigFile& file) {
  file.lastWidth = 0;
  if (!configFileIsOpen(file)) return configEndOfFile;
  int c = byteAt(file, file.position);
  if (c == configEndOfFile || c == endOfTextByte) return configEndOfFile;
  if (c == carriageReturnByte && !windowHolds(file, file.position, 2)) {
    fillWindow(file, file.position);  // the pair is looked at in one window
  }
  if (c == carriageReturnByte && byteAt(file, file.position + 1) == lineFeedByte) {
    file.lastWidth = 2;
    file.position += 2;
    return '\n';
  }
  file.lastWidth = 1;
  file.position += 1;
  return c;
}

void giveBackConfigChar(ConfigFile& file) {
  file.position -= file.lastWidth;
  file.lastWidth = 0;
}

bool skipConfigPast(ConfigFile& file, unsigned char target) {
  file.lastWidth = 0;
  if (!configFileIsOpen(file)) return false;
  int previous = -1;  // the byte before the window's first, when this scan passed it
  for (;;) {
    int64_t offset = file.position - file.bufferStart;
    if (offset < 0 || offset >= file.bufferLength) {
      fillWindow(file, file.position);
      if (file.bufferLength == 0) return false;  // the end of the file
      offset = 0;
    }
    const unsigned char* from = file.buffer + offset;
    // The text runs to the window's first 1Ah, or to the next one for a position that
    // was moved past it.
    int64_t end = file.textLength;
    if (offset >= end) {
      const void* mark = std::memchr(from, endOfTextByte,
                                     static_cast<std::size_t>(file.bufferLength - offset));
      end = mark == nullptr ? file.bufferLength
                            : static_cast<const unsigned char*>(mark) - file.buffer;
    }
    const void* found = std::memchr(from, target, static_cast<std::size_t>(end - offset));
    if (found == nullptr) {
      file.position = file.bufferStart + end;
      if (end < file.bufferLength) return false;  // at the 1Ah
      previous = file.buffer[end - 1];
      continue;  // on in the next window
    }
    const unsigned char* at = static_cast<const unsigned char*>(found);
    int before = at > from ? at[-1] : previous;
    file.lastWidth = target == lineFeedByte && before == carriageReturnByte ? 2 : 1;
    file.position = file.bufferStart + (at - file.buffer) + 1;
    return true;
  }
}

bool rewindConfigFile(ConfigFile& file) {
  if (!configFileIsOpen(file)) return false;
  writeBackWindow(file);
  file.bufferStart = 0;
  emptyWindow(file);
  file.position = 0;
  file.lastWidth = 0;
  return !file.writeFailed;
}

int64_t configFilePosition(const ConfigFile& file) { return file.position; }

void setConfigFilePosition(ConfigFile& file, int64_t position) {
  file.position = position;
  file.lastWidth = 0;
}

bool writeConfigBytes(ConfigFile& file, const char* bytes, int count) {
  if (!configFileIsOpen(file) || count < 0 || count > file.bufferSize) return false;
  // Only bytes that exist are overwritten: the window must hold the whole range.
  if (!windowHolds(file, file.position, count)) fillWindow(file, file.position);
  if (!windowHolds(file, file.position, count)) return false;
  unsigned char* inWindow = file.buffer + (file.position - file.bufferStart);
  if (std::memchr(inWindow, endOfTextByte, static_cast<std::size_t>(count)) != nullptr) {
    return false;  // at or after the end of the text
  }

  std::memcpy(inWindow, bytes, static_cast<std::size_t>(count));
  int start = static_cast<int>(file.position - file.bufferStart);
  // A 1Ah written ends the text here from now on.
  const void* mark = std::memchr(bytes, endOfTextByte, static_cast<std::size_t>(count));
  if (mark != nullptr) {
    int markAt = start + static_cast<int>(static_cast<const char*>(mark) - bytes);
    if (markAt < file.textLength) file.textLength = markAt;
  }
  if (file.dirtyEnd <= file.dirtyStart) {
    file.dirtyStart = start;
    file.dirtyEnd = start + count;
  } else {
    if (start < file.dirtyStart) file.dirtyStart = start;
    if (start + count > file.dirtyEnd) file.dirtyEnd = start + count;
  }
  file.position += count;
  file.lastWidth = 0;
  return true;
}

bool flushConfigFile(ConfigFile& file) {
  if (!configFileIsOpen(file)) return false;
  writeBackWindow(file);
  bool written = !file.writeFailed;
  file.writeFailed = false;
  bool synced = systemSyncFile(file.system);
  return written && synced;
}

bool closeConfigFile(ConfigFile& file) {
  if (!configFileIsOpen(file)) return true;
  bool flushed = flushConfigFile(file);
  bool closed = systemCloseFile(file.system);
  emptyWindow(file);
  file.dirtyStart = 0;
  file.dirtyEnd = 0;
  return flushed && closed;
}
