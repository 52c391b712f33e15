// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/console.h"

#include <cstdarg>

#include "base/format.h"
#include "base/system_io.h"

namespace {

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

// Formats into a buffer of the stack; a text longer than the buffer is cut, which no
// text of the utility is.
std::size_t formatInto(char* buffer, const char* format, va_list arguments) {
  int length = formatTextV(buffer, formatBufferSize, format, arguments);
  if (length < 0) return 0;
  std::size_t count = static_cast<std::size_t>(length);
  return count < formatBufferSize ? count : formatBufferSize - 1;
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

void consolePrintf(const char* format, ...) {
  char buffer[formatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  std::size_t count = formatInto(buffer, format, arguments);
  va_end(arguments);
  writeConsole(buffer, count);
}

void consolePuts(const char* text) { writeConsole(text, textLength(text)); }

void consoleWrite(const char* bytes, std::size_t count) { writeConsole(bytes, count); }

void diagnosticPrintf(const char* format, ...) {
  char buffer[formatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  std::size_t count = formatInto(buffer, format, arguments);
  va_end(arguments);
  systemWriteDiagnostic(buffer, count);
}

bool consoleReadLine(char* line, std::size_t size) {
  std::size_t length = 0;
  bool readAny = false;
  for (;;) {
    int c = readConsoleByte();
    if (c < 0) break;
    readAny = true;
    if (c == '\n') break;
    if (length + 1 < size) line[length++] = static_cast<char>(c);
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  if (size > 0) line[length] = '\0';
  return readAny;
}
