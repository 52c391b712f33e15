// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/sim_chip_file.h"

#include "sim/eeprom_chip.h"

void storeSimChipFile(SimChipFile& chipFile, const uint16_t* words) {
  uint8_t bytes[cardImageSize];
  cardImageOfWords(words, bytes);
  if (!systemWriteFile(chipFile.file, 0, bytes, sizeof bytes)) chipFile.writeFailed = true;
}

bool openSimChipFile(SimChipFile& chipFile, const char* path, uint16_t* words) {
  if (systemOpenFile(chipFile.file, path) != FileOpenResult::opened) {
    // A missing chip is erased; its file is saved whole, then opened like any other.
    unsigned char erased[cardImageSize];
    for (unsigned char& byte : erased) byte = 0xFF;
    for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
    if (systemSaveFile(path, erased, sizeof erased) != OutputResult::done) return false;
    if (systemOpenFile(chipFile.file, path) != FileOpenResult::opened) return false;
    return true;
  }
  uint8_t bytes[cardImageSize + 1];
  if (systemReadFile(chipFile.file, 0, bytes, sizeof bytes) != long{cardImageSize}) {
    systemCloseFile(chipFile.file);
    return false;
  }
  wordsOfCardImage(bytes, words);
  return true;
}

bool closeSimChipFile(SimChipFile& chipFile) {
  // The close comes first and does not depend on `writeFailed`, so the handle is given back even
  // after a failed store.
  bool closed = systemCloseFile(chipFile.file);
  return closed && !chipFile.writeFailed;
}
