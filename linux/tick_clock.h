// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS timer tick count, made from the local wall clock.
#pragma once

#include <cstdint>

// Ticks in a BIOS day: the count restarts from 0 when it reaches this value.
constexpr uint32_t biosTicksPerDay = 0x1800B0;

// The tick count at a time of day: whole ticks since local midnight at the timer's rate
// of 1193182 / 65536 ticks a second. The count never reaches biosTicksPerDay: in the
// last tenth of a second of the day, and in a leap second, it stays at
// biosTicksPerDay - 1 until midnight, where it restarts from 0.
uint32_t biosTicksAt(uint32_t secondsSinceMidnight, uint32_t nanoseconds);

// The tick count now, from the local wall clock.
uint32_t readLocalBiosTicks();
