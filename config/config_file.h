// The configuration file as the readers and the write-back see it: a DOS text stream
// over a file opened for reading and writing in place.
//
// - A CR directly followed by an LF reads as one newline ('\n'); giving it back steps
//   back over both bytes. A lone CR is an ordinary character.
// - The byte 1Ah ends the file: nothing at or after it is read.
// - The position is always the byte offset of the next character to be read, so the
//   write-back writes exactly where the readers stopped.
// - Reading is buffered: the cost is linear in the file's size and the memory does not
//   grow with it.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int configEndOfFile = -1;
constexpr int configBufferSize = 1 << 16;

struct ConfigFile {
  std::FILE* stream = nullptr;
  int64_t position = 0;      // file offset of the next character to read
  int lastWidth = 0;         // bytes taken by the last character read; 0 after end of file
  int64_t bufferStart = 0;   // file offset of buffer[0]
  int bufferLength = 0;      // valid bytes in buffer
  unsigned char buffer[configBufferSize];
};

// Opens an existing file for reading and writing in place: never created or truncated.
bool openConfigFile(ConfigFile& file, const char* path);

// Takes over an already open stream (read and write access, binary).
void attachConfigFile(ConfigFile& file, std::FILE* stream);

bool configFileIsOpen(const ConfigFile& file);

// The next character (0-255, a CR LF pair as '\n'), or configEndOfFile.
int readConfigChar(ConfigFile& file);

// Steps back over the character the last readConfigChar returned; after end of file,
// nothing moves.
void giveBackConfigChar(ConfigFile& file);

// Moves to the start of the file. False when the stream cannot be positioned.
bool rewindConfigFile(ConfigFile& file);

int64_t configFilePosition(const ConfigFile& file);
void setConfigFilePosition(ConfigFile& file, int64_t position);

// Overwrites `count` bytes (at most configBufferSize) at the current position and moves
// past them; the buffered window is updated with them. Writes nothing, and returns
// false, when the range would reach past the end of the file or over a 1Ah. False
// also when the write failed.
bool writeConfigBytes(ConfigFile& file, const char* bytes, int count);

// Flushes what was written, asks the system to put it on disk (fsync), and closes.
// All three are tried; false when any of them failed. Closing a closed file does nothing and succeeds.
bool closeConfigFile(ConfigFile& file);
