#include "config/commands.h"

#include <cstring>

#include "config/parse_hex.h"

const CommandTable commandTable = {
    {"Medium", commandMedium},       {"BootROM", commandBootROM},
    {"NodeID", commandNodeID},       {"PWRDN", commandPWRDN},
    {"EARLY", commandEARLY},         {"ProductID", commandProductID},
    {"LEDS1_0", commandLEDS1_0},     {"FUDUP", commandFUDUP},
    {"FCE", commandFCE},             {"PauseType", commandPauseType},
    {"PauseID", commandPauseID},     {"ASID", commandASID},
    {"VID", commandVID},             {"DID", commandDID},
    {"SVID", commandSVID},           {"SID", commandSID},
};

namespace {

// Bit fields of the option word.
constexpr uint16_t bootRomMask = 0x0003;
constexpr uint16_t fceBit = 0x0020;
constexpr uint16_t mediumMask = 0x00C0;
constexpr uint16_t pwrdnBit = 0x0200;
constexpr uint16_t earlyBit = 0x0800;
constexpr uint16_t ledsMask = 0x3000;
constexpr uint16_t fudupBit = 0x4000;

constexpr int maxListBytes = 8;
constexpr int oneWordByteCount = 2;
constexpr int hexByteLength = 2;
constexpr int refusedByteA = 0x42;
constexpr int refusedByteB = 0x57;

// A value word and the number of characters over which a token is compared with it.
struct ValueWord {
  const char* literal;
  int length;
};

constexpr ValueWord wordAuto = {"AUTO", 4};
constexpr ValueWord word10BaseT = {"10BASET", 7};
constexpr ValueWord word10Base2 = {"10BASE2", 7};
constexpr ValueWord word10Base5 = {"10BASE5", 7};
constexpr ValueWord wordDisable = {"DISABLE", 7};
constexpr ValueWord word8K = {"8K", 2};
constexpr ValueWord word16K = {"16K", 3};
constexpr ValueWord word32K = {"32K", 3};
constexpr ValueWord wordNotUsed = {"NOTUSED", 7};
constexpr ValueWord wordUsed = {"USED", 6};  // past its end: the token must end too
constexpr ValueWord wordColRxTx = {"COLRXTX", 7};
constexpr ValueWord wordLinkRxTx = {"LINKRXTX", 8};
constexpr ValueWord wordColCrsMcsb = {"COLCRSMCSB", 10};
constexpr ValueWord wordLinkCrsMcsb = {"LINKCRSMCSB", 11};

bool tokenIs(const ConfigReader& reader, const ValueWord& word) {
  return equalFolded(reader.tokenBuffer, word.literal, word.length);
}

// The last row whose keyword the token equals or begins, or -1.
int lookUpKeyword(const char* token) {
  int tokenLength = static_cast<int>(std::strlen(token));
  int found = -1;
  for (int row = 0; row < commandCount; ++row) {
    if (equalFolded(token, commandTable[row].name, tokenLength)) found = row;
  }
  return found;
}

uint16_t& optionWord(CommandState& state) {
  return state.workingImage->words[optionWordIndex];
}

// Replaces the bits of `mask` in the option word and keeps all others.
void setField(CommandState& state, uint16_t mask, uint16_t value) {
  uint16_t& word = optionWord(state);
  word = static_cast<uint16_t>((word & ~mask) | value);
}

// A value word of a bit-field command and the field value it selects.
struct FieldChoice {
  ValueWord word;
  uint16_t value;
};

constexpr int mediumChoiceCount = 4;
constexpr int bootRomChoiceCount = 4;
constexpr int ledsChoiceCount = 4;
constexpr int usedChoiceCount = 2;

constexpr FieldChoice mediumChoices[mediumChoiceCount] = {
    {wordAuto, 0x0000}, {word10BaseT, 0x0040}, {word10Base2, 0x00C0}, {word10Base5, 0x0080}};
constexpr FieldChoice bootRomChoices[bootRomChoiceCount] = {
    {wordDisable, 0x0000}, {word16K, 0x0002}, {word32K, 0x0003}, {word8K, 0x0001}};
constexpr FieldChoice ledsChoices[ledsChoiceCount] = {
    {wordColRxTx, 0x0000}, {wordLinkRxTx, 0x1000}, {wordColCrsMcsb, 0x2000},
    {wordLinkCrsMcsb, 0x3000}};
constexpr FieldChoice usedChoices[usedChoiceCount] = {{wordUsed, 1}, {wordNotUsed, 0}};

// Reads one value word and returns the value of the first choice it matches, or -1
// after rejecting the line when there is no token or it matches none.
int readChoice(ConfigReader& reader, const FieldChoice* choices, int count) {
  if (readValue(reader)) {
    for (int i = 0; i < count; ++i) {
      if (tokenIs(reader, choices[i].word)) return choices[i].value;
    }
  }
  rejectLine(reader);
  return -1;
}

void readBitField(ConfigReader& reader, CommandState& state, uint16_t mask,
                  const FieldChoice* choices, int count) {
  int value = readChoice(reader, choices, count);
  if (value >= 0) setField(state, mask, static_cast<uint16_t>(value));
}

void readOptionBit(ConfigReader& reader, CommandState& state, uint16_t bit) {
  int used = readChoice(reader, usedChoices, usedChoiceCount);
  if (used >= 0) setField(state, bit, used == 1 ? bit : 0);
}

// Flow control takes effect only while full duplex is already on.
void readFce(ConfigReader& reader, CommandState& state) {
  int used = readChoice(reader, usedChoices, usedChoiceCount);
  if (used < 0) return;
  bool fullDuplex = (optionWord(state) & fudupBit) != 0;
  setField(state, fceBit, used == 1 && fullDuplex ? fceBit : 0);
}

enum class ListResult { accepted, malformed, refusedByte };

// Reads `count` values of two hexadecimal digits into `bytes`, stopping at the first
// value that fails. With `refuse42Or57`, a 42h or 57h is a refused byte.
ListResult readByteList(ConfigReader& reader, int count, bool refuse42Or57,
                        uint8_t* bytes, int64_t& firstValueOffset) {
  for (int i = 0; i < count; ++i) {
    if (!readValue(reader)) return ListResult::malformed;
    if (std::strlen(reader.tokenBuffer) != hexByteLength) return ListResult::malformed;
    if (i == 0) firstValueOffset = configFilePosition(*reader.file) - hexByteLength;
    int value = parseHex(reader.tokenBuffer);
    if (value < 0) return ListResult::malformed;
    if (refuse42Or57 && (value == refusedByteA || value == refusedByteB)) {
      return ListResult::refusedByte;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  return ListResult::accepted;
}

// A byte list stored from `firstByte` on. Returns the command's message when a byte
// was refused; `stored`, where given, tells whether the list went into the image, and
// `firstValueOffset` where its first value stands.
MessageCode readImageBytes(ConfigReader& reader, CommandState& state, int firstByte,
                           int count, bool refuse42Or57, MessageCode refusedMessage,
                           bool* stored = nullptr, int64_t* firstValueOffset = nullptr) {
  uint8_t bytes[maxListBytes];
  int64_t offset = -1;
  ListResult result = readByteList(reader, count, refuse42Or57, bytes, offset);
  if (result == ListResult::refusedByte) return refusedMessage;
  if (result == ListResult::malformed) {
    rejectLine(reader);
    return MessageCode::none;
  }
  for (int i = 0; i < count; ++i) setImageByte(*state.workingImage, firstByte + i, bytes[i]);
  if (stored != nullptr) *stored = true;
  if (firstValueOffset != nullptr) *firstValueOffset = offset;
  return MessageCode::none;
}

// A one-word command: two bytes, the first the low half of image word `word`.
void readOneWord(ConfigReader& reader, CommandState& state, int word) {
  readImageBytes(reader, state, 2 * word, oneWordByteCount, false, MessageCode::none);
}

constexpr int pauseTypeWord = 8;
constexpr int asidWord = 12;
constexpr int vidWord = 13;
constexpr int didWord = 14;
constexpr int svidWord = 15;
constexpr int sidWord = 16;

MessageCode runHandler(int code, ConfigReader& reader, CommandState& state) {
  bool refuse = !state.ignore42Or57;
  switch (code) {
    case commandMedium:
      readBitField(reader, state, mediumMask, mediumChoices, mediumChoiceCount);
      break;
    case commandBootROM:
      readBitField(reader, state, bootRomMask, bootRomChoices, bootRomChoiceCount);
      break;
    case commandNodeID:
      state.nodeIdLine = reader.lineNumber;
      return readImageBytes(reader, state, nodeIdFirstByte, nodeIdByteCount, refuse,
                            MessageCode::nodeId42Or57, &state.nodeIdAccepted,
                            &state.nodeIdValueOffset);
    case commandPWRDN: readOptionBit(reader, state, pwrdnBit); break;
    case commandEARLY: readOptionBit(reader, state, earlyBit); break;
    case commandProductID:
      return readImageBytes(reader, state, productIdFirstByte, productIdByteCount, refuse,
                            MessageCode::productId42Or57);
    case commandLEDS1_0:
      readBitField(reader, state, ledsMask, ledsChoices, ledsChoiceCount);
      break;
    case commandFUDUP: readOptionBit(reader, state, fudupBit); break;
    case commandFCE: readFce(reader, state); break;
    case commandPauseType: readOneWord(reader, state, pauseTypeWord); break;
    case commandPauseID:
      return readImageBytes(reader, state, pauseIdFirstByte, pauseIdByteCount, false,
                            MessageCode::none);
    case commandASID: readOneWord(reader, state, asidWord); break;
    case commandVID: readOneWord(reader, state, vidWord); break;
    case commandDID: readOneWord(reader, state, didWord); break;
    case commandSVID: readOneWord(reader, state, svidWord); break;
    case commandSID: readOneWord(reader, state, sidWord); break;
    default: break;
  }
  return MessageCode::none;
}

}  // namespace

MessageCode readCommands(ConfigReader& reader, CommandState& state) {
  while (readKeyword(reader)) {
    int row = lookUpKeyword(reader.tokenBuffer);
    if (row < 0) {
      rejectLine(reader);
      continue;
    }
    if (nextNonBlank(reader) != '=') {
      rejectLine(reader);
      continue;
    }
    int code = commandTable[row].code;
    // The first keyword and "=" count as the command's one occurrence, even when its
    // values are then rejected.
    if (state.commandSeen[code]) return MessageCode::duplicatedCommand;
    state.commandSeen[code] = true;
    MessageCode message = runHandler(code, reader, state);
    if (message != MessageCode::none) return message;
  }
  return MessageCode::none;
}
