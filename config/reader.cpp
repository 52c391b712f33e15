#include "config/reader.h"

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t'; }

char foldAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isKeywordChar(int c) { return isLetterOrDigit(c) || c == '_'; }

void countLine(ConfigReader& reader) { ++reader.lineNumber; }

// A section block, its "[" already read: the header up to the next "]", then the body
// up to a "[" that is the first non-blank character of a line (left unread, it opens
// the next block) or to the end of the file. Nothing in a block is counted or read as
// a command.
void skipSectionBlock(ConfigReader& reader) {
  ConfigFile& file = *reader.file;
  for (;;) {
    int c = readConfigChar(file);
    if (c == configEndOfFile) return;
    if (c == ']') break;
  }
  bool atLineStart = false;
  for (;;) {
    int c = readConfigChar(file);
    if (c == configEndOfFile) return;
    if (c == '[' && atLineStart) {
      giveBackConfigChar(file);
      return;
    }
    if (c == '\n') {
      atLineStart = true;
    } else if (!isBlank(c)) {
      atLineStart = false;
    }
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

}  // namespace

bool isLetterOrDigit(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool equalFolded(const char* a, const char* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (foldAsciiLetter(a[i]) != foldAsciiLetter(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// At the end of the file there is no newline to count.
void skipRestOfLine(ConfigReader& reader) {
  for (;;) {
    int c = readConfigChar(*reader.file);
    if (c == configEndOfFile) return;
    if (c == '\n') {
      countLine(reader);
      return;
    }
  }
}

bool readKeyword(ConfigReader& reader) {
  ConfigFile& file = *reader.file;
  for (;;) {
    int c = readConfigChar(file);
    if (isBlank(c)) continue;
    if (c == '\n') {
      countLine(reader);
      continue;
    }
    if (c == ';') {
      skipRestOfLine(reader);
      continue;
    }
    if (c == '[') {
      skipSectionBlock(reader);
      continue;
    }
    if (c == configEndOfFile) return false;
    giveBackConfigChar(file);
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
  for (;;) {
    int c = readConfigChar(*reader.file);
    if (isBlank(c)) continue;
    if (c == '\n') {
      countLine(reader);
      continue;
    }
    if (c == ';') {
      skipRestOfLine(reader);
      continue;
    }
    if (c == configEndOfFile) return 0;
    return c;
  }
}

void rejectLine(ConfigReader& reader) {
  if (reader.lineRejected != nullptr) reader.lineRejected(reader.lineNumber, reader.hookContext);
  skipRestOfLine(reader);
}
