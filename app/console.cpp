/*
 * Prints and reads through two stream pointers that the functions here share; while one is null,
 * standard output or input is looked up at each call, so a redirection or its removal takes effect
 * with the next call.
 */
#include "app/console.h"

#include <cstdarg>

namespace {
std::FILE* outputStream = nullptr;
std::FILE* inputStream = nullptr;
}  // namespace

std::FILE* consoleOutput() { return outputStream != nullptr ? outputStream : stdout; }

void setConsoleOutput(std::FILE* out) { outputStream = out; }
void setConsoleInput(std::FILE* in) { inputStream = in; }

void consolePrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(consoleOutput(), format, arguments);
  va_end(arguments);
}

bool consoleReadLine(char* line, std::size_t size) {
  std::FILE* in = inputStream != nullptr ? inputStream : stdin;
  std::fflush(consoleOutput());  // the prompt shows before the line is typed
  std::size_t length = 0;
  bool readAny = false;
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) break;
    readAny = true;
    if (c == '\n') break;
    // One place is kept for the closing NUL: a size of 256 stores 255 characters.
    if (length + 1 < size) line[length++] = static_cast<char>(c);
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  if (size > 0) line[length] = '\0';
  return readAny;
}
