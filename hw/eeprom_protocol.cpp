// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/eeprom_protocol.h"

namespace {

// The 8-bit field after the start bit: 2 opcode bits and 6 address bits.
constexpr uint8_t opcodeRead = 0x80;
constexpr uint8_t opcodeWrite = 0x40;
constexpr uint8_t opcodeErase = 0xC0;
constexpr uint8_t fieldWriteEnable = 0x30;
constexpr uint8_t fieldWriteDisable = 0x00;
constexpr uint8_t addressMask = 0x3F;
constexpr int fieldBits = 8;
constexpr int wordBits = 16;

// The bound of the ready wait, in reads of DO. The chip's self-timed erase or write
// lasts up to about 10 ms. One port read takes at least about 0.1 us even on the
// fastest I/O path of a PC chipset (about 1 us on the ISA-speed path the card's ports
// sit behind), so a million reads last at least 100 ms: ten times the longest cycle on
// the fastest bus, about a second on a slow one. A chip that never shows ready ends
// the wait here, and the read-back catches the word.
constexpr long readyWaitPollLimit = 1000000;

// The chip selected with SK and DI at these levels, then the pause.
void drive(EepromLines& lines, bool clock, bool dataIn) {
  lines.setLines(true, clock, dataIn);
  lines.pause();
}

void select(EepromLines& lines) { drive(lines, false, false); }

void deselect(EepromLines& lines) {
  lines.setLines(false, false, false);
  lines.pause();
}

// DI set with SK low, then the rising edge; a full bit also brings SK low again.
void clockBitIn(EepromLines& lines, bool bit, bool fullBit) {
  drive(lines, false, bit);
  drive(lines, true, bit);
  if (fullBit) drive(lines, false, bit);
}

// The 0 bit, the start bit and the opcode and address field, bit 7 first.
void sendHeader(EepromLines& lines, uint8_t field, bool fullBits) {
  clockBitIn(lines, false, fullBits);
  clockBitIn(lines, true, fullBits);
  for (int bit = fieldBits - 1; bit >= 0; --bit) {
    clockBitIn(lines, ((field >> bit) & 1) != 0, fullBits);
  }
}

// The chip puts its next bit on DO after the rising edge; it is sampled with SK low.
bool clockBitOut(EepromLines& lines) {
  drive(lines, true, false);
  drive(lines, false, false);
  return lines.readDataOut();
}

// DI low, then deselect: the end of every instruction but READ.
void endInstruction(EepromLines& lines) {
  select(lines);
  deselect(lines);
}

uint8_t addressField(uint8_t opcode, int address) {
  return static_cast<uint8_t>(opcode | (static_cast<unsigned>(address) & addressMask));
}

}  // namespace

bool eepromReadWord(EepromLines& lines, int address, uint16_t& value) {
  select(lines);
  sendHeader(lines, addressField(opcodeRead, address), false);

  // SK is still high from the header, so the dummy bit's rising write makes no edge.
  if (clockBitOut(lines)) {
    deselect(lines);
    return false;
  }
  uint16_t word = 0;
  for (int bit = 0; bit < wordBits; ++bit) {
    word = static_cast<uint16_t>((word << 1) | (clockBitOut(lines) ? 1 : 0));
  }
  deselect(lines);
  value = word;
  return true;
}

void eepromWriteEnable(EepromLines& lines) {
  select(lines);
  sendHeader(lines, fieldWriteEnable, true);
  lines.pause();
  endInstruction(lines);
}

void eepromErase(EepromLines& lines, int address) {
  select(lines);
  sendHeader(lines, addressField(opcodeErase, address), true);
  endInstruction(lines);
}

void eepromWrite(EepromLines& lines, int address, uint16_t value) {
  sendHeader(lines, addressField(opcodeWrite, address), true);
  for (int bit = wordBits - 1; bit >= 0; --bit) {
    clockBitIn(lines, ((value >> bit) & 1) != 0, true);
  }
  endInstruction(lines);
}

void eepromWriteDisable(EepromLines& lines) {
  sendHeader(lines, fieldWriteDisable, true);
  lines.pause();
  endInstruction(lines);
}

bool eepromWaitReady(EepromLines& lines) {
  select(lines);
  bool ready = false;
  for (long poll = 0; poll < readyWaitPollLimit && !ready; ++poll) {
    ready = lines.readDataOut();
  }
  deselect(lines);
  return ready;
}

void eepromWriteWord(EepromLines& lines, int address, uint16_t value) {
  eepromWriteEnable(lines);
  eepromErase(lines, address);
  eepromWaitReady(lines);
  eepromWrite(lines, address, value);
  eepromWaitReady(lines);
  eepromWriteDisable(lines);
}
