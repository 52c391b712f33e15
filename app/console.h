// The console: where the utility's output goes and where /U reads its lines from.
// Standard output and standard input unless a caller (a test, a benchmark) redirects them.
#pragma once

#include <cstddef>
#include <cstdio>

// printf-style output on the console.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads one console line into `line` without its line end (a CR before the LF is
// dropped too). A last line without a line end is a line. Returns false when the input
// ended before any character of a line could be read; `line` is then empty.
// A line longer than the buffer is cut and the rest of it is read and dropped.
bool consoleReadLine(char* line, std::size_t size);

void setConsoleOutput(std::FILE* out);   // null: standard output
void setConsoleInput(std::FILE* in);     // null: standard input
std::FILE* consoleOutput();
