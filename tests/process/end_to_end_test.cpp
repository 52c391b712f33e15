// SPDX-License-Identifier: GPL-2.0-or-later
// The utility end to end: the real prog9346-sim run in a scratch folder per case, with
// its standard output, exit status, configuration file and chip file checked after the
// run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

// Standard output of a run up to the point where the card has been found. Rows for later outcomes
// append to it, so one changed banner line shows up in nearly every row.
const std::string found = mechanismOne + cardLines;
// Expected after the card lines, with status 11, when the first argument is not a known option: a
// bare "/", "-a" and "x" all end here.
const std::string optionList =
    "\a\a\a\n Available Parameter: \n  /A : Perform AutoLoad operation.\n"
    "  /I : Ignore 42 or 57 (hex) in NodeID and ProductID.\n"
    "  /U : Update the Vendor ID and Device ID.\n\n";
// Stops right after "NodeID = ", because the address is appended with a blank of its own. The
// finished line therefore has two blanks after the equals sign.
const std::string success = "\n\nProgramming 9346 is successful!!!\nNodeID = ";

// nodeId must start with a blank and be upper-case hex, as in " 00 11 22 33 44 5A", since the
// result is compared byte for byte.
std::string successFor(const std::string& nodeId) { return found + success + nodeId + "\n"; }

// The leading comment line is there so that the comparison after the run also proves that the
// rewrite keeps lines it has no business with.
const std::string sampleConfig =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 55\n"
    "Medium = 10BASET\n";
// The sample after one programmed card: only the last address byte moves, 55 to 56, and the length
// stays the same.
const std::string sampleAdvanced =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 56\n"
    "Medium = 10BASET\n";

// The image words of the sample configuration: 10BASET, 00 11 22 33 44 55.
std::vector<uint16_t> sampleImage() {
  // The sample sets only the address and the medium, so the other 13 of the 17 words are expected
  // to be zero.
  std::vector<uint16_t> image(17, 0);
  image[0] = 0x0040;
  // Each word takes two address bytes, the first in the low half: 00 11 becomes 0x1100, and 22 33
  // becomes 0x3322.
  image[1] = 0x1100;
  image[2] = 0x3322;
  image[3] = 0x5544;
  return image;
}

// One run. The faults of the simulated PC have their own table (the fault matrix);
// these rows are about the command line, the console input and the file.
struct Case {
  // Also used as the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // The defaults let a row name just the fields it cares about. Designated initializers must
  // follow the order of declaration, so moving a field here breaks rows that use it.
  std::vector<std::string> simOptions = {};
  std::vector<std::string> arguments = {};
  std::string input = "";         // standard input
  // When false, no file is written before the run, and the test then requires that none exists
  // after it.
  bool hasConfig = true;
  std::string config = "";        // 6B51.cfg before the run
  std::string out;                // standard output, byte for byte
  int status;
  // Because empty stands for unchanged, a row cannot use this field to expect a file that was
  // emptied.
  std::string configAfter = "";   // after the run; empty: unchanged
  // False does not by itself mean the chip is checked as untouched: with status 0 or 8 and false
  // here, its content is not compared at all.
  bool programmed = false;        // the chip holds the sample image afterwards
  std::string errHolds = "";      // a line standard error must hold
};

// The last byte is 42, which is refused with status 13 unless /I is given; then it is programmed
// and the file advances to 43.
const std::string nodeId42 = "NodeID = 00 11 22 33 44 42\nMedium = 10BASET\n";

// The table of runs. It returns fresh rows by value, built from the strings above.
std::vector<Case> cases() {
  const std::string sampleOk = successFor(" 00 11 22 33 44 55");
  // The two prompts stand back to back because the typed answers come from standard input and are
  // not part of standard output. Their place before the card lines shows that the IDs are asked
  // for before the card is looked up. Only the low 16 bits of an answer count: 127e5a still
  // matches as 7e5a, while 123456 becomes 3456 and finds no card.
  const std::string typedOk = mechanismOne + "VID=DID=" + cardLines + success + " 00 11 22 33 44 55\n";
  // Both prompts are expected even when the first answer is unusable or the input has already
  // ended; the run then ends as if no card were there, with status 1.
  const std::string typedNoCard = mechanismOne + "VID=DID=" + noCard;
  // Some rows only make sense in pairs. "/Auto" and "/ix" behave like "/A" and "/i", so the letter
  // after the slash decides. "/x" without a card gives status 1, not 11, so the card is sought
  // before the option is judged. A rejected NodeID line alone counts as missing (6), yet a valid
  // one after it counts as a duplicate (3).
  return {
      {.name = "no_argument",
       .config = sampleConfig,
       .out = sampleOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "autoload_lower",
       .arguments = {"/a"},
       .hasConfig = false,
       .out = found + "\a AutoLoad complete !",
       .status = 0},
      {.name = "autoload_upper",
       .arguments = {"/A"},
       .config = sampleConfig,
       .out = found + "\a AutoLoad complete !",
       .status = 0},
      {.name = "autoload_word",
       .arguments = {"/Auto"},
       .hasConfig = false,
       .out = found + "\a AutoLoad complete !",
       .status = 0},
      {.name = "ignore_lower",
       .arguments = {"/i"},
       .config = nodeId42,
       .out = successFor(" 00 11 22 33 44 42"),
       .status = 0,
       .configAfter = "NodeID = 00 11 22 33 44 43\nMedium = 10BASET\n"},
      {.name = "ignore_longer",
       .arguments = {"/ix"},
       .config = nodeId42,
       .out = successFor(" 00 11 22 33 44 42"),
       .status = 0,
       .configAfter = "NodeID = 00 11 22 33 44 43\nMedium = 10BASET\n"},
      {.name = "refused_42_without_ignore",
       .config = nodeId42,
       .out = found + "\a\a\a The NodeID at line 1 should not contain 42 or 57 (hex).\n"
          " It will conflict with MS-NDIS driver.\n"
          " Please change it to other value. Or use /I option.\n\n",
       .status = 13},
      {.name = "typed_ids_match",
       .arguments = {"/U"},
       .input = "7e5a\n6b51\n",
       .config = sampleConfig,
       .out = typedOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "typed_ids_prefixed",
       .arguments = {"/u"},
       .input = "0x7e5a\n0x6B51\n",
       .config = sampleConfig,
       .out = typedOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "typed_ids_crlf_last_line_open",
       .arguments = {"/U"},
       .input = "7E5A\r\n6B51",
       .config = sampleConfig,
       .out = typedOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "typed_ids_other_card",
       .arguments = {"/U"},
       .input = "1234\n5678\n",
       .config = sampleConfig,
       .out = typedNoCard,
       .status = 1},
      {.name = "typed_ids_empty",
       .arguments = {"/U"},
       .input = "\n\n",
       .config = sampleConfig,
       .out = typedNoCard,
       .status = 1},
      {.name = "typed_ids_not_hex",
       .arguments = {"/U"},
       .input = "xyz\n6b51\n",
       .config = sampleConfig,
       .out = typedNoCard,
       .status = 1},
      {.name = "typed_ids_too_long",
       .arguments = {"/U"},
       .input = "127e5a\n6b51\n",
       .config = sampleConfig,
       .out = typedOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "typed_ids_low_bits",
       .arguments = {"/U"},
       .input = "123456\n6b51\n",
       .config = sampleConfig,
       .out = typedNoCard,
       .status = 1},
      {.name = "typed_ids_input_ended",
       .arguments = {"/U"},
       .config = sampleConfig,
       .out = typedNoCard,
       .status = 1},
      {.name = "slash_alone",
       .arguments = {"/"},
       .config = sampleConfig,
       .out = found + optionList,
       .status = 11},
      {.name = "dash_option",
       .arguments = {"-a"},
       .config = sampleConfig,
       .out = found + optionList,
       .status = 11},
      {.name = "plain_word",
       .arguments = {"x"},
       .config = sampleConfig,
       .out = found + optionList,
       .status = 11},
      {.name = "only_first_argument_counts",
       .arguments = {"/i", "/a"},
       .config = sampleConfig,
       .out = sampleOk,
       .status = 0,
       .configAfter = sampleAdvanced,
       .programmed = true},
      {.name = "options_need_the_card",
       .simOptions = {"--no-card"},
       .arguments = {"/x"},
       .config = sampleConfig,
       .out = mechanismOne + noCard,
       .status = 1},
      {.name = "config_missing",
       .hasConfig = false,
       .out = found + "\a\a\a Can not open file '6B51.cfg' !",
       .status = 2},
      {.name = "nodeid_missing",
       .config = "Medium = 10BASET\n",
       .out = found + "\a\a\a'NodeID' command must be specified in '6B51.cfg' !",
       .status = 6},
      {.name = "nodeid_rejected_counts_as_missing",
       .config = "NodeID = 00 11 22\nMedium = 10BASET\n",
       .out = found + "\a\nUnrecognized command format at line 1 !!!\n  The line has been ignored!"
          "\a\a\a'NodeID' command must be specified in '6B51.cfg' !",
       .status = 6},
      {.name = "nodeid_joined_by_colons",
       .config = "NodeID = 00:11:22:33:44:55\nMedium = 10BASET\n",
       .out = found + "\a\nUnrecognized command format at line 1 !!!\n  The line has been ignored!"
          "\a\a\a'NodeID' command must be specified in '6B51.cfg' !",
       .status = 6,
       .errHolds = "prog9346-sim: line 1: the NodeID's values are joined by colons; the values of "
                   "6B51.cfg are separated by blanks: NodeID = 00 11 22 33 44 55\n"},
      {.name = "nodeid_rejected_then_repeated",
       .config = "NodeID = 00 11 22\nNodeID = 00 11 22 33 44 55\n",
       .out = found + "\a\nUnrecognized command format at line 1 !!!\n  The line has been ignored!"
          "\a\a\a Duplicated Command at line 2 !",
       .status = 3},
      {.name = "defaults_only",
       .config = "NodeID = 00 00 54 52 00 98\nMedium = AUTO\n",
       .out = found + "\a\a\a No setting is specified by user!\n A default configuration has been set!",
       .status = 10},
      {.name = "duplicate_command",
       .config = "NodeID = 00 11 22 33 44 55\nnodeid = 00 11 22 33 44 56\n",
       .out = found + "\a\a\a Duplicated Command at line 2 !",
       .status = 3},
      {.name = "refused_57_in_product_id",
       .config = "NodeID = 00 11 22 33 44 55\n\nProductID = 01 02 57 04 05 06 07 08\n",
       .out = found + "\a\a\a The ProductID at line 3 should not contain 42 or 57 (hex).\n"
          " It will conflict with MS-NDIS driver.\n"
          " Please change it to other value. Or use /I option.\n\n",
       .status = 14},
      {.name = "success_report_5a",
       .config = "NodeID = 00 11 22 33 44 5A\n",
       .out = successFor(" 00 11 22 33 44 5A"),
       .status = 0,
       .configAfter = "NodeID = 00 11 22 33 44 5B\n"},
  };
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

// Each row gets its own scratch folder, so rows share no files and can run in any order.
TEST_P(EndToEnd, OutputStatusFileAndChip) {
  const Case& c = GetParam();
  Scratch scratch;
  fs::path config = scratch.path() / "6B51.cfg";
  if (c.hasConfig) writeFile(config, c.config);

  Outcome outcome = runSim(scratch.path(), c.simOptions, c.arguments, c.input);

  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.status, c.status);
  // An empty errHolds is found at position 0, so rows that leave it out pass whatever standard
  // error holds.
  EXPECT_NE(outcome.err.find(c.errHolds), std::string::npos) << outcome.err;
  if (c.hasConfig) {
    // Compared byte for byte, so a refused run must not even touch blanks or line ends.
    EXPECT_EQ(readFile(config), c.configAfter.empty() ? c.config : c.configAfter);
  } else {
    EXPECT_FALSE(fs::exists(config)) << "the configuration file must never be created";
  }
  Chip chip = readChip(scratch.path() / "eeprom.bin");
  if (c.programmed) {
    EXPECT_EQ(chip, programmed(sampleImage()));
  } else if (outcome.status != 0 && outcome.status != 8) {
    // Status 0 is excluded because AutoLoad rows and rows with another address also end with it;
    // status 8 because there programming had begun.
    EXPECT_EQ(chip, Chip(64, erased)) << "a run that ends before programming leaves the chip alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// One configuration per image word, each setting that word alone away from its default
// (the station address stays the default). Every one of them leads to programming, and
// the chip holds exactly that image.
struct WordCase {
  // Index into the 17-word image, 0 to 16; the test uses it unchecked as a subscript.
  int word;
  const char* command;
  uint16_t value;
};

class OneWordDiffers : public ::testing::TestWithParam<WordCase> {};

TEST_P(OneWordDiffers, IsProgrammed) {
  const WordCase& c = GetParam();
  Scratch scratch;
  // The station address is required; the words 1-3 bring their own.
  std::string command = c.command;
  // rfind with position 0 is a "starts with" test. A second NodeID line would end the run as a
  // duplicated command, so the default one is added only when the row has none.
  std::string nodeIdLine = command.rfind("NodeID", 0) == 0 ? "" : "NodeID = 00 00 54 52 00 98\n";
  writeFile(scratch.path() / "6B51.cfg", nodeIdLine + command + "\n");
  Outcome outcome = runSim(scratch.path(), {}, {});

  // The default image: address bytes 00 00 54 52 00 98 packed low byte first give 0x0000, 0x5254
  // and 0x9800.
  std::vector<uint16_t> image = {0, 0x0000, 0x5254, 0x9800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  image[static_cast<size_t>(c.word)] = c.value;
  char nodeId[32];
  // Unpacks the words in file order after the row's value is in place: 0x5254 prints as " 54 52".
  // The format starts with the blank that successFor needs.
  std::snprintf(nodeId, sizeof nodeId, " %02X %02X %02X %02X %02X %02X", image[1] & 0xFF, image[1] >> 8,
                image[2] & 0xFF, image[2] >> 8, image[3] & 0xFF, image[3] >> 8);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, successFor(nodeId));
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), programmed(image));
}

// Most rows use bytes that differ within the word, so swapped halves would show: "VID = 34 12"
// must give 0x1234. Longer commands span several words, ProductID 4 to 7 and PauseID 9 to 11, and
// each gets a row.
INSTANTIATE_TEST_SUITE_P(
    Words, OneWordDiffers,
    ::testing::Values(WordCase{0, "Medium = 10BASE2", 0x00C0}, WordCase{1, "NodeID = 02 00 54 52 00 98", 0x0002},
                      WordCase{2, "NodeID = 00 00 54 53 00 98", 0x5354}, WordCase{3, "NodeID = 00 00 54 52 00 99", 0x9900},
                      WordCase{4, "ProductID = 01 00 00 00 00 00 00 00", 0x0001},
                      WordCase{5, "ProductID = 00 00 02 00 00 00 00 00", 0x0002},
                      WordCase{6, "ProductID = 00 00 00 00 00 03 00 00", 0x0300},
                      WordCase{7, "ProductID = 00 00 00 00 00 00 00 04", 0x0400}, WordCase{8, "PauseType = 08 88", 0x8808},
                      WordCase{9, "PauseID = 09 00 00 00 00 00", 0x0009},
                      WordCase{10, "PauseID = 00 00 0A 00 00 00", 0x000A},
                      WordCase{11, "PauseID = 00 00 00 00 00 0B", 0x0B00}, WordCase{12, "ASID = 0C 00", 0x000C},
                      WordCase{13, "VID = 34 12", 0x1234}, WordCase{14, "DID = 0E 00", 0x000E},
                      WordCase{15, "SVID = 00 0F", 0x0F00}, WordCase{16, "SID = 10 10", 0x1010}),
    [](const ::testing::TestParamInfo<WordCase>& p) { return "word" + std::to_string(p.param.word); });

TEST(EndToEndChip, ProgrammingTouchesOnlyTheImageAddresses) {
  Scratch scratch;
  Chip before(64);
  // Every address gets its own value, 0xA500 up to 0xA53F, so a stray or misplaced write cannot go
  // unnoticed.
  for (size_t n = 0; n < 64; ++n) before[n] = static_cast<uint16_t>(0xA500 + n);
  writeChip(scratch.path() / "eeprom.bin", before);
  writeFile(scratch.path() / "6B51.cfg", sampleConfig);

  Outcome outcome = runSim(scratch.path(), {}, {});

  EXPECT_EQ(outcome.status, 0);
  // The expectation is laid over the old pattern, so addresses outside the image must still hold
  // it.
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), programmed(sampleImage(), before));
}

TEST(EndToEndChip, CardAfterCardGetsTheNextAddress) {
  Scratch scratch;
  // Starting at FF makes the first advance carry into the next byte: 44 FF becomes 45 00.
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 FF\nMedium = 10BASET\n");
  const char* expected[] = {" 00 11 22 33 44 FF", " 00 11 22 33 45 00", " 00 11 22 33 45 01"};
  for (const char* nodeId : expected) {
    // Removes the previous card's chip file so that each run starts with a new one; on the first
    // pass there is nothing to remove, which is no error. The configuration file stays, since it
    // carries the address from run to run.
    fs::remove(scratch.path() / "eeprom.bin");
    Outcome outcome = runSim(scratch.path(), {}, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, successFor(nodeId));
  }
  // Three cards used 44 FF, 45 00 and 45 01, so the file must now offer 45 02.
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), "NodeID = 00 11 22 33 45 02\nMedium = 10BASET\n");
}

}  // namespace
