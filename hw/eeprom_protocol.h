// SPDX-License-Identifier: GPL-2.0-or-later
// A serial EEPROM of the 93Cx6 family in its 16-bit organisation as a set of verbs over
// its four lines. Each verb is one instruction of the chip, clocked bit by bit through
// EepromLines, with a pause after every line change. Between two verbs the chip is
// deselected with SK low; the erase/write enable lasts from eepromWriteEnable to
// eepromWriteDisable.
//
// Every instruction is a 0 bit, the start bit 1 and a field of 2 opcode bits and the
// chip's address bits (6 on a 93C46), most significant bit first; DI is set while SK is
// low and held through the rising edge, on which the chip takes it.
#pragma once

#include <cstdint>

#include "hw/eeprom_lines.h"

// The chip as the verbs reach it: its lines and the width of its word address.
struct SerialEeprom {
  EepromLines& lines;
  int addressBits;
};

// READ of one word, bit 15 first. Selects the chip, sends the header in half bits (SK
// stays high after each), then samples the dummy bit and the sixteen data bits on DO
// with SK low after each falling edge, and deselects. False when the dummy bit read 1:
// the chip did not answer, and `value` is left alone.
bool eepromReadWord(const SerialEeprom& eeprom, int address, uint16_t& value);

// EWEN: enables erase and write. Selects the chip, sends the instruction, pauses once
// more and deselects.
void eepromWriteEnable(const SerialEeprom& eeprom);

// ERASE of one word to all ones. Selects the chip, sends the instruction and deselects,
// which starts the chip's self-timed erase; follow it with eepromWaitReady.
void eepromErase(const SerialEeprom& eeprom, int address);

// WRITE of one word, bit 15 first. The header's first bit selects the chip; after the
// sixteen data bits the chip is deselected, which starts its self-timed write; follow
// it with eepromWaitReady. The word must have been erased: WRITE only clears bits.
void eepromWrite(const SerialEeprom& eeprom, int address, uint16_t value);

// EWDS: disables erase and write again. The header's first bit selects the chip; it
// pauses once more and deselects.
void eepromWriteDisable(const SerialEeprom& eeprom);

// Selects the chip, which then shows 0 on DO while its self-timed cycle runs and 1
// once it is ready; reads DO with no pause until it shows 1 or the bound of the wait
// has passed, then deselects. False when the bound ended the wait: the cycle may not
// have completed, which only a read-back can tell.
bool eepromWaitReady(const SerialEeprom& eeprom);

// One whole word as the utility writes it: EWEN, ERASE and its wait, WRITE and its
// wait, EWDS.
void eepromWriteWord(const SerialEeprom& eeprom, int address, uint16_t value);
