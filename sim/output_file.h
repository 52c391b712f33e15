// SPDX-License-Identifier: GPL-2.0-or-later
// The output streams of the simulator (the trace, the waveform): opened through the
// system layer where the output was held before the run began, buffered here, every
// write checked, and the first failure kept for the flush or close that reports it.
#pragma once

#include <string>

#include "base/system_io.h"

struct OutputFile {
  SystemFile file;
  std::string path;
  std::string buffer;      // written out when it grows large, and at each flush
  std::string failure;     // the reason of the first write that failed; empty: none
};

inline bool outputIsOpen(const OutputFile& output) { return output.file.handle >= 0; }

// The error line of an output the system layer refused to write because its name
// changed since the run began ("refused: ..."), and the test for one: such a run ends
// with the status of a refused output, not that of a set-up that failed.
constexpr const char* outputRefusedPrefix = "refused: ";
inline std::string outputRefusal() { return std::string(outputRefusedPrefix) + systemErrorText(); }
inline bool isOutputRefusal(const std::string& error) {
  return error.rfind(outputRefusedPrefix, 0) == 0;
}

// Opens `path` for writing from its start; false with "<path>: <reason>" (or an
// outputRefusal) in `error` when it cannot.
bool openOutputFile(OutputFile& output, const std::string& path, std::string& error);
// Writes text as printf does, and keeps a failure.
void writeOutput(OutputFile& output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Push the stream out (and close it); false with "<path>: <reason>" in `error` when any
// write to it so far has failed, or this one does. Closing a closed file does nothing.
bool flushOutputFile(OutputFile& output, std::string& error);
bool closeOutputFile(OutputFile& output, std::string& error);
