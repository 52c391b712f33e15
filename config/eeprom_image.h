// SPDX-License-Identifier: GPL-2.0-or-later
// The program's picture of the card's serial EEPROM: the 17 words it manages, where
// they live in the chip, and the built-in defaults.
#pragma once

#include <cstdint>

#include "base/card_image.h"
#include "base/station_address.h"

constexpr int imageWordCount = 17;
constexpr int imageByteCount = 2 * imageWordCount;

// Image bytes of the fields that the commands set.
constexpr int nodeIdFirstByte = 2;     // station address, 6 bytes
constexpr int nodeIdByteCount = stationAddressByteCount;
constexpr int productIdFirstByte = 8;  // product identifier, 8 bytes
constexpr int productIdByteCount = 8;
constexpr int pauseIdFirstByte = 18;   // 6 bytes
constexpr int pauseIdByteCount = 6;
constexpr int optionWordIndex = 0;

// Image words 12-16 are kept at the top of the chip, from this address on.
constexpr int highWordsFirstAddress = 59;
constexpr int highWordsFirstImageWord = 12;

// 17 little-endian words: image byte 2k is the low half of word k, 2k+1 its high half.
struct EepromImage {
  uint16_t words[imageWordCount];
};

extern const EepromImage defaultImage;

uint8_t imageByte(const EepromImage& image, int byteIndex);
void setImageByte(EepromImage& image, int byteIndex, uint8_t value);

// The station address out of and into the image.
StationAddress nodeIdOf(const EepromImage& image);
void setNodeId(EepromImage& image, const StationAddress& nodeId);

// True when any of the 17 words differs.
bool imagesDiffer(const EepromImage& a, const EepromImage& b);

// EEPROM word address of image word `word` (0-16): w for 0-11, w + 47 for 12-16.
constexpr int eepromAddressOf(int word) {
  if (word < highWordsFirstImageWord) return word;
  return word - highWordsFirstImageWord + highWordsFirstAddress;
}

// Image word kept at EEPROM `address`, or -1 for the addresses 12-58 (and anything
// outside 0-63) that belong to no image word.
constexpr int imageWordAt(int address) {
  if (address >= 0 && address < highWordsFirstImageWord) return address;
  if (address >= highWordsFirstAddress && address < eepromWordCount) {
    return address - highWordsFirstAddress + highWordsFirstImageWord;
  }
  return -1;
}

// The 17 image words as a card holds them in its 64 words.
EepromImage imageOfChip(const uint16_t* chipWords);

// The 17 image words put at their addresses among a card's 64 words; the other words
// keep what they hold.
void placeImageInChip(const EepromImage& image, uint16_t* chipWords);
