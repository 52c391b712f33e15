// SPDX-License-Identifier: GPL-2.0-or-later
// The chip file of the DOS simulator: the 93C46's 64 words as 128 bytes, word n at
// bytes 2n (low half) and 2n+1 (high half), the layout of prog9346-sim's chip file.
#pragma once

#include <cstdint>

#include "base/system_io.h"

constexpr unsigned simChipFileBytes = 128;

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
