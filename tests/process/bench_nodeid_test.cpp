// SPDX-License-Identifier: GPL-2.0-or-later
// A card's own address on the bench: --nodeid ADDRESS and --keep-nodeid program the card
// from the settings of 6B51.cfg and leave its NodeID line alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

// The file's range starts above every address the cases below program.
const std::string sample = "Medium = 10BASET\nNodeID = 00 11 22 F0 00 00\nVID = 5A 7E\n";
// What the console shows once the card has been found; the rows append the message that follows
// it.
const std::string found = mechanismOne + cardLines;

// Both blanks after the equals sign are in this literal, so nodeId is passed without a leading
// one.
std::string success(const std::string& nodeId) {
  return found + "\n\nProgramming 9346 is successful!!!\nNodeID =  " + nodeId + "\n";
}

// One run: what it starts from, and what console, exit status and chip must show afterwards.
struct BenchCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string config;
  Chip before;       // the card before the run
  std::string out;   // the console
  int status;
  bool programmed;   // the chip holds the file's settings with `nodeId`
  // The low byte of a word is the earlier address byte: 00 11 22 AA BB CC becomes 1100h, AA22h,
  // CCBBh. Rows that program nothing leave this empty, and it is not read for them.
  uint16_t words[3];  // the station address words it holds then
};

// Read as a card, this chip gives the address FF FF FF FF FF FF, which is why --keep-nodeid must
// refuse it.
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

// Runs each row in a folder of its own. The file must come back byte for byte even after a
// success, whereas a run without these options advances its NodeID line.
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
    // A refused run must leave the chip as it was, so the old content is the expectation unless
    // the row programs.
    Chip expected = c.before;
    if (c.programmed) {
      // The 17 image words: Medium = 10BASET, the address, VID when the file gives it.
      std::vector<uint16_t> image(17, 0x0000);
      image[0] = 0x0040;
      for (size_t w = 0; w < 3; ++w) image[w + 1] = c.words[w];
      // VID = 5A 7E is stored low byte first as 7E5Ah. The row whose file has only a Medium line
      // keeps 0 here.
      if (c.config.find("VID") != std::string::npos) image[13] = 0x7E5A;
      // No starting chip is passed: both chips used above are erased beyond the first four words,
      // and the image overwrites those four.
      expected = programmed(image);
    }
    EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), expected);
  }
}

// An address given from elsewhere that the file will still hand out would end up on two
// cards: the run refuses it before anything is written. An earlier card's address (a
// card back for repair) and one past the block are programmed.
struct RangeCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string config;
  Chip before;
  int status;
  std::string err;  // a part of standard error; empty: nothing on it
};

// Builds a card whose address starts with 00 11; the other four bytes come low byte first from the
// two words. For example 3322h and 6044h give 00 11 22 33 44 60.
Chip cardWithAddress(uint16_t word2, uint16_t word3) {
  Chip chip(64, erased);
  chip[0] = 0x0040;
  chip[1] = 0x1100;
  chip[2] = word2;
  chip[3] = word3;
  return chip;
}

TEST(BenchNodeId, RefusesAnAddressTheFileStillHandsOut) {
  const std::string block =
      "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\nLastNodeID = 00 11 22 33 4F FF\n";
  const std::string open = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\n";
  const std::string refused =
      " is one that 6B51.cfg still hands out (NodeID 00 11 22 33 44 55 to LastNodeID 00 11 22 "
      "33 4F FF): another card would get it too; nothing written\n";
  const std::string past = "is past LastNodeID 00 11 22 33 4F FF: it belongs to no block of 6B51.cfg";
  const RangeCase cases[] = {
      {"the file's next address", {"--nodeid", "00:11:22:33:44:55"}, block, erasedChip, 65,
       "prog9346-sim: the NodeID 00 11 22 33 44 55 from the command line" + refused},
      {"the block's last address", {"--nodeid", "00:11:22:33:4F:FF"}, block, erasedChip, 65,
       "the NodeID 00 11 22 33 4F FF from the command line" + refused},
      {"inside the block", {"--nodeid", "00:11:22:33:48:00"}, block, erasedChip, 65,
       "00 11 22 33 48 00 from the command line" + refused},
      {"without LastNodeID up to the wrap", {"--nodeid", "00:11:22:FF:FF:FF"}, open, erasedChip,
       65, "(NodeID 00 11 22 33 44 55 to 00 11 22 FF FF FF)"},
      {"the card's own", {"--keep-nodeid"}, block, cardWithAddress(0x3322, 0x6044), 65,
       "the NodeID 00 11 22 33 44 60 from the card" + refused},
      {"an earlier card's", {"--nodeid", "00:11:22:33:44:54"}, block, erasedChip, 0, ""},
      {"other first three bytes", {"--nodeid", "00:11:21:33:44:60"}, block, erasedChip, 0, ""},
      {"past LastNodeID", {"--nodeid", "00:11:22:33:50:00"}, block, erasedChip, 0,
       "prog9346-sim: warning: the NodeID 00 11 22 33 50 00 from the command line " + past},
      {"the card's own, past LastNodeID", {"--keep-nodeid"}, block,
       cardWithAddress(0x3322, 0x0050), 0, "from the card " + past},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", c.config);
    writeChip(scratch.path() / "eeprom.bin", c.before);
    Outcome outcome = runSim(scratch.path(), {}, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.err.empty()) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), c.config);
    if (c.status != 0) {
      EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), c.before);
    }
  }
}

// A card file restored on the bench is held against the same range.
TEST(BenchNodeId, RestoresNoImageWhoseAddressTheFileStillHandsOut) {
  struct RestoreCase {
    const char* name;
    uint16_t word2, word3;
    int status;
  };
  // 5544h ends the address in 44 55, the file's next one; 5444h ends it in 44 54, one below.
  const RestoreCase cases[] = {
      {"the file's next address", 0x3322, 0x5544, 65},
      {"an earlier card's", 0x3322, 0x5444, 0},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\n";
    writeFile(scratch.path() / "6B51.cfg", config);
    writeChip(scratch.path() / "eeprom.bin", erasedChip);
    // The card file has the same layout as the simulated chip, so the same helper writes both.
    writeChip(scratch.path() / "image.bin", cardWithAddress(c.word2, c.word3));
    Outcome outcome = runSim(scratch.path(), {}, {"--restore", "image.bin"});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.status != 0) {
      EXPECT_NE(outcome.err.find("from the image of image.bin is one that 6B51.cfg still hands "
                                 "out (NodeID 00 11 22 33 44 55 to 00 11 22 FF FF FF)"),
                std::string::npos)
          << outcome.err;
      EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), erasedChip);
      // The refusal goes to standard error alone.
      EXPECT_EQ(outcome.out, "");
    } else {
      // The restored chip equals the card file in all 64 words.
      EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), cardWithAddress(c.word2, c.word3));
    }
    // Restoring does not advance the NodeID line, whether it succeeds or is refused.
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  }
}

}  // namespace
