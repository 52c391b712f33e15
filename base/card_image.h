// SPDX-License-Identifier: GPL-2.0-or-later
// The card's serial EEPROM and its contents as a file. The EEPROM is a 93C46 in its
// 16-bit organisation: its instructions carry a word address of 6 bits, so it holds 64
// words. Every count of the card's words follows from that width, and the EEPROM verbs
// are handed it, so a card with a larger EEPROM of the family changes it here alone.
#pragma once

constexpr int eepromAddressBits = 6;
constexpr int eepromWordCount = 1 << eepromAddressBits;
constexpr int lastEepromAddress = eepromWordCount - 1;

// A card's EEPROM as a file: its words, word n at byte 2n (low half) and byte 2n+1
// (high half). The card files of --read, --backup, --verify and --restore and the
// simulator's chip file (on the host and on DOS) have this form.
constexpr unsigned cardImageSize = 2 * eepromWordCount;
