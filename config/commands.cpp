// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/commands.h"

#include <cstring>

#include "config/eeprom_fields.h"
#include "config/parse_hex.h"

const CommandTable commandTable = {
    {"Medium", commandMedium},       {"BootROM", commandBootROM},
    {"NodeID", commandNodeID},       {"LastNodeID", commandLastNodeID},
    {"PWRDN", commandPWRDN},
    {"EARLY", commandEARLY},         {"ProductID", commandProductID},
    {"LEDS1_0", commandLEDS1_0},     {"FUDUP", commandFUDUP},
    {"FCE", commandFCE},             {"PauseType", commandPauseType},
    {"PauseID", commandPauseID},     {"ASID", commandASID},
    {"VID", commandVID},             {"DID", commandDID},
    {"SVID", commandSVID},           {"SID", commandSID},
};

namespace {

constexpr int maxListBytes = 8;
constexpr int hexByteLength = 2;

bool tokenIs(const ConfigReader& reader, const ValueWord& word) {
  int length = static_cast<int>(std::strlen(word.literal));
  // An exact word is compared one character past its end, where the token must end too.
  return equalFolded(reader.tokenBuffer, word.literal, word.exact ? length + 1 : length);
}

}  // namespace

int lookUpKeyword(const char* token) {
  int tokenLength = static_cast<int>(std::strlen(token));
  int found = -1;
  for (int row = 0; row < commandCount; ++row) {
    if (equalFolded(token, commandTable[row].name, tokenLength)) found = row;
  }
  return found;
}

namespace {

uint16_t& optionWord(CommandState& state) {
  return state.workingImage->words[optionWordIndex];
}

// Replaces the bits of `mask` in the option word and keeps all others.
void setField(CommandState& state, uint16_t mask, uint16_t value) {
  uint16_t& word = optionWord(state);
  word = static_cast<uint16_t>((word & ~mask) | value);
}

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

void readBitField(ConfigReader& reader, CommandState& state, const EepromField& field) {
  int value = readChoice(reader, field.choices, field.choiceCount);
  if (value >= 0) setField(state, field.mask, static_cast<uint16_t>(value));
}

void readOptionBit(ConfigReader& reader, CommandState& state, const EepromField& field) {
  int used = readChoice(reader, field.choices, field.choiceCount);
  if (used >= 0) setField(state, field.mask, used == usedChoiceValue ? field.mask : 0);
}

// Flow control takes effect only while full duplex is already on.
void readFce(ConfigReader& reader, CommandState& state) {
  const EepromField& fce = eepromFields[fieldFCE];
  int used = readChoice(reader, fce.choices, fce.choiceCount);
  if (used < 0) return;
  bool fullDuplex = (optionWord(state) & eepromFields[fieldFUDUP].mask) != 0;
  if (used == usedChoiceValue && !fullDuplex && state.fceWithoutFullDuplexLine == 0) {
    state.fceWithoutFullDuplexLine = reader.lineNumber;
  }
  setField(state, fce.mask, used == usedChoiceValue && fullDuplex ? fce.mask : 0);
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
    if (refuse42Or57 && (value == ndisConflictByteA || value == ndisConflictByteB)) {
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

// A byte list with no refused bytes; for a one-word command the first of its two bytes
// is the low half of the word.
void readField(ConfigReader& reader, CommandState& state, const EepromField& field) {
  readImageBytes(reader, state, field.firstByte, field.byteCount, false, MessageCode::none);
}

MessageCode runHandler(int code, ConfigReader& reader, CommandState& state) {
  bool refuse = !state.ignore42Or57;
  switch (code) {
    case commandMedium: readBitField(reader, state, eepromFields[fieldMedium]); break;
    case commandBootROM: readBitField(reader, state, eepromFields[fieldBootROM]); break;
    case commandNodeID: {
      const EepromField& nodeId = eepromFields[fieldNodeID];
      state.nodeIdLine = reader.lineNumber;
      return readImageBytes(reader, state, nodeId.firstByte, nodeId.byteCount, refuse,
                            MessageCode::nodeId42Or57, &state.nodeIdAccepted,
                            &state.nodeIdValueOffset);
    }
    case commandLastNodeID: {
      // A bound, not an address a card gets: any six bytes, 42h and 57h too.
      uint8_t bytes[nodeIdByteCount];
      int64_t offset = -1;
      if (readByteList(reader, nodeIdByteCount, false, bytes, offset) != ListResult::accepted) {
        rejectLine(reader);
        break;
      }
      for (int i = 0; i < nodeIdByteCount; ++i) state.lastNodeId[i] = bytes[i];
      state.lastNodeIdGiven = true;
      break;
    }
    case commandPWRDN: readOptionBit(reader, state, eepromFields[fieldPWRDN]); break;
    case commandEARLY: readOptionBit(reader, state, eepromFields[fieldEARLY]); break;
    case commandProductID: {
      const EepromField& productId = eepromFields[fieldProductID];
      return readImageBytes(reader, state, productId.firstByte, productId.byteCount, refuse,
                            MessageCode::productId42Or57);
    }
    case commandLEDS1_0: readBitField(reader, state, eepromFields[fieldLEDS1_0]); break;
    case commandFUDUP: readOptionBit(reader, state, eepromFields[fieldFUDUP]); break;
    case commandFCE: readFce(reader, state); break;
    case commandPauseType: readField(reader, state, eepromFields[fieldPauseType]); break;
    case commandPauseID: readField(reader, state, eepromFields[fieldPauseID]); break;
    case commandASID: readField(reader, state, eepromFields[fieldASID]); break;
    case commandVID: readField(reader, state, eepromFields[fieldVID]); break;
    case commandDID: readField(reader, state, eepromFields[fieldDID]); break;
    case commandSVID: readField(reader, state, eepromFields[fieldSVID]); break;
    case commandSID: readField(reader, state, eepromFields[fieldSID]); break;
    default: break;
  }
  return MessageCode::none;
}

}  // namespace

MessageCode readCommands(ConfigReader& reader, CommandState& state) {
  while (readKeyword(reader)) {
    int64_t keywordLine = reader.lineNumber;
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
    state.keywordLine[code] = keywordLine;
    // The first keyword and "=" count as the command's one occurrence, even when its
    // values are then rejected.
    if (state.commandSeen[code]) return MessageCode::duplicatedCommand;
    state.commandSeen[code] = true;
    MessageCode message = runHandler(code, reader, state);
    if (message != MessageCode::none) return message;
  }
  return MessageCode::none;
}
