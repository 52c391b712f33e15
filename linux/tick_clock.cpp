// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/tick_clock.h"

#include <ctime>

namespace {

constexpr uint64_t timerInputHz = 1193182;    // the timer's input clock
constexpr uint64_t timerDivisor = 65536;      // counts per timer interrupt
constexpr uint64_t nanosecondsPerSecond = 1000000000;
constexpr uint32_t secondsPerHour = 3600;
constexpr uint32_t secondsPerMinute = 60;

}  // namespace

uint32_t biosTicksAt(uint32_t secondsSinceMidnight, uint32_t nanoseconds) {
  // Counted in timer input clocks; the fraction is cut to whole clocks first, which
  // changes nothing in the whole ticks because the seconds give whole clocks.
  uint64_t clocks = secondsSinceMidnight * timerInputHz +
                    nanoseconds * timerInputHz / nanosecondsPerSecond;
  uint64_t ticks = clocks / timerDivisor;
  if (ticks >= biosTicksPerDay) return biosTicksPerDay - 1;
  return static_cast<uint32_t>(ticks);
}

uint32_t readLocalBiosTicks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  uint32_t seconds = static_cast<uint32_t>(local.tm_hour) * secondsPerHour +
                     static_cast<uint32_t>(local.tm_min) * secondsPerMinute +
                     static_cast<uint32_t>(local.tm_sec);
  return biosTicksAt(seconds, static_cast<uint32_t>(now.tv_nsec));
}
