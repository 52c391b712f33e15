// SPDX-License-Identifier: GPL-2.0-or-later
// The power-loss sweep with a ledger: a run of prog9346-sim --ledger cut at each point
// leaves the ledger's block as it was (cut before the reservation) or with the card's
// address reserved and no result, and always reserved when the chip already holds its
// whole image; a rerun on the same chip programs the address the block then gives.
// 6B51.cfg is never written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ledger_runner.h"
#include "tests/support/power_cuts.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

constexpr int shardCount = 8;

using powercuts::lineChip;
const std::string& config = powercuts::lineConfig;


const powercuts::CutPoints& allCuts() {
  static const powercuts::CutPoints cuts = powercuts::cutPoints(config);
  return cuts;
}

class LedgerPowerLoss : public pgtest::LedgerServerTest,
                        public ::testing::WithParamInterface<int> {
 protected:
  nlohmann::json block(const std::string& name) {
    Outcome status = ledgerTool({"status", "--json"});
    EXPECT_EQ(status.status, 0) << status.err;
    nlohmann::json parsed = nlohmann::json::parse(status.out);
    for (const nlohmann::json& row : parsed["blocks"]) {
      if (row["name"] == name) return row;
    }
    return nullptr;
  }
};

TEST_P(LedgerPowerLoss, CutRunLeavesTheBlockOrItsReservationAndARerunGoesOn) {
  const powercuts::CutPoints& cuts = allCuts();
  ASSERT_FALSE(cuts.points.empty());
  ASSERT_EQ(ledgerTool({"init"}).status, 0);
  // Each cut gets a block of its own: 00 11 22 33 NN 00 to 00 11 22 33 NN FF.
  unsigned row = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < cuts.points.size(); i += shardCount) {
    int64_t cut = cuts.points[i];
    SCOPED_TRACE("cut after " + std::to_string(cut));
    if (++row == 0x42) ++row;
    char first[32], last[32];
    std::snprintf(first, sizeof first, "00:11:22:33:%02X:00", row);
    std::snprintf(last, sizeof last, "00:11:22:33:%02X:FF", row);
    std::string name = "cut" + std::to_string(cut);
    ASSERT_EQ(ledgerTool({"add-block", name, first, last}).status, 0);
    fs::path folder = scratch.path() / name;
    fs::create_directory(folder);
    writeFile(folder / "6B51.cfg", config);
    std::vector<std::string> ledger{"--ledger", cluster->conninfo(), "--block", name};

    Outcome cutRun = runSim(folder, {"--power-fail-after", std::to_string(cut)}, ledger);
    ASSERT_EQ(cutRun.status, 99) << cutRun.err;
    nlohmann::json afterCut = block(name);
    ASSERT_FALSE(afterCut.is_null());
    bool reserved = afterCut["next"] != first;
    ASSERT_EQ(reserved, cut >= cuts.reservationPoint);
    ASSERT_EQ(afterCut["reserved"], reserved ? 1 : 0);  // no result: the power went
    if (readChip(folder / "eeprom.bin") == lineChip(row, 0x00)) {
      ASSERT_TRUE(reserved) << "a card holding its image must not leave its address free";
    }

    Outcome rerun = runSim(folder, {}, ledger);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    unsigned low = reserved ? 0x01 : 0x00;
    ASSERT_EQ(readChip(folder / "eeprom.bin"), lineChip(row, low));
    nlohmann::json afterRerun = block(name);
    ASSERT_EQ(afterRerun["programmed"], 1);
    ASSERT_EQ(afterRerun["reserved"], reserved ? 1 : 0);
    ASSERT_EQ(readFile(folder / "6B51.cfg"), config);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, LedgerPowerLoss, ::testing::Range(0, shardCount),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "shard" + std::to_string(p.param);
                         });

}  // namespace
