// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM verbs over lines that only record: the bits each instruction sends for the
// width of the chip's word address.
#include "hw/eeprom_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hw/controller.h"
#include "sim/recorded_pc.h"
#include "tests/support/simulated_card.h"

namespace {

// DI as the chip takes it, on each rising SK edge while CS is high; DO always reads 1
// (a chip that is ready at once).
class RecordedLines final : public EepromLines {
 public:
  void setLines(bool chipSelect, bool clock, bool dataIn) override {
    if (chipSelect && clock && !clock_) bits += dataIn ? '1' : '0';
    if (!chipSelect && selected_) bits += ' ';
    selected_ = chipSelect;
    clock_ = clock;
  }
  bool readDataOut() override { return true; }
  void pause() override {}
  std::string bits;

 private:
  bool selected_ = false;
  bool clock_ = false;
};

TEST(EepromProtocolWidth, TheHeaderCarriesTheChipsAddressBits) {
  struct Case {
    const char* chip;
    int addressBits;
    int address;
    const char* bits;  // EWEN, ERASE, WRITE with its data, EWDS; blank: deselected
  } cases[] = {
      {"93C46", 6, 0x07,
       "0100110000 0111000111  0101000111" "1000000000000001  0100000000 "},
      {"93C46, highest address", 6, 0x3F,
       "0100110000 0111111111  0101111111" "1000000000000001  0100000000 "},
      {"93C56/66", 8, 0xA5,
       "010011000000 011110100101  010110100101" "1000000000000001  010000000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    RecordedLines lines;
    eepromWriteWord(SerialEeprom{lines, c.addressBits}, c.address, 0x8001);
    EXPECT_EQ(lines.bits, c.bits);
  }
}

// One word's write on the simulated PC: its bits in the control register's writes.
TEST(EepromProtocol, WordGoesOutMostSignificantBitFirst) {
  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  enterEepromProgramming(pc, ioBase);
  ControllerEepromLines lines(pc, ioBase);
  eepromWriteWord(SerialEeprom{lines, eepromAddressBits}, 7, 0x1234);

  // DI on each rising SK edge, as the chip sees the bits.
  std::string bits;
  uint8_t previous = 0x80;
  for (const PortAccess& a : pc.portAccesses()) {
    if (!a.isWrite || a.port != controlPort) continue;
    if ((a.value & 0x08) && (a.value & 0x04) && !(previous & 0x04)) bits += (a.value & 0x02) ? '1' : '0';
    previous = a.value;
  }
  // EWEN, ERASE 07, WRITE 07 1234, EWDS
  EXPECT_EQ(bits,
            "0100110000"
            "0111000111"
            "0101000111" "0001001000110100"
            "0100000000");
  EXPECT_EQ(pc.chipWord(7), 0x1234);
}

}  // namespace
