// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/output_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {
void keepFailure(OutputFile& output) {
  if (output.failure == 0) output.failure = errno != 0 ? errno : EIO;
}

bool report(const OutputFile& output, std::string& error) {
  if (output.failure == 0) return true;
  error = output.path + ": " + std::strerror(output.failure);
  return false;
}
}  // namespace

bool openOutputFile(OutputFile& output, const std::string& path, std::string& error) {
  output.file = std::fopen(path.c_str(), "w");
  if (output.file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  output.path = path;
  output.failure = 0;
  return true;
}

void writeOutput(OutputFile& output, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  errno = 0;
  if (std::vfprintf(output.file, format, arguments) < 0) keepFailure(output);
  va_end(arguments);
}

bool flushOutputFile(OutputFile& output, std::string& error) {
  if (output.file == nullptr) return true;
  errno = 0;
  if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) keepFailure(output);
  return report(output, error);
}

bool closeOutputFile(OutputFile& output, std::string& error) {
  if (output.file == nullptr) return true;
  flushOutputFile(output, error);
  errno = 0;
  if (std::fclose(output.file) != 0) keepFailure(output);
  output.file = nullptr;
  return report(output, error);
}
