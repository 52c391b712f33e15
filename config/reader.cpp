// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/reader.h"

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t'; }

bool isKeywordChar(int c) { return isLetterOrDigit(c) || c == '_'; }

void countLine(ConfigReader& reader) { ++reader.lineNumber; }

// Skips blanks, newlines (counted) and comments (a comment ends with its newline, which
// is counted too): the part of the rules that readKeyword and nextNonBlank share.
// Returns the first other character, consumed, or configEndOfFile.
int skipBlanksAndComments(ConfigReader& reader) {
  ConfigFile& file = *reader.file;
  for (;;) {
    int c = readConfigChar(file);
    if (isBlank(c)) continue;
    if (c == '\n') {
      countLine(reader);
      continue;
    }
    if (c != ';') return c;
    skipRestOfLine(reader);
  }
}

// Collects the run of characters that `belongs` accepts into tokenBuffer. The first
// other character is given back. Characters beyond the buffer's room are read and
// dropped, so a long run yields its first tokenBufferSize - 1 characters.
void readToken(ConfigReader& reader, bool (*belongs)(int)) {
  ConfigFile& file = *reader.file;
  int length = 0;
  for (;;) {
    int c = readConfigChar(file);
    if (c == configEndOfFile) break;
    if (!belongs(c)) {
      giveBackConfigChar(file);
      break;
    }
    if (length < tokenBufferSize - 1) reader.tokenBuffer[length++] = static_cast<char>(c);
  }
  reader.tokenBuffer[length] = '\0';
}

// The lines after the "[" just read, each handed to sectionLineSkipped, to the end of the
// file: the blocks that follow this one end only where the next begins.
void reportSectionLines(ConfigReader& reader) {
  ConfigFile& file = *reader.file;
  const int64_t sectionLine = reader.lineNumber;
  int64_t lineNumber = sectionLine;
  if (!skipConfigPast(file, lineFeedByte)) return;
  char text[sectionTextSize];
  for (int c = readConfigChar(file); c != configEndOfFile; c = readConfigChar(file)) {
    ++lineNumber;
    int length = 0;
    for (; c != configEndOfFile && c != '\n'; c = readConfigChar(file)) {
      if (length < sectionTextSize - 1) text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    reader.sectionLineSkipped(sectionLine, lineNumber, text, reader.hookContext);
    if (c == configEndOfFile) return;
  }
}

}  // namespace

bool isLetterOrDigit(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// At the end of the file there is no newline to count.
void skipRestOfLine(ConfigReader& reader) {
  if (skipConfigPast(*reader.file, lineFeedByte)) countLine(reader);
}

// Nothing in a block is read as a command, so both parts are passed by scans of the
// window, the body a line at a time; only the start of each body line is read
// character by character.
void skipSectionBlock(ConfigReader& reader) {
  if (reader.sectionLineSkipped != nullptr) {
    reportSectionLines(reader);
    return;
  }
  ConfigFile& file = *reader.file;
  if (!skipConfigPast(file, ']')) return;
  // The rest of the header's line belongs to the body, but cannot end it.
  if (!skipConfigPast(file, lineFeedByte)) return;
  for (;;) {
    int c = readConfigChar(file);
    while (isBlank(c)) c = readConfigChar(file);
    if (c == '[') {
      giveBackConfigChar(file);
      return;
    }
    if (c == configEndOfFile) return;
    if (c == '\n') continue;  // an empty line: the next one starts a line too
    if (!skipConfigPast(file, lineFeedByte)) return;
  }
}

bool readKeyword(ConfigReader& reader) {
  for (;;) {
    int c = skipBlanksAndComments(reader);
    if (c == '[') {
      skipSectionBlock(reader);
      continue;
    }
    if (c == configEndOfFile) return false;
    giveBackConfigChar(*reader.file);
    readToken(reader, isKeywordChar);
    return true;
  }
}

bool readValue(ConfigReader& reader) {
  ConfigFile& file = *reader.file;
  int c = readConfigChar(file);
  while (isBlank(c)) c = readConfigChar(file);
  if (c == configEndOfFile) return false;
  giveBackConfigChar(file);
  readToken(reader, isLetterOrDigit);
  return true;
}

int nextNonBlank(ConfigReader& reader) {
  int c = skipBlanksAndComments(reader);
  return c == configEndOfFile ? 0 : c;
}

void rejectLine(ConfigReader& reader) {
  if (reader.lineRejected != nullptr) reader.lineRejected(reader.lineNumber, reader.hookContext);
  skipRestOfLine(reader);
}
