// SPDX-License-Identifier: GPL-2.0-or-later
// Waiting on the BIOS timer tick count.
#pragma once

#include <cstdint>

#include "hw/platform.h"

// Waits n timer ticks (between n and n + 1 tick periods); returns at once for 0.
void waitTicks(Platform& platform, uint16_t n);
