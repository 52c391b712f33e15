// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/dos_ticks.h"

#include "dos/dos_registers.h"

namespace {
constexpr uint32_t ticksPerDay = 0x1800B0;
constexpr uint16_t readTickFunction = 0x0000;
}  // namespace

uint32_t dosTickCount() {
  DosRegisters registers;
  registers.ax = readTickFunction;
  callInt1A(&registers);
  return (static_cast<uint32_t>(registers.cx) << 16) | registers.dx;
}

uint32_t dosTicksSince(uint32_t start) {
  uint32_t now = dosTickCount();
  // A count below `start` means midnight has passed, so a day is added: from 1800A0h to 10h is 20h
  // ticks.
  return now >= start ? now - start : now + ticksPerDay - start;
}

void dosWaitNextTick() {
  uint32_t start = dosTickCount();
  // Testing for a change, not an increase, also ends the wait at midnight.
  while (dosTickCount() == start) {
  }
}
