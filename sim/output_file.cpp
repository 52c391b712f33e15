// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/output_file.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Collects formatted text in memory and hands it to the system layer in large pieces. The first
// failure sticks to the stream: text written after it is dropped, and each flush or close of the
// open stream reports it again. Opening the stream anew clears it.
constexpr std::size_t bufferLimit = 64 * 1024;  // written out once this much is waiting

void keepFailure(OutputFile& output) {
  if (output.failure.empty()) output.failure = systemErrorText();
}

// What is waiting goes to the file; a failure is kept and the text dropped.
void writeBuffer(OutputFile& output) {
  if (output.buffer.empty()) return;
  // After a failure nothing more is sent, so no later text lands behind a gap. The buffer is
  // emptied all the same and cannot keep growing.
  if (output.failure.empty() &&
      !systemWriteNext(output.file, output.buffer.data(), output.buffer.size())) {
    keepFailure(output);
  }
  output.buffer.clear();
}

bool report(const OutputFile& output, std::string& error) {
  if (output.failure.empty()) return true;
  error = output.path + ": " + output.failure;
  return false;
}

}  // namespace

bool openOutputFile(OutputFile& output, const std::string& path, std::string& error) {
  bool created = false;
  OutputResult opened = systemOpenOutput(output.file, path.c_str(), OutputMode::fromStart,
                                         created);
  if (opened != OutputResult::done) {
    error = opened == OutputResult::refused ? outputRefusal() : path + ": " + systemErrorText();
    return false;
  }
  // Set only after a successful open; a failed one leaves path, buffer and failure as they were.
  output.path = path;
  output.buffer.clear();
  output.failure.clear();
  return true;
}

void writeOutput(OutputFile& output, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  // The length leaves out the terminator: 511 characters still fit, 512 take the second pass.
  if (static_cast<std::size_t>(length) < sizeof text) {
    output.buffer.append(text, static_cast<std::size_t>(length));
  } else {
    std::string whole(static_cast<std::size_t>(length) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again.
    va_start(arguments, format);
    std::vsnprintf(whole.data(), whole.size(), format, arguments);
    va_end(arguments);
    output.buffer.append(whole.data(), static_cast<std::size_t>(length));
  }
  if (output.buffer.size() >= bufferLimit) writeBuffer(output);
}

bool flushOutputFile(OutputFile& output, std::string& error) {
  if (!outputIsOpen(output)) return true;
  writeBuffer(output);
  return report(output, error);
}

bool closeOutputFile(OutputFile& output, std::string& error) {
  if (!outputIsOpen(output)) return true;
  writeBuffer(output);
  // What is waiting must go out before the close. A failed close is kept only if no write failed
  // earlier.
  if (!systemCloseFile(output.file)) keepFailure(output);
  return report(output, error);
}
