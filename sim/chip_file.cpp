#include "sim/chip_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/eeprom_chip.h"

namespace {

constexpr mode_t chipFileMode = 0644;

std::string describe(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

bool storeChipFile(ChipFile& file, const uint16_t* words, std::string& error) {
  unsigned char bytes[chipFileSize];
  for (unsigned n = 0; n < chipWordCount; ++n) {
    bytes[2 * n] = static_cast<unsigned char>(words[n] & 0xFF);
    bytes[2 * n + 1] = static_cast<unsigned char>(words[n] >> 8);
  }
  if (pwrite(file.descriptor, bytes, chipFileSize, 0) != static_cast<ssize_t>(chipFileSize)) {
    error = file.path + ": write failed";
    return false;
  }
  return true;
}

bool openChipFile(ChipFile& file, const std::string& path, uint16_t* words, std::string& error) {
  file.path = path;
  file.descriptor = open(path.c_str(), O_RDWR);
  if (file.descriptor < 0) {
    if (errno != ENOENT) {
      error = describe(path);
      return false;
    }
    file.descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, chipFileMode);
    if (file.descriptor < 0) {
      error = describe(path);
      return false;
    }
    for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
    return storeChipFile(file, words, error);
  }
  unsigned char bytes[chipFileSize + 1];
  ssize_t count = pread(file.descriptor, bytes, sizeof bytes, 0);
  if (count != static_cast<ssize_t>(chipFileSize)) {
    error = path + ": not a chip image of 128 bytes";
    closeChipFile(file);
    return false;
  }
  for (unsigned n = 0; n < chipWordCount; ++n) {
    words[n] = static_cast<uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
  }
  return true;
}

void closeChipFile(ChipFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
}
