// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS timer tick count (int 1Ah AH=00h): about 18.2 ticks a second, 1800B0h a day.
#pragma once

#include <cstdint>

// Ticks since midnight, CX high word and DX low word; the midnight flag is not used.
uint32_t dosTickCount();

// Ticks from `start` to now, across one midnight.
uint32_t dosTicksSince(uint32_t start);

// Returns once the count has changed.
void dosWaitNextTick();
