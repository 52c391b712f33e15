// SPDX-License-Identifier: GPL-2.0-or-later
// The card file of --read, --backup, --verify and --restore: a card's 64 EEPROM words,
// each low byte first (base/card_image.h).
#pragma once

#include <cstdint>

#include "base/card_image.h"
#include "config/eeprom_image.h"

// Saves the words as a card file (replacing a file of that name); 0, or the status that
// ends the run after saying why on standard error (the line begins with `program`): 64
// when the name changed since the run began (a link planted there meanwhile), 74 when
// the system could not write it.
int saveCardFile(const char* program, const char* path, const uint16_t* words);

// Saves the words as a card file that keeps a card's only backup: a file of that name
// that holds other bytes is never replaced (73 after saying why); one that holds the
// same 128 bytes already is left as it is. Otherwise as saveCardFile.
int saveBackupFile(const char* program, const char* path, const uint16_t* words);

// Loads a card file; 0, or the status that refuses it (66 unreadable, 65 not 128 bytes)
// after saying why on standard error.
int loadCardFile(const char* program, const char* path, uint16_t* words);
