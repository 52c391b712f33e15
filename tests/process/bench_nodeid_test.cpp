// SPDX-License-Identifier: GPL-2.0-or-later
// A card's own address on the bench: --nodeid ADDRESS and --keep-nodeid program the card
// from the settings of 6B51.cfg and leave its NodeID line alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/station_address.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

struct TextCase {
  const char* text;
  bool accepted;
};

TEST(NodeIdText, TakesTheFourWrittenFormsAndNothingElse) {
  const TextCase cases[] = {
      {"00:11:22:aa:BB:cc", true},  {"00-11-22-AA-BB-CC", true},  {"00 11 22 AA BB CC", true},
      {"001122aabbcc", true},       {"00:11:22:AA:BB", false},     {"00:11:22:AA:BB:CC:", false},
      {"00:11-22:AA:BB:CC", false}, {"0:11:22:AA:BB:CC", false},   {"00::11:22:AA:BB:CC", false},
      {"00112233445", false},       {"0011223344556", false},      {"00:11:22:AA:BB:CG", false},
      {"", false},                  {"00  11 22 AA BB CC", false}, {"00.11.22.AA.BB.CC", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    StationAddress nodeId;
    EXPECT_EQ(parseStationAddress(c.text, nodeId), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::vector<uint8_t>(nodeId.bytes, nodeId.bytes + 6),
                (std::vector<uint8_t>{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
    }
  }
}

const std::string sample = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\nVID = 5A 7E\n";
const std::string found = mechanismOne + cardLines;

std::string success(const std::string& nodeId) {
  return found + "\n\nProgramming 9346 is successful!!!\nNodeID =  " + nodeId + "\n";
}

struct BenchCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string config;
  Chip before;       // the card before the run
  std::string out;   // the console
  int status;
  bool programmed;   // the chip holds the file's settings with `nodeId`
  uint16_t words[3];  // the station address words it holds then
};

const Chip erasedChip(64, erased);
// A card programmed before with 00 11 22 0A 0B 0C (the words 1100h, 0A22h, 0C0Bh).
const Chip returnedCard = [] {
  Chip chip(64, erased);
  chip[0] = 0x0040;
  chip[1] = 0x1100;
  chip[2] = 0x0A22;
  chip[3] = 0x0C0B;
  return chip;
}();

TEST(BenchNodeId, ProgramsTheGivenOrTheCardsOwnAddressAndLeavesTheFileAlone) {
  const BenchCase cases[] = {
      {"given", {"--nodeid", "00:11:22:AA:BB:CC"}, sample, erasedChip,
       success("00 11 22 AA BB CC"), 0, true, {0x1100, 0xAA22, 0xCCBB}},
      {"given, no NodeID in the file", {"--nodeid=001122AABBCC"}, "Medium = 10BASET\n",
       erasedChip, success("00 11 22 AA BB CC"), 0, true, {0x1100, 0xAA22, 0xCCBB}},
      {"the card's own", {"--keep-nodeid"}, sample, returnedCard, success("00 11 22 0A 0B 0C"),
       0, true, {0x1100, 0x0A22, 0x0C0B}},
      {"an erased card holds the broadcast address", {"--keep-nodeid"}, sample, erasedChip,
       found + "\a\a\a The NodeID at line 0 is a group or zero address, not a card's address !",
       16, false, {}},
      {"a group address", {"--nodeid", "01-00-5E-00-00-01"}, sample, erasedChip,
       found + "\a\a\a The NodeID at line 0 is a group or zero address, not a card's address !",
       16, false, {}},
      {"42h without /I", {"--nodeid", "00 11 22 42 00 01"}, sample, erasedChip,
       found + "\a\a\a The NodeID at line 0 should not contain 42 or 57 (hex).\n"
               " It will conflict with MS-NDIS driver.\n"
               " Please change it to other value. Or use /I option.\n\n",
       13, false, {}},
      {"42h with /I", {"--nodeid", "00 11 22 42 00 01", "/I"}, sample, erasedChip,
       success("00 11 22 42 00 01"), 0, true, {0x1100, 0x4222, 0x0100}},
      {"an address that is no address", {"--nodeid", "00:11:22"}, sample, erasedChip, "", 64,
       false, {}},
      {"both", {"--nodeid", "00:11:22:AA:BB:CC", "--keep-nodeid"}, sample, erasedChip, "", 64,
       false, {}},
      {"with AutoLoad", {"--keep-nodeid", "/A"}, sample, erasedChip, "", 64, false, {}},
      {"with a service function", {"--keep-nodeid", "--show"}, sample, erasedChip, "", 64, false,
       {}},
  };
  for (const BenchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", c.config);
    writeChip(scratch.path() / "eeprom.bin", c.before);
    Outcome outcome = runSim(scratch.path(), {}, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), c.config);
    Chip expected = c.before;
    if (c.programmed) {
      // The 17 image words: Medium = 10BASET, the address, VID when the file gives it.
      std::vector<uint16_t> image(17, 0x0000);
      image[0] = 0x0040;
      for (size_t w = 0; w < 3; ++w) image[w + 1] = c.words[w];
      if (c.config.find("VID") != std::string::npos) image[13] = 0x7E5A;
      expected = programmed(image);
    }
    EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), expected);
  }
}

}  // namespace
