// SPDX-License-Identifier: GPL-2.0-or-later
// The points at which the power-loss sweeps cut a run of prog9346-sim (--power-fail-after):
// after every port access that ends an EEPROM instruction, a spread of points inside
// instructions and ready waits, and the two around the reservation of the address,
// counted on one whole run in-process on the same simulated PC.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "base/console.h"
#include "host/console_stream.h"
#include "sim/recorded_pc.h"
#include "tests/support/sample_line.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_support.h"

namespace powercuts {

constexpr uint16_t controlPort = 0xE001;
constexpr uint8_t deselected = 0x80;  // CS falls: an instruction ends here
constexpr int pointsInsideInstructions = 160;

// The sweeps run the tests' sample line (tests/support/sample_line.h).
inline const std::string& lineConfig = sampleLineConfig;
inline constexpr auto& lineChip = sampleLineChip;

// Port accesses before the first EEPROM instruction: discovery and the probe. The
// address is reserved after them.
inline int64_t accessesBeforeProgramming(const std::vector<PortAccess>& accesses) {
  for (size_t i = 0; i < accesses.size(); ++i) {
    if (accesses[i].isWrite && accesses[i].port == controlPort) return static_cast<int64_t>(i) - 1;
  }
  return -1;
}

// The port accesses of one whole run with `config` as 6B51.cfg, counted in-process.
inline std::vector<PortAccess> wholeRunAccesses(const std::string& config) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  CurrentFolder inScratch(scratch.path());

  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  std::FILE* sink = std::fopen("/dev/null", "w");
  setConsoleOutput(sink);
  int status = runUtility(utilityRequest(nullptr), pc);
  setConsoleOutput(nullptr);
  std::fclose(sink);
  return status == 0 ? pc.portAccesses() : std::vector<PortAccess>{};
}

struct CutPoints {
  std::vector<int64_t> points;    // in order
  int64_t reservationPoint = -1;  // a cut at or after it leaves the address reserved
};

inline CutPoints cutPoints(const std::string& config) {
  std::vector<PortAccess> accesses = wholeRunAccesses(config);
  std::set<int64_t> points;
  for (size_t i = 0; i < accesses.size(); ++i) {
    const PortAccess& a = accesses[i];
    if (a.isWrite && a.port == controlPort && a.value == deselected) {
      points.insert(static_cast<int64_t>(i + 1));
    }
  }
  size_t boundaries = points.size();
  std::mt19937_64 random(9346);
  int64_t total = static_cast<int64_t>(accesses.size());
  for (int k = 0; k < pointsInsideInstructions && total > 1; ++k) {
    points.insert(std::uniform_int_distribution<int64_t>(1, total - 1)(random));
  }
  points.insert(1);
  CutPoints cuts;
  cuts.reservationPoint = accessesBeforeProgramming(accesses);
  points.insert(cuts.reservationPoint - 1);
  points.insert(cuts.reservationPoint);
  std::printf("power-loss sweep: %zu port accesses in a run, %zu instruction boundaries, %zu cut "
              "points\n", accesses.size(), boundaries, points.size());
  EXPECT_GT(boundaries, 130u) << "every instruction of the run ends with a deselect";
  cuts.points.assign(points.begin(), points.end());
  return cuts;
}

}  // namespace powercuts
