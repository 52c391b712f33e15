// SPDX-License-Identifier: GPL-2.0-or-later
// The ports of the simulated PC's default card, shared by the tests of the card-access
// code that check its exact accesses.
#pragma once

#include <cstdint>

inline constexpr uint16_t ioBase = 0xE000;
inline constexpr uint16_t commandPort = ioBase;
inline constexpr uint16_t controlPort = ioBase + 1;
inline constexpr uint16_t resetPortAddress = ioBase + 0x1F;
