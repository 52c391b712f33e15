#include "hw/eeprom_protocol.h"

#include "hw/controller_registers.h"

namespace {

// EEPROM control register values in programming mode (mode bits 10). Only whole values
// are written; the register is never read, modified and written back.
constexpr uint8_t lineDeselected = 0x80;   // CS, SK and DI low
constexpr uint8_t lineSelected = 0x88;     // CS high, SK low
constexpr uint8_t lineClockHigh = 0x8C;    // CS high, SK high
constexpr uint8_t lineDataIn = 0x02;       // DI, ORed into the two values above
constexpr uint8_t lineDataOut = 0x01;      // DO, read back in bit 0
constexpr uint8_t normalOperation = 0x00;  // mode 00, all lines low

// The 8-bit field after the start bit: 2 opcode bits and 6 address bits.
constexpr uint8_t opcodeRead = 0x80;
constexpr uint8_t opcodeWrite = 0x40;
constexpr uint8_t opcodeErase = 0xC0;
constexpr uint8_t fieldEraseWriteEnable = 0x30;
constexpr uint8_t fieldEraseWriteDisable = 0x00;
constexpr uint8_t addressMask = 0x3F;
constexpr int fieldBits = 8;
constexpr int wordBits = 16;

// The bound of the ready wait, in reads of the control register. The chip's self-timed
// erase or write lasts up to about 10 ms. One port read takes at least about 0.1 us even
// on the fastest I/O path of a PC chipset (about 1 us on the ISA-speed path the card's
// ports sit behind), so a million reads last at least 100 ms: ten times the longest
// cycle on the fastest bus, about a second on a slow one. A chip that never shows ready
// ends the wait here, and the read-back catches the word.
constexpr long readyWaitPollLimit = 1000000;

struct Lines {
  Platform& platform;
  uint16_t control;   // the EEPROM control register's port
};

void set(Lines& lines, uint8_t value) {
  lines.platform.writePortByte(lines.control, value);
  lines.platform.ioDelay();
}

bool dataOut(Lines& lines) { return (lines.platform.readPortByte(lines.control) & lineDataOut) != 0; }

// DI is set while SK is low and held through the rising edge, on which the chip takes it.
void clockBitIn(Lines& lines, bool bit, bool endHigh) {
  uint8_t dataIn = bit ? lineDataIn : 0;
  set(lines, static_cast<uint8_t>(lineSelected | dataIn));
  set(lines, static_cast<uint8_t>(lineClockHigh | dataIn));
  if (!endHigh) set(lines, static_cast<uint8_t>(lineSelected | dataIn));
}

// A 0, the start bit 1, then the opcode and address field, bit 7 first. READ sends it
// in half bits, which leave SK high; everything else in full bits.
void sendHeader(Lines& lines, uint8_t field, bool halfBits) {
  clockBitIn(lines, false, halfBits);
  clockBitIn(lines, true, halfBits);
  for (int bit = fieldBits - 1; bit >= 0; --bit) {
    clockBitIn(lines, ((field >> bit) & 1) != 0, halfBits);
  }
}

// The data bit comes out after the rising edge and is sampled with SK low again.
bool clockBitOut(Lines& lines) {
  set(lines, lineClockHigh);
  set(lines, lineSelected);
  return dataOut(lines);
}

// DO reads 0 while the self-timed cycle runs and 1 once the chip is ready.
void waitReady(Lines& lines) {
  for (long poll = 0; poll < readyWaitPollLimit; ++poll) {
    if (dataOut(lines)) return;
  }
}

// Ends an EWEN or EWDS: one more pause, then deselect.
void endEnableInstruction(Lines& lines) {
  lines.platform.ioDelay();
  set(lines, lineSelected);
  set(lines, lineDeselected);
}

// Deselects to start the self-timed cycle, then selects again to watch DO.
void startCycleAndWait(Lines& lines) {
  set(lines, lineSelected);
  set(lines, lineDeselected);
  set(lines, lineSelected);
  waitReady(lines);
  set(lines, lineDeselected);
}

void enterProgrammingMode(Platform& platform, uint16_t ioBase) {
  platform.writePortByte(static_cast<uint16_t>(ioBase + commandRegisterPort), commandPage3Stopped);
  Lines lines{platform, static_cast<uint16_t>(ioBase + eepromControlPort)};
  set(lines, lineDeselected);
}

void leaveProgrammingMode(Platform& platform, uint16_t ioBase) {
  platform.writePortByte(static_cast<uint16_t>(ioBase + eepromControlPort), normalOperation);
  platform.writePortByte(static_cast<uint16_t>(ioBase + commandRegisterPort), commandPage0Stopped);
}

uint8_t addressField(uint8_t opcode, int address) {
  return static_cast<uint8_t>(opcode | (static_cast<unsigned>(address) & addressMask));
}

}  // namespace

bool readEepromWord(Platform& platform, uint16_t ioBase, int address, uint16_t& value) {
  Lines lines{platform, static_cast<uint16_t>(ioBase + eepromControlPort)};
  set(lines, lineSelected);
  sendHeader(lines, addressField(opcodeRead, address), true);

  // SK is still high from the header, so this first high write makes no rising edge.
  if (clockBitOut(lines)) {  // the dummy bit must be 0
    set(lines, lineDeselected);
    return false;
  }
  uint16_t word = 0;
  for (int bit = 0; bit < wordBits; ++bit) {
    word = static_cast<uint16_t>((word << 1) | (clockBitOut(lines) ? 1 : 0));
  }
  set(lines, lineDeselected);
  value = word;
  return true;
}

void writeEepromWord(Platform& platform, uint16_t ioBase, int address, uint16_t value) {
  Lines lines{platform, static_cast<uint16_t>(ioBase + eepromControlPort)};

  set(lines, lineSelected);
  sendHeader(lines, fieldEraseWriteEnable, false);
  endEnableInstruction(lines);

  set(lines, lineSelected);
  sendHeader(lines, addressField(opcodeErase, address), false);
  startCycleAndWait(lines);

  sendHeader(lines, addressField(opcodeWrite, address), false);
  for (int bit = wordBits - 1; bit >= 0; --bit) {
    clockBitIn(lines, ((value >> bit) & 1) != 0, false);
  }
  startCycleAndWait(lines);

  sendHeader(lines, fieldEraseWriteDisable, false);
  endEnableInstruction(lines);
}

void writeEeprom(const EepromImage& image, Platform& platform, uint16_t ioBase, int lastAddress) {
  enterProgrammingMode(platform, ioBase);
  for (int address = 0; address <= lastAddress; ++address) {
    int word = imageWordAt(address);
    if (word >= 0) writeEepromWord(platform, ioBase, address, image.words[word]);
  }
  leaveProgrammingMode(platform, ioBase);
}

bool readEeprom(EepromImage& image, Platform& platform, uint16_t ioBase, int lastAddress) {
  enterProgrammingMode(platform, ioBase);
  bool complete = true;
  for (int address = 0; address <= lastAddress; ++address) {
    uint16_t value = 0;
    if (!readEepromWord(platform, ioBase, address, value)) {
      complete = false;
      break;
    }
    int word = imageWordAt(address);
    if (word >= 0) image.words[word] = value;
  }
  leaveProgrammingMode(platform, ioBase);
  return complete;
}
