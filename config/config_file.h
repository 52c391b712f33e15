// The configuration file as the readers and the write-back see it: a DOS text stream
// over a file opened for reading and writing in place.
//
// - A CR directly followed by an LF reads as one newline ('\n'); giving it back steps
//   back over both bytes. A lone CR is an ordinary character.
// - The byte 1Ah ends the file: a read that reaches it reports the end of the file, so
//   reading from the start never gets past it, and no write covers it.
// - The position is always the byte offset of the next character to be read, so the
//   write-back writes exactly where the readers stopped.
// - Reading is buffered: the cost is linear in the file's size and the memory does not
//   grow with it.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int configEndOfFile = -1;
constexpr int carriageReturnByte = 0x0D;
constexpr int lineFeedByte = 0x0A;
constexpr int endOfTextByte = 0x1A;   // DOS text mode stops reading here
constexpr int configBufferSize = 1 << 16;

struct ConfigFile {
  std::FILE* stream = nullptr;
  int64_t position = 0;      // file offset of the next character to read
  int lastWidth = 0;         // bytes taken by the last character read; 0 after end of file
  int64_t bufferStart = 0;   // file offset of buffer[0]
  int bufferLength = 0;      // valid bytes in buffer
  int dirtyStart = 0;        // buffer[dirtyStart, dirtyEnd) was overwritten and is not
  int dirtyEnd = 0;          // yet in the file; empty when the two are equal
  bool writeFailed = false;  // a write of overwritten bytes to the file failed
  unsigned char buffer[configBufferSize];
};

// Opens an existing file for reading and writing in place: never created or truncated.
bool openConfigFile(ConfigFile& file, const char* path);

// Takes over an already open stream (read and write access, binary).
void attachConfigFile(ConfigFile& file, std::FILE* stream);

bool configFileIsOpen(const ConfigFile& file);

// The general case of readConfigChar: a window to fill, a CR, a 1Ah, the end.
int readConfigCharFromFile(ConfigFile& file);

// The next character (0-255, a CR LF pair as '\n'), or configEndOfFile. An ordinary
// byte already in the window is taken at once: the readers ask for every
// character of the file one at a time.
inline int readConfigChar(ConfigFile& file) {
  int64_t offset = file.position - file.bufferStart;
  if (offset >= 0 && offset < file.bufferLength) {
    unsigned char c = file.buffer[offset];
    if (c != carriageReturnByte && c != endOfTextByte) {
      file.lastWidth = 1;
      file.position += 1;
      return c;
    }
  }
  return readConfigCharFromFile(file);
}

// Steps back over the character the last readConfigChar returned; after end of file,
// nothing moves.
void giveBackConfigChar(ConfigFile& file);

// Moves to the start of the file. False when the stream cannot be positioned.
bool rewindConfigFile(ConfigFile& file);

int64_t configFilePosition(const ConfigFile& file);
void setConfigFilePosition(ConfigFile& file, int64_t position);

// Overwrites `count` bytes (at most configBufferSize) at the current position and moves
// past them. Writes nothing, and returns false, when the range would reach past the end
// of the file or over a 1Ah. The bytes go into the window at once and reach the file
// when the window moves on or the file is closed, so a pass writes each window at most
// once however many values it rewrites; a failure of that write shows at the close.
bool writeConfigBytes(ConfigFile& file, const char* bytes, int count);

// Writes what was overwritten, flushes it, asks the system to put it on disk (fsync),
// and closes. All are tried; false when any of them failed. Closing a closed file does nothing and succeeds.
bool closeConfigFile(ConfigFile& file);
