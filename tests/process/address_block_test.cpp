// SPDX-License-Identifier: GPL-2.0-or-later
// The line's address block: the LastNodeID command among the others, the addresses a
// block has left, and a line that stops exactly at the block's end.
#include "config/address_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/commands.h"
#include "tests/support/config_test_support.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

struct KeywordCase {
  const char* token;
  int code;  // noField: no command
};

// The new row changes the command of no token that selected one before it came.
TEST(LastNodeIdKeyword, EveryTokenSelectsTheCommandItSelectedBefore) {
  // A token matches as a prefix in either case, so LED selects fieldLEDS1_0, while one letter too
  // many, as in NodeIDs, selects nothing. L alone must stay with LEDS1_0 although LastNodeID
  // begins with it too; the new command needs at least La.
  const KeywordCase cases[] = {
      {"", fieldSID},           {"L", fieldLEDS1_0},      {"l", fieldLEDS1_0},
      {"LE", fieldLEDS1_0},     {"LED", fieldLEDS1_0},    {"LEDS1_0", fieldLEDS1_0},
      {"N", fieldNodeID},       {"Node", fieldNodeID},    {"NodeID", fieldNodeID},
      {"NodeIDs", noField},     {"P", fieldPauseID},      {"S", fieldSID},
      {"E", fieldEARLY},        {"A", fieldASID},         {"La", fieldLastNodeID},
      {"Last", fieldLastNodeID}, {"LASTNODEID", fieldLastNodeID},
      {"LastNodeID", fieldLastNodeID}, {"LastNodeIDs", noField}, {"Lx", noField},
      // Keywords that begin alike: the later row is chosen.
      {"F", fieldFCE},          {"FU", fieldFUDUP},       {"Pa", fieldPauseID},
      {"PauseT", fieldPauseType}, {"PW", fieldPWRDN},     {"Pr", fieldProductID},
      {"SV", fieldSVID},        {"B", fieldBootROM},      {"M", fieldMedium},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(lookUpKeyword(c.token), c.code);
  }
}

struct LastNodeIdCase {
  const char* name;
  std::string text;
  MessageCode result;
  // The state after reading, not the success of the whole file: in the repeated row it is true
  // although the result is an error.
  bool given;
  // Compared only when given is true, so the rows with a rejected line leave it empty.
  std::vector<uint8_t> last;
  std::string console;
};

TEST(LastNodeIdCommand, IsReadLikeNodeIdAndChangesNoWordOfTheImage) {
  // A malformed value is reported on the console and reading goes on, so those rows still end with
  // MessageCode::none. A repeated command does stop the file, even when it is shortened to Last
  // and carries the same six bytes.
  const LastNodeIdCase cases[] = {
      {"taken", "LastNodeID = 00 11 22 33 4f FF\n", MessageCode::none, true,
       {0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF}, ""},
      {"42h and 57h are a bound, not refused", "LastNodeID = 42 57 42 57 42 57\n",
       MessageCode::none, true, {0x42, 0x57, 0x42, 0x57, 0x42, 0x57}, ""},
      {"five values", "LastNodeID = 00 11 22 33 44\n", MessageCode::none, false, {},
       rejected(1)},
      {"separators", "LastNodeID = 00-11-22-33-44-55\n", MessageCode::none, false, {},
       rejected(1)},
      {"repeated", "LastNodeID = 00 11 22 33 4F FF\nLast = 00 11 22 33 4F FF\n",
       MessageCode::duplicatedCommand, true, {0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF}, ""},
  };
  for (const LastNodeIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenConfig config(c.text);
    ConsoleCapture console;
    // Each row gets its own image copy and state, so a LastNodeID taken in one row cannot count as
    // a duplicate in the next. The state only points to the image, which therefore has to outlive
    // it.
    EepromImage image = defaultImage;
    CommandState state;
    state.workingImage = &image;
    EXPECT_EQ(readCommands(config.reader, state), c.result);
    EXPECT_EQ(state.lastNodeIdGiven, c.given);
    if (c.given) {
      EXPECT_EQ(std::vector<uint8_t>(state.lastNodeId.bytes, state.lastNodeId.bytes + 6), c.last);
    }
    // LastNodeID is a bound for the file's addresses and not chip content, so the image must equal
    // the default after accepted, rejected and repeated lines alike.
    EXPECT_FALSE(imagesDiffer(image, defaultImage));
    EXPECT_EQ(console.text(), c.console);
  }
}

struct LeftCase {
  const char* name;
  StationAddress nodeId;
  StationAddress last;
  bool ignore42Or57;
  bool inBlock;
  // Counts the addresses after nodeId, not nodeId itself. It is 0 both at the last address and
  // past it; inBlock tells the two apart.
  uint32_t left;
};

TEST(AddressBlock, CountsTheAddressesTheAdvanceStillGives) {
  // FF FF FF is not usable as a NodeID below a bound with higher first three bytes, since its
  // advance would wrap. From FF FF FC that leaves FD and FE, hence 2. From 41 to 43 only 43 is
  // left, because 42 is stepped over.
  const LeftCase cases[] = {
      {"the last address", {0, 0x11, 0x22, 0x33, 0x4F, 0xFF}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 0},
      {"one before it", {0, 0x11, 0x22, 0x33, 0x4F, 0xFE}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 1},
      {"one past it", {0, 0x11, 0x22, 0x33, 0x50, 0x00}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, false, 0},
      // 4,096 addresses from 33 40 00 to 33 4F FF: after this card's 4,095, less the 256
      // of 33 42 xx and the 42h and 57h last bytes of the 15 other rows.
      {"a block of 4096", {0, 0x11, 0x22, 0x33, 0x40, 0x00}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 4095 - 256 - 15 * 2},
      {"the same block with /I", {0, 0x11, 0x22, 0x33, 0x40, 0x00},
       {0, 0x11, 0x22, 0x33, 0x4F, 0xFF}, true, true, 4095},
      {"steps over 41 to 43", {0, 0x11, 0x22, 0x00, 0x00, 0x41}, {0, 0x11, 0x22, 0x00, 0x00, 0x43},
       false, true, 1},
      {"a later first half ends at the wrap", {0, 0x11, 0x22, 0xFF, 0xFF, 0xFC},
       {0, 0x11, 0x23, 0, 0, 0}, false, true, 2},
      {"FF FF FF would wrap", {0, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, {0, 0x11, 0x23, 0, 0, 0}, false,
       false, 0},
      {"a block of 2^20 with /I", {0, 0x11, 0x22, 0x30, 0, 0}, {0, 0x11, 0x22, 0x3F, 0xFF, 0xFF},
       true, true, (1u << 20) - 1},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nodeIdInBlock(c.nodeId, c.last), c.inBlock);
    EXPECT_EQ(addressesLeftAfter(c.nodeId, c.last, c.ignore42Or57), c.left);
  }
}

// Takes the last NodeID line and everything after it, so comparing the result with one line also
// proves that nothing is printed after that line. Output without such a line gives an empty
// string.
std::string nodeIdLine(const std::string& out) {
  size_t at = out.rfind("NodeID = ");
  return at == std::string::npos ? "" : out.substr(at);
}

// Card after card from one file: the last card gets LastNodeID, the run after it ends
// with 18 and leaves file and chip as they were; the warning counts down.
// Where an address given from elsewhere stands against what the file still hands out.
TEST(AddressBlock, PlacesAnAddressAgainstTheFilesRange) {
  const StationAddress nodeId{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const StationAddress last{0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF};
  struct PlaceCase {
    const char* name;
    StationAddress address;
    // When false, placeOfAddress gets a null bound, as for a file without LastNodeID.
    bool withLast;
    AddressPlace place;
  };
  // With a bound, all six bytes are compared in order: 00 11 21 FF FF FF lies below the NodeID
  // despite its higher last three bytes. Without one, only addresses that share the NodeID's first
  // three bytes are handed out, so 00 11 23 00 00 00 is notHandedOut rather than pastBlock.
  const PlaceCase cases[] = {
      {"the NodeID itself", nodeId, true, AddressPlace::handedOut},
      {"the LastNodeID itself", last, true, AddressPlace::handedOut},
      {"one below the NodeID", {0x00, 0x11, 0x22, 0x33, 0x44, 0x54}, true,
       AddressPlace::notHandedOut},
      {"one past LastNodeID", {0x00, 0x11, 0x22, 0x33, 0x50, 0x00}, true, AddressPlace::pastBlock},
      {"higher first three bytes", {0x00, 0x11, 0x23, 0x00, 0x00, 0x00}, true,
       AddressPlace::pastBlock},
      {"lower first three bytes, higher counter", {0x00, 0x11, 0x21, 0xFF, 0xFF, 0xFF}, true,
       AddressPlace::notHandedOut},
      {"no LastNodeID: up to the wrap", {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, false,
       AddressPlace::handedOut},
      {"no LastNodeID: other first three bytes", {0x00, 0x11, 0x23, 0x00, 0x00, 0x00}, false,
       AddressPlace::notHandedOut},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeOfAddress(c.address, nodeId, c.withLast ? &last : nullptr), c.place);
  }
}

TEST(AddressBlock, TheLineStopsExactlyAtTheBlocksEnd) {
  // The runs share one directory and depend on their order, as each programs the NodeID that the
  // run before it left in the file. The trailing comment on the LastNodeID line is there to show
  // that the advance rewrites only the NodeID.
  Scratch scratch;
  const std::string lastLine = "LastNodeID = 00 11 22 33 44 58 ; the block's end\n";
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\n" + lastLine);
  const char* programmed[] = {"55", "56", "58"};  // 57h is stepped over
  const char* warnings[] = {"2 addresses are left", "1 addresses are left",
                            "0 addresses are left"};
  for (int card = 0; card < 3; ++card) {
    SCOPED_TRACE(card);
    // A chip file of its own for each run stands for a new card.
    std::string chip = "card" + std::to_string(card) + ".bin";
    Outcome outcome = runSim(scratch.path(), {"--eeprom", chip}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(nodeIdLine(outcome.out),
              std::string("NodeID =  00 11 22 33 44 ") + programmed[card] + "\n");
    EXPECT_NE(outcome.err.find(warnings[card]), std::string::npos) << outcome.err;
  }
  std::string after = readFile(scratch.path() / "6B51.cfg");
  // After 58 the file is advanced to 59, one past the bound. That value is what lets the next run
  // see that the block is used up.
  EXPECT_EQ(after, "NodeID = 00 11 22 33 44 59\n" + lastLine);
  Outcome past = runSim(scratch.path(), {"--eeprom", "card3.bin"}, {});
  EXPECT_EQ(past.status, 18);
  EXPECT_EQ(past.out, mechanismOne + cardLines +
                          "\a\a\a The NodeID at line 1 is past the end of the address block "
                          "(LastNodeID) !");
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), after);
  // The refusal must come before any write to the chip: all 64 words still read as erased.
  EXPECT_EQ(readChip(scratch.path() / "card3.bin"), Chip(64, erased));
}

TEST(AddressBlock, CheckPrintsTheAddressesLeft) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg",
            "NodeID = 00 11 22 33 40 00\nLastNodeID = 00 11 22 33 4F FF\n");
  Outcome outcome = runSim(scratch.path(), {}, {"--check"});
  EXPECT_EQ(outcome.status, 0);
  // After 33 40 00 the block has 4,095 addresses, less the 256 of 33 42 xx and two in each of the
  // 15 other rows: 4095 - 256 - 30 = 3809.
  EXPECT_NE(outcome.out.find("Addresses left in the block after it: 3809\n"), std::string::npos)
      << outcome.out;
  // The count belongs to the check's own output; the warning that a programming run gives on
  // standard error must not appear as well.
  EXPECT_EQ(outcome.err.find("addresses are left"), std::string::npos) << outcome.err;

  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\nLastNodeID = 00 11\n");
  outcome = runSim(scratch.path(), {}, {"--check"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.find("Addresses left"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("line 2: LastNodeID was not accepted"), std::string::npos)
      << outcome.err;
}

}  // namespace
