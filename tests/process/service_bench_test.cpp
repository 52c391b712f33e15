// SPDX-License-Identifier: GPL-2.0-or-later
// The service functions on the simulated PC: the real prog9346-sim in a scratch folder,
// its output, status, chip file, card files and 6B51.cfg checked after each run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/utility_options.h"
#include "host/request_parser.h"
#include "base/version.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

// The VID and DID lines keep the zero-id warning away: the VidLeftAtZero row below leaves both out
// and expects it. The two bytes of each stand low byte first, so 5A 7E is the word 7E5A.
const std::string sampleConfig =
    "; line configuration\n"
    "NodeID = 00 11 22 33 44 55\n"
    "Medium = 10BASET\n"
    "VID = 5A 7E\n"
    "DID = 51 6B\n";
// What a run prints before its own messages once the card is found. Tests that compare the whole
// of standard output put it in front; without a card the output is mechanismOne + noCard instead.
const std::string found = mechanismOne + cardLines;
// The utility's options come after "--" on prog9346-sim's command line.
const std::string tryHelp = "Try 'prog9346-sim -- --help' for more information.\n";

// A chip with a different value in every word, so that a word out of place shows.
Chip patternChip() {
  Chip words(64);
  // The low byte is n and the high byte 10h + n, so a dump can be checked by eye: word 3Ch is
  // 1000h + 3C3Ch = 4C3C. The largest, word 3Fh, is 4F3F, so nothing overflows 16 bits.
  for (size_t n = 0; n < 64; ++n) words[n] = static_cast<uint16_t>(0x1000 + n * 0x0101);
  return words;
}

// Gives the bytes a card file holds for these words: two for each word, low byte first, 128 for a
// whole chip. It is spelled out here so that the expected file does not come from the program
// under test.
std::string chipBytes(const Chip& words) {
  std::string bytes;
  for (uint16_t word : words) {
    // Word 4C3C becomes the bytes 3C 4C.
    bytes += static_cast<char>(word & 0xFF);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

// GoogleTest builds a new fixture for each test, so each test starts in a scratch folder of its
// own. Runs inside one test share that folder: the chip file and 6B51.cfg carry over from one run
// to the next, and the order of the runs matters.
class ServiceBench : public testing::Test {
 protected:
  // The chip is kept in card.bin, so a later run finds what an earlier one wrote and a test can
  // prepare or inspect it between runs. A test that needs other simulator options calls runSim
  // itself.
  Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runSim(folder(), {"--eeprom", "card.bin"}, arguments, input);
  }
  fs::path folder() const { return scratch_.path(); }
  // For the test's own access to a file. The arguments given to a run use the bare name instead,
  // which the run resolves from the same folder.
  fs::path at(const char* name) const { return scratch_.path() / name; }

 private:
  Scratch scratch_;
};

// Takes one card through all the file functions: saved, compared, compared with a changed copy,
// overwritten with that copy and brought back. Each step relies on the files and the chip left by
// the one before.
TEST_F(ServiceBench, ReadVerifyChangeRestoreRoundTrip) {
  writeChip(at("card.bin"), patternChip());
  Outcome read = run({"--read", "saved.bin"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(readFile(at("saved.bin")), chipBytes(patternChip()));
  // The row that starts at word 38h holds eight words, up to 3Fh. It is the last of the dump and
  // contains the VID, word 3Ch, which the next check looks for by name.
  EXPECT_NE(read.out.find("  38: 4838 4939 4A3A 4B3B 4C3C 4D3D 4E3E 4F3F\n"), std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find("  VID        4C3C\n"), std::string::npos);

  EXPECT_EQ(run({"--verify", "saved.bin"}).status, 0);

  Chip changed = patternChip();
  // One changed word is enough: the comparison must then print exactly one line, with the card's
  // 4C3C and the file's 7E5A.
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
  // Going back to the saved file, this time with the name after "=", shows that the two spellings
  // work alike and that the first saved file is a complete image.
  EXPECT_EQ(run({"--restore=saved.bin"}).status, 0);
  EXPECT_EQ(run({"--verify", "saved.bin"}).status, 0);
  EXPECT_EQ(readChip(at("card.bin")), patternChip());
}

// Word 00 packs several settings, so a difference there has to be traced to the fields whose bits
// differ, while a word with no field of its own is reported as unused.
TEST_F(ServiceBench, VerifyNamesTheOptionWordFieldsThatDiffer) {
  writeChip(at("card.bin"), patternChip());
  Chip changed = patternChip();
  // The masks together are E4h and none of these bits is set in 1000h, so the file's word becomes
  // 10E4, as the expected line shows.
  changed[0] = static_cast<uint16_t>(changed[0] ^ 0x00C0 ^ 0x0020 ^ 0x0004);
  // Index 20 is word 14h in the output, where the pattern has 2414.
  changed[20] = 0;
  writeChip(at("changed.bin"), changed);
  Outcome differs = run({"--verify", "changed.bin"});
  EXPECT_EQ(differs.status, 8);
  EXPECT_EQ(differs.out, found + "\n  word 00: card 1000, file 10E4 (Medium, FCE)\n"
                                 "  word 14: card 2414, file 0000 (unused)\n" + eepromError);
  // The console's text is that of a failed chip; standard error tells the two apart.
  EXPECT_EQ(differs.err, "prog9346-sim: the card differs from changed.bin in 2 of its 64 words "
                         "(00h, 14h); the chip itself read back fine\n");
}

// The backup is only worth something if it is taken before the first write to the chip, so it is
// compared with the pattern and not with the card as it is after the run.
TEST_F(ServiceBench, BackupHoldsTheCardBeforeProgramming) {
  writeChip(at("card.bin"), patternChip());
  writeFile(at("6B51.cfg"), sampleConfig);
  Outcome programmed = run({"--backup", "before.bin"});
  EXPECT_EQ(programmed.status, 0) << programmed.err;
  EXPECT_EQ(readFile(at("before.bin")), chipBytes(patternChip()));
  // These two checks prove that the run went on to program the card and advance the file. Without
  // them a run that stopped after the backup would pass.
  EXPECT_NE(readChip(at("card.bin")), patternChip());
  EXPECT_NE(readFile(at("6B51.cfg")), sampleConfig);
}

// A second --backup never replaces the first: a file that holds other bytes is refused
// with 73 and nothing is programmed; one that holds the card's bytes already is kept.
// Each save says where. --read replaces its file, as documented.
TEST_F(ServiceBench, BackupKeepsTheOnlyBackup) {
  struct Row {
    const char* name;
    std::string existing;  // empty: no such file
    int status;
  };
  // The last two rows differ in kind: one file has the right size with other contents, the other
  // has the wrong size. Both count as somebody's data and must survive.
  const Row rows[] = {
      {"NoFileYet", "", 0},
      {"TheSameBytes", chipBytes(patternChip()), 0},
      {"AnotherCardsBytes", chipBytes(Chip(64, 0x4242)), 73},
      {"AShortFile", "old", 73},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Card and configuration are set up again for each row, because a row that ends with 0
    // programs the card and advances the NodeID.
    writeChip(at("card.bin"), patternChip());
    writeFile(at("6B51.cfg"), sampleConfig);
    std::error_code ignored;
    // Clears what the row before left. The first row has nothing to remove, which is no error.
    fs::remove(at("orig.bin"), ignored);
    if (!row.existing.empty()) writeFile(at("orig.bin"), row.existing);
    Outcome outcome = run({"--backup", "orig.bin"});
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    if (row.status == 0) {
      EXPECT_EQ(readFile(at("orig.bin")), chipBytes(patternChip()));
      // Expected also when the file already held the same bytes, so the operator is told where the
      // backup is in either case.
      EXPECT_NE(outcome.out.find("The 64 words are saved in orig.bin.\n"), std::string::npos);
      EXPECT_NE(readChip(at("card.bin")), patternChip()) << "programmed";
    } else {
      EXPECT_EQ(outcome.err, "prog9346-sim: orig.bin exists: give another name or remove it\n");
      EXPECT_EQ(readFile(at("orig.bin")), row.existing);
      EXPECT_EQ(readChip(at("card.bin")), patternChip()) << "nothing programmed";
      EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig) << "no address reserved";
    }
  }
  // The contrast to --backup: the same foreign bytes that led to 73 above are replaced here
  // without a refusal.
  writeFile(at("read.bin"), chipBytes(Chip(64, 0x4242)));
  EXPECT_EQ(run({"--read", "read.bin"}).status, 0);
  // The card still holds the pattern at this point, since the last row was refused and programmed
  // nothing.
  EXPECT_EQ(readFile(at("read.bin")), chipBytes(readChip(at("card.bin"))));
}

// Fixes the order of a programming run: the backup comes before the address is reserved and before
// the chip is written. Were the address reserved first, a failed backup would use one up without a
// card to show for it.
TEST_F(ServiceBench, BackupThatCannotBeWrittenProgramsNothing) {
  writeChip(at("card.bin"), patternChip());
  writeFile(at("6B51.cfg"), sampleConfig);
  // A folder that does not exist shows up only as a failed write, with status 74, unlike the names
  // that are refused beforehand with 64.
  Outcome refused = run({"--backup", "no-such-folder/before.bin"});
  EXPECT_EQ(refused.status, 74);
  EXPECT_NE(refused.err.find("no-such-folder/before.bin cannot be written"), std::string::npos)
      << refused.err;
  EXPECT_EQ(readChip(at("card.bin")), patternChip());
  EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig) << "the address is not reserved";
}

// The image is read and measured before the card is looked for, so a bad file can never leave a
// half-written chip. A missing file ends with 66, one of the wrong size with 65.
TEST_F(ServiceBench, RestoreRefusesABadFileBeforeTouchingTheCard) {
  struct Row {
    const char* name;
    bool exists;
    size_t size;
    int status;
  };
  // 64 words of two bytes make 128, so 127 and 129 are the nearest sizes on either side that must
  // be refused.
  const Row rows[] = {{"missing", false, 0, 66}, {"short", true, 127, 65},
                      {"long", true, 129, 65}, {"empty", true, 0, 65}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeChip(at("card.bin"), patternChip());
    fs::remove(at("image.bin"));
    // Filled with zero bytes throughout, so that the size is the only thing that varies among the
    // files that exist.
    if (row.exists) writeFile(at("image.bin"), std::string(row.size, '\0'));
    Outcome refused = run({"--restore", "image.bin"});
    EXPECT_EQ(refused.status, row.status);
    EXPECT_EQ(refused.out, "") << "refused before the PCI BIOS is asked";
    EXPECT_NE(refused.err.find("image.bin"), std::string::npos);
    EXPECT_EQ(readChip(at("card.bin")), patternChip());
  }
}

// A service file that would destroy another file, or that is no file to save into, is
// refused before anything runs: no PCI BIOS asked, no chip file made, nothing written.
TEST_F(ServiceBench, ServiceFilesThatWouldDestroyAFileAreRefusedFirst) {
  struct Row {
    const char* name;
    std::vector<std::string> simOptions;  // after --eeprom card.bin
    std::vector<std::string> arguments;
    std::string err;  // without the "prog9346-sim: " before it
  };
  const std::string refused = "refused: ";
  // The link and "./card.bin" show that files are compared by what the names lead to and not by
  // spelling. The chip file, trace and waveform do not exist yet, so the check cannot rest on
  // finding two existing files to be one. An empty name is a usage error and gets the hint about
  // --help, but ends with 64 too.
  const Row rows[] = {
      {"ReadIntoTheConfiguration", {}, {"--read", "6B51.cfg"},
       refused + "--read 6B51.cfg is the configuration file 6B51.cfg\n"},
      {"BackupIntoTheConfiguration", {}, {"/I", "--backup", "6B51.cfg"},
       refused + "--backup 6B51.cfg is the configuration file 6B51.cfg\n"},
      {"ReadThroughALinkToTheConfiguration", {}, {"--read=config-link"},
       refused + "--read config-link is the configuration file 6B51.cfg\n"},
      {"BackupIntoTheChipFile", {}, {"--backup", "./card.bin"},
       refused + "--backup ./card.bin is the same file as --eeprom card.bin\n"},
      {"ReadIntoTheTrace", {"--trace", "run.txt"}, {"--read", "run.txt"},
       refused + "--read run.txt is the same file as --trace run.txt\n"},
      {"BackupIntoTheWaveform", {"--vcd", "run.vcd"}, {"--backup", "run.vcd"},
       refused + "--backup run.vcd is the same file as --vcd run.vcd\n"},
      {"ReadIntoADevice", {}, {"--read", "/dev/null"},
       refused + "--read /dev/null is a device, not a regular file\n"},
      {"ReadIntoAFifo", {}, {"--read", "fifo"}, refused + "--read fifo is a FIFO, not a regular file\n"},
      {"BackupIntoAFolder", {}, {"--backup", "folder"},
       refused + "--backup folder is a folder, not a regular file\n"},
      {"ReadWithoutAName", {}, {"--read="},
       "option '--read' requires a file name\n" + tryHelp},
      {"BackupWithoutAName", {}, {"--backup="},
       "option '--backup' requires a file name\n" + tryHelp},
  };
  // Set up once before the loop, since no row may change any of it.
  writeFile(at("6B51.cfg"), sampleConfig);
  fs::create_symlink("6B51.cfg", at("config-link"));
  // Opening a FIFO for writing alone waits until something reads from it. The refusal has to come
  // before such an open, or the run would hang.
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> simOptions{"--eeprom", "card.bin"};
    // The row's options follow --eeprom, so each run has a chip file that could have been created,
    // which gives the check for its absence a meaning.
    simOptions.insert(simOptions.end(), row.simOptions.begin(), row.simOptions.end());
    Outcome outcome = runSim(folder(), simOptions, row.arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "prog9346-sim: " + row.err);
    EXPECT_FALSE(fs::exists(at("card.bin"))) << "no chip file is made";
    EXPECT_FALSE(fs::exists(at("run.txt")) || fs::exists(at("run.vcd")));
    EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig);
    // A save that renames a finished file over the link would leave a regular file in its place;
    // this check would show it.
    EXPECT_TRUE(fs::is_symlink(at("config-link")));
  }
}

#ifdef PROG9346_LINUX_PATH
// prog9346 itself refuses the same service files before it looks at the bus.
TEST_F(ServiceBench, TheLinuxProgramRefusesTheSameServiceFiles) {
  writeFile(at("6B51.cfg"), sampleConfig);
  struct Row {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Row rows[] = {
      {{"--read", "/dev/null"}, "--read /dev/null is a device, not a regular file"},
      {{"/I", "--backup", "6B51.cfg"}, "--backup 6B51.cfg is the configuration file 6B51.cfg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    // The program is started through the shell in the scratch folder, so its relative names
    // resolve there. Each argument is quoted, and standard input is /dev/null so that no prompt
    // can wait for an answer.
    std::string command = "cd " + quote(folder().string()) + " && " + quote(PROG9346_LINUX_PATH);
    for (const std::string& argument : row.arguments) command += " " + quote(argument);
    command += " >stdout.txt 2>stderr.txt </dev/null";
    int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A program ended by a signal yields -1
    // here and so matches no expected status.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 64);
    EXPECT_EQ(readFile(at("stdout.txt")), "");
    EXPECT_EQ(readFile(at("stderr.txt")), "prog9346: refused: " + row.err + "\n");
  }
  EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig);
  // Run as root, a save by renaming would replace the device node itself with a regular file, for
  // the whole machine.
  EXPECT_FALSE(fs::is_regular_file("/dev/null"));
}
#endif

// Both programs answer a command line the same way, their names aside: --help and
// --version before any check of the files (they write none), then the refusals.
TEST_F(ServiceBench, BothProgramsAnswerTheSameCommandLineAlike) {
  writeFile(at("6B51.cfg"), sampleConfig);
  struct Row {
    std::vector<std::string> arguments;
    int status;
  };
  // The first two rows name a file that would be refused, as the third shows, yet --help and
  // --version win. An unknown option wins over --help in turn, so the options are parsed in full
  // before anything is answered.
  const Row rows[] = {
      {{"--read", "6B51.cfg", "--help"}, 0},
      {{"--version", "--backup", "6B51.cfg"}, 0},
      {{"--read", "6B51.cfg"}, 64},
      {{"--bogus", "--help"}, 64},
      {{"--check"}, 0},
      {{"--check", "--read", "x.bin"}, 64},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& argument : row.arguments) line += " " + argument;
    SCOPED_TRACE(line);
    // The simulator's half of the comparison runs in every build; the other program joins in only
    // where its path is defined.
    Outcome sim = run(row.arguments);
    EXPECT_EQ(sim.status, row.status) << sim.err;
    EXPECT_FALSE(fs::exists(at("card.bin"))) << "no chip file is made";
#ifdef PROG9346_LINUX_PATH
    std::string command = "cd " + quote(folder().string()) + " && " + quote(PROG9346_LINUX_PATH);
    for (const std::string& argument : row.arguments) command += " " + quote(argument);
    command += " >stdout.txt 2>stderr.txt </dev/null";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, row.status);
    // Each program's name, and for prog9346-sim the "--" before the utility's options.
    auto withoutName = [](std::string text, const std::string& name) {
      // The search resumes where the replacement was put. "PROGRAM" does not contain the
      // lower-case name, so the loop ends.
      for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), "PROGRAM");
      }
      return text;
    };
    auto simText = [&](const std::string& text) {
      // The longer form has to go first. "prog9346-sim -- --help" becomes "PROGRAM --help", the
      // same as "prog9346 --help" on the other side; replacing the short name first would leave a
      // stray "--".
      return withoutName(withoutName(text, "prog9346-sim --"), "prog9346-sim");
    };
    EXPECT_EQ(withoutName(readFile(at("stdout.txt")), "prog9346"), simText(sim.out));
    EXPECT_EQ(withoutName(readFile(at("stderr.txt")), "prog9346"), simText(sim.err));
#endif
  }
  // Holds after the --check row too, which reads the file without advancing the address in it.
  EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig);
}

// A service file given as a link is saved where the link points, and the link stays;
// also when the file it points at does not exist yet.
TEST_F(ServiceBench, AServiceFileGivenAsALinkIsSavedWhereItPoints) {
  writeChip(at("card.bin"), patternChip());
  writeFile(at("6B51.cfg"), sampleConfig);
  fs::create_directory(at("kept"));
  // One link leads to an existing file and the other to a name not there yet, so replacing and
  // creating are both covered.
  writeFile(at("kept/read.bin"), "old");
  fs::create_symlink("kept/read.bin", at("read-link"));
  fs::create_symlink("kept/backup.bin", at("backup-link"));

  // --read has to come first: the --backup run programs the card afterwards, and a later read
  // would no longer find the pattern.
  EXPECT_EQ(run({"--read", "read-link"}).status, 0);
  EXPECT_EQ(run({"--backup", "backup-link"}).status, 0);
  for (const char* link : {"read-link", "backup-link"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(fs::is_symlink(at(link)));
  }
  EXPECT_EQ(readFile(at("kept/read.bin")), chipBytes(patternChip()));
  EXPECT_EQ(readFile(at("kept/backup.bin")), chipBytes(patternChip()));
  // The order of a directory iteration is unspecified, hence the sort. A temporary file left
  // beside the targets would appear as a third name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(at("kept"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"backup.bin", "read.bin"})) << "no temporary left";
}

// In a shared sticky folder such as /tmp, a link of another user is not followed, as
// the kernel's protected_symlinks would not: the simulator's outputs and the service
// files alike. A link of this user's own is.
TEST_F(ServiceBench, OutputsRefuseAnotherUsersLinkInASharedStickyFolder) {
  // GTEST_SKIP leaves the test at once, so none of the changes of owner below are tried by an
  // ordinary user.
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  // All that counts is that it differs from 0, the user the test and the program run as here.
  constexpr uid_t otherUser = 65534;
  writeFile(at("6B51.cfg"), sampleConfig);
  writeFile(at("victim.txt"), "keep me");
  fs::create_directory(at("shared"));
  // The mode is set by chmod because the one given at creation is reduced by the umask. Both the
  // sticky bit and write access for others are needed for the folder to count as shared.
  ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
  fs::create_symlink("../victim.txt", at("shared/link"));
  // lchown changes the owner of the link itself; chown would follow it and give away victim.txt
  // instead.
  ASSERT_EQ(lchown(at("shared/link").c_str(), otherUser, otherUser), 0);
  // The other user's link as a folder on the way, and behind a link of this user's own.
  fs::create_directory_symlink("..", at("shared/folder"));
  ASSERT_EQ(lchown(at("shared/folder").c_str(), otherUser, otherUser), 0);
  // This link belongs to the running user and lies outside the shared folder, so only a check of
  // every link along the way finds the foreign one behind it.
  fs::create_symlink("shared/link", at("own-link"));
  const std::string reason =
      " shared/link follows the link shared/link of another user in a shared sticky folder\n";
  struct Row {
    std::vector<std::string> simOptions;
    std::vector<std::string> arguments;
    std::string err;
  };
  // Covers each option that names an output, then a foreign link in the middle of a path, then one
  // reached through a second link. In the last two cases the message names the link at fault and
  // not only the name that was given.
  const Row rows[] = {
      {{"--eeprom", "card.bin", "--trace", "shared/link"}, {}, "--trace" + reason},
      {{"--eeprom", "card.bin", "--vcd", "shared/link"}, {}, "--vcd" + reason},
      {{"--eeprom", "shared/link"}, {}, "--eeprom" + reason},
      {{"--eeprom", "card.bin"}, {"--read", "shared/link"}, "--read" + reason},
      {{"--eeprom", "card.bin"}, {"--backup", "shared/link"}, "--backup" + reason},
      {{"--eeprom", "card.bin", "--trace", "shared/folder/victim.txt"}, {},
       "--trace shared/folder/victim.txt follows the link shared/folder of another user in a "
       "shared sticky folder\n"},
      {{"--eeprom", "card.bin"}, {"--read", "own-link"},
       "--read own-link follows the link shared/link of another user in a shared sticky "
       "folder\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    Outcome outcome = runSim(folder(), row.simOptions, row.arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.err, "prog9346-sim: refused: " + row.err);
    EXPECT_EQ(readFile(at("victim.txt")), "keep me");
    EXPECT_FALSE(fs::exists(at("card.bin")));
  }
  // The same link in the same folder, with only its owner changed, is now followed. This shows
  // that the refusals above come from the owner and not from the folder or from links as such.
  ASSERT_EQ(lchown(at("shared/link").c_str(), 0, 0), 0);
  Outcome own = runSim(folder(), {"--eeprom", "card.bin", "--trace", "shared/link"}, {});
  EXPECT_EQ(own.status, 0) << own.err;
  // The trace went through the link into its target.
  EXPECT_NE(readFile(at("victim.txt")), "keep me");
}

// A card file the run would refuse to program from is restored all the same, with a
// warning on standard error before the card is written.
TEST_F(ServiceBench, RestoreWarnsOfAnImageARunWouldRefuse) {
  struct Row {
    const char* name;
    std::vector<std::pair<size_t, uint16_t>> words;  // EEPROM address, word
    std::vector<std::string> warnings;
  };
  const std::string nodeId = "prog9346-sim: warning: image.bin gives the card the NodeID";
  const std::string notCard = ", a group or zero address, not a card's address\n";
  // The NodeID is in words 1 to 3, low byte first: 0001, 005E, 0100 read as 01 00 5E 00 00 01, a
  // group address because the lowest bit of the first byte is set. The pattern's own word 1 is
  // 1101, which would also start with 01, so the rows about VID and DID set it to 1100 to leave
  // only the ids in question.
  const Row rows[] = {
      {"CardAddress", {{1, 0x1100}, {2, 0x3322}, {3, 0x5544}}, {}},
      {"GroupAddress", {{1, 0x0001}, {2, 0x005E}, {3, 0x0100}},
       {nodeId + " 01 00 5E 00 00 01" + notCard}},
      {"ZeroAddress", {{1, 0}, {2, 0}, {3, 0}}, {nodeId + " 00 00 00 00 00 00" + notCard}},
      {"ZeroVendor", {{1, 0x1100}, {0x3C, 0}},
       {"prog9346-sim: warning: the card would get VID 0000 and DID 4D3D"}},
      {"ZeroDevice", {{1, 0x1100}, {0x3D, 0}},
       {"prog9346-sim: warning: the card would get VID 4C3C and DID 0000"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The chip starts erased, so finding the image on it afterwards proves that the warning did
    // not stop the restore.
    writeChip(at("card.bin"), Chip(64, erased));
    Chip image = patternChip();
    for (const auto& [address, word] : row.words) image[address] = word;
    writeChip(at("image.bin"), image);
    Outcome restored = run({"--restore", "image.bin"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(readChip(at("card.bin")), image);
    for (const std::string& warning : row.warnings) {
      EXPECT_NE(restored.err.find(warning), std::string::npos) << restored.err;
    }
    // Only the row without a warning asks for an empty standard error; the others look for their
    // own text and allow more around it.
    if (row.warnings.empty()) {
      EXPECT_EQ(restored.err, "");
    }
  }
}

// A long option after the utility's argument counts as it would before it.
TEST_F(ServiceBench, LongOptionsAfterTheDosOptionAreTheUtilitys) {
  writeFile(at("6B51.cfg"), sampleConfig);
  // No chip file exists yet, and the check below that none was made depends on it; card.bin is
  // written only after that.
  Outcome check = run({"/I", "--check"});
  EXPECT_EQ(check.status, 0);
  // The 17 characters are the length of the expected text. A run that searched for the card would
  // start with the lines of mechanismOne instead.
  EXPECT_EQ(check.out.substr(0, 17), "6B51.cfg programs") << "no card searched";
  EXPECT_FALSE(fs::exists(at("card.bin")));

  writeChip(at("card.bin"), patternChip());
  // The two input lines are the ids as whole words, high digits first, where 6B51.cfg writes the
  // same values as 5A 7E and 51 6B. With --show the run ends after the dump, although /U alone
  // would program.
  Outcome show = run({"/U", "--show"}, "7E5A\n6B51\n");
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("  38: 4838 4939"), std::string::npos) << show.out;
  EXPECT_EQ(readChip(at("card.bin")), patternChip()) << "nothing programmed";
  EXPECT_EQ(readFile(at("6B51.cfg")), sampleConfig);

  Outcome programmed = run({"/U", "--backup", "before.bin"}, "7E5A\n6B51\n");
  EXPECT_EQ(programmed.status, 0) << programmed.err;
  EXPECT_EQ(readFile(at("before.bin")), chipBytes(patternChip()));
}

// The simulator's own option to show the chip after the run is --show-chip; its former
// name --show still works and says so once.
TEST_F(ServiceBench, TheSimulatorsShowIsNowShowChip) {
  writeFile(at("6B51.cfg"), sampleConfig);
  Outcome now = runSim(folder(), {"--eeprom", "card.bin", "--show-chip"}, {});
  // The old name is given twice to show that the note is not repeated for each use.
  Outcome before = runSim(folder(), {"--eeprom", "card.bin", "--show", "--show"}, {});
  EXPECT_EQ(before.status, 0);
  const std::string note = "prog9346-sim: --show is now --show-chip";
  ASSERT_EQ(before.err.substr(0, note.size()), note);
  // Searching from position 1 passes over the note at the very start, so only a second one would
  // be found.
  EXPECT_EQ(before.err.find(note, 1), std::string::npos) << "once";
  // The note's line is cut off before the comparison. Only the first 40 characters are compared,
  // because the second run programs the next address and the dumps need not be equal to the end.
  EXPECT_EQ(before.err.substr(before.err.find('\n') + 1).substr(0, 40), now.err.substr(0, 40));
  EXPECT_NE(now.err.find("  VID"), std::string::npos) << now.err;
}

// --help prints whole, every long option of the parser's table in it.
TEST_F(ServiceBench, HelpListsEveryLongOption) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The expected options come from the parser's own table, so an option added there without a line
  // in the help text fails here.
  for (size_t n = 0; n < utilityOptionCount; ++n) {
    // The space at the end keeps an option from being found as the beginning of a longer one, and
    // the six in front tie it to the start of its help line rather than to a mention elsewhere.
    std::string option = std::string("      ") + utilityOptions[n].option + " ";
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " missing in\n" << help.out;
  }
  const std::string lastLine = "      --version       show the version and exit\n";
  // Without this the unsigned subtraction below would wrap on short output and substr would throw.
  ASSERT_GE(help.out.size(), lastLine.size());
  EXPECT_EQ(help.out.substr(help.out.size() - lastLine.size()), lastLine);
}

TEST_F(ServiceBench, HelpVersionAndBadOptionsTouchNothing) {
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string outStart;
    std::string err;
  };
  // "--he" is accepted as a shortening of --help, yet the --read without its argument after it
  // still ends the run with 64: no help is printed until the whole line has been parsed. "--s"
  // fits four options and is refused with all of them listed.
  const Row rows[] = {
      {{"--help"}, 0, "Usage: prog9346-sim -- [OPTION]... [/A | /I | /U]\n", ""},
      {{"-h", "/A"}, 0, "Usage: prog9346-sim -- [OPTION]... [/A | /I | /U]\n", ""},
      {{"--version"}, 0, "prog9346-sim " PROG9346_VERSION "\n", ""},
      {{"--he", "--read"}, 64, "",
       "prog9346-sim: option '--read' requires an argument\n" + tryHelp},
      {{"--bogus", "/A"}, 64, "", "prog9346-sim: unrecognized option '--bogus'\n" + tryHelp},
      {{"--s"}, 64, "",
       "prog9346-sim: option '--s' is ambiguous; possibilities: '--show' '--station' '--strict' "
       "'--slot'\n" + tryHelp},
      {{"--check=1"}, 64, "",
       "prog9346-sim: option '--check' doesn't allow an argument\n" + tryHelp},
      {{"--nodeid", "00:11:22:33:44:60", "--nodeid=00:11:22:33:44:61"}, 64, "",
       "prog9346-sim: option '--nodeid' is given twice: give it once\n" + tryHelp},
      {{"--check", "--slot", "0a.0"}, 64, "",
       "prog9346-sim: option '--slot' does nothing with --check: it is for a programming run, "
       "--read, --show, --verify and --restore\n" + tryHelp},
      {{"--read", "f.bin", "--lock-wait", "5"}, 64, "",
       "prog9346-sim: option '--lock-wait' does nothing with --read: it is for a programming "
       "run and --check\n" + tryHelp},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    Outcome outcome = run(row.arguments);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out.substr(0, row.outStart.size()), row.outStart);
    // An empty outStart matches any output in the check above, so the rows that must print nothing
    // are checked separately.
    if (row.outStart.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_FALSE(fs::exists(at("card.bin"))) << "no chip file is made";
    // The test never writes a configuration, so the file's absence shows that the run created
    // none.
    EXPECT_FALSE(fs::exists(at("6B51.cfg")));
  }
}

// Without a card only -h answers: it is --help; every other argument that is no option
// keeps the utility's rule and ends with "No card found !" there.
TEST_F(ServiceBench, WithoutACardOnlyDashHIsHelp) {
  struct Row {
    const char* argument;
    int status;
    std::string outEnd;
  };
  // Only the exact "-h" is help; "-hx" goes the way of any unknown argument. There is no 6B51.cfg
  // in the folder either, so status 1 also shows that the card is searched for before the file is
  // opened.
  const Row rows[] = {
      {"-h", 0, "      --version       show the version and exit\n"},
      {"-c", 1, noCard},
      {"/X", 1, noCard},
      {"-hx", 1, noCard},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    Outcome outcome = runSim(folder(), {"--no-card"}, {row.argument});
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    ASSERT_GE(outcome.out.size(), row.outEnd.size());
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - row.outEnd.size()), row.outEnd);
  }
}

// The simulated card sits in slot 0a.0 of bus 00, and the slot may be given with or without the
// bus. Another device number, or the same slot in domain 0001, finds no card and ends with 1.
TEST_F(ServiceBench, SlotAndIdsChooseTheSimulatedCard) {
  writeChip(at("card.bin"), patternChip());
  EXPECT_EQ(run({"--slot", "00:0a.0", "--show"}).status, 0);
  EXPECT_EQ(run({"--slot=0a.0", "--show"}).status, 0);
  Outcome elsewhere = run({"--slot", "00:0b.0", "--show"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.out, mechanismOne + noCard);
  EXPECT_EQ(run({"--slot", "0001:00:0a.0", "--show"}).status, 1);

  // --vid and --did belong to the simulator and change what the card reports; --id belongs to the
  // utility and selects what it looks for. When only the first is changed, as in the last line of
  // this test, the search fails.
  Outcome otherIds = runSim(folder(), {"--eeprom", "card.bin", "--vid", "1234", "--did", "0"},
                            {"--id", "1234:0", "--show"});
  EXPECT_EQ(otherIds.status, 0);
  EXPECT_EQ(runSim(folder(), {"--eeprom", "card.bin", "--vid", "1234"}, {"--show"}).status, 1);
}

// --check against the run itself: for every file, the check prints what the run prints
// after the card's lines, and ends with the run's status, while writing nothing.
struct CheckCase {
  const char* name;
  std::string config;
  int status;
  std::string warning;  // a part of standard error; empty: no warning
};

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
    // Every block after the first belongs to a section too; the warning names the first.
    {"CommandAfterSecondSection",
     "NodeID = 00 11 22 33 44 55\nVID = 5A 7E\nDID = 51 6B\n[a]\n\n[b]\nMedium = AUTO\n", 0,
     "line 7: 'Medium' stands after the '[' of line 4"},
    // A "[" in a rejected value opens no section: the lines after it are read.
    {"BracketInRejectedValue",
     "NodeID = 00 11 22 33 44 55\nMedium = [FAST\nVID = 5A 7E\nDID = 51 6B\n", 0, ""},
};

class CheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, EndsAsTheRunWouldAndWritesNothing) {
  const CheckCase& c = GetParam();
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", c.config);
  // The check has to run first, because the programming run below advances the NodeID in the same
  // file.
  Outcome check = runSim(scratch.path(), {"--eeprom", "card.bin"}, {"--check"});
  EXPECT_EQ(check.status, c.status);
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), c.config);
  EXPECT_FALSE(fs::exists(scratch.path() / "card.bin"));
  // A row without a warning asserts that there is none, so a new warning that fires on a good file
  // is noticed.
  if (c.warning.empty()) {
    EXPECT_EQ(check.err.find("warning"), std::string::npos) << check.err;
  } else {
    EXPECT_NE(check.err.find(c.warning), std::string::npos) << check.err;
  }

  Outcome programmed = runSim(scratch.path(), {"--eeprom", "card.bin"}, {});
  EXPECT_EQ(programmed.status, check.status);
  if (c.status != 0) {
    // For a refused file the two outputs must agree to the last character, once the lines about
    // the card are put in front of the check's.
    EXPECT_EQ(programmed.out, found + check.out);
  } else {
    // The check names the address the run programmed and the one the file then holds.
    size_t at = programmed.out.find("NodeID = ");
    ASSERT_NE(at, std::string::npos);
    // The 18 characters are a leading space and the 17 of six bytes such as 00 11 22 33 44 55. The
    // run prints one space more after "=" than the file has, hence 9 here and 8 for the file
    // below.
    std::string address = programmed.out.substr(at + 9, 18);
    EXPECT_NE(check.out.find("NodeID for the next card:" + address + "\n"), std::string::npos)
        << check.out;
    std::string after = readFile(scratch.path() / "6B51.cfg");
    size_t line = after.find("NodeID = ");
    // For the Good row the run programs 00 11 22 33 44 55 and the file then holds 00 11 22 33 44
    // 56; the check must have announced both before either happened.
    std::string advanced = after.substr(line + 8, 18);
    EXPECT_NE(check.out.find("NodeID in 6B51.cfg after it:" + advanced + "\n"),
              std::string::npos)
        << check.out;
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, which is why the rows are named in one word.
std::string checkName(const testing::TestParamInfo<CheckCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckTest, testing::ValuesIn(checkCases), checkName);

// With no file there is nothing to compare a run with, so this case stands outside the table. The
// output is the message alone, without the lines about the card, since --check does not search for
// one.
TEST(CheckWithoutFile, EndsWithCannotOpenFile) {
  Scratch scratch;
  Outcome check = runSim(scratch.path(), {"--eeprom", "card.bin"}, {"--check", "/I"});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.out, "\a\a\a Can not open file '6B51.cfg' !");
  EXPECT_FALSE(fs::exists(scratch.path() / "card.bin"));
}

}  // namespace
