// SPDX-License-Identifier: GPL-2.0-or-later
// What a failing disk does to the files beside 6B51.cfg, with the file calls failing on
// demand: the run log's reservation (given back only when none of it stays in the log,
// else retired), a failed give-back, the service files and the chip file (never left
// half-written, no temporary left behind). In-process runs on the recorded PC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/request_parser.h"
#include "base/system_io.h"
#include "host/console_stream.h"
#include "posix/diagnostic_copy.h"
#include "host/run_log.h"
#include "sim/recorded_pc.h"
#include "tests/support/file_faults.h"
#include "tests/support/logged_run.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

const std::string config = "NodeID = 00 11 22 33 44 55\nMedium = 10BASET\n";
const std::string advanced = "NodeID = 00 11 22 33 44 56\nMedium = 10BASET\n";

class FileFault : public LoggedRunTest {
 protected:
  // The records of the log, each line parsed (a torn line as a discarded value).
  static std::vector<Json> records() {
    std::vector<Json> parsed;
    std::istringstream lines(readFile("line.log"));
    for (std::string line; std::getline(lines, line);) {
      parsed.push_back(Json::parse(line, nullptr, false));
    }
    return parsed;
  }

  // The names in the scratch folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

FileFaults onTheLog(FileFaults faults) {
  faults.onlyFile = "line.log";
  return faults;
}

// The `reserved` record cannot be written whole: nothing is programmed (74). When none
// of it stays in the log, the address goes back to 6B51.cfg; when it may, the address is
// retired, named on standard error, and the result record carries it.
TEST_F(FileFault, AReservationTheLogMayHoldIsRetiredNotGivenBack) {
  struct Row {
    const char* name;
    FileFaults faults;
    bool retired;
  };
  FileFaults write, sync, syncAndCut, close;
  write.failWriteAfter = 0;
  sync.failSyncAfter = 0;  // the cut-back's own fsync then succeeds
  syncAndCut.failSyncAfter = 0;
  syncAndCut.failTruncateAfter = 0;
  close.failCloseAfter = 0;
  const Row rows[] = {
      {"WriteFailsAndIsCutAway", onTheLog(write), false},
      {"SyncFailsAndIsCutAway", onTheLog(sync), false},
      {"SyncAndCutFail", onTheLog(syncAndCut), true},
      {"CloseFails", onTheLog(close), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile("6B51.cfg", config);
    std::error_code ignored;
    fs::remove("line.log", ignored);
    fs::remove("line.log.index", ignored);  // a new line: no earlier log remembered
    std::string said;
    EXPECT_EQ(loggedRun(row.faults, said), 74);
    EXPECT_FALSE(programmed_);
    EXPECT_NE(said.find("the run log line.log cannot be written"), std::string::npos) << said;
    std::vector<Json> logged = records();
    ASSERT_FALSE(logged.empty());
    const Json& result = logged.back();
    EXPECT_EQ(result["record"], "result");
    if (row.retired) {
      EXPECT_EQ(readFile("6B51.cfg"), advanced);
      EXPECT_NE(said.find("is retired: its reservation may stand in the run log"),
                std::string::npos) << said;
      EXPECT_EQ(result["retired_nodeid"], "00:11:22:33:44:55");
      EXPECT_EQ(result["next_nodeid"], "00:11:22:33:44:56");
    } else {
      EXPECT_EQ(readFile("6B51.cfg"), config);
      EXPECT_NE(said.find("the reserved NodeID is given back"), std::string::npos) << said;
      EXPECT_EQ(logged.size(), 1u) << "no reserved record is left";
      EXPECT_EQ(result["retired_nodeid"], nullptr);
    }
  }
}

// The log cannot take the reservation and 6B51.cfg cannot take the address back: the
// run says what the NodeID line holds now, so that nobody has to guess.
TEST_F(FileFault, AFailedGiveBackSaysWhatTheFileHolds) {
  writeFile("6B51.cfg", config);
  FileFaults faults;
  faults.failWriteAfter = 1;  // the reservation is written, then the log and the give-back fail
  faults.failingWrites = 2;
  std::string said;
  EXPECT_EQ(loggedRun(faults, said), 74);
  EXPECT_FALSE(programmed_);
  EXPECT_EQ(readFile("6B51.cfg"), advanced);
  EXPECT_NE(said.find("prog9346: 6B51.cfg: the reserved NodeID could not be given back: No "
                      "space left on device; its NodeID line now holds 00 11 22 33 44 56, the "
                      "address after it: the reserved one stays retired\n"),
            std::string::npos)
      << said;
}

// The card is programmed and verified, but the final close of 6B51.cfg fails: the run
// ends with the close's result, 255, and says so.
TEST_F(FileFault, AFailedFinalCloseIsSaid) {
  writeFile("6B51.cfg", config);
  FileFaults faults;
  faults.failCloseAfter = 0;
  faults.onlyFile = "6B51.cfg";
  std::string said;
  EXPECT_EQ(loggedRun(faults, said), 255);
  EXPECT_TRUE(programmed_);
  EXPECT_NE(said.find("prog9346: the card is programmed and verified, but closing 6B51.cfg "
                      "failed: "),
            std::string::npos)
      << said;
}

// A log whose last line was torn (a power cut while another station wrote) gets a
// newline before the next record: every record stands on a line of its own.
TEST_F(FileFault, ARecordAfterATornLineStartsOnItsOwnLine) {
  writeFile("6B51.cfg", config);
  writeFile("line.log", "{\"record\":\"reserved\",\"sch");
  std::string said;
  EXPECT_EQ(loggedRun(FileFaults{}, said), 0) << said;
  std::vector<Json> logged = records();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_TRUE(logged[0].is_discarded());
  EXPECT_EQ(logged[1]["record"], "reserved");
  EXPECT_EQ(logged[2]["record"], "result");
  for (size_t n = 1; n < logged.size(); ++n) EXPECT_EQ(logged[n]["schema"], 1);
}

// A --read file whose save fails at any step: 74 with the reason, the old file as it
// was, and no temporary file left beside it.
TEST_F(FileFault, AServiceFileThatCannotBeSavedIsLeftAsItWas) {
  struct Row {
    const char* name;
    FileFaults faults;
    const char* reason;
  };
  FileFaults write, sync, rename, close;
  write.failWriteAfter = 0;
  sync.failSyncAfter = 0;
  rename.failRenameAfter = 0;
  close.failCloseAfter = 0;
  const Row rows[] = {
      {"Write", write, "No space left on device"},
      {"Sync", sync, "Input/output error"},
      {"Rename", rename, "Input/output error"},
      {"Close", close, "Input/output error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile("out.bin", "old");
    const char* arguments[] = {"--read", "out.bin"};
    Request request;
    char error[256];
    ASSERT_TRUE(parseRequest("prog9346-sim", 2, arguments, request, error, sizeof error));
    systemHoldOutput("out.bin");
    RecordedPc pc(SimConfig{});
    std::string said;
    copyDiagnosticsTo(&said);
    setFileFaults(row.faults);
    EXPECT_EQ(runRequest(request, pc), 74);
    setFileFaults(FileFaults{});
    copyDiagnosticsTo(nullptr);
    EXPECT_EQ(said, std::string("prog9346-sim: out.bin cannot be written: ") + row.reason + "\n");
    EXPECT_EQ(readFile("out.bin"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  }
}

// A missing chip file that cannot be saved: the simulated PC is not set up, and neither
// a short chip file nor a temporary is left behind.
TEST_F(FileFault, AChipFileThatCannotBeCreatedLeavesNothing) {
  FileFaults write, sync, rename;
  write.failWriteAfter = 0;
  sync.failSyncAfter = 0;
  rename.failRenameAfter = 0;
  for (const FileFaults& faults : {write, sync, rename}) {
    systemHoldOutput("chip.bin");
    setFileFaults(faults);
    SimOutputs outputs;
    outputs.eepromPath = "chip.bin";
    RecordedPc pc(SimConfig{}, outputs);
    setFileFaults(FileFaults{});
    EXPECT_FALSE(pc.ok());
    EXPECT_EQ(pc.error().rfind("chip.bin: ", 0), 0u) << pc.error();
    EXPECT_TRUE(names().empty());
  }
}

// A trace whose writes fail is reported as the simulator's write error, once.
TEST_F(FileFault, ATraceThatCannotBeWrittenIsReported) {
  writeFile("6B51.cfg", config);
  systemHoldOutput("t.txt");
  SimOutputs outputs;
  outputs.tracePath = "t.txt";
  FileFaults faults;
  faults.failWriteAfter = 0;
  faults.onlyFile = "t.txt";
  {
    RecordedPc pc(SimConfig{}, outputs);
    ASSERT_TRUE(pc.ok()) << pc.error();
    setFileFaults(faults);
    runRequest(utilityRequest(nullptr), pc);
    pc.finish();
    setFileFaults(FileFaults{});
    EXPECT_EQ(pc.writeErrors(), std::vector<std::string>{"t.txt: No space left on device"});
  }
  EXPECT_EQ(readFile("6B51.cfg"), advanced) << "the utility's run is not touched";
}

}  // namespace
