// SPDX-License-Identifier: GPL-2.0-or-later
// The file that holds the chip's contents between runs, in the form of a card file
// (base/card_image.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/card_image.h"
#include "base/system_io.h"

// The chip file, open for the whole run so that each completed programming cycle costs
// one small write in place. Every call goes through the system layer, to the file held
// before the run began.
struct ChipFile {
  SystemFile file;
  std::string path;
  bool writeFailed = false;  // missing, and the erased chip could not be written out
};

// Opens the file and fills words[0..63] from it. A missing file is an erased chip (all
// FFFFh): it is saved in full (systemSaveFile: a temporary file in the same folder, put
// on disk and renamed into place), so that the path never names a short file, even when
// the process is killed meanwhile. A name changed since the run began is refused. Gives false with a message in `error` when the file cannot be
// read or created, or has another size; writeFailed tells a chip file that could not be
// written out from one that cannot be used.
bool openChipFile(ChipFile& file, const std::string& path, uint16_t* words, std::string& error);

// Writes words[0..63] over the whole file, in place: the file is never truncated, so
// it never exists half-written or empty.
bool storeChipFile(ChipFile& file, const uint16_t* words, std::string& error);

// Closes the file; false with a message in `error` when the close reports a failed
// write. Closing a closed file does nothing.
bool closeChipFile(ChipFile& file, std::string& error);
void closeChipFile(ChipFile& file);
