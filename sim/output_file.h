// SPDX-License-Identifier: GPL-2.0-or-later
// The output streams of the simulator (the trace, the waveform): every write to one is
// checked, and the first failure is kept for the flush or close that reports it.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
  FILE* file = nullptr;
  std::string path;
  int failure = 0;  // errno of the first write that failed; 0: none
};

// Opens `path` for writing; false with "<path>: <reason>" in `error` when it cannot.
bool openOutputFile(OutputFile& output, const std::string& path, std::string& error);
// Writes text as printf does, and keeps a failure.
void writeOutput(OutputFile& output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Push the stream out (and close it); false with "<path>: <reason>" in `error` when any
// write to it so far has failed, or this one does. Closing a closed file does nothing.
bool flushOutputFile(OutputFile& output, std::string& error);
bool closeOutputFile(OutputFile& output, std::string& error);
