// SPDX-License-Identifier: GPL-2.0-or-later
// The card's EEPROM as whole operations: each runs in one span of the controller's
// EEPROM programming mode, entered at its start and left at its end whatever happened
// in between, and drives the lines the platform gives (Platform::eepromLines) as a chip
// of the card's address width (base/card_image.h). What the words mean, and which
// addresses a caller reads or writes, is the caller's business.
#pragma once

#include <cstdint>

#include "hw/platform.h"

// Reads the words at addresses 0 to lastAddress into words[0] to words[lastAddress],
// in ascending order. Stops at the first READ that fails (the chip did not answer):
// `wordsRead` gives how many addresses were read, and the later elements of `words`
// keep what they held. True when every address was read.
bool readEepromWords(Platform& platform, uint16_t ioBase, uint16_t* words, int lastAddress,
                     int& wordsRead);

struct EepromWordWrite {
  int address;
  uint16_t value;
};

// Writes `count` words in the order given, each by EWEN, ERASE, WRITE and EWDS with
// both self-timed cycles waited for. Nothing is checked: a word that did not take shows
// only in a read-back.
void writeEepromWords(Platform& platform, uint16_t ioBase, const EepromWordWrite* writes,
                      int count);
