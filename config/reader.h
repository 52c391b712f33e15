// The configuration file reader: a character scanner over the open file with a
// keyword reader, a value reader, the next significant character (the "="), the
// handler that reports and skips a bad line, and the line count.
#pragma once

#include <cstdint>

#include "config/config_file.h"

constexpr int tokenBufferSize = 100;   // a token of at most 99 characters and its zero

struct ConfigReader {
  ConfigFile* file = nullptr;
  int16_t lineNumber = 1;              // the line being read, counted from 1
  char tokenBuffer[tokenBufferSize] = {};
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

// Reports the current line as unrecognized and skips the rest of it.
void rejectLine(ConfigReader& reader);
