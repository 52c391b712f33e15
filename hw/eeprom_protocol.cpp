// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/eeprom_protocol.h"

namespace {

// The field after the start bit: 2 opcode bits, then the address bits. The opcode 00
// takes its meaning from the two highest address bits: 11 is EWEN, 00 EWDS.
constexpr unsigned opcodeRead = 0x2;
constexpr unsigned opcodeWrite = 0x1;
constexpr unsigned opcodeErase = 0x3;
constexpr unsigned opcodeExtended = 0x0;
constexpr unsigned extendedWriteEnable = 0x3;
constexpr unsigned extendedWriteDisable = 0x0;
constexpr int opcodeBits = 2;
constexpr int extendedBits = 2;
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

// The opcode and the low addressBits bits of `address`.
unsigned addressField(const SerialEeprom& eeprom, unsigned opcode, unsigned address) {
  unsigned addressMask = (1u << eeprom.addressBits) - 1;
  return opcode << eeprom.addressBits | (address & addressMask);
}

// EWEN and EWDS: the opcode 00 and their two bits at the top of the address.
unsigned extendedField(const SerialEeprom& eeprom, unsigned extended) {
  return addressField(eeprom, opcodeExtended, extended << (eeprom.addressBits - extendedBits));
}

// The 0 bit, the start bit and the opcode and address field, its highest bit first.
void sendHeader(const SerialEeprom& eeprom, unsigned field, bool fullBits) {
  EepromLines& lines = eeprom.lines;
  clockBitIn(lines, false, fullBits);
  clockBitIn(lines, true, fullBits);
  for (int bit = opcodeBits + eeprom.addressBits - 1; bit >= 0; --bit) {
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

}  // namespace

bool eepromReadWord(const SerialEeprom& eeprom, int address, uint16_t& value) {
  EepromLines& lines = eeprom.lines;
  select(lines);
  sendHeader(eeprom, addressField(eeprom, opcodeRead, static_cast<unsigned>(address)), false);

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

void eepromWriteEnable(const SerialEeprom& eeprom) {
  select(eeprom.lines);
  sendHeader(eeprom, extendedField(eeprom, extendedWriteEnable), true);
  eeprom.lines.pause();
  endInstruction(eeprom.lines);
}

void eepromErase(const SerialEeprom& eeprom, int address) {
  select(eeprom.lines);
  sendHeader(eeprom, addressField(eeprom, opcodeErase, static_cast<unsigned>(address)), true);
  endInstruction(eeprom.lines);
}

void eepromWrite(const SerialEeprom& eeprom, int address, uint16_t value) {
  sendHeader(eeprom, addressField(eeprom, opcodeWrite, static_cast<unsigned>(address)), true);
  for (int bit = wordBits - 1; bit >= 0; --bit) {
    clockBitIn(eeprom.lines, ((value >> bit) & 1) != 0, true);
  }
  endInstruction(eeprom.lines);
}

void eepromWriteDisable(const SerialEeprom& eeprom) {
  sendHeader(eeprom, extendedField(eeprom, extendedWriteDisable), true);
  eeprom.lines.pause();
  endInstruction(eeprom.lines);
}

bool eepromWaitReady(const SerialEeprom& eeprom) {
  EepromLines& lines = eeprom.lines;
  select(lines);
  bool ready = false;
  for (long poll = 0; poll < readyWaitPollLimit && !ready; ++poll) {
    ready = lines.readDataOut();
  }
  deselect(lines);
  return ready;
}

void eepromWriteWord(const SerialEeprom& eeprom, int address, uint16_t value) {
  eepromWriteEnable(eeprom);
  eepromErase(eeprom, address);
  eepromWaitReady(eeprom);
  eepromWrite(eeprom, address, value);
  eepromWaitReady(eeprom);
  eepromWriteDisable(eeprom);
}
