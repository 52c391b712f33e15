// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/sim_chip_file.h"

#include "dos/dos_registers.h"
#include "sim/eeprom_chip.h"

namespace {

constexpr uint8_t createFunction = 0x3C;   // int 21h: create or truncate, handle in AX
constexpr uint16_t normalAttributes = 0;

bool createFile(SimChipFile& chipFile, const char* path) {
  DosRegisters registers;
  registers.ax = withHighByte(createFunction, 0);
  registers.cx = normalAttributes;
  registers.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
  callInt21(&registers);
  if (registers.carry) return false;
  chipFile.file.handle = registers.ax;
  return true;
}

}  // namespace

void storeSimChipFile(SimChipFile& chipFile, const uint16_t* words) {
  unsigned char bytes[cardImageSize];
  for (unsigned n = 0; n < chipWordCount; ++n) {
    bytes[2 * n] = static_cast<unsigned char>(words[n] & 0xFF);
    bytes[2 * n + 1] = static_cast<unsigned char>(words[n] >> 8);
  }
  if (!systemWriteFile(chipFile.file, 0, bytes, sizeof bytes)) chipFile.writeFailed = true;
}

bool openSimChipFile(SimChipFile& chipFile, const char* path, uint16_t* words) {
  if (systemOpenFile(chipFile.file, path) != FileOpenResult::opened) {
    if (!createFile(chipFile, path)) return false;
    for (unsigned n = 0; n < chipWordCount; ++n) words[n] = erasedWord;
    storeSimChipFile(chipFile, words);
    return !chipFile.writeFailed;
  }
  unsigned char bytes[cardImageSize + 1];
  if (systemReadFile(chipFile.file, 0, bytes, sizeof bytes) != long{cardImageSize}) {
    systemCloseFile(chipFile.file);
    return false;
  }
  for (unsigned n = 0; n < chipWordCount; ++n) {
    words[n] = static_cast<uint16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
  }
  return true;
}

bool closeSimChipFile(SimChipFile& chipFile) {
  bool closed = systemCloseFile(chipFile.file);
  return closed && !chipFile.writeFailed;
}
