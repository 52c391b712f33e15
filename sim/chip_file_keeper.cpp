// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/chip_file_keeper.h"

// Mirrors the chip's words into the chip file during a run: open() remembers where the words are,
// each store writes them all, and the end of the run closes the file. After a failed store or
// close nothing more is stored.
void noteWriteError(std::vector<std::string>& errors, const std::string& line) {
  for (const std::string& noted : errors) {
    if (noted == line) return;
  }
  errors.push_back(line);
}

bool ChipFileKeeper::open(const std::string& path, uint16_t* chipWords,
                     std::vector<std::string>& writeErrors, std::string& error) {
  chipWords_ = chipWords;
  // Held by pointer: the list must outlive the keeper, whose destructor may still add to it
  // through close().
  writeErrors_ = &writeErrors;
  if (openChipFile(file_, path, chipWords, error)) return true;
  if (file_.writeFailed) noteWriteError(writeErrors, error);
  return false;
}

void ChipFileKeeper::store() {
  if (file_.file.handle < 0 || failed_) return;
  std::string error;
  if (!storeChipFile(file_, chipWords_, error)) {
    failed_ = true;
    noteWriteError(*writeErrors_, error);
  }
}

void ChipFileKeeper::chipCycleDone(ChipOpcode, uint8_t, uint64_t) { store(); }

void ChipFileKeeper::runFinished(uint64_t) { close(); }

void ChipFileKeeper::close() {
  if (writeErrors_ == nullptr) return;  // never opened
  std::string error;
  if (!closeChipFile(file_, error) && !failed_) {
    failed_ = true;
    noteWriteError(*writeErrors_, error);
  }
}
