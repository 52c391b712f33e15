// SPDX-License-Identifier: GPL-2.0-or-later
// What a failing disk does to the run log's index, with its file calls failing on demand
// as the other files' do: a read that fails ends the run with 74 before anything is
// written or programmed, for what the index remembers of rotated logs cannot be done
// without; a write or a cut that fails is said, the card is programmed from the log's
// answer, and the index still remembers the rotated log afterwards. In-process runs on
// the recorded PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/logged_run.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string rotatedAddress = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\n";
const std::string nextAddress = "Medium = 10BASET\nNodeID = 00 11 22 33 44 56\n";

using LogIndexFault = LoggedRunTest;

TEST_F(LogIndexFault, AFailingIndexNeverHandsOutARotatedLogsAddress) {
  struct FaultCase {
    const char* name;
    int FileFaults::*count;
    int status;
    const char* said;
  };
  const FaultCase cases[] = {
      {"a read", &FileFaults::failReadAfter, 74,
       "prog9346-sim: the run log line.log cannot be read to look the NodeID up: its index "
       "line.log.index cannot be read: Input/output error; nothing was programmed\n"},
      {"a write", &FileFaults::failWriteAfter, 0,
       "prog9346-sim: warning: line.log.index cannot be written (No space left on device): the "
       "next run reads the log again\n"},
      {"a cut", &FileFaults::failTruncateAfter, 0,
       "prog9346-sim: warning: line.log.index cannot be written (Input/output error): the next "
       "run reads the log again\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove("line.log", ignored);
    fs::remove("line.log.index", ignored);
    writeFile("6B51.cfg", rotatedAddress);
    std::string said;
    ASSERT_EQ(guardedRun(FileFaults{}, said), 0) << said;
    fs::rename("line.log", "line.log.1");
    writeFile("line.log", "");

    writeFile("6B51.cfg", nextAddress);
    FileFaults faults;
    faults.*c.count = 0;
    faults.onlyFile = ".index";
    EXPECT_EQ(guardedRun(faults, said), c.status);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(programmed_, c.status == 0);
    EXPECT_EQ(readFile("6B51.cfg").find("44 56") != std::string::npos, c.status != 0)
        << "advanced only by a run that programmed";

    // The rotated log's address is still refused.
    writeFile("6B51.cfg", rotatedAddress);
    EXPECT_EQ(guardedRun(FileFaults{}, said), 19);
    EXPECT_NE(said.find("the NodeID 00 11 22 33 44 55 is in an earlier run log at line.log"),
              std::string::npos)
        << said;
    EXPECT_FALSE(programmed_);
  }
}

}  // namespace
