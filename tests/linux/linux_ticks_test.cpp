// SPDX-License-Identifier: GPL-2.0-or-later
// The tick count from the time of day: the timer's rate, the low word's carry into the
// high word, and the end of the BIOS day.
#include <gtest/gtest.h>

#ifdef PROG9346_HAVE_LINUX

#include "linux/tick_clock.h"

namespace {

struct TickCase {
  const char* what;
  uint32_t seconds;
  uint32_t nanoseconds;
  uint32_t ticks;
};

// Each tick's start lies between the last nanosecond before it and the first one at it.
const TickCase tickCases[] = {
    {"midnight", 0, 0, 0},
    {"just before the first tick", 0, 54925401, 0},
    {"the first tick", 0, 54925402, 1},
    {"one second", 1, 0, 18},
    {"just before FFFFh", 3599, 536164642, 0xFFFE},
    {"FFFFh", 3599, 536164643, 0xFFFF},
    {"just before the carry into the high word", 3599, 591090043, 0xFFFF},
    {"the carry into the high word", 3599, 591090044, 0x10000},
    {"noon", 43200, 0, 786521},
    {"just before the day's last tick", 86399, 798106240, 0x1800AE},
    {"the day's last tick", 86399, 798106241, 0x1800AF},
    {"where the BIOS would restart, the count waits for midnight", 86399, 853031642,
     0x1800AF},
    {"the last nanosecond of the day", 86399, 999999999, 0x1800AF},
    {"a leap second", 86400, 500000000, 0x1800AF},
};

TEST(LinuxTickClock, CountsTicksSinceMidnightAtTheTimerRate) {
  for (const TickCase& c : tickCases) {
    EXPECT_EQ(biosTicksAt(c.seconds, c.nanoseconds), c.ticks) << c.what;
  }
}

}  // namespace

#else

TEST(LinuxTickClock, NotBuiltHere) {
  GTEST_SKIP() << "the Linux platform is not built: it needs an x86 Linux target and "
                  "libpci-dev (sh scripts/install-deps.sh, then build again)";
}

#endif
