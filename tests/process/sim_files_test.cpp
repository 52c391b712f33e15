// SPDX-License-Identifier: GPL-2.0-or-later
// The real prog9346-sim and its own files: closed standard descriptors, outputs that
// name the run's files, outputs that cannot be written, the chip file's creation, and
// the port-access shortcuts against the traced run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string sample = readFile(fs::path(PROG9346_SOURCE_DIR) / "examples" / "6B51.cfg");
// Lines the reader refuses: each makes the utility print a notice and go on.
const std::string malformedLines = "Bogus = 12\nxyz\n";

// The files a run leaves in a folder.
struct Leftovers {
  std::string config;
  Chip chip;
};

Leftovers leftovers(const fs::path& folder) {
  return Leftovers{readFile(folder / "6B51.cfg"), readChip(folder / "c.bin")};
}

// The same programming run with the standard descriptors as usual.
Leftovers referenceRun(const std::string& config) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  EXPECT_EQ(runSimWithStreams(scratch.path(), {"--eeprom", "c.bin"},
                              "</dev/null >out.txt 2>err.txt"),
            0);
  return leftovers(scratch.path());
}

TEST(SimFiles, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  struct Case {
    const char* streams;
    const std::string config;
  };
  const Case cases[] = {
      {">&-", sample},
      {"<&- >&-", sample + malformedLines},
      {"<&- >&- 2>&-", sample + malformedLines},
      {"2>&- >out.txt", sample + malformedLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streams);
    Leftovers expected = referenceRun(c.config);
    ASSERT_EQ(expected.chip[1], 0x1100) << "the reference run programs the card";
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", c.config);
    EXPECT_EQ(runSimWithStreams(scratch.path(), {"--eeprom", "c.bin"}, c.streams), 0);
    EXPECT_EQ(fs::file_size(scratch.path() / "c.bin"), 128u);
    Leftovers got = leftovers(scratch.path());
    EXPECT_EQ(got.chip, expected.chip);
    EXPECT_EQ(got.config, expected.config);
  }
}

TEST(SimFiles, OutputsNamingTheRunsOwnFilesAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> options;
    const char* reason;  // part of the line on standard error
  };
  const Case cases[] = {
      {{"--trace", "6B51.cfg"}, "--trace 6B51.cfg is the configuration file 6B51.cfg"},
      {{"--vcd", "./6B51.cfg"}, "configuration file"},
      {{"--eeprom", "6B51.cfg"}, "configuration file"},
      {{"--eeprom", "old.bin", "--vcd", "old.bin"}, "--vcd old.bin is the same file as --eeprom"},
      {{"--eeprom", "link.bin", "--trace", "old.bin"}, "--trace old.bin is the same file as"},
      {{"--eeprom", "new.bin", "--trace", "./new.bin"}, "is the same file as --eeprom new.bin"},
      {{"--trace", "t.txt", "--vcd", "t.txt"}, "--vcd t.txt is the same file as --trace t.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + " " + (c.options.size() > 3 ? c.options[3] : ""));
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", sample);
    Chip before(64, 0x1234);
    writeChip(scratch.path() / "old.bin", before);
    fs::create_symlink("old.bin", scratch.path() / "link.bin");
    Outcome outcome = runSim(scratch.path(), c.options, {});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), sample);
    EXPECT_EQ(readChip(scratch.path() / "old.bin"), before);
    EXPECT_FALSE(fs::exists(scratch.path() / "new.bin"));
    EXPECT_FALSE(fs::exists(scratch.path() / "t.txt"));
  }
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", sample);
  EXPECT_EQ(runSim(scratch.path(), {"--trace", "/dev/null", "--vcd", "/dev/null"}, {}).status, 0)
      << "a device is not a file of the run";
}

// A run whose own output could not be written ends with 74 and says which; the
// utility's console is that of the same run with every file written.
TEST(SimFiles, OutputsThatCannotBeWrittenEndTheRunWith74) {
  Scratch reference;
  writeFile(reference.path() / "6B51.cfg", sample);
  Outcome normal = runSim(reference.path(), {"--eeprom", "c.bin"}, {});
  ASSERT_EQ(normal.status, 0);

  struct Case {
    std::vector<std::string> options;
    const char* line;
  };
  const Case cases[] = {
      {{"--trace", "/dev/full"}, "prog9346-sim: /dev/full: No space left on device\n"},
      {{"--trace", "/dev/full", "--trace-ports"}, "prog9346-sim: /dev/full: No space left on device\n"},
      {{"--vcd", "/dev/full"}, "prog9346-sim: /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 2 ? c.options[2] : ""));
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", sample);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--eeprom", "c.bin"});
    Outcome outcome = runSim(scratch.path(), options, {});
    EXPECT_EQ(outcome.status, 74);
    EXPECT_EQ(outcome.err, c.line);
    EXPECT_EQ(outcome.out, normal.out);
    EXPECT_EQ(readChip(scratch.path() / "c.bin"), readChip(reference.path() / "c.bin"));
  }

  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", sample);
  Outcome lost = runSim(scratch.path(), {"--trace", "/dev/full", "--power-fail-after", "5000"}, {});
  EXPECT_EQ(lost.status, 74) << "the write failure outweighs the power failure";
  EXPECT_NE(lost.err.find("power lost after 5000 port accesses\n"), std::string::npos);
  EXPECT_NE(lost.err.find("/dev/full: No space left on device\n"), std::string::npos);
}

TEST(SimFiles, AChipFileThatCannotBeWrittenEndsTheRunWith74) {
  Scratch reference;
  writeFile(reference.path() / "6B51.cfg", sample);
  Outcome normal = runSim(reference.path(), {"--eeprom", "c.bin"}, {});
  ASSERT_EQ(normal.status, 0);

  // Every write of the run fails as on a full disk. The utility reserves the address in
  // 6B51.cfg before it programs the card, so that write fails first: message 9, and the
  // chip file is never written.
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", sample);
  writeChip(scratch.path() / "c.bin", Chip(64, erased));
  Outcome full = runSimWithFileSizeLimit(scratch.path(), {"--eeprom", "c.bin"}, 0);
  EXPECT_EQ(full.status, 9);
  EXPECT_EQ(full.err, "prog9346-sim: 6B51.cfg cannot be written: File too large\n");
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), sample);
  EXPECT_EQ(readChip(scratch.path() / "c.bin"), Chip(64, erased));

  // A missing chip file that cannot be written out is not left behind short or empty,
  // and no temporary stays.
  Scratch empty;
  writeFile(empty.path() / "6B51.cfg", sample);
  Outcome created = runSimWithFileSizeLimit(empty.path(), {"--eeprom", "c.bin"}, 0);
  EXPECT_EQ(created.status, 74);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, "prog9346-sim: c.bin: File too large\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(empty.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"6B51.cfg"});
}

TEST(SimFiles, AMissingChipFileIsCreatedErasedWithNothingElseLeft) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", sample);
  mode_t mask = umask(022);
  Outcome outcome = runSim(scratch.path(), {"--eeprom", "c.bin", "--no-card"}, {});
  umask(mask);
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_EQ(outcome.err,
            "prog9346-sim: searched for the IDs 7E5A:6B51 on every slot: no PCI device has "
            "them\n");
  EXPECT_EQ(readFile(scratch.path() / "c.bin"), std::string(128, '\xFF'));
  EXPECT_EQ(fs::status(scratch.path() / "c.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"6B51.cfg", "c.bin", "stderr.txt", "stdin.txt",
                                             "stdout.txt"}));
}

// The bus answers the ready wait's polls and the pauses without the whole access path
// unless port accesses are traced; both ways must make the same run. (A chip that is
// never ready is left out: traced, its ready waits run to their time-outs for seconds.)
TEST(SimFiles, PortTracingChangesNothingOfTheRun) {
  const std::vector<std::string> faults[] = {
      {},
      {"--write-fails", "5"},
      {"--dummy-one", "3"},
      {"--stuck-do", "1"},
      {"--no-erase-write"},
      {"--power-fail-after", "120000"},
      {"--cycle-ms", "10", "--time", "23:59:59.90"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.empty() ? "no fault" : fault[0]);
    Outcome runs[2];
    Chip chips[2];
    for (int traced = 0; traced < 2; ++traced) {
      Scratch scratch;
      writeFile(scratch.path() / "6B51.cfg", sample);
      std::vector<std::string> options = {"--eeprom", "c.bin", "--summary"};
      options.insert(options.end(), fault.begin(), fault.end());
      if (traced == 1) options.insert(options.end(), {"--trace", "/dev/null", "--trace-ports"});
      runs[traced] = runSim(scratch.path(), options, {});
      chips[traced] = readChip(scratch.path() / "c.bin");
    }
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err) << "the summary";
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(chips[1], chips[0]);
    EXPECT_NE(runs[0].err.find("port accesses"), std::string::npos);
  }
}

}  // namespace
