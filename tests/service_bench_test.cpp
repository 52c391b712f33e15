// SPDX-License-Identifier: GPL-2.0-or-later
// The service functions on the simulated PC: the real prog9346-sim in a scratch folder,
// its output, status, chip file, card files and 6B51.cfg checked after each run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version.h"
#include "tests/sim_runner.h"

namespace {

using namespace simrun;

// The byte pairs stand low byte first: VID = 5A 7E is the word 7E5A and DID = 51 6B the word 6B51,
// the IDs a run looks for when it is given no --id.
const std::string sampleConfig =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 55\n"
    "Medium = 10BASET\n"
    "VID = 5A 7E\n"
    "DID = 51 6B\n";
// What the console shows once the card is found; an expected output of a service is this text
// followed by the service's own lines.
const std::string found = mechanismOne + cardLines;
const std::string tryHelp = "Try 'prog9346-sim --help' for more information.\n";

// A chip with a different value in every word, so that a word out of place shows.
Chip patternChip() {
  Chip words(64);
  // Word n is 1000h plus n in both bytes, so its low byte is its own address: word 3Ch is 1000h +
  // 3C3Ch = 4C3Ch. The largest, 4F3Fh at n = 63, still fits 16 bits.
  for (size_t n = 0; n < 64; ++n) words[n] = static_cast<uint16_t>(0x1000 + n * 0x0101);
  return words;
}

// The image file format the tests expect: each word low byte first, in address order, so 64 words
// give 128 bytes and word 0 of the pattern (1000h) starts the file as 00 10.
std::string chipBytes(const Chip& words) {
  std::string bytes;
  for (uint16_t word : words) {
    bytes += static_cast<char>(word & 0xFF);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

// Each test gets a scratch folder of its own, while the runs inside one test share it. The chip
// file, the images and 6B51.cfg therefore carry over from run to run, and the order of the runs in
// a test matters.
class ServiceBench : public testing::Test {
 protected:
  // The simulator's own options and the utility's arguments travel in separate lists; `arguments`
  // holds just what the service under test is given.
  Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runSim(folder(), {"--eeprom", "card.bin"}, arguments, input);
  }
  fs::path folder() const { return scratch_.path(); }
  fs::path at(const char* name) const { return scratch_.path() / name; }

 private:
  Scratch scratch_;
};

TEST_F(ServiceBench, ReadVerifyChangeRestoreRoundTrip) {
  writeChip(at("card.bin"), patternChip());
  Outcome read = run({"--read", "saved.bin"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(readFile(at("saved.bin")), chipBytes(patternChip()));
  // The dump prints eight words a row behind the address of the first: row 38h starts with 1000h +
  // 3838h = 4838h and ends with word 3Fh, 4F3Fh.
  EXPECT_NE(read.out.find("  38: 4838 4939 4A3A 4B3B 4C3C 4D3D 4E3E 4F3F\n"), std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find("  VID        4C3C\n"), std::string::npos);

  EXPECT_EQ(run({"--verify", "saved.bin"}).status, 0);

  Chip changed = patternChip();
  // One word differs from the card, so verify has exactly one line to print before its error.
  changed[0x3C] = 0x7E5A;
  writeChip(at("changed.bin"), changed);
  Outcome differs = run({"--verify", "changed.bin"});
  EXPECT_EQ(differs.status, 8);
  EXPECT_EQ(differs.out, found + "\n  word 3C: card 4C3C, file 7E5A (VID)\n" + eepromError);
  EXPECT_EQ(readChip(at("card.bin")), patternChip()) << "verify writes nothing";

  Outcome restored = run({"--restore", "changed.bin"});
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(readChip(at("card.bin")), changed);
  EXPECT_EQ(run({"--verify", "changed.bin"}).status, 0);
  // The same option with its file joined by '=' has to act like the two-argument form; it also
  // brings the card back to the first image, which the last check relies on.
  EXPECT_EQ(run({"--restore=saved.bin"}).status, 0);
  EXPECT_EQ(run({"--verify", "saved.bin"}).status, 0);
  EXPECT_EQ(readChip(at("card.bin")), patternChip());
}

TEST_F(ServiceBench, VerifyNamesTheOptionWordFieldsThatDiffer) {
  writeChip(at("card.bin"), patternChip());
  Chip changed = patternChip();
  // Word 0 of the pattern is 1000h; flipping C0h, 20h and 04h gives 10E4h. Three masks change but
  // the report names two fields, each of them once.
  changed[0] = static_cast<uint16_t>(changed[0] ^ 0x00C0 ^ 0x0020 ^ 0x0004);
  // Word 20 is address 14h and held 2414h. A word without a field name is reported as unused, and
  // it counts as a difference all the same.
  changed[20] = 0;
  writeChip(at("changed.bin"), changed);
  Outcome differs = run({"--verify", "changed.bin"});
  EXPECT_EQ(differs.status, 8);
  EXPECT_EQ(differs.out, found + "\n  word 00: card 1000, file 10E4 (Medium, FCE)\n"
                                 "  word 14: card 2414, file 0000 (unused)\n" + eepromError);
}

TEST_F(ServiceBench, BackupHoldsTheCardBeforeProgramming) {
  writeChip(at("card.bin"), patternChip());
  writeFile(at("6B51.cfg"), sampleConfig);
  Outcome programmed = run({"--backup", "before.bin"});
  EXPECT_EQ(programmed.status, 0) << programmed.err;
  // The file holds the old words although chip and configuration have both changed by the end of
  // the run, so the backup must have been read before the first write.
  EXPECT_EQ(readFile(at("before.bin")), chipBytes(patternChip()));
  EXPECT_NE(readChip(at("card.bin")), patternChip());
  EXPECT_NE(readFile(at("6B51.cfg")), sampleConfig);
}

TEST_F(ServiceBench, BackupThatCannotBeWrittenProgramsNothing) {
  writeChip(at("card.bin"), patternChip());
  writeFile(at("6B51.cfg"), sampleConfig);
  Outcome refused = run({"--backup", "no-such-folder/before.bin"});
  EXPECT_EQ(refused.status, 74);
  EXPECT_NE(refused.err.find("no-such-folder/before.bin cannot be written"), std::string::npos)
      << refused.err;
  EXPECT_EQ(readChip(at("card.bin")), patternChip());
  // The backup has to be written before the address is reserved in 6B51.cfg; in the other order a
  // failed backup would use up an address that no card got.
  EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig) << "the address is not reserved";
}

TEST_F(ServiceBench, RestoreRefusesABadFileBeforeTouchingTheCard) {
  struct Row {
    const char* name;
    bool exists;
    size_t size;
    int status;
  };
  // An image is 64 words of two bytes, so 128 is the one good size. 127 and 129 test both sides of
  // it and 0 an empty file; a wrong size ends with 65, a file that is not there with 66.
  const Row rows[] = {{"missing", false, 0, 66}, {"short", true, 127, 65},
                      {"long", true, 129, 65}, {"empty", true, 0, 65}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeChip(at("card.bin"), patternChip());
    // Takes away the image of the row before. Removing a file that does not exist is no error, so
    // the first row passes here too.
    fs::remove(at("image.bin"));
    if (row.exists) writeFile(at("image.bin"), std::string(row.size, '\0'));
    Outcome refused = run({"--restore", "image.bin"});
    EXPECT_EQ(refused.status, row.status);
    EXPECT_EQ(refused.out, "") << "refused before the PCI BIOS is asked";
    EXPECT_NE(refused.err.find("image.bin"), std::string::npos);
    EXPECT_EQ(readChip(at("card.bin")), patternChip());
  }
}

TEST_F(ServiceBench, HelpVersionAndBadOptionsTouchNothing) {
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string outStart;
    std::string err;
  };
  // "--he" is a short form of --help, yet the row ends with 64: the whole command line is read
  // before an option is acted on, so the missing argument of --read comes first. "--s" fits two
  // options and is refused.
  const Row rows[] = {
      {{"--help"}, 0, "Usage: prog9346-sim [OPTION]... [/A | /I | /U]\n", ""},
      {{"--version"}, 0, "prog9346-sim " PROG9346_VERSION "\n", ""},
      {{"--he", "--read"}, 64, "",
       "prog9346-sim: option '--read' requires an argument\n" + tryHelp},
      {{"--bogus", "/A"}, 64, "", "prog9346-sim: unrecognized option '--bogus'\n" + tryHelp},
      {{"--s"}, 64, "",
       "prog9346-sim: option '--s' is ambiguous; possibilities: '--show' '--slot'\n" + tryHelp},
      {{"--check=1"}, 64, "",
       "prog9346-sim: option '--check' doesn't allow an argument\n" + tryHelp},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    Outcome outcome = run(row.arguments);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out.substr(0, row.outStart.size()), row.outStart);
    // An empty outStart matches any output in the comparison above, so rows that expect silence
    // need this check of the whole text.
    if (row.outStart.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_FALSE(fs::exists(at("card.bin"))) << "no chip file is made";
    EXPECT_FALSE(fs::exists(at("6B51.cfg")));
  }
}

TEST_F(ServiceBench, SlotAndIdsChooseTheSimulatedCard) {
  writeChip(at("card.bin"), patternChip());
  // The simulated card sits at bus 0, device 0Ah, function 0. A slot without a bus or domain means
  // 0 for them, so both spellings find it, while the same slot in domain 0001 does not.
  EXPECT_EQ(run({"--slot", "00:0a.0", "--show"}).status, 0);
  EXPECT_EQ(run({"--slot=0a.0", "--show"}).status, 0);
  Outcome elsewhere = run({"--slot", "00:0b.0", "--show"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.out, mechanismOne + noCard);
  EXPECT_EQ(run({"--slot", "0001:00:0a.0", "--show"}).status, 1);

  // The simulator's --vid and --did change what the card answers to, the utility's --id what is
  // searched for. The card is found when both agree; with the card's VID alone changed, the run
  // below ends with 1.
  Outcome otherIds = runSim(folder(), {"--eeprom", "card.bin", "--vid", "1234", "--did", "0"},
                            {"--id", "1234:0", "--show"});
  EXPECT_EQ(otherIds.status, 0);
  EXPECT_EQ(runSim(folder(), {"--eeprom", "card.bin", "--vid", "1234"}, {"--show"}).status, 1);
}

// --check against the run itself: for every file, the check prints what the run prints
// after the card's lines, and ends with the run's status, while writing nothing.
struct CheckCase {
  // Becomes the last part of the test's name through checkName, so it must be unique in the table
  // and hold just letters and digits.
  const char* name;
  std::string config;
  int status;
  std::string warning;  // a part of standard error; empty: no warning
};

// Status and warning are independent: a refused file can warn as well (Defaults, 10) and an
// accepted one can warn and still end with 0 (VidLeftAtZero).
const CheckCase checkCases[] = {
    {"Good", sampleConfig, 0, ""},
    {"NoNodeId", "Medium = 10BASET\nVID = 5A 7E\nDID = 51 6B\n", 6, ""},
    {"Defaults", "NodeID = 00 00 54 52 00 98\n", 10, "the card would get VID 0000 and DID 0000"},
    {"GroupAddress", "NodeID = 01 00 5E 00 00 01\nVID = 5A 7E\nDID = 51 6B\n", 16, ""},
    {"AbbreviatedKeyword", "Node = 00 11 22 33 44 55\nVID = 5A 7E\nDID = 51 6B\n", 17, ""},
    {"SecondCommandOnTheLine", "Medium = 10BASET NodeID = 00 11 22 33 44 55\nVID = 5A 7E\n",
     17, "line 1: the NodeID shares its line with Medium"},
    {"Duplicate", "NodeID = 00 11 22 33 44 55\nNodeID = 00 11 22 33 44 56\n", 3, ""},
    {"Refused42", "NodeID = 00 11 22 33 44 42\n", 13, ""},
    {"Rejected", "Medium = FAST\nNodeID = 00 11 22 33 44 55\nVID = 5A 7E\nDID = 51 6B\n", 0, ""},
    {"VidLeftAtZero", "NodeID = 00 11 22 33 44 55\n", 0,
     "the card would get VID 0000 and DID 0000"},
    {"FceBeforeFudup",
     "NodeID = 00 11 22 33 44 55\nFCE = USED\nFUDUP = USED\nVID = 5A 7E\nDID = 51 6B\n", 0,
     "line 2: FCE = USED has no effect"},
    {"CommandAfterSection",
     "NodeID = 00 11 22 33 44 55\n[notes]\nVID = 5A 7E\nDID = 51 6B\n", 0,
     "line 3: 'VID' stands after the '[' of line 2"},
};

class CheckTest : public testing::TestWithParam<CheckCase> {};

// The check runs first and the programming run follows in the same folder. That compares like with
// like because the check has left 6B51.cfg unchanged, which is tested in between.
TEST_P(CheckTest, EndsAsTheRunWouldAndWritesNothing) {
  const CheckCase& c = GetParam();
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", c.config);
  Outcome check = runSim(scratch.path(), {"--eeprom", "card.bin"}, {"--check"});
  EXPECT_EQ(check.status, c.status);
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), c.config);
  EXPECT_FALSE(fs::exists(scratch.path() / "card.bin"));
  if (c.warning.empty()) {
    EXPECT_EQ(check.err.find("warning"), std::string::npos) << check.err;
  } else {
    EXPECT_NE(check.err.find(c.warning), std::string::npos) << check.err;
  }

  Outcome programmed = runSim(scratch.path(), {"--eeprom", "card.bin"}, {});
  EXPECT_EQ(programmed.status, check.status);
  if (c.status != 0) {
    // A refused run prints the card's lines and then the text of the check, which looks for no
    // card and so lacks those lines.
    EXPECT_EQ(programmed.out, found + check.out);
  } else {
    // The check names the address the run programmed and the one the file then holds.
    size_t at = programmed.out.find("NodeID = ");
    ASSERT_NE(at, std::string::npos);
    // The run prints two spaces after '='. Skipping the nine characters of "NodeID = " leaves the
    // second space and the 17 characters of the address, 18 in all, which is how the check's line
    // goes on after its colon.
    std::string address = programmed.out.substr(at + 9, 18);
    EXPECT_NE(check.out.find("NodeID for the next card:" + address + "\n"), std::string::npos)
        << check.out;
    std::string after = readFile(scratch.path() / "6B51.cfg");
    size_t line = after.find("NodeID = ");
    // The file has one space after '=', so the cut starts one character earlier, at offset 8, to
    // keep a leading space before the 17 characters.
    std::string advanced = after.substr(line + 8, 18);
    EXPECT_NE(check.out.find("NodeID in 6B51.cfg after it:" + advanced + "\n"),
              std::string::npos)
        << check.out;
  }
}

std::string checkName(const testing::TestParamInfo<CheckCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckTest, testing::ValuesIn(checkCases), checkName);

TEST(CheckWithoutFile, EndsWithCannotOpenFile) {
  Scratch scratch;
  Outcome check = runSim(scratch.path(), {"--eeprom", "card.bin"}, {"--check", "/I"});
  EXPECT_EQ(check.status, 2);
  // The output is the message alone, with no card lines before it: a missing file ends the check
  // without a look at the PCI bus.
  EXPECT_EQ(check.out, "\a\a\a Can not open file '6B51.cfg' !");
  EXPECT_FALSE(fs::exists(scratch.path() / "card.bin"));
}

}  // namespace
