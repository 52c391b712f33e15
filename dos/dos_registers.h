// SPDX-License-Identifier: GPL-2.0-or-later
// Software interrupts into DOS (21h) and the BIOS (1Ah), with the 16-bit registers the
// calls take and give back. The block's layout is fixed: dos/interrupt_call.S reads and
// writes it by offset.
#pragma once

#include <cstdint>

struct DosRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  bool carry = false;  // the carry flag on return; every call is made with it clear
};

static_assert(sizeof(DosRegisters) == 14, "dos/interrupt_call.S stores carry at offset 12");

extern "C" void callInt21(DosRegisters* registers);
extern "C" void callInt1A(DosRegisters* registers);

inline uint8_t lowByte(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
inline uint16_t withHighByte(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}
