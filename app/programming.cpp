// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/programming.h"

#include "hw/card_eeprom.h"

// The image's words lie at ascending addresses in the image's own order.
constexpr bool imageAddressesAscend() {
  for (int w = 1; w < imageWordCount; ++w) {
    if (eepromAddressOf(w) <= eepromAddressOf(w - 1)) return false;
  }
  return true;
}
static_assert(imageAddressesAscend(), "the image's words are written in ascending address order");

void writeImageToEeprom(const EepromImage& image, Platform& platform, uint16_t ioBase) {
  EepromWordWrite writes[imageWordCount];
  for (int w = 0; w < imageWordCount; ++w) {
    writes[w] = EepromWordWrite{eepromAddressOf(w), image.words[w]};
  }
  writeEepromWords(platform, ioBase, writes, imageWordCount);
}

bool readImageFromEeprom(EepromImage& image, Platform& platform, uint16_t ioBase,
                         uint16_t* chipWords) {
  // The addresses a failed READ did not reach keep the image's words they held.
  uint16_t words[eepromWordCount] = {};
  placeImageInChip(image, words);
  int wordsRead = 0;
  bool complete = readEepromWords(platform, ioBase, words, lastEepromAddress, wordsRead);
  image = imageOfChip(words);
  if (chipWords != nullptr) {
    for (int address = 0; address < wordsRead; ++address) chipWords[address] = words[address];
  }
  return complete;
}
