// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's time. Nothing waits for real: every bus cycle moves the clock on,
// and the BIOS timer tick count is derived from it and the time of day at the start.
#pragma once

#include <cstdint>

struct VirtualClock {
  uint64_t nowNs = 0;
  uint64_t startOfDayUs = 0;  // time of day when the clock read 0
};

// BIOS timer ticks since midnight: 1800B0h ticks a day, restarting at midnight.
uint32_t biosTickCount(const VirtualClock& clock);
