// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/console_stream.h"

#include "base/console.h"

namespace {

void writeToStream(const char* bytes, std::size_t count, void* context) {
  std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context));
}

int readFromStream(void* context) {
  int c = std::fgetc(static_cast<std::FILE*>(context));
  return c == EOF ? -1 : c;
}

}  // namespace

void setConsoleOutput(std::FILE* out) {
  setConsoleSink(out != nullptr ? writeToStream : nullptr, out);
}

void setConsoleInput(std::FILE* in) {
  setConsoleSource(in != nullptr ? readFromStream : nullptr, in);
}
