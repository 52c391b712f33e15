// SPDX-License-Identifier: GPL-2.0-or-later
// The card's serial EEPROM and its contents as a file. The EEPROM is a 93C46 in its
// 16-bit organisation: its instructions carry a word address of 6 bits, so it holds 64
// words. Every count of the card's words follows from that width, and the EEPROM verbs
// are handed it, so a card with a larger EEPROM of the family changes it here alone.
#pragma once

#include <cstdint>

constexpr int eepromAddressBits = 6;
constexpr int eepromWordCount = 1 << eepromAddressBits;
constexpr int lastEepromAddress = eepromWordCount - 1;

// A card's EEPROM as a file: its words, word n at byte 2n (low half) and byte 2n+1
// (high half). The card files of --read, --backup, --verify and --restore and the
// simulator's chip file (on the host and on DOS) have this form.
constexpr unsigned cardImageSize = 2 * eepromWordCount;

// The card file's codec, the one for every file of this form: the 64 words as its
// bytes, and its bytes as the words.
inline void cardImageOfWords(const uint16_t* words, uint8_t* bytes) {
  for (int n = 0; n < eepromWordCount; ++n) {
    bytes[2 * n] = static_cast<uint8_t>(words[n] & 0xFF);
    bytes[2 * n + 1] = static_cast<uint8_t>(words[n] >> 8);
  }
}

inline void wordsOfCardImage(const uint8_t* bytes, uint16_t* words) {
  for (int n = 0; n < eepromWordCount; ++n) {
    words[n] = static_cast<uint16_t>(bytes[2 * n] | bytes[2 * n + 1] << 8);
  }
}
