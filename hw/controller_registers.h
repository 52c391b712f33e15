// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's ports and the register values the utility writes. Only the
// controller's code (hw/controller.cpp) uses them: the EEPROM protocol reaches the
// EEPROM control register through the line interface of hw/eeprom_lines.h.
#pragma once

#include <cstdint>

// Port offsets from the card's I/O base.
constexpr uint16_t commandRegisterPort = 0x00;
constexpr uint16_t eepromControlPort = 0x01;   // register page 3
constexpr uint16_t firstIdPort = 0x0A;         // register page 0
constexpr uint16_t secondIdPort = 0x0B;        // register page 0
constexpr uint16_t resetPort = 0x1F;

// Command register: register page, remote DMA abort/complete, stopped.
constexpr uint8_t commandPage0Stopped = 0x21;
constexpr uint8_t commandPage3Stopped = 0xE1;
constexpr uint8_t commandPage0Started = 0x23;

constexpr uint8_t firstIdByte = 0x50;   // 'P'
constexpr uint8_t secondIdByte = 0x43;  // 'C'

// EEPROM control register: bits 7-6 the EEPROM mode, bits 5-0 kept by AutoLoad.
constexpr uint8_t eepromModeMask = 0xC0;
constexpr uint8_t eepromModeNormal = 0x00;
constexpr uint8_t eepromModeAutoLoad = 0x40;
constexpr uint8_t eepromModeProgramming = 0x80;
constexpr uint8_t eepromKeepBits = 0x3F;

// In programming mode bits 3-1 drive the EEPROM's lines and bit 0 shows its DO. The
// register is only ever written with whole values made of these bits, never read,
// modified and written back; bits 5-4 stay 0.
constexpr uint8_t eepromChipSelectBit = 0x08;
constexpr uint8_t eepromClockBit = 0x04;
constexpr uint8_t eepromDataInBit = 0x02;
constexpr uint8_t eepromDataOutBit = 0x01;
