// SPDX-License-Identifier: GPL-2.0-or-later
// The run log's look-up, on the real program: an address the log gave out is not
// given again, whatever 6B51.cfg says; one it never gave to a card is.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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

// Stations that each hold their own copy of 6B51.cfg, with the same NodeID, and share
// one log: their runs start side by side, each under its own file's lock, so only the
// log stands between them. In each round every station gets a fresh copy at a new
// address, in a folder of its own; the address goes to one card, and every other
// station's run ends with message 19, its card untouched and its copy offering the
// address still.
TEST(SecondLedger, StationsWithCopiesOfTheFileSharingALogGiveEachAddressOnce) {
  constexpr int stations = 3;
  constexpr int rounds = 40;
  Scratch scratch;
  const fs::path log = scratch.path() / "line.log";
  auto folderOf = [&](int s, int r) {
    return scratch.path() / ("s" + std::to_string(s) + "-" + std::to_string(r));
  };
  auto copyOf = [](int r, int counter) {
    char text[64];
    std::snprintf(text, sizeof text, "Medium = 10BASET\nNodeID = 00 11 22 33 %02X %02X\n", r,
                  counter);
    return std::string(text);
  };
  std::string script;
  for (int r = 0; r < rounds; ++r) {
    for (int s = 0; s < stations; ++s) {
      fs::create_directory(folderOf(s, r));
      writeFile(folderOf(s, r) / "6B51.cfg", copyOf(r, 0));
      script += "(cd " + quote(folderOf(s, r).string()) + " && " + quote(PROG9346_SIM_PATH) +
                " -- --log " + quote(log.string()) + " --station s" + std::to_string(s) +
                " </dev/null >o.txt 2>e.txt; echo $? >s.txt) & ";
    }
    script += "wait; ";
  }
  ASSERT_EQ(runShell("sh -c " + quote(script)), 0);

  std::map<int, int> statuses;
  int twice = 0;
  int atTheAppend = 0;  // refused by the look-up under the log's lock
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const std::vector<uint16_t> address = {0x1100, 0x3322, static_cast<uint16_t>(r)};
    int cards = 0;
    for (int s = 0; s < stations; ++s) {
      const fs::path folder = folderOf(s, r);
      int status = std::stoi("0" + readFile(folder / "s.txt"));
      std::string err = readFile(folder / "e.txt");
      ++statuses[status];
      Chip chip = readChip(folder / "eeprom.bin");
      if (status == 0) {
        ++cards;
        EXPECT_EQ(std::vector<uint16_t>(chip.begin() + 1, chip.begin() + 4), address);
        EXPECT_EQ(readFile(folder / "6B51.cfg"), copyOf(r, 1));
        continue;
      }
      EXPECT_EQ(status, 19) << err;
      EXPECT_NE(err.find("is in the run log"), std::string::npos) << err;
      if (err.find("the reserved NodeID is given back") != std::string::npos) ++atTheAppend;
      EXPECT_EQ(chip, Chip(64, erased)) << "the card of a refused run was touched";
      EXPECT_EQ(readFile(folder / "6B51.cfg"), copyOf(r, 0));
    }
    EXPECT_EQ(cards, 1) << "cards programmed with one address";
    if (cards > 1) ++twice;
  }
  // The ledger: every programmed address reserved once.
  std::map<std::string, int> reserved;
  for (const Json& record : readLog(log)) {
    if (record["record"] == "reserved") {
      EXPECT_EQ(++reserved[record["nodeid"]], 1) << record["nodeid"];
    }
  }
  EXPECT_EQ(reserved.size(), static_cast<std::size_t>(rounds));
  std::printf("copies on %d stations, %d rounds: %d addresses on two cards or more, %d runs "
              "refused at the append; statuses",
              stations, rounds, twice, atTheAppend);
  for (const auto& [status, count] : statuses) std::printf(" %d:%d", status, count);
  std::printf("\n");
}

}  // namespace
