// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/card_file.h"

#include <cstddef>

#include "base/console.h"
#include "base/exit_status.h"
#include "base/system_io.h"

// Converts between a card's words and a file image of cardImageSize bytes, and turns each failure
// into one diagnostic line and an exit status. A backup first looks at what stands at its path,
// and goes on to the plain save unless a file is already there. Loading touches the caller's words
// only after the read and the length check have passed.
int saveCardFile(const char* program, const char* path, const uint16_t* words) {
  uint8_t bytes[cardImageSize];
  cardImageOfWords(words, bytes);
  switch (systemSaveFile(path, bytes, sizeof bytes)) {
    case OutputResult::done:
      return 0;
    case OutputResult::refused:
      diagnosticPrintf("%s: refused: %s\n", program, systemErrorText());
      return exitUsage;
    case OutputResult::failed:
      break;
  }
  diagnosticPrintf("%s: %s cannot be written: %s\n", program, path, systemErrorText());
  return exitIoError;
}

int saveBackupFile(const char* program, const char* path, const uint16_t* words) {
  bool exists = false;
  OutputResult checked = systemCheckOutput(path, exists);
  if (checked == OutputResult::refused) {
    diagnosticPrintf("%s: refused: %s\n", program, systemErrorText());
    return exitUsage;
  }
  // A failed check is not reported here: the save is tried anyway and reports its own failure.
  if (checked == OutputResult::failed || !exists) return saveCardFile(program, path, words);
  uint8_t bytes[cardImageSize];
  cardImageOfWords(words, bytes);
  // One byte more than an image, so that a longer file cannot pass for its first 128 bytes.
  uint8_t existing[cardImageSize + 1];
  std::size_t length = 0;
  // A file that cannot be read counts as different, so it is kept and the backup refused.
  bool same = systemReadSmallFile(path, existing, sizeof existing, length) &&
              length == cardImageSize;
  for (std::size_t n = 0; same && n < cardImageSize; ++n) same = existing[n] == bytes[n];
  if (same) return 0;
  diagnosticPrintf("%s: %s exists: give another name or remove it\n", program, path);
  return exitCannotCreate;
}

int loadCardFile(const char* program, const char* path, uint16_t* words) {
  uint8_t bytes[cardImageSize + 1];
  std::size_t length = 0;
  if (!systemReadSmallFile(path, bytes, sizeof bytes, length)) {
    diagnosticPrintf("%s: %s cannot be read: %s\n", program, path, systemErrorText());
    return exitNoInput;
  }
  if (length != cardImageSize) {
    // A length of 129 only says that the buffer is full, hence "more than 128"; a length of 100 is
    // told as 100.
    diagnosticPrintf("%s: %s holds %s%u bytes, not the %u of a card file\n", program, path,
                     length > cardImageSize ? "more than " : "",
                     static_cast<unsigned>(length > cardImageSize ? cardImageSize : length),
                     cardImageSize);
    return exitDataError;
  }
  wordsOfCardImage(bytes, words);
  return 0;
}
