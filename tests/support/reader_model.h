// SPDX-License-Identifier: GPL-2.0-or-later
// A plain model of the configuration reader for the tests and the fuzz targets: the
// file's bytes in a string, decoded one character at a time (a CR directly followed by
// an LF is one newline, a 1Ah or the last byte ends the file), and the readers written
// straight from their rules over that decoding, with no window and no scan. Two
// drivers run the same sequence of reads over the model and over the real reader and
// describe every result (tokens, characters, line numbers, positions, notices) in a
// line of text, so that a comparison of the two texts shows the first difference. The
// model's readers carry the real readers' names, so that one driver runs both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_file.h"
#include "config/reader.h"

struct ReaderModel {
  std::string bytes;
  int64_t position = 0;
  int lastWidth = 0;
  int lineNumber = 1;
  std::string token;
  std::string* notices = nullptr;  // where rejectLine notes the line number
};

inline int modelRead(ReaderModel& m) {
  m.lastWidth = 0;
  int64_t size = static_cast<int64_t>(m.bytes.size());
  if (m.position < 0 || m.position >= size) return configEndOfFile;
  int c = static_cast<unsigned char>(m.bytes[static_cast<std::size_t>(m.position)]);
  if (c == endOfTextByte) return configEndOfFile;
  if (c == carriageReturnByte && m.position + 1 < size &&
      m.bytes[static_cast<std::size_t>(m.position) + 1] == '\n') {
    m.lastWidth = 2;
    m.position += 2;
    return '\n';
  }
  m.lastWidth = 1;
  m.position += 1;
  return c;
}

inline void modelGiveBack(ReaderModel& m) {
  m.position -= m.lastWidth;
  m.lastWidth = 0;
}

inline bool modelIsBlank(int c) { return c == ' ' || c == '\t'; }

inline void modelToken(ReaderModel& m, bool underscoreToo) {
  m.token.clear();
  for (;;) {
    int c = modelRead(m);
    if (c == configEndOfFile) return;
    if (!isLetterOrDigit(c) && !(underscoreToo && c == '_')) {
      modelGiveBack(m);
      return;
    }
    if (m.token.size() < tokenBufferSize - 1) m.token += static_cast<char>(c);
  }
}

inline void skipRestOfLine(ReaderModel& m) {
  for (;;) {
    int c = modelRead(m);
    if (c == configEndOfFile) return;
    if (c == '\n') {
      ++m.lineNumber;
      return;
    }
  }
}

inline void skipSectionBlock(ReaderModel& m) {
  for (;;) {
    int c = modelRead(m);
    if (c == configEndOfFile) return;
    if (c == ']') break;
  }
  bool atLineStart = false;
  for (;;) {
    int c = modelRead(m);
    if (c == configEndOfFile) return;
    if (c == '[' && atLineStart) {
      modelGiveBack(m);
      return;
    }
    if (c == '\n') {
      atLineStart = true;
    } else if (!modelIsBlank(c)) {
      atLineStart = false;
    }
  }
}

inline bool readKeyword(ReaderModel& m) {
  for (;;) {
    int c = modelRead(m);
    if (modelIsBlank(c)) continue;
    if (c == '\n') {
      ++m.lineNumber;
      continue;
    }
    if (c == ';') {
      skipRestOfLine(m);
      continue;
    }
    if (c == '[') {
      skipSectionBlock(m);
      continue;
    }
    if (c == configEndOfFile) return false;
    modelGiveBack(m);
    modelToken(m, true);
    return true;
  }
}

inline bool readValue(ReaderModel& m) {
  int c = modelRead(m);
  while (modelIsBlank(c)) c = modelRead(m);
  if (c == configEndOfFile) return false;
  modelGiveBack(m);
  modelToken(m, false);
  return true;
}

inline int nextNonBlank(ReaderModel& m) {
  for (;;) {
    int c = modelRead(m);
    if (modelIsBlank(c)) continue;
    if (c == '\n') {
      ++m.lineNumber;
      continue;
    }
    if (c == ';') {
      skipRestOfLine(m);
      continue;
    }
    return c == configEndOfFile ? 0 : c;
  }
}

inline void rejectLine(ReaderModel& m) {
  if (m.notices != nullptr) *m.notices += "notice " + std::to_string(m.lineNumber) + "\n";
  skipRestOfLine(m);
}

inline int readCharacter(ReaderModel& m) { return modelRead(m); }
inline int readCharacter(ConfigReader& reader) { return readConfigChar(*reader.file); }
inline std::string tokenOf(const ReaderModel& m) { return m.token; }
inline std::string tokenOf(const ConfigReader& reader) { return reader.tokenBuffer; }
inline int64_t positionOf(const ReaderModel& m) { return m.position; }
inline int64_t positionOf(const ConfigReader& reader) { return configFilePosition(*reader.file); }

inline void noteRejectedLine(int64_t lineNumber, void* context) {
  *static_cast<std::string*>(context) += "notice " + std::to_string(lineNumber) + "\n";
}

// Rejected lines are noted in `trace`, where they happen among the steps.
inline void noteNoticesIn(ReaderModel& m, std::string* trace) { m.notices = trace; }
inline void noteNoticesIn(ConfigReader& reader, std::string* trace) {
  reader.lineRejected = trace == nullptr ? nullptr : noteRejectedLine;
  reader.hookContext = trace;
}

// One line per operation: what it returned, the line number and the position.
template <typename Reader>
void describeStep(std::string& trace, const Reader& reader, const char* operation,
                  const std::string& result) {
  trace += std::string(operation) + " [" + result + "] line " +
           std::to_string(reader.lineNumber) + " at " + std::to_string(positionOf(reader)) +
           "\n";
}

constexpr int tracedValuesPerLine = 6;

// The reads of a configuration as the command loop and the write-back do them: a
// keyword; the next significant character; when it is "=", values until an empty one or
// the end of the file (six at most); the rest of the line skipped, with a notice when
// the keyword is empty or the "=" is missing, silently when the keyword begins with "S";
// otherwise what follows the values is left to the next keyword. The steps are bounded
// by the file's size, so that a reader that does not move on ends the trace.
template <typename Reader>
std::string traceReads(Reader& reader, std::size_t fileSize) {
  std::string trace;
  noteNoticesIn(reader, &trace);
  for (std::size_t steps = 4 * fileSize + 16; steps > 0; --steps) {
    bool found = readKeyword(reader);
    describeStep(trace, reader, "keyword", found ? tokenOf(reader) : "none");
    if (!found) break;
    std::string keyword = tokenOf(reader);
    int c = nextNonBlank(reader);
    describeStep(trace, reader, "next", std::to_string(c));
    if (keyword.empty() || c != '=') {
      rejectLine(reader);
      describeStep(trace, reader, "reject", "");
      continue;
    }
    for (int i = 0; i < tracedValuesPerLine; ++i) {
      bool value = readValue(reader);
      describeStep(trace, reader, "value", value ? tokenOf(reader) : "none");
      if (!value || tokenOf(reader).empty()) break;
    }
    if (keyword[0] == 'S') {
      skipRestOfLine(reader);
      describeStep(trace, reader, "skip", "");
    }
  }
  noteNoticesIn(reader, nullptr);
  return trace;
}

// Section blocks alone: characters read one at a time, every "[" taken as the opening
// of a section block, and the position where each block ends. Every part of a file
// after its first block belongs to some block, so the keyword reads show no more of
// the blocks than the end of the file; this trace shows where each one ends.
template <typename Reader>
std::string traceBlocks(Reader& reader) {
  std::string trace;
  for (;;) {
    int c = readCharacter(reader);
    if (c == configEndOfFile) break;
    if (c != '[') continue;
    skipSectionBlock(reader);
    describeStep(trace, reader, "block", "");
  }
  describeStep(trace, reader, "end", "");
  return trace;
}
