// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/programming.h"

#include "hw/card_eeprom.h"
#include "hw/eeprom_protocol.h"

static_assert(eepromWordCount == eepromAddressCount,
              "the image's map covers the addresses of the EEPROM the protocol drives");

void writeImageToEeprom(const EepromImage& image, Platform& platform, uint16_t ioBase) {
  EepromWordWrite writes[imageWordCount];
  int count = 0;
  for (int address = 0; address <= lastEepromAddress; ++address) {
    int word = imageWordAt(address);
    if (word >= 0) writes[count++] = EepromWordWrite{address, image.words[word]};
  }
  writeEepromWords(platform, ioBase, writes, count);
}

bool readImageFromEeprom(EepromImage& image, Platform& platform, uint16_t ioBase,
                         uint16_t* chipWords) {
  uint16_t words[eepromAddressCount] = {};
  int wordsRead = 0;
  bool complete = readEepromWords(platform, ioBase, words, lastEepromAddress, wordsRead);
  for (int address = 0; address < wordsRead; ++address) {
    int word = imageWordAt(address);
    if (word >= 0) image.words[word] = words[address];
    if (chipWords != nullptr) chipWords[address] = words[address];
  }
  return complete;
}
