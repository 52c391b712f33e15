// SPDX-License-Identifier: GPL-2.0-or-later
// The chip file of the DOS simulator: the 93C46's 64 words in the form of a card file
// (base/card_image.h), the layout of prog9346-sim's chip file.
#pragma once

#include <cstdint>

#include "base/card_image.h"
#include "base/system_io.h"

struct SimChipFile {
  SystemFile file;
  bool writeFailed = false;
};

// Opens the file and reads the 64 words from it; a missing file is an erased chip and
// is created. False when the file cannot be opened, read or created, or has another size.
bool openSimChipFile(SimChipFile& chipFile, const char* path, uint16_t* words);

// Writes the 64 words over the file in place.
void storeSimChipFile(SimChipFile& chipFile, const uint16_t* words);

// False when a store or the close failed.
bool closeSimChipFile(SimChipFile& chipFile);
