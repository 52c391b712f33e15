// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration file reader: a character scanner over the open file with a
// keyword reader, a value reader, the next significant character (the "="), the
// handler that reports and skips a bad line, and the line count.
//
// The line count grows by one for every newline the readers consume outside section
// blocks; a comment or a skipped line that runs into the end of the file adds nothing.
// A run of more than 99 token characters gives its first 99; the rest of the run is
// read and dropped.
#pragma once

#include <cstdint>

#include "config/config_file.h"

constexpr int tokenBufferSize = 100;   // a token of at most 99 characters and its zero

// Told of every line that rejectLine skips, with its number; the run prints the notice.
using LineRejectedHook = void (*)(int64_t lineNumber, void* context);

// Told of every line of the file after the line of the "[" that opens its first section
// block, with that line's number, the line's own number and its first characters (at
// most sectionTextSize - 1, without the line end). A block ends only where the next one
// begins, so everything after the first "[" belongs to a section and is never read;
// --check warns of the commands written there.
constexpr int sectionTextSize = 256;
using SectionLineHook = void (*)(int64_t sectionLine, int64_t lineNumber, const char* text,
                                 void* context);

struct ConfigReader {
  ConfigFile* file = nullptr;
  int64_t lineNumber = 1;              // the line being read, counted from 1
  char tokenBuffer[tokenBufferSize] = {};
  LineRejectedHook lineRejected = nullptr;  // null: nobody is told
  SectionLineHook sectionLineSkipped = nullptr;  // null: the blocks are passed by scans
  void* hookContext = nullptr;                   // for both hooks
};

// The next keyword into tokenBuffer (possibly empty), skipping blanks, newlines,
// comments and section blocks. False at end of file: no token.
bool readKeyword(ConfigReader& reader);

// The next value token on the current line into tokenBuffer (possibly empty),
// skipping blanks only. False at end of file: no token.
bool readValue(ConfigReader& reader);

// The next character that is not a blank or newline and not inside a comment,
// consumed. 0 at end of file.
int nextNonBlank(ConfigReader& reader);

// Reports the current line as unrecognized (to lineRejected) and skips the rest of it.
void rejectLine(ConfigReader& reader);

// Reads and discards characters up to and including the next newline, which is
// counted; stops at the end of the file.
void skipRestOfLine(ConfigReader& reader);

// Skips a section block whose "[" was just read: the header up to the next "]", then
// the body up to a "[" that is the first non-blank character of a line (left unread:
// it opens the next block) or to the end of the file. Nothing in a block is counted.
// With sectionLineSkipped, every line to the end of the file goes to the hook instead.
void skipSectionBlock(ConfigReader& reader);

// ASCII letters and digits only: no byte of 80h or above is one.
bool isLetterOrDigit(int c);

constexpr char foldAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares at most `count` characters, folding only ASCII letters, and stops where
// either string ends: equal only if both end at the same place.
constexpr bool equalFolded(const char* a, const char* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (foldAsciiLetter(a[i]) != foldAsciiLetter(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// The length of `text` without its terminating zero.
constexpr int textLength(const char* text) {
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
