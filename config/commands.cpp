// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/commands.h"

#include <cstring>

#include "config/config_file.h"
#include "config/eeprom_fields.h"
#include "config/parse_hex.h"

namespace {

constexpr int maxListBytes = 8;
constexpr int hexByteLength = 2;

bool tokenIs(const ConfigReader& reader, const ValueWord& word) {
  int length = static_cast<int>(std::strlen(word.literal));
  // An exact word is compared one character past its end, where the token must end too.
  return equalFolded(reader.tokenBuffer, word.literal, word.exact ? length + 1 : length);
}

}  // namespace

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

void readChoiceField(ConfigReader& reader, CommandState& state, const EepromField& field) {
  int value = readChoice(reader, field.choices, field.choiceCount);
  if (value >= 0) setField(state, field.mask, static_cast<uint16_t>(value));
}

// USED sets the bit and NOTUSED clears it. A flag that takes effect only after another
// (FCE after FUDUP) is cleared by USED while the other is clear; the first such line is
// kept for the check of a file.
void readFlagField(ConfigReader& reader, CommandState& state, const EepromField& field) {
  int used = readChoice(reader, field.choices, field.choiceCount);
  if (used < 0) return;
  bool set = used == usedChoiceValue;
  if (set && field.onlyAfter != noField &&
      (optionWord(state) & eepromFields[field.onlyAfter].mask) == 0) {
    if (state.fceWithoutFullDuplexLine == 0) state.fceWithoutFullDuplexLine = reader.lineNumber;
    set = false;
  }
  setField(state, field.mask, set ? field.mask : 0);
}

enum class ListResult { accepted, malformed, colonSeparated, refusedByte };

// A value that is no token at all but a ':' after the first: values joined by colons,
// which the file's syntax does not read (a value is a token between blanks).
bool standsAtColon(ConfigReader& reader, int valueIndex) {
  if (valueIndex == 0 || reader.tokenBuffer[0] != '\0') return false;
  int c = readConfigChar(*reader.file);
  giveBackConfigChar(*reader.file);
  return c == ':';
}

// Reads `count` values of two hexadecimal digits into `bytes`, stopping at the first
// value that fails. With `refuse42Or57`, a 42h or 57h is a refused byte.
ListResult readByteList(ConfigReader& reader, int count, bool refuse42Or57,
                        uint8_t* bytes, int64_t& firstValueOffset) {
  for (int i = 0; i < count; ++i) {
    if (!readValue(reader)) return ListResult::malformed;
    if (standsAtColon(reader, i)) return ListResult::colonSeparated;
    if (std::strlen(reader.tokenBuffer) != hexByteLength) return ListResult::malformed;
    if (i == 0) firstValueOffset = configFilePosition(*reader.file) - hexByteLength;
    int value = parseHex(reader.tokenBuffer);
    if (value < 0) return ListResult::malformed;
    if (refuse42Or57 && isNdisConflictByte(static_cast<unsigned>(value))) {
      return ListResult::refusedByte;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  return ListResult::accepted;
}

// A byte or word field: its values stored from its first image byte on (for a word,
// the first of its two values is the low half). Returns the field's message when a byte
// was refused. The station address keeps the line of its values and, once stored, where
// its first value stands, for the write-back.
MessageCode readImageField(ConfigReader& reader, CommandState& state, int index) {
  const EepromField& field = eepromFields[index];
  bool stationAddress = index == fieldNodeID;
  if (stationAddress) state.nodeIdLine = reader.lineNumber;
  bool refuse = field.refused42Or57 != MessageCode::none && !state.ignore42Or57;
  uint8_t bytes[maxListBytes];
  int64_t offset = -1;
  ListResult result = readByteList(reader, field.byteCount, refuse, bytes, offset);
  if (result == ListResult::refusedByte) return field.refused42Or57;
  if (result != ListResult::accepted) {
    if (stationAddress && result == ListResult::colonSeparated) {
      state.nodeIdColonLine = reader.lineNumber;
    }
    rejectLine(reader);
    return MessageCode::none;
  }
  for (int i = 0; i < field.byteCount; ++i) {
    setImageByte(*state.workingImage, field.firstByte + i, bytes[i]);
  }
  if (stationAddress) {
    state.nodeIdAccepted = true;
    state.nodeIdValueOffset = offset;
  }
  return MessageCode::none;
}

// The last address of the line's block: six values kept beside the image.
void readBoundField(ConfigReader& reader, CommandState& state, const EepromField& field) {
  uint8_t bytes[maxListBytes];
  int64_t offset = -1;
  if (readByteList(reader, field.byteCount, false, bytes, offset) != ListResult::accepted) {
    rejectLine(reader);
    return;
  }
  for (int i = 0; i < nodeIdByteCount; ++i) state.lastNodeId.bytes[i] = bytes[i];
  state.lastNodeIdGiven = true;
}

MessageCode readFieldValue(int index, ConfigReader& reader, CommandState& state) {
  const EepromField& field = eepromFields[index];
  switch (field.kind) {
    case FieldKind::choice: readChoiceField(reader, state, field); break;
    case FieldKind::flag: readFlagField(reader, state, field); break;
    case FieldKind::bytes:
    case FieldKind::address:
    case FieldKind::word: return readImageField(reader, state, index);
    case FieldKind::bound: readBoundField(reader, state, field); break;
  }
  return MessageCode::none;
}

}  // namespace

MessageCode readCommands(ConfigReader& reader, CommandState& state) {
  while (readKeyword(reader)) {
    int64_t keywordLine = reader.lineNumber;
    int index = lookUpKeyword(reader.tokenBuffer);
    if (index == noField) {
      rejectLine(reader);
      continue;
    }
    if (nextNonBlank(reader) != '=') {
      rejectLine(reader);
      continue;
    }
    state.keywordLine[index] = keywordLine;
    // The first keyword and "=" count as the command's one occurrence, even when its
    // values are then rejected.
    if (state.commandSeen[index]) return MessageCode::duplicatedCommand;
    state.commandSeen[index] = true;
    MessageCode message = readFieldValue(index, reader, state);
    if (message != MessageCode::none) return message;
  }
  return MessageCode::none;
}
