#include "sim/chip_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/eeprom_chip.h"

bool saveChipFile(const std::string& path, const uint16_t* words, std::string& error) {
  unsigned char bytes[chipFileSize];
  for (unsigned n = 0; n < chipWordCount; ++n) {
    bytes[2 * n] = static_cast<unsigned char>(words[n] & 0xFF);
    bytes[2 * n + 1] = static_cast<unsigned char>(words[n] >> 8);
  }
  // Overwrite in place: the file is never truncated, so a programming cycle costs one
  // small write, and the file never exists half-written or empty.
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr && errno == ENOENT) file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(bytes, 1, chipFileSize, file) == chipFileSize;
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = path + ": write failed";
    return false;
  }
  return true;
}

bool loadChipFile(const std::string& path, uint16_t* words, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno != ENOENT) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
    return saveChipFile(path, words, error);
  }
  unsigned char bytes[chipFileSize + 1];
  size_t count = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  if (count != chipFileSize) {
    error = path + ": not a chip image of 128 bytes";
    return false;
  }
  for (unsigned n = 0; n < chipWordCount; ++n) {
    words[n] = static_cast<uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
  }
  return true;
}
