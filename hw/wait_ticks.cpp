// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/wait_ticks.h"

void waitTicks(Platform& platform, uint16_t n) {
  if (n == 0) return;

  // The target is formed word by word, as the BIOS returns the count in CX:DX.
  uint32_t start = platform.readTickCount();
  uint16_t startLow = static_cast<uint16_t>(start & 0xFFFF);
  uint16_t startHigh = static_cast<uint16_t>(start >> 16);
  uint32_t lowSum = static_cast<uint32_t>(startLow) + n;
  uint16_t targetLow = static_cast<uint16_t>(lowSum & 0xFFFF);
  uint16_t targetHigh = static_cast<uint16_t>(startHigh + (lowSum >> 16));

  // The two words are compared separately, never as one 32-bit number: a count that
  // restarted at midnight ends the wait once its low word passes the target's, and a
  // target whose low word wrapped ends it at the first reading.
  for (;;) {
    uint32_t now = platform.readTickCount();
    uint16_t nowLow = static_cast<uint16_t>(now & 0xFFFF);
    uint16_t nowHigh = static_cast<uint16_t>(now >> 16);
    if (nowHigh > targetHigh || nowLow > targetLow) return;
  }
}
