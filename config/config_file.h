// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file as the readers and the write-back see it: a DOS text stream
// over a file opened for reading and writing in place.
//
// - A CR directly followed by an LF reads as one newline ('\n'); giving it back steps
//   back over both bytes. A lone CR is an ordinary character.
// - The byte 1Ah ends the file: a read that reaches it reports the end of the file, so
//   reading from the start never gets past it, and no write covers it.
// - The position is always the byte offset of the next character to be read, so the
//   write-back writes exactly where the readers stopped.
// - Reading goes through a window of the file, allocated once for the life of the
//   ConfigFile; its size is a parameter (a DOS program has little room). The cost is
//   linear in the file's size and the memory does not grow with it.
// - Besides the character reads, skipConfigPast moves over a stretch of the file up to
//   a given byte in one scan of the window, for the readers' comments and section
//   blocks: their contents need no decoding.
#pragma once

#include <cstdint>

#include "base/system_io.h"

constexpr int configEndOfFile = -1;
constexpr int carriageReturnByte = 0x0D;
constexpr int lineFeedByte = 0x0A;
constexpr int endOfTextByte = 0x1A;   // DOS text mode stops reading here
constexpr int defaultConfigWindowSize = 1 << 16;
constexpr int minimumConfigWindowSize = 64;

struct ConfigFile {
  SystemFile system;
  int64_t position = 0;      // file offset of the next character to read
  int lastWidth = 0;         // bytes taken by the last character read; 0 after end of file
  int64_t bufferStart = 0;   // file offset of buffer[0]
  int bufferLength = 0;      // valid bytes in buffer
  int textLength = 0;        // bytes of buffer before its first 1Ah (bufferLength if none)
  int dirtyStart = 0;        // buffer[dirtyStart, dirtyEnd) was overwritten and is not
  int dirtyEnd = 0;          // yet in the file; empty when the two are equal
  bool writeFailed = false;  // a write of overwritten bytes to the file failed
  bool readFailed = false;   // a read of the file failed (it then reads as ended)
  unsigned char* buffer = nullptr;
  int bufferSize = 0;

  ConfigFile() = default;
  ~ConfigFile();  // closes the file (as closeConfigFile) and frees the window
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
};

// Opens an existing regular file for reading and writing in place (with `readOnly`, for
// reading only): never created or truncated. `windowSize` (at least
// minimumConfigWindowSize) is used when the window is first allocated.
FileOpenResult openConfigFile(ConfigFile& file, const char* path,
                              int windowSize = defaultConfigWindowSize, bool readOnly = false);

// Takes over a file already open (openConfigFile hands it the file it opened).
void attachConfigFile(ConfigFile& file, SystemFile system,
                      int windowSize = defaultConfigWindowSize);

bool configFileIsOpen(const ConfigFile& file);

// The general case of readConfigChar: a window to fill, a CR, a 1Ah, the end.
int readConfigCharFromFile(ConfigFile& file);

// The next character (0-255, a CR LF pair as '\n'), or configEndOfFile. An ordinary
// byte already in the window, before any 1Ah, is taken at once: the readers ask for
// every character of a token one at a time.
inline int readConfigChar(ConfigFile& file) {
  int64_t offset = file.position - file.bufferStart;
  if (offset >= 0 && offset < file.textLength) {
    unsigned char c = file.buffer[offset];
    if (c != carriageReturnByte) {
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

// Reads up to and including the next byte equal to `target` and returns true, as that
// many readConfigChar calls would: the give-back then steps back over the last
// character, a CR LF pair whole when `target` is the LF of one that this call read.
// Returns false at the end of the file (a 1Ah included), with the position there, as
// after a read that reports the end. A `target` of lineFeedByte finds the next newline,
// since every LF ends one, alone or after its CR; a lone CR is passed like any byte.
// `target` is neither a CR nor a 1Ah.
bool skipConfigPast(ConfigFile& file, unsigned char target);

// Moves to the start of the file. What was overwritten is written first, and the
// window is dropped, so that the reading from the start sees the file as it is on disk.
// False when the file is not open or the write failed.
bool rewindConfigFile(ConfigFile& file);

int64_t configFilePosition(const ConfigFile& file);
void setConfigFilePosition(ConfigFile& file, int64_t position);

// Overwrites `count` bytes (at most the window's size) at the current position and
// moves past them. Writes nothing, and returns false, when the range would reach past
// the end of the file or over a 1Ah. The bytes go into the window at once and reach the
// file when the window moves on, at a flush or at the close, so a pass writes each
// window at most once however many values it rewrites.
bool writeConfigBytes(ConfigFile& file, const char* bytes, int count);

// Writes what was overwritten and asks the system to put the file on disk. False when
// any write since the last flush, or the sync, failed.
bool flushConfigFile(ConfigFile& file);

// Flushes (as flushConfigFile) and closes. All are tried; false when any of them
// failed. Closing a closed file does nothing and succeeds.
bool closeConfigFile(ConfigFile& file);
