// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration reader and the commands over arbitrary file contents. Besides the
// sanitizers' checks: the same bytes read twice from fresh state give the same image,
// flags, result, line count and console output; nothing but the commands' own fields
// changes; without /I no 42h or 57h reaches the station address or the product
// identifier; the console shows nothing but the notice on unrecognized lines. And the
// readers, at the default and at the smallest window, give every token, character,
// line number, position and notice that readers over a direct character-by-character
// decoding give (tests/support/reader_model.h), and stop each section block where they do.
//
// Bit 0 of the first byte stands for the /I option.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "host/console_stream.h"
#include "base/messages.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "fuzz/config_stream.h"
#include "tests/support/reader_model.h"

namespace {

// Bits of the option word that no command sets.
constexpr uint16_t reservedOptionBits = 0x851C;
constexpr uint16_t fceBit = 0x0020;
constexpr uint16_t fudupBit = 0x4000;
constexpr uint8_t refusedByteA = 0x42;  // refused in NodeID and ProductID without /I
constexpr uint8_t refusedByteB = 0x57;

struct ReadOutcome {
  EepromImage image;
  bool commandSeen[fieldCount];
  MessageCode code;
  int64_t lineNumber;
  std::vector<char> console;
};

ConfigFile configFile;  // large: kept out of the stack
ConfigFile smallWindowFile;

// The window is allocated at the first attach; this one is the smallest.
ConfigFile& smallWindow() {
  static bool allocated = false;
  if (!allocated) {
    attachConfigFile(smallWindowFile, SystemFile{}, minimumConfigWindowSize);
    allocated = true;
  }
  return smallWindowFile;
}

void compareWithModel(const uint8_t* data, std::size_t size) {
  ReaderModel model;
  model.bytes.assign(reinterpret_cast<const char*>(data), size);
  std::string expected = traceReads(model, size);
  ReaderModel blockModel;
  blockModel.bytes = model.bytes;
  std::string expectedBlocks = traceBlocks(blockModel);
  for (ConfigFile* file : {&configFile, &smallWindow()}) {
    loadConfigStream(*file, data, size);
    ConfigReader reader;
    reader.file = file;
    if (traceReads(reader, size) != expected) std::abort();
    if (!rewindConfigFile(*file)) std::abort();
    ConfigReader blockReader;
    blockReader.file = file;
    if (traceBlocks(blockReader) != expectedBlocks) std::abort();
    unloadConfigStream(*file);
  }
}

ReadOutcome readOnce(const uint8_t* data, std::size_t size, bool ignore42Or57) {
  ReadOutcome outcome{};
  outcome.image = defaultImage;

  char* consoleBytes = nullptr;
  std::size_t consoleSize = 0;
  std::FILE* console = open_memstream(&consoleBytes, &consoleSize);
  if (console == nullptr) std::abort();
  setConsoleOutput(console);

  loadConfigStream(configFile, data, size);
  ConfigReader reader;
  reader.file = &configFile;
  reader.lineRejected = printRejectedLine;
  CommandState state;
  state.workingImage = &outcome.image;
  state.ignore42Or57 = ignore42Or57;
  outcome.code = readCommands(reader, state);
  outcome.lineNumber = reader.lineNumber;
  std::memcpy(outcome.commandSeen, state.commandSeen, sizeof outcome.commandSeen);
  unloadConfigStream(configFile);

  setConsoleOutput(nullptr);
  std::fclose(console);
  outcome.console.assign(consoleBytes, consoleBytes + consoleSize);
  std::free(consoleBytes);
  return outcome;
}

bool sameOutcome(const ReadOutcome& a, const ReadOutcome& b) {
  return !imagesDiffer(a.image, b.image) &&
         std::memcmp(a.commandSeen, b.commandSeen, sizeof a.commandSeen) == 0 &&
         a.code == b.code && a.lineNumber == b.lineNumber && a.console == b.console;
}

bool startsWith(const std::vector<char>& text, std::size_t at, const char* piece,
                std::size_t length) {
  return at + length <= text.size() && std::memcmp(text.data() + at, piece, length) == 0;
}

// The console output must be a run of complete notices, each with a line number.
bool onlyUnrecognizedLineNotices(const std::vector<char>& text) {
  const char* number = std::strstr(textUnrecognizedLine, "%d");
  if (number == nullptr) std::abort();
  std::size_t beforeLength = static_cast<std::size_t>(number - textUnrecognizedLine);
  const char* after = number + 2;
  std::size_t afterLength = std::strlen(after);
  std::size_t ignoredLength = std::strlen(textLineIgnored);

  std::size_t at = 0;
  while (at < text.size()) {
    if (!startsWith(text, at, textUnrecognizedLine, beforeLength)) return false;
    at += beforeLength;
    if (at < text.size() && text[at] == '-') ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    if (!startsWith(text, at, after, afterLength)) return false;
    at += afterLength;
    if (!startsWith(text, at, textLineIgnored, ignoredLength)) return false;
    at += ignoredLength;
  }
  return true;
}

bool bytesDiffer(const EepromImage& a, const EepromImage& b, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    if (imageByte(a, i) != imageByte(b, i)) return true;
  }
  return false;
}

bool holdsRefusedByte(const EepromImage& image, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    uint8_t value = imageByte(image, i);
    if (value == refusedByteA || value == refusedByteB) return true;
  }
  return false;
}

// A field that differs from its default was set by its own command.
struct FieldOwner {
  int firstByte;
  int byteCount;
  FieldIndex command;
};

constexpr FieldOwner byteFields[] = {
    {nodeIdFirstByte, nodeIdByteCount, fieldNodeID},
    {productIdFirstByte, productIdByteCount, fieldProductID},
    {16, 2, fieldPauseType},
    {pauseIdFirstByte, pauseIdByteCount, fieldPauseID},
    {24, 2, fieldASID},
    {26, 2, fieldVID},
    {28, 2, fieldDID},
    {30, 2, fieldSVID},
    {32, 2, fieldSID},
};

struct OptionBitsOwner {
  uint16_t mask;
  FieldIndex command;
};

constexpr OptionBitsOwner optionFields[] = {
    {0x00C0, fieldMedium}, {0x0003, fieldBootROM}, {0x0200, fieldPWRDN},
    {0x0800, fieldEARLY},  {0x3000, fieldLEDS1_0}, {fudupBit, fieldFUDUP},
    {fceBit, fieldFCE},
};

void checkOutcome(const ReadOutcome& outcome, bool ignore42Or57) {
  if (outcome.code != MessageCode::none && outcome.code != MessageCode::duplicatedCommand &&
      outcome.code != MessageCode::nodeId42Or57 &&
      outcome.code != MessageCode::productId42Or57) {
    std::abort();
  }
  uint16_t option = outcome.image.words[optionWordIndex];
  uint16_t defaultOption = defaultImage.words[optionWordIndex];
  if ((option & reservedOptionBits) != (defaultOption & reservedOptionBits)) std::abort();
  for (const OptionBitsOwner& field : optionFields) {
    if ((option & field.mask) != (defaultOption & field.mask) &&
        !outcome.commandSeen[field.command]) {
      std::abort();
    }
  }
  // FCE takes effect only after FUDUP = USED.
  if ((option & fceBit) != 0 && (!outcome.commandSeen[fieldFUDUP] || (option & fudupBit) == 0)) {
    std::abort();
  }
  for (const FieldOwner& field : byteFields) {
    if (bytesDiffer(outcome.image, defaultImage, field.firstByte, field.byteCount) &&
        !outcome.commandSeen[field.command]) {
      std::abort();
    }
  }
  if (!ignore42Or57 &&
      (holdsRefusedByte(outcome.image, nodeIdFirstByte, nodeIdByteCount) ||
       holdsRefusedByte(outcome.image, productIdFirstByte, productIdByteCount))) {
    std::abort();
  }
  if (!onlyUnrecognizedLineNotices(outcome.console)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  bool ignore42Or57 = size > 0 && (data[0] & 1) != 0;
  ReadOutcome first = readOnce(data, size, ignore42Or57);
  ReadOutcome second = readOnce(data, size, ignore42Or57);
  if (!sameOutcome(first, second)) std::abort();
  checkOutcome(first, ignore42Or57);
  compareWithModel(data, size);
  return 0;
}
