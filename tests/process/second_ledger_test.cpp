// SPDX-License-Identifier: GPL-2.0-or-later
// The run log as a second ledger, on the real program: an address the log gave out is
// not given again, whatever 6B51.cfg says; one it never gave to a card is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

std::vector<Json> readLog(const fs::path& path) {
  std::vector<Json> records;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
  return records;
}

const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\n";
const std::string found = mechanismOne + cardLines;

TEST(SecondLedger, AnOldCopyOfTheFilePutBackGivesNoAddressTwice) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "l.log"}).status, 0);
  std::string earlierRun = readLog(scratch.path() / "l.log").at(0)["run"];
  std::string earlierTime = readLog(scratch.path() / "l.log").at(0)["time"];
  Chip programmedCard = readChip(scratch.path() / "eeprom.bin");

  // The copy made before that run is put back, and a new card is on the bench.
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  Outcome again = runSim(scratch.path(), {}, {"--log", "l.log"});
  EXPECT_EQ(again.status, 19);
  EXPECT_EQ(again.out, found + "\a\a\a The NodeID at line 2 is already in the run log: it was "
                               "given to another card !");
  EXPECT_NE(again.err.find("the NodeID 00 11 22 33 44 55 is in the run log l.log: run " +
                           earlierRun + " reserved it at " + earlierTime),
            std::string::npos)
      << again.err;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
  std::vector<Json> records = readLog(scratch.path() / "l.log");
  ASSERT_EQ(records.size(), 3u);  // the earlier run's two, this run's result alone
  EXPECT_EQ(records[2]["record"], "result");
  EXPECT_EQ(records[2]["status"], 19);
  EXPECT_EQ(records[2]["message"], 19);

  // Without --log nothing stands in the way: the log is the second ledger, not the file.
  EXPECT_EQ(runSim(scratch.path(), {}, {}).status, 0);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), programmedCard);
}

// A run refused before its reservation names its address in its result, but gave it to
// no card: once the line is mended, the same address is programmed.
TEST(SecondLedger, AnAddressNamedByARefusedRunIsStillGiven) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", "Medium = 10BASET\nNode = 00 11 22 33 44 55\n");
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "l.log"}).status, 17);
  ASSERT_EQ(readLog(scratch.path() / "l.log").at(0)["nodeid"], "00:11:22:33:44:55");
  writeFile(scratch.path() / "6B51.cfg", config);
  Outcome mended = runSim(scratch.path(), {}, {"--log", "l.log"});
  EXPECT_EQ(mended.status, 0) << mended.err;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"),
            "Medium = 10BASET\nNodeID = 00 11 22 33 44 56\n");
}

// A bench run's address (an earlier card back for repair) is in the log too: an older
// copy of the file whose NodeID is that address is refused.
TEST(SecondLedger, ABenchRunsAddressCounts) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "l.log", "--nodeid", "00:11:22:33:44:50"}).status,
            0);
  writeFile(scratch.path() / "6B51.cfg", "Medium = 10BASET\nNodeID = 00 11 22 33 44 50\n");
  EXPECT_EQ(runSim(scratch.path(), {}, {"--log", "l.log"}).status, 19);
}

}  // namespace
