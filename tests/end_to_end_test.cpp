// The utility end to end: the real prog9346-sim run in a scratch folder per case, with
// its standard output, exit status, configuration file and chip file checked after the
// run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim_runner.h"

namespace {

using namespace simrun;

const std::string found = mechanismOne + cardLines;
const std::string optionList =
    "\a\a\a\n Available Parameter: \n  /A : Perform AutoLoad operation.\n"
    "  /I : Ignore 42 or 57 (hex) in NodeID and ProductID.\n"
    "  /U : Update the Vendor ID and Device ID.\n\n";
const std::string success = "\n\nProgramming 9346 is successful!!!\nNodeID = ";

// Each byte of nodeId brings its own leading space, so together with the one ending the success
// text two spaces follow the equals sign.
std::string successFor(const std::string& nodeId) { return found + success + nodeId + "\n"; }

const std::string sampleConfig =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 55\n"
    "Medium = 10BASET\n";
const std::string sampleAdvanced =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 56\n"
    "Medium = 10BASET\n";

// The image words of the sample configuration: 10BASET, 00 11 22 33 44 55.
std::vector<uint16_t> sampleImage() {
  // Words hold the address low byte first: 00 11 becomes 1100h. Words that the sample
  // configuration does not set stay 0.
  std::vector<uint16_t> image(17, 0);
  image[0] = 0x0040;
  image[1] = 0x1100;
  image[2] = 0x3322;
  image[3] = 0x5544;
  return image;
}

// One run and what it must leave behind. When hasConfig is false the file must also be absent
// afterwards. A false programmed does not by itself mean a blank chip; the test decides that from
// the status.
struct Case {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> arguments;
  std::string input;           // standard input
  bool hasConfig;
  std::string config;          // 6B51.cfg before the run
  std::string expectedOut;
  int expectedStatus;
  std::string expectedConfig;  // after the run; empty: unchanged
  bool programmed;             // the chip holds the sample image afterwards
};

const std::string nodeId42 = "NodeID = 00 11 22 33 44 42\nMedium = 10BASET\n";

// The names become part of the test names, so they have to be unique and consist of letters,
// digits and underscores. In the failing runs the configuration stays unchanged: the address moves
// on after a successful programming alone, so a failed card does not use one up. AutoLoad also
// ends with status 0 but leaves the file as it is.
std::vector<Case> cases() {
  const std::string unchanged;
  const std::string sampleOk = successFor(" 00 11 22 33 44 55");
  // The IDs are asked for before the card search, so the prompts stand between the mechanism and
  // card lines, and the typed text is not echoed to the output. Of a number that is too long the
  // low 16 bits count: 127e5a gives 7E5Ah and finds the card, while 123456 gives 3456h and does
  // not. A 0x prefix, CR LF and a missing last newline are accepted.
  const std::string typedOk = mechanismOne + "VID=DID=" + cardLines + success + " 00 11 22 33 44 55\n";
  const std::string typedNoCard = mechanismOne + "VID=DID=" + noCard;
  // The letter after the slash decides, so /Auto acts as /A and /ix as /I, and a second argument
  // is ignored. The card is looked for before the option is judged: /x without a card ends with 1,
  // not 11. A rejected NodeID line does not count as a given address (status 6), yet a second
  // NodeID after it is still a duplicate (status 3). A probe that fails after the search prints
  // the card lines and then the no-card text. In read_back_incomplete the chip is fully programmed
  // although the run ends with 8, because the read stopped early.
  return {
      {"no_argument", {}, {}, "", true, sampleConfig, sampleOk, 0, sampleAdvanced, true},
      {"autoload_lower", {}, {"/a"}, "", false, "", found + "\a AutoLoad complete !", 0, unchanged, false},
      {"autoload_upper", {}, {"/A"}, "", true, sampleConfig, found + "\a AutoLoad complete !", 0, unchanged, false},
      {"autoload_word", {}, {"/Auto"}, "", false, "", found + "\a AutoLoad complete !", 0, unchanged, false},
      {"ignore_lower", {}, {"/i"}, "", true, nodeId42, successFor(" 00 11 22 33 44 42"), 0,
       "NodeID = 00 11 22 33 44 43\nMedium = 10BASET\n", false},
      {"ignore_longer", {}, {"/ix"}, "", true, nodeId42, successFor(" 00 11 22 33 44 42"), 0,
       "NodeID = 00 11 22 33 44 43\nMedium = 10BASET\n", false},
      {"refused_42_without_ignore", {}, {}, "", true, nodeId42,
       found + "\a\a\a The NodeID at line 1 should not contain 42 or 57 (hex).\n"
               " It will conflict with MS-NDIS driver.\n"
               " Please change it to other value. Or use /I option.\n\n",
       13, unchanged, false},
      {"typed_ids_match", {}, {"/U"}, "7e5a\n6b51\n", true, sampleConfig, typedOk, 0, sampleAdvanced, true},
      {"typed_ids_prefixed", {}, {"/u"}, "0x7e5a\n0x6B51\n", true, sampleConfig, typedOk, 0, sampleAdvanced, true},
      {"typed_ids_crlf_last_line_open", {}, {"/U"}, "7E5A\r\n6B51", true, sampleConfig, typedOk, 0, sampleAdvanced, true},
      {"typed_ids_other_card", {}, {"/U"}, "1234\n5678\n", true, sampleConfig, typedNoCard, 1, unchanged, false},
      {"typed_ids_empty", {}, {"/U"}, "\n\n", true, sampleConfig, typedNoCard, 1, unchanged, false},
      {"typed_ids_not_hex", {}, {"/U"}, "xyz\n6b51\n", true, sampleConfig, typedNoCard, 1, unchanged, false},
      {"typed_ids_too_long", {}, {"/U"}, "127e5a\n6b51\n", true, sampleConfig, typedOk, 0, sampleAdvanced, true},
      {"typed_ids_low_bits", {}, {"/U"}, "123456\n6b51\n", true, sampleConfig, typedNoCard, 1, unchanged, false},
      {"typed_ids_input_ended", {}, {"/U"}, "", true, sampleConfig, typedNoCard, 1, unchanged, false},
      {"slash_alone", {}, {"/"}, "", true, sampleConfig, found + optionList, 11, unchanged, false},
      {"dash_option", {}, {"-a"}, "", true, sampleConfig, found + optionList, 11, unchanged, false},
      {"plain_word", {}, {"x"}, "", true, sampleConfig, found + optionList, 11, unchanged, false},
      {"only_first_argument_counts", {}, {"/i", "/a"}, "", true, sampleConfig, sampleOk, 0, sampleAdvanced, true},
      {"options_need_the_card", {"--no-card"}, {"/x"}, "", true, sampleConfig, mechanismOne + noCard, 1, unchanged, false},
      {"config_missing", {}, {}, "", false, "", found + "\a\a\a Can not open file '6B51.cfg' !", 2, unchanged, false},
      {"nodeid_missing", {}, {}, "", true, "Medium = 10BASET\n",
       found + "\a\a\a'NodeID' command must be specified in '6B51.cfg' !", 6, unchanged, false},
      {"nodeid_rejected_counts_as_missing", {}, {}, "", true,
       "NodeID = 00 11 22\nMedium = 10BASET\n",
       found + "\a\nUnrecognized command format at line 1 !!!\n  The line has been ignored!"
               "\a\a\a'NodeID' command must be specified in '6B51.cfg' !",
       6, unchanged, false},
      {"nodeid_rejected_then_repeated", {}, {}, "", true,
       "NodeID = 00 11 22\nNodeID = 00 11 22 33 44 55\n",
       found + "\a\nUnrecognized command format at line 1 !!!\n  The line has been ignored!"
               "\a\a\a Duplicated Command at line 2 !",
       3, unchanged, false},
      {"defaults_only", {}, {}, "", true, "NodeID = 00 00 54 52 00 98\nMedium = AUTO\n",
       found + "\a\a\a No setting is specified by user!\n A default configuration has been set!", 10,
       unchanged, false},
      {"duplicate_command", {}, {}, "", true, "NodeID = 00 11 22 33 44 55\nnodeid = 00 11 22 33 44 56\n",
       found + "\a\a\a Duplicated Command at line 2 !", 3, unchanged, false},
      {"refused_57_in_product_id", {}, {}, "", true,
       "NodeID = 00 11 22 33 44 55\n\nProductID = 01 02 57 04 05 06 07 08\n",
       found + "\a\a\a The ProductID at line 3 should not contain 42 or 57 (hex).\n"
               " It will conflict with MS-NDIS driver.\n"
               " Please change it to other value. Or use /I option.\n\n",
       14, unchanged, false},
      {"read_back_differs", {"--write-fails", "5"}, {}, "", true, sampleConfig, found + eepromError, 8,
       unchanged, false},
      {"read_back_incomplete", {"--dummy-one", "5"}, {}, "", true, sampleConfig, found + eepromError, 8,
       unchanged, true},
      {"no_pci_bios", {"--no-pci-bios"}, {}, "", true, sampleConfig, " PCI system is not found !!! \n", 15, unchanged,
       false},
      {"no_card", {"--no-card"}, {}, "", true, sampleConfig, mechanismOne + noCard, 1, unchanged, false},
      {"wrong_card_ids", {"--vid", "1234"}, {}, "", true, sampleConfig, mechanismOne + noCard, 1, unchanged, false},
      {"command_register_22", {"--cmd-readback", "22"}, {}, "", true, sampleConfig, found + noCard, 1, unchanged, false},
      {"wrong_identification", {"--id", "5044"}, {}, "", true, sampleConfig, found + noCard, 1, unchanged, false},
      {"mechanism_two", {"--mechanism", "2"}, {}, "", true, sampleConfig,
       " \n\nThis is Mechanism Two PCI system. \n\n" + cardLines + success + " 00 11 22 33 44 55\n", 0, sampleAdvanced,
       true},
      {"mechanism_none", {"--mechanism", "0"}, {}, "", true, sampleConfig, cardLines + success + " 00 11 22 33 44 55\n",
       0, sampleAdvanced, true},
      {"success_report_5a", {}, {}, "", true, "NodeID = 00 11 22 33 44 5A\n",
       successFor(" 00 11 22 33 44 5A"), 0, "NodeID = 00 11 22 33 44 5B\n", false},
  };
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, OutputStatusFileAndChip) {
  const Case& c = GetParam();
  Scratch scratch;
  fs::path config = scratch.path() / "6B51.cfg";
  if (c.hasConfig) writeFile(config, c.config);

  Outcome outcome = runSim(scratch.path(), c.simOptions, c.arguments, c.input);

  EXPECT_EQ(outcome.out, c.expectedOut);
  EXPECT_EQ(outcome.status, c.expectedStatus);
  if (c.hasConfig) {
    EXPECT_EQ(readFile(config), c.expectedConfig.empty() ? c.config : c.expectedConfig);
  } else {
    EXPECT_FALSE(fs::exists(config)) << "the configuration file must never be created";
  }
  Chip chip = readChip(scratch.path() / "eeprom.bin");
  // Three outcomes. The sample image must be there exactly; or the run ended before programming
  // and the chip must still be blank; or the contents are not compared. The last applies to status
  // 0, where AutoLoad programs nothing and other addresses give other images, and to status 8,
  // where programming had already begun when the read-back failed.
  if (c.programmed) {
    EXPECT_EQ(chip, programmed(sampleImage()));
  } else if (outcome.status != 0 && outcome.status != 8) {
    EXPECT_EQ(chip, Chip(64, erased)) << "a run that ends before programming leaves the chip alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// One configuration per image word, each setting that word alone away from its default
// (the station address stays the default). Every one of them leads to programming, and
// the chip holds exactly that image.
struct WordCase {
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
  // The search from position 0 tests for a prefix. A NodeID case must not get the default line as
  // well, since a second NodeID is refused as a duplicate; the other cases need it, since a run
  // without an address ends with status 6.
  std::string nodeIdLine = command.rfind("NodeID", 0) == 0 ? "" : "NodeID = 00 00 54 52 00 98\n";
  writeFile(scratch.path() / "6B51.cfg", nodeIdLine + command + "\n");
  Outcome outcome = runSim(scratch.path(), {}, {});

  // The default address 00 00 54 52 00 98 in words, low byte first: 0000h, 5254h, 9800h. The other
  // defaults are 0.
  std::vector<uint16_t> image = {0, 0x0000, 0x5254, 0x9800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  image[static_cast<size_t>(c.word)] = c.value;
  char nodeId[32];
  // Turns the words back into address bytes, low byte first: 5254h prints as 54 52. It runs after
  // the replacement above, so words 1 to 3 show their changed address. Six times three characters
  // and the terminator fit in 32.
  std::snprintf(nodeId, sizeof nodeId, " %02X %02X %02X %02X %02X %02X", image[1] & 0xFF, image[1] >> 8,
                image[2] & 0xFF, image[2] >> 8, image[3] & 0xFF, image[3] >> 8);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, successFor(nodeId));
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), programmed(image));
}

// The first number is the index in the image, not the chip address. Bytes pair up low byte first,
// so VID = 34 12 gives 1234h. ProductID fills words 4 to 7 and PauseID words 9 to 11: the sixth
// ProductID byte, 03, is the high byte of word 6, hence 0300h. The nonzero byte falls in low and
// high halves, so a swap of the two would show.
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
  // A different old value at each address makes a stray write visible; the 47 addresses outside
  // the image must keep theirs.
  for (size_t n = 0; n < 64; ++n) before[n] = static_cast<uint16_t>(0xA500 + n);
  writeChip(scratch.path() / "eeprom.bin", before);
  writeFile(scratch.path() / "6B51.cfg", sampleConfig);

  Outcome outcome = runSim(scratch.path(), {}, {});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), programmed(sampleImage(), before));
}

// The configuration file carries the address from run to run. It is increased after the
// programming, so a run reports the address it used and the file already holds the next. The last
// byte carries over: 44 FF is followed by 45 00, and after three cards 45 02 is waiting.
TEST(EndToEndChip, CardAfterCardGetsTheNextAddress) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 FF\nMedium = 10BASET\n");
  const char* expected[] = {" 00 11 22 33 44 FF", " 00 11 22 33 45 00", " 00 11 22 33 45 01"};
  for (const char* nodeId : expected) {
    // Stands for putting in a new card. On the first pass there is no such file, and the removal
    // does nothing.
    fs::remove(scratch.path() / "eeprom.bin");
    Outcome outcome = runSim(scratch.path(), {}, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, successFor(nodeId));
  }
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), "NodeID = 00 11 22 33 45 02\nMedium = 10BASET\n");
}

}  // namespace
