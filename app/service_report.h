// SPDX-License-Identifier: GPL-2.0-or-later
// What a service function found, for a caller that shows it in another form than the
// console's (--json): the card's words, the differing words, the check's prediction,
// and the final message.
#pragma once

#include <cstdint>

#include "base/messages.h"
#include "config/eeprom_image.h"

struct WordDifference {
  int address;
  uint16_t card;
  uint16_t file;
};

struct ServiceReport {
  bool cardRead = false;  // --read, --show, --verify, --restore: the card's 64 words
  uint16_t cardWords[eepromWordCount] = {};
  int differenceCount = 0;  // --verify, --restore: the words in which card and file differ
  WordDifference differences[eepromWordCount] = {};
  bool predicted = false;  // --check: the file would be programmed
  uint16_t imageChip[eepromWordCount] = {};  // then: the image on an otherwise erased card
  StationAddress nodeId;       // the next card's address
  StationAddress nodeIdAfter;  // the file's NodeID after it
  bool blockGiven = false;                    // the file has a LastNodeID
  uint32_t addressesLeft = 0;
  MessageCode code = MessageCode::none;  // the final message that ended the function
  int64_t lineNumber = 0;
};
