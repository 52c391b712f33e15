#include "config/config_file.h"

#include <unistd.h>

#include <cstring>

namespace {

// Writes the overwritten part of the window to the file, in one piece.
void writeBackWindow(ConfigFile& file) {
  if (file.dirtyEnd <= file.dirtyStart) return;
  std::size_t count = static_cast<std::size_t>(file.dirtyEnd - file.dirtyStart);
  bool written =
      std::fseek(file.stream, static_cast<long>(file.bufferStart + file.dirtyStart), SEEK_SET) == 0 &&
      std::fwrite(file.buffer + file.dirtyStart, 1, count, file.stream) == count;
  if (!written) file.writeFailed = true;
  file.dirtyStart = 0;
  file.dirtyEnd = 0;
}

// Fills the window from `offset` on. Leaves an empty window when the stream cannot be
// positioned or holds nothing there.
void fillWindow(ConfigFile& file, int64_t offset) {
  writeBackWindow(file);
  file.bufferStart = offset;
  file.bufferLength = 0;
  if (std::fseek(file.stream, static_cast<long>(offset), SEEK_SET) != 0) return;
  std::size_t got = std::fread(file.buffer, 1, configBufferSize, file.stream);
  file.bufferLength = static_cast<int>(got);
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

void resetState(ConfigFile& file, std::FILE* stream) {
  file.stream = stream;
  file.position = 0;
  file.lastWidth = 0;
  file.bufferStart = 0;
  file.bufferLength = 0;
  file.dirtyStart = 0;
  file.dirtyEnd = 0;
  file.writeFailed = false;
}

}  // namespace

bool openConfigFile(ConfigFile& file, const char* path) {
  std::FILE* stream = std::fopen(path, "rb+");
  resetState(file, stream);
  return stream != nullptr;
}

void attachConfigFile(ConfigFile& file, std::FILE* stream) { resetState(file, stream); }

bool configFileIsOpen(const ConfigFile& file) { return file.stream != nullptr; }

int readConfigCharFromFile(ConfigFile& file) {
  file.lastWidth = 0;
  if (file.stream == nullptr) return configEndOfFile;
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

bool rewindConfigFile(ConfigFile& file) {
  if (file.stream == nullptr) return false;
  if (std::fseek(file.stream, 0, SEEK_SET) != 0) return false;
  file.position = 0;
  file.lastWidth = 0;
  return true;
}

int64_t configFilePosition(const ConfigFile& file) { return file.position; }

void setConfigFilePosition(ConfigFile& file, int64_t position) {
  file.position = position;
  file.lastWidth = 0;
}

bool writeConfigBytes(ConfigFile& file, const char* bytes, int count) {
  if (file.stream == nullptr || count < 0 || count > configBufferSize) return false;
  // Only bytes that exist are overwritten: the window must hold the whole range.
  if (!windowHolds(file, file.position, count)) fillWindow(file, file.position);
  if (!windowHolds(file, file.position, count)) return false;
  unsigned char* inWindow = file.buffer + (file.position - file.bufferStart);
  if (std::memchr(inWindow, endOfTextByte, static_cast<std::size_t>(count)) != nullptr) {
    return false;  // at or after the end of the text
  }

  std::memcpy(inWindow, bytes, static_cast<std::size_t>(count));
  int start = static_cast<int>(file.position - file.bufferStart);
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

bool closeConfigFile(ConfigFile& file) {
  if (file.stream == nullptr) return true;
  writeBackWindow(file);
  std::FILE* stream = file.stream;
  bool writesFailed = file.writeFailed;
  resetState(file, nullptr);
  bool flushed = std::fflush(stream) == 0 && !writesFailed;
  bool synced = fsync(fileno(stream)) == 0;
  bool closed = std::fclose(stream) == 0;
  return flushed && synced && closed;
}
