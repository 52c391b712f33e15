// SPDX-License-Identifier: GPL-2.0-or-later
// The tick wait against the simulated PC's BIOS count: the reads it makes and where
// it ends, across a wrap of the low word and midnight.
#include "hw/wait_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "sim/recorded_pc.h"

namespace {

constexpr uint32_t ticksPerDay = 0x1800B0;

// The start of the day at which the BIOS count reads `ticks`.
uint64_t startAtTick(uint64_t ticks) {
  return (ticks * 86400ull * 1000000ull + ticksPerDay - 1) / ticksPerDay;
}

TEST(WaitTicks, ZeroReadsNoTimer) {
  RecordedPc pc(SimConfig{});
  waitTicks(pc, 0);
  EXPECT_EQ(pc.counters().tickReads, 0u);
}

TEST(WaitTicks, TwoTicksEndAtTheThirdTick) {
  SimConfig config;
  config.startOfDayUs = startAtTick(1000);
  RecordedPc pc(config);
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 1003u);
}

TEST(WaitTicks, LowWordThatWrapsEndsAtOnce) {
  for (uint64_t low : {0xFFFEull, 0xFFFFull}) {
    SimConfig config;
    config.startOfDayUs = startAtTick(0x10000 + low);
    RecordedPc pc(config);
    waitTicks(pc, 2);
    EXPECT_EQ(pc.counters().tickReads, 2u) << std::hex << low;
  }
}

TEST(WaitTicks, AcrossMidnightEndsOnTheNewDaysLowWord) {
  SimConfig config;
  config.startOfDayUs = startAtTick(ticksPerDay - 2);
  RecordedPc pc(config);
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 177u);   // T = 1800B0h: low word B0h, passed at 177
}

}  // namespace
