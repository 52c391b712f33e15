// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/chip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/eeprom_chip.h"

namespace {

constexpr mode_t chipFileMode = 0644;

std::string describe(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string describeWrite(const std::string& path, ssize_t written) {
  // A short write without an error code is a full device or a file size limit.
  return written < 0 ? describe(path) : path + ": write failed";
}

void toBytes(const uint16_t* words, unsigned char* bytes) {
  for (unsigned n = 0; n < chipWordCount; ++n) {
    bytes[2 * n] = static_cast<unsigned char>(words[n] & 0xFF);
    bytes[2 * n + 1] = static_cast<unsigned char>(words[n] >> 8);
  }
}

// The erased chip written to "<path>.XXXXXX", then renamed to path. Leaves no temporary
// behind when it fails.
bool createErased(ChipFile& file, const std::string& path, uint16_t* words,
                  std::string& error) {
  for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    file.writeFailed = errno == ENOSPC || errno == EDQUOT;
    error = describe(path);
    return false;
  }
  // mkstemp makes the file private; a chip file gets the mode any new file would.
  mode_t mask = umask(0);
  umask(mask);
  unsigned char bytes[cardImageSize];
  toBytes(words, bytes);
  ssize_t written = pwrite(descriptor, bytes, cardImageSize, 0);
  bool stored = written == static_cast<ssize_t>(cardImageSize);
  if (!stored) error = describeWrite(path, written);
  if (stored && fchmod(descriptor, chipFileMode & ~mask) != 0) {
    stored = false;
    error = describe(path);
  }
  if (stored && rename(temporary.data(), path.c_str()) != 0) {
    error = describe(path);
    unlink(temporary.data());
    close(descriptor);
    return false;
  }
  if (!stored) {
    unlink(temporary.data());
    close(descriptor);
    file.writeFailed = true;
    return false;
  }
  file.descriptor = descriptor;
  return true;
}

}  // namespace

bool storeChipFile(ChipFile& file, const uint16_t* words, std::string& error) {
  unsigned char bytes[cardImageSize];
  toBytes(words, bytes);
  ssize_t written = pwrite(file.descriptor, bytes, cardImageSize, 0);
  if (written != static_cast<ssize_t>(cardImageSize)) {
    error = describeWrite(file.path, written);
    return false;
  }
  return true;
}

bool openChipFile(ChipFile& file, const std::string& path, uint16_t* words, std::string& error) {
  file.path = path;
  file.writeFailed = false;
  file.descriptor = open(path.c_str(), O_RDWR);
  if (file.descriptor < 0) {
    if (errno != ENOENT) {
      error = describe(path);
      return false;
    }
    return createErased(file, path, words, error);
  }
  unsigned char bytes[cardImageSize + 1];
  ssize_t count = pread(file.descriptor, bytes, sizeof bytes, 0);
  if (count != static_cast<ssize_t>(cardImageSize)) {
    error = path + ": not a chip image of 128 bytes";
    close(file.descriptor);
    file.descriptor = -1;
    return false;
  }
  for (unsigned n = 0; n < chipWordCount; ++n) {
    words[n] = static_cast<uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
  }
  return true;
}

bool closeChipFile(ChipFile& file, std::string& error) {
  if (file.descriptor < 0) return true;
  int closed = close(file.descriptor);
  file.descriptor = -1;
  if (closed != 0) {
    error = describe(file.path);
    return false;
  }
  return true;
}

void closeChipFile(ChipFile& file) {
  std::string error;
  closeChipFile(file, error);
}
