// The file that holds the chip's contents between runs: 128 bytes, word n at byte 2n
// (low half) and byte 2n+1 (high half).
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned chipFileSize = 128;

// Fills words[0..63] from the file. A missing file is an erased chip (all FFFFh) and is
// created. Gives false with a message in `error` when the file cannot be read or
// created, or has another size.
bool loadChipFile(const std::string& path, uint16_t* words, std::string& error);

// Writes words[0..63] over the whole file, in place; creates it when it is missing.
bool saveChipFile(const std::string& path, const uint16_t* words, std::string& error);
