// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/chip_file.h"

#include <cerrno>

#include "sim/eeprom_chip.h"
#include "sim/output_file.h"

namespace {

// The text comes from the last system error, so call this straight after the failing call, before
// another one can replace that error.
std::string describe(const std::string& path) { return path + ": " + systemErrorText(); }

// The erased chip saved as the file (a temporary file in the same folder, renamed into
// place), then opened. Leaves no temporary behind when it fails.
bool createErased(ChipFile& file, const std::string& path, uint16_t* words,
                  std::string& error) {
  // The caller's words are set along with the image, so chip and file start out equal; they stay
  // erased even if saving fails.
  for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
  uint8_t bytes[cardImageSize];
  cardImageOfWords(words, bytes);
  OutputResult saved = systemSaveFile(path.c_str(), bytes, cardImageSize);
  bool created = false;
  if (saved == OutputResult::done) {
    saved = systemOpenOutput(file.file, path.c_str(), OutputMode::inPlace, created);
  }
  if (saved == OutputResult::done) return true;
  // A refusal is a decision of the system layer and has its own text; only a failure is described
  // by the system error.
  error = saved == OutputResult::refused ? outputRefusal() : describe(path);
  // A full or failing disk, not a folder that cannot be used.
  file.writeFailed = saved == OutputResult::failed &&
                     (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO);
  return false;
}

}  // namespace

bool storeChipFile(ChipFile& file, const uint16_t* words, std::string& error) {
  uint8_t bytes[cardImageSize];
  cardImageOfWords(words, bytes);
  if (!systemWriteFile(file.file, 0, bytes, cardImageSize)) {
    error = describe(file.path);
    return false;
  }
  return true;
}

bool openChipFile(ChipFile& file, const std::string& path, uint16_t* words, std::string& error) {
  file.path = path;
  file.writeFailed = false;
  bool created = false;
  OutputResult opened = systemOpenOutput(file.file, path.c_str(), OutputMode::inPlace, created);
  if (opened == OutputResult::refused) {
    error = outputRefusal();
    return false;
  }
  if (opened == OutputResult::failed) {
    // Only a missing file may lead to a new one. On any other error, such as denied access, a chip
    // image may exist, and creating would replace it with an erased one.
    if (errno != ENOENT) {
      error = describe(path);
      return false;
    }
    return createErased(file, path, words, error);
  }
  // The spare byte exposes a file that is too long: one of 200 bytes gives a count of 129, not
  // 128, and is rejected before `words` is touched.
  uint8_t bytes[cardImageSize + 1];
  long count = systemReadFile(file.file, 0, bytes, sizeof bytes);
  if (count != long{cardImageSize}) {
    error = path + ": not a chip image of 128 bytes";
    systemCloseFile(file.file);
    return false;
  }
  wordsOfCardImage(bytes, words);
  return true;
}

bool closeChipFile(ChipFile& file, std::string& error) {
  // A negative handle counts as closed: the call succeeds and leaves `error` alone.
  if (file.file.handle < 0) return true;
  if (!systemCloseFile(file.file)) {
    error = describe(file.path);
    return false;
  }
  return true;
}

// Drops both result and message; where a failed write must be noticed, call the overload that
// takes `error`.
void closeChipFile(ChipFile& file) {
  std::string error;
  closeChipFile(file, error);
}
