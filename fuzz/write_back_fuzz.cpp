// SPDX-License-Identifier: GPL-2.0-or-later
// The write-back of the station address over arbitrary file contents. The file keeps
// its length, and a byte changes only inside a value of exactly two hexadecimal digits
// that stands after a blank or the "=", turning into an upper-case hexadecimal digit;
// every other byte, carriage returns included, stays, and nothing at or after the
// first 1Ah changes.
//
// Bit 0 of the first byte stands for the /I option.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/console.h"
#include "host/console_stream.h"
#include "base/messages.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "fuzz/config_stream.h"
#include "tests/support/config_test_support.h"

namespace {

constexpr uint8_t endOfTextMark = 0x1A;
constexpr std::size_t valueLength = 2;

ConfigFile configFile;  // large: kept out of the stack

bool isHexDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isUpperHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isAsciiLetterOrDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The station address to advance: the default one, its bytes mixed with the input's
// first bytes so that the counter's carries and the 42h/57h steps are all reached.
EepromImage imageFor(const uint8_t* data, std::size_t size) {
  EepromImage image = defaultImage;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nodeIdByteCount) && i + 1 < size; ++i) {
    int byteIndex = nodeIdFirstByte + static_cast<int>(i);
    setImageByte(image, byteIndex, static_cast<uint8_t>(imageByte(image, byteIndex) ^ data[i + 1]));
  }
  return image;
}

// Every changed byte lies in a run of exactly two ASCII letters or digits that were both
// hexadecimal digits, preceded by a blank or "=", and that are both upper-case
// hexadecimal digits now.
void checkChanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  if (after.size() != before.size()) std::abort();
  std::size_t textEnd = 0;
  while (textEnd < before.size() && before[textEnd] != endOfTextMark) ++textEnd;
  for (std::size_t i = textEnd; i < before.size(); ++i) {
    if (after[i] != before[i]) std::abort();
  }

  std::size_t i = 0;
  while (i < textEnd) {
    if (!isAsciiLetterOrDigit(before[i])) {
      if (after[i] != before[i]) std::abort();
      ++i;
      continue;
    }
    std::size_t runStart = i;
    while (i < textEnd && isAsciiLetterOrDigit(before[i])) ++i;
    bool changed = false;
    for (std::size_t k = runStart; k < i; ++k) changed = changed || after[k] != before[k];
    if (!changed) continue;
    if (i - runStart != valueLength) std::abort();
    if (runStart == 0) std::abort();
    uint8_t lead = before[runStart - 1];
    if (lead != ' ' && lead != '\t' && lead != '=') std::abort();
    for (std::size_t k = runStart; k < i; ++k) {
      if (!isHexDigit(before[k]) || !isUpperHexDigit(after[k])) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  if (devNull == nullptr) std::abort();
  setConsoleOutput(devNull);

  bool ignore42Or57 = size > 0 && (data[0] & 1) != 0;
  EepromImage image = imageFor(data, size);
  std::vector<uint8_t> before(data, data + size);

  loadConfigStream(configFile, data, size);
  ConfigReader reader;
  reader.file = &configFile;
  static NodeIdWriteBack plan;
  WriteBackPlan result = writeBackNodeId(reader, image, ignore42Or57, plan);
  std::vector<uint8_t> after = unloadConfigStream(configFile);

  if (result == WriteBackPlan::cannotRead) std::abort();
  if (result == WriteBackPlan::tooManyLines && after != before) std::abort();
  checkChanges(before, after);
  return 0;
}
