// SPDX-License-Identifier: GPL-2.0-or-later
// The line's address block on the real prog9346-sim: a line that stops exactly at the
// block's end, and the addresses left that --check prints.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

std::string nodeIdLine(const std::string& out) {
  size_t at = out.rfind("NodeID = ");
  return at == std::string::npos ? "" : out.substr(at);
}

// Card after card from one file: the last card gets LastNodeID, the run after it ends
// with 18 and leaves file and chip as they were; the warning counts down.
TEST(AddressBlock, TheLineStopsExactlyAtTheBlocksEnd) {
  Scratch scratch;
  const std::string lastLine = "LastNodeID = 00 11 22 33 44 58 ; the block's end\n";
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\n" + lastLine);
  const char* programmed[] = {"55", "56", "58"};  // 57h is stepped over
  const char* warnings[] = {"2 addresses are left", "1 addresses are left",
                            "0 addresses are left"};
  for (int card = 0; card < 3; ++card) {
    SCOPED_TRACE(card);
    std::string chip = "card" + std::to_string(card) + ".bin";
    Outcome outcome = runSim(scratch.path(), {"--eeprom", chip}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(nodeIdLine(outcome.out),
              std::string("NodeID =  00 11 22 33 44 ") + programmed[card] + "\n");
    EXPECT_NE(outcome.err.find(warnings[card]), std::string::npos) << outcome.err;
  }
  std::string after = readFile(scratch.path() / "6B51.cfg");
  EXPECT_EQ(after, "NodeID = 00 11 22 33 44 59\n" + lastLine);
  Outcome past = runSim(scratch.path(), {"--eeprom", "card3.bin"}, {});
  EXPECT_EQ(past.status, 18);
  EXPECT_EQ(past.out, mechanismOne + cardLines +
                          "\a\a\a The NodeID at line 1 is past the end of the address block "
                          "(LastNodeID) !");
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), after);
  EXPECT_EQ(readChip(scratch.path() / "card3.bin"), Chip(64, erased));
}

TEST(AddressBlock, CheckPrintsTheAddressesLeft) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg",
            "NodeID = 00 11 22 33 40 00\nLastNodeID = 00 11 22 33 4F FF\n");
  Outcome outcome = runSim(scratch.path(), {}, {"--check"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("Addresses left in the block after it: 3809\n"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.err.find("addresses are left"), std::string::npos) << outcome.err;

  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\nLastNodeID = 00 11\n");
  outcome = runSim(scratch.path(), {}, {"--check"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.find("Addresses left"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("line 2: LastNodeID was not accepted"), std::string::npos)
      << outcome.err;
}

}  // namespace
