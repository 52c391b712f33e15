#include "sim/chip_show.h"

#include "sim/eeprom_chip.h"

namespace {
const char* const mediumNames[4] = {"AUTO", "10BASET", "10BASE5", "10BASE2"};
const char* const bootRomNames[4] = {"DISABLE", "8K", "16K", "32K"};
const char* const ledNames[4] = {"COLRXTX", "LINKRXTX", "COLCRSMCSB", "LINKCRSMCSB"};

const char* usedName(uint16_t word, unsigned bit) {
  return ((word >> bit) & 1) != 0 ? "USED" : "NOTUSED";
}

// Bytes of consecutive words, low byte first.
void printBytes(FILE* out, const char* label, const uint16_t* words, unsigned first,
                unsigned count) {
  std::fprintf(out, "  %-10s", label);
  for (unsigned n = first; n < first + count; ++n) {
    std::fprintf(out, " %02X %02X", static_cast<unsigned>(words[n] & 0xFF),
                 static_cast<unsigned>(words[n] >> 8));
  }
  std::fprintf(out, "\n");
}

void printWord(FILE* out, const char* label, const uint16_t* words, unsigned address) {
  std::fprintf(out, "  %-10s %04X\n", label, static_cast<unsigned>(words[address]));
}
}  // namespace

void printChipContents(FILE* out, const uint16_t* words) {
  std::fprintf(out, "EEPROM (word addresses in hexadecimal)\n");
  for (unsigned row = 0; row < chipWordCount; row += 8) {
    std::fprintf(out, "  %02X:", row);
    for (unsigned n = row; n < row + 8; ++n) {
      std::fprintf(out, " %04X", static_cast<unsigned>(words[n]));
    }
    std::fprintf(out, "\n");
  }
  uint16_t option = words[0];
  std::fprintf(out, "  %-10s %04X\n", "option", static_cast<unsigned>(option));
  std::fprintf(out, "  %-10s %s\n", "Medium", mediumNames[(option >> 6) & 3]);
  std::fprintf(out, "  %-10s %s\n", "BootROM", bootRomNames[option & 3]);
  std::fprintf(out, "  %-10s %s\n", "PWRDN", usedName(option, 9));
  std::fprintf(out, "  %-10s %s\n", "EARLY", usedName(option, 11));
  std::fprintf(out, "  %-10s %s\n", "LEDS1_0", ledNames[(option >> 12) & 3]);
  std::fprintf(out, "  %-10s %s\n", "FUDUP", usedName(option, 14));
  std::fprintf(out, "  %-10s %s\n", "FCE", usedName(option, 5));
  printBytes(out, "NodeID", words, 1, 3);
  printBytes(out, "ProductID", words, 4, 4);
  printWord(out, "PauseType", words, 8);
  printBytes(out, "PauseID", words, 9, 3);
  printWord(out, "ASID", words, 59);
  printWord(out, "VID", words, 60);
  printWord(out, "DID", words, 61);
  printWord(out, "SVID", words, 62);
  printWord(out, "SID", words, 63);
}
