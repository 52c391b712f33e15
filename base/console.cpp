// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/console.h"

#include <cstdarg>

#include "base/format.h"
#include "base/system_io.h"

namespace {

// Sends text out and reads lines in through two replaceable ends: console output goes to the sink
// if one is set and otherwise to the system, and console input likewise comes from the source or
// the system. Diagnostic and progress text bypass the sink and go straight to their own system
// writers. The printf-style functions share one path: they format into a stack buffer, and a small
// adapter passes on each piece. Sink and source are shared state, so a replacement holds until it
// is set again.
constexpr std::size_t formatBufferSize = 512;

ConsoleSink sinkFunction = nullptr;
void* sinkContext = nullptr;
ConsoleSource sourceFunction = nullptr;
void* sourceContext = nullptr;

void writeConsole(const char* bytes, std::size_t count) {
  if (sinkFunction != nullptr) {
    sinkFunction(bytes, count, sinkContext);
  } else {
    systemWriteConsole(bytes, count);
  }
}

int readConsoleByte() {
  return sourceFunction != nullptr ? sourceFunction(sourceContext) : systemReadConsoleByte();
}

std::size_t textLength(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The context is ignored here because writeConsole hands the sink its own sinkContext.
void writeConsolePiece(const char* bytes, std::size_t count, void*) { writeConsole(bytes, count); }

void writeDiagnosticPiece(const char* bytes, std::size_t count, void*) {
  systemWriteDiagnostic(bytes, count);
}

void writeProgressPiece(const char* bytes, std::size_t count, void*) {
  systemWriteProgress(bytes, count);
}

}  // namespace

void setConsoleSink(ConsoleSink sink, void* context) {
  sinkFunction = sink;
  sinkContext = context;
}

void setConsoleSource(ConsoleSource source, void* context) {
  sourceFunction = source;
  sourceContext = context;
}

// A text longer than the buffer on the stack is written in pieces of its size.
void consolePrintf(const char* format, ...) {
  char buffer[formatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  formatTextInPieces(buffer, sizeof buffer, writeConsolePiece, nullptr, format, arguments);
  va_end(arguments);
}

void consolePuts(const char* text) { writeConsole(text, textLength(text)); }

void consoleWrite(const char* bytes, std::size_t count) { writeConsole(bytes, count); }

void diagnosticPrintf(const char* format, ...) {
  char buffer[formatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  formatTextInPieces(buffer, sizeof buffer, writeDiagnosticPiece, nullptr, format, arguments);
  va_end(arguments);
}

void progressPrintf(const char* format, ...) {
  char buffer[formatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  formatTextInPieces(buffer, sizeof buffer, writeProgressPiece, nullptr, format, arguments);
  va_end(arguments);
}

bool consoleReadLine(char* line, std::size_t size) {
  std::size_t length = 0;
  bool readAny = false;
  for (;;) {
    int c = readConsoleByte();
    if (c < 0) break;
    // Set before the test for the line end, so an empty line returns true and differs from the end
    // of the input.
    readAny = true;
    if (c == '\n') break;
    // One place stays free for the zero: with size 4, "abcdef" is stored as "abc", and "def" is
    // still read so that the next call starts on the next line.
    if (length + 1 < size) line[length++] = static_cast<char>(c);
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  if (size > 0) line[length] = '\0';
  return readAny;
}
