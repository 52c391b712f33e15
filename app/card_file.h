// SPDX-License-Identifier: GPL-2.0-or-later
// The card file of --read, --backup, --verify and --restore: a card's 64 EEPROM words,
// each low byte first (base/card_image.h).
#pragma once

#include <cstdint>

#include "base/card_image.h"
#include "config/eeprom_image.h"

// The 64 words as the file's bytes, each low byte first.
void cardWordsToBytes(const uint16_t* words, uint8_t* bytes);

// Saves the words as a card file; false after saying why on standard error (the line
// begins with `program`).
bool saveCardFile(const char* program, const char* path, const uint16_t* words);

// Loads a card file; 0, or the status that refuses it (66 unreadable, 65 not 128 bytes)
// after saying why on standard error.
int loadCardFile(const char* program, const char* path, uint16_t* words);
