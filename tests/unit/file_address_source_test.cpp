// SPDX-License-Identifier: GPL-2.0-or-later
// The address from 6B51.cfg under its lock, in-process runs on the recorded PC. The
// run's reservation against a program that rewrites 6B51.cfg in place without its lock
// while the run holds it (as a copy or a shell redirection does): before the lock goes,
// the run writes the reservation again where the file offers this card's address or a
// lower one, and leaves an address moved ahead. Failing writes of the reservation, a
// locked file waited for, an EEPROM error that retires the address, and a file replaced
// while runs wait or hold it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "host/console_stream.h"
#include "posix/diagnostic_copy.h"
#include "sim/recorded_pc.h"
#include "sim/sim_config.h"
#include "tests/support/file_faults.h"
#include "tests/support/in_process_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_support.h"

namespace {

using simrun::cardLines;
using simrun::mechanismOne;

const std::string found = mechanismOne + cardLines;

// Rewrites the file in place, the same inode, once the reservation is on disk.
class InPlaceWriter final : public RunObserver {
 public:
  explicit InPlaceWriter(std::string text) : text_(std::move(text)) {}
  void fileOpened(SystemFile&) override {}
  int programming(RunRecord&, MessageCode&) override {
    writeFile("6B51.cfg", text_);  // truncates and writes, as `cp` does
    return 0;
  }

 private:
  std::string text_;
};

std::string fileWith(const char* nodeId) {
  return std::string("Medium = 10BASET\r\nNodeID = ") + nodeId + "\r\n";
}

struct RewriteCase {
  const char* name;
  const char* rewrittenTo;  // the NodeID the other program writes
  const char* after;        // the NodeID the file holds after the run
  const char* said;         // a part of standard error
};

class KeptReservation : public testing::Test {
 protected:
  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
};

TEST_F(KeptReservation, WritesItAgainUnlessTheAddressWasMovedAhead) {
  const RewriteCase cases[] = {
      {"the copy read before the run", "00 11 22 33 44 55", "00 11 22 33 44 56",
       "it offered NodeID 00 11 22 33 44 55 again; the reservation after 00 11 22 33 44 55 is "
       "written again"},
      {"an older copy", "00 11 22 33 40 00", "00 11 22 33 44 56", "offered NodeID 00 11 22 33 40 00"},
      {"moved ahead on purpose", "00 11 22 33 50 00", "00 11 22 33 50 00",
       "offers no address at or below this card's and is left as it is"},
      {"another maker's range", "00 11 21 33 44 55", "00 11 21 33 44 55", "is left as it is"},
      {"the reservation in place", "00 11 22 33 44 56", "00 11 22 33 44 56", ""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("6B51.cfg", fileWith("00 11 22 33 44 55"));
    InPlaceWriter writer(fileWith(c.rewrittenTo));
    RunSettings settings;
    RunRecord record;
    settings.record = &record;
    settings.observer = &writer;
    std::string said;
    copyDiagnosticsTo(&said);
    int status;
    {
      ConsoleCapture console;
      RecordedPc pc{SimConfig{}};
      status = runUtility(utilityRequest(nullptr), pc, settings);
      pc.finish();
    }
    copyDiagnosticsTo(nullptr);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(readFile("6B51.cfg"), fileWith(c.after));
    if (*c.said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find("6B51.cfg was rewritten while this run held it"), std::string::npos)
          << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

const std::string lineConfig = "NodeID = 00 11 22 33 44 55\nMedium = 10BASET\n";

// A full or failing disk during the reservation: message 9, nothing programmed, and the
// file as it was (nothing reached it, or what did was taken back).
TEST_F(InProcessRun, FailingWritesOfTheReservationProgramNothing) {
  struct Fault {
    const char* name;
    FileFaults faults;
  };
  Fault faults[] = {{"write", FileFaults{-1, 0, -1, -1}}, {"fsync", FileFaults{-1, -1, 0, -1}},
                    {"read", FileFaults{1, -1, -1, -1}}};
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    writeFile("6B51.cfg", lineConfig);
    RecordedPc pc(SimConfig{});
    setFileFaults(fault.faults);
    EXPECT_EQ(run(pc), 9);
    setFileFaults(FileFaults{});
    EXPECT_TRUE(pc.instructions().empty()) << "no EEPROM instruction";
    EXPECT_EQ(readFile("6B51.cfg"), lineConfig);
    std::string out = console();
    EXPECT_EQ(out.substr(out.size() - 26), "\a\a\a File operation error !");
    std::rewind(console_);
    ASSERT_EQ(ftruncate(fileno(console_), 0), 0);
  }
}

// Another run holds the file: this one says so once on standard error, waits, and
// gives up with message 2 when the other run does not let go in time.
TEST_F(InProcessRun, ALockedFileIsWaitedForAndGivenUpOn) {
  writeFile("6B51.cfg", lineConfig);
  int other = open("6B51.cfg", O_RDWR);
  ASSERT_GE(other, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);

  RecordedPc pc(SimConfig{});
  RunSettings settings;
  settings.lockWaitSeconds = 1;
  EXPECT_EQ(run(pc, settings), 2);
  EXPECT_EQ(console(), found + "\a\a\a Can not open file '6B51.cfg' !");
  EXPECT_TRUE(pc.instructions().empty());
  EXPECT_EQ(readFile("6B51.cfg"), lineConfig);

  // Let go while a second run waits: that one programs the card.
  std::thread release([other] {
    usleep(300 * 1000);
    close(other);
  });
  RecordedPc second(SimConfig{});
  EXPECT_EQ(run(second, settings), 0);
  release.join();
  EXPECT_EQ(readFile("6B51.cfg"), "NodeID = 00 11 22 33 44 56\nMedium = 10BASET\n");
}

// A card that fails once its programming began keeps its address: the file stays
// advanced, and standard error names the retired address.
TEST_F(InProcessRun, EepromErrorRetiresTheAddress) {
  writeFile("6B51.cfg", lineConfig);
  SimConfig config;
  config.chipFaults.dummyOneAddress = 40;  // only the read-back fails: the chip is whole
  RecordedPc pc(config);
  EXPECT_EQ(run(pc), 8);
  EXPECT_EQ(readFile("6B51.cfg"), "NodeID = 00 11 22 33 44 56\nMedium = 10BASET\n");
  RecordedPc next(SimConfig{});
  EXPECT_EQ(run(next), 0);
  EXPECT_NE(console().find("NodeID =  00 11 22 33 44 56\n"), std::string::npos)
      << "the next card gets the next address";
}

// An editor saves the file while a run holds it, before the run has written its
// reservation: the editor's copy still offers the run's address, and a run that opens
// it takes that address at once. The run programs nothing (message 9), and the next run
// programs the address from the edited file.
TEST_F(InProcessRun, FileReplacedWhileTheRunHoldsItProgramsNothing) {
  writeFile("6B51.cfg", "NodeID = 00 11 22 33 44 55\nMedium = 10BASE2\n");
  FileFaults faults;
  faults.beforeFirstWrite = [] { ASSERT_EQ(std::system(editCommand.c_str()), 0); };
  setFileFaults(faults);
  RecordedPc pc(SimConfig{});
  EXPECT_EQ(run(pc), 9);
  EXPECT_TRUE(pc.instructions().empty()) << "no EEPROM instruction";
  std::string out = console();
  EXPECT_EQ(out.substr(out.size() - 26), "\a\a\a File operation error !");
  EXPECT_EQ(readFile("6B51.cfg"), "NodeID = 00 11 22 33 44 55\nMedium = 10BASET ; edited\n");

  RecordedPc next(SimConfig{});
  EXPECT_EQ(run(next), 0);
  EXPECT_NE(console().find("NodeID =  00 11 22 33 44 55\n"), std::string::npos);
  EXPECT_EQ(readFile("6B51.cfg"), "NodeID = 00 11 22 33 44 56\nMedium = 10BASET ; edited\n");
}

}  // namespace
