// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration stream over a file just larger than its buffered window, driven by
// arbitrary sequences of reads, give-backs, scans, moves and writes, against a plain model of
// the DOS text rules kept on a byte array: a CR directly followed by an LF reads as one
// newline and is given back whole, a read that meets a 1Ah finds the end of the file,
// the position is the byte offset of the next character, and a write replaces existing
// bytes other than 1Ah or writes nothing, and a scan past a newline or a "]" stops where
// reads one character at a time would. After every operation the character, the result
// and the position agree with the model, and at the end so do the file's bytes.
//
// Input: byte 0 sets the file's length (from 64 bytes below the window's size to 191
// above it); bytes 1-16 are a pattern of 'a', CR, LF and ']' repeated through the
// file; bytes 17 and 18 place one 1Ah (or none); every further byte is an operation,
// bits 7-6 its kind: read, give back (with bit 5, a scan past an LF or, with bit 4 too,
// a "]"), move (the next byte tells where), write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config_file.h"
#include "fuzz/config_stream.h"

namespace {

constexpr int carriageReturn = 0x0D;
constexpr int lineFeed = 0x0A;
constexpr uint8_t endOfTextMark = 0x1A;
constexpr std::size_t patternLength = 16;
constexpr std::size_t headerLength = 1 + patternLength + 2;
constexpr int lengthBelowWindow = 64;
constexpr int moveSpan = 256;   // a move lands within this many bytes of its anchor
constexpr int maxWriteCount = 8;

ConfigFile configFile;  // large: kept out of the stack

struct Model {
  std::vector<uint8_t> bytes;
  int64_t position = 0;
  int lastWidth = 0;
  bool lastWidthKnown = true;  // a write that writes nothing leaves it unsaid
};

uint8_t byteAt(const Model& model, int64_t offset) {
  return model.bytes[static_cast<std::size_t>(offset)];
}

int modelRead(Model& model) {
  model.lastWidth = 0;
  model.lastWidthKnown = true;
  int64_t size = static_cast<int64_t>(model.bytes.size());
  if (model.position < 0 || model.position >= size) return configEndOfFile;
  int c = byteAt(model, model.position);
  if (c == endOfTextMark) return configEndOfFile;
  if (c == carriageReturn && model.position + 1 < size &&
      byteAt(model, model.position + 1) == lineFeed) {
    model.lastWidth = 2;
    model.position += 2;
    return '\n';
  }
  model.lastWidth = 1;
  model.position += 1;
  return c;
}

// Only existing bytes are replaced, and never a 1Ah.
bool modelWrite(Model& model, const char* text, int count) {
  int64_t size = static_cast<int64_t>(model.bytes.size());
  bool fits = model.position >= 0 && model.position + count <= size;
  for (int k = 0; fits && k < count; ++k) {
    if (byteAt(model, model.position + k) == endOfTextMark) fits = false;
  }
  if (!fits) {
    model.lastWidthKnown = false;
    return false;
  }
  for (int k = 0; k < count; ++k) {
    model.bytes[static_cast<std::size_t>(model.position + k)] = static_cast<uint8_t>(text[k]);
  }
  model.position += count;
  model.lastWidth = 0;
  return true;
}

// The pattern is spread by doubling copies: a byte-by-byte loop here would cost more
// than the operations under test.
std::vector<uint8_t> fileFor(const uint8_t* data, std::size_t size) {
  const uint8_t alphabet[] = {'a', carriageReturn, lineFeed, ']'};
  std::size_t length =
      static_cast<std::size_t>(defaultConfigWindowSize - lengthBelowWindow) + data[0];
  std::vector<uint8_t> bytes(length);
  for (std::size_t k = 0; k < patternLength; ++k) {
    bytes[k] = alphabet[(k + 1 < size ? data[k + 1] : 0) & 3];
  }
  for (std::size_t filled = patternLength; filled < length; filled *= 2) {
    std::size_t count = filled < length - filled ? filled : length - filled;
    std::memcpy(bytes.data() + filled, bytes.data(), count);
  }
  // One 1Ah within the last 512 bytes when byte 17 is odd.
  if (size > 18 && (data[17] & 1) != 0) {
    std::size_t at = length - 1 - ((std::size_t{data[17]} << 8 | data[18]) % 512);
    bytes[at] = endOfTextMark;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Model model;
  model.bytes = fileFor(data, size);
  loadConfigStream(configFile, model.bytes.data(), model.bytes.size());
  int64_t length = static_cast<int64_t>(model.bytes.size());
  int64_t anchors[] = {moveSpan / 2, defaultConfigWindowSize, length};  // moves go around these

  for (std::size_t i = headerLength; i < size; ++i) {
    uint8_t operation = data[i];
    switch (operation >> 6) {
      case 0:
        if (readConfigChar(configFile) != modelRead(model)) std::abort();
        break;
      case 1:
        if ((operation & 0x20) != 0) {
          unsigned char target = (operation & 0x10) != 0 ? ']' : lineFeed;
          int expected = target == lineFeed ? '\n' : target;
          int c = modelRead(model);
          while (c != configEndOfFile && c != expected) c = modelRead(model);
          if (skipConfigPast(configFile, target) != (c != configEndOfFile)) std::abort();
          break;
        }
        if (!model.lastWidthKnown) break;
        giveBackConfigChar(configFile);
        model.position -= model.lastWidth;
        model.lastWidth = 0;
        break;
      case 2: {
        if ((operation & 0x20) != 0) {
          if (!rewindConfigFile(configFile)) std::abort();
          model.position = 0;
          model.lastWidth = 0;
          model.lastWidthKnown = true;
          break;
        }
        int64_t offset = i + 1 < size ? data[++i] : 0;
        int64_t target = anchors[(operation & 0x1F) % 3] - moveSpan / 2 + offset;
        setConfigFilePosition(configFile, target);
        model.position = target;
        model.lastWidth = 0;
        model.lastWidthKnown = true;
        break;
      }
      default: {
        int count = 1 + (operation & (maxWriteCount - 1));
        char text[maxWriteCount];
        for (int k = 0; k < count; ++k) text[k] = static_cast<char>('A' + ((operation >> 3) & 7) + k);
        if (writeConfigBytes(configFile, text, count) != modelWrite(model, text, count)) {
          std::abort();
        }
        break;
      }
    }
    if (configFilePosition(configFile) != model.position) std::abort();
  }
  if (unloadConfigStream(configFile) != model.bytes) std::abort();
  return 0;
}
