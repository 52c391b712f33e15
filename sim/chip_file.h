// The file that holds the chip's contents between runs: 128 bytes, word n at byte 2n
// (low half) and byte 2n+1 (high half).
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned chipFileSize = 128;

// The chip file, open for the whole run so that each completed programming cycle costs
// one small write in place.
struct ChipFile {
  int descriptor = -1;
  std::string path;
};

// Opens the file and fills words[0..63] from it. A missing file is an erased chip (all
// FFFFh) and is created. Gives false with a message in `error` when the file cannot be
// read or created, or has another size.
bool openChipFile(ChipFile& file, const std::string& path, uint16_t* words, std::string& error);

// Writes words[0..63] over the whole file, in place: the file is never truncated, so
// it never exists half-written or empty.
bool storeChipFile(ChipFile& file, const uint16_t* words, std::string& error);

void closeChipFile(ChipFile& file);
