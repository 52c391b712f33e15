// SPDX-License-Identifier: GPL-2.0-or-later
// The console: where the utility's texts go (standard output) and where /U reads its
// lines from (standard input), and the diagnostic stream (standard error) for what the
// program says about itself. A test or a benchmark may put a sink or a source of its
// own in their place.
#pragma once

#include <cstddef>

// printf-style output on the console (the conversions of base/format.h). A text of any
// length comes out whole.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text printed as it stands, with no conversion.
void consolePuts(const char* text);
// The first `count` bytes of a text, as they stand.
void consoleWrite(const char* bytes, std::size_t count);

// Reads one console line into `line` without its line end (a CR before the LF is
// dropped too). A last line without a line end is a line. Returns false when the input
// ended before any character of a line could be read; `line` is then empty.
// A line longer than the buffer is cut and the rest of it is read and dropped.
bool consoleReadLine(char* line, std::size_t size);

// printf-style output on the diagnostic stream, after everything the console has
// printed so far.
void diagnosticPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for text that only shows the run going on (the lock wait's seconds): it is
// no part of what the run said.
void progressPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name every line the program says on the diagnostic stream starts with: "prog9346"
// until the program sets its own ("prog9346-sim"; the host driver sets the name it was
// started under). The name is kept, not copied.
void setProgramName(const char* name);
const char* programName();
// A line of the program's own on the diagnostic stream: its name, ": ", then `format`,
// written in one piece where it fits the buffer.
void programDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where console output goes instead of standard output; null sink: standard output.
using ConsoleSink = void (*)(const char* bytes, std::size_t count, void* context);
void setConsoleSink(ConsoleSink sink, void* context);

// Where console input comes from instead of standard input; null: standard input.
// A source returns one byte (0-255), or -1 at the end of the input.
using ConsoleSource = int (*)(void* context);
void setConsoleSource(ConsoleSource source, void* context);
