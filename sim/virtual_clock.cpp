// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/virtual_clock.h"

namespace {
constexpr uint64_t ticksPerDay = 0x1800B0;
constexpr uint64_t microsecondsPerDay = 86400ull * 1000000ull;
}  // namespace

uint32_t biosTickCount(const VirtualClock& clock) {
  // Microseconds keep the product below 2^64: 8.64e10 * 1.57e6 is about 1.4e17.
  uint64_t usOfDay = (clock.startOfDayUs + clock.nowNs / 1000) % microsecondsPerDay;
  return static_cast<uint32_t>(usOfDay * ticksPerDay / microsecondsPerDay);
}
