// SPDX-License-Identifier: GPL-2.0-or-later
// A run with --log whose address another station, holding its own copy of 6B51.cfg,
// logs in the moment between the run's first look-up and the append of its `reserved`
// record: the look-up under the log's lock, in the same step as the append, finds it.
// The run then programs nothing, gives its reservation back and ends with message 19;
// an address of no concern to the run lets it go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/file_address_source.h"
#include "app/run.h"
#include "base/system_io.h"
#include "host/run_log.h"
#include "host/run_log_guard.h"
#include "sim/recorded_pc.h"
#include "sim/sim_config.h"
#include "tests/support/test_support.h"

namespace {

const std::string config = "Medium = 10BASET\r\nNodeID = 00 11 22 33 44 55\r\n";
constexpr const char* logName = "l.log";

// The run log, with another station's line appended to the log just before the run
// appends its `reserved` record.
class OtherStationFirst final : public RunObserver {
 public:
  OtherStationFirst(RunLog& log, std::string line) : log_(log), line_(std::move(line)) {}
  void fileOpened(SystemFile& file) override { log_.fileOpened(file); }
  int programming(RunRecord& record, MessageCode& code) override {
    writeFile(logName, readFile(logName) + line_);
    return log_.programming(record, code);
  }
  void lineIgnored(int64_t lineNumber) override { log_.lineIgnored(lineNumber); }

 private:
  RunLog& log_;
  std::string line_;
};

std::string otherRecord(const char* kind, const char* nodeId, const char* retired) {
  return std::string("{\"record\":\"") + kind +
         "\",\"schema\":1,\"time\":\"2026-01-02T03:04:05.678Z\",\"run\":\"aa01\","
         "\"station\":\"other\",\"nodeid_source\":\"file\",\"nodeid\":\"" + nodeId +
         "\",\"retired_nodeid\":" + (retired ? "\"" + std::string(retired) + "\"" : "null") +
         "}\n";
}

std::vector<nlohmann::json> readLog() {
  std::vector<nlohmann::json> records;
  std::istringstream lines(readFile(logName));
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

struct RaceCase {
  const char* name;
  std::string otherLine;
  int status;
  const char* said;  // a part of standard error; empty: nothing said
};

class LogReservationRace : public testing::Test {
 protected:
  Scratch scratch_;
  CurrentFolder inScratch_{scratch_.path()};
};

TEST_F(LogReservationRace, AnAddressLoggedBeforeTheAppendIsNotProgrammed) {
  const RaceCase cases[] = {
      {"reserved by another station", otherRecord("reserved", "00:11:22:33:44:55", nullptr), 19,
       "the NodeID 00 11 22 33 44 55 is in the run log l.log: run aa01 reserved it at "
       "2026-01-02T03:04:05.678Z; nothing was programmed and the reserved NodeID is given back"},
      {"retired by another station",
       otherRecord("result", "00:11:22:33:44:55", "00:11:22:33:44:55"), 19,
       "run aa01 retired it with its card"},
      {"another address reserved", otherRecord("reserved", "00:11:22:33:44:56", nullptr), 0, ""},
      {"named by a run refused before its reservation",
       otherRecord("result", "00:11:22:33:44:55", nullptr), 0, ""},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("6B51.cfg", config);
    writeFile(logName, "");
    fs::remove(runLogIndexPath(logName));  // a new line: no earlier log remembered
    Request request = utilityRequest(nullptr);
    request.program = "prog9346-sim";
    request.logPath = logName;
    systemHoldOutput(request.logPath);
    RunSettings settings;
    RunRecord record;
    settings.record = &record;
    RunLog log;
    startRunLog(log, request, "prog9346-sim", settings);
    OtherStationFirst observer(log, c.otherLine);
    settings.observer = &observer;
    FileAddressSource file;
    RunLogGuard guard(file, log);
    settings.addressSource = &guard;
    int status;
    std::string console;
    bool chipWritten = false;
    {
      ConsoleCapture capture;
      RecordedPc pc{SimConfig{}};
      status = runUtility(request, pc, settings);
      pc.finish();
      console = capture.text();
      for (const ChipInstruction& i : pc.instructions()) {
        chipWritten |= i.opcode != ChipOpcode::read;
      }
    }
    const std::string said = log.diagnostics;  // what the run said on standard error
    finishRunLog(log, record, status);
    EXPECT_EQ(status, c.status) << said;
    std::vector<nlohmann::json> records = readLog();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["record"], "result");
    if (c.status == 19) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_NE(console.find("\a\a\a The NodeID at line 2 is already in the run log: it was "
                             "given to another card !"),
                std::string::npos)
          << console;
      EXPECT_FALSE(chipWritten) << "the card was touched";
      EXPECT_EQ(readFile("6B51.cfg"), config) << "the reservation is given back";
      ASSERT_EQ(records.size(), 2u) << "the other station's line, this run's result alone";
      EXPECT_EQ(records[1]["status"], 19);
      EXPECT_EQ(records[1]["message"], 19);
      EXPECT_TRUE(records[1]["next_nodeid"].is_null());
      EXPECT_TRUE(records[1]["retired_nodeid"].is_null());
    } else {
      EXPECT_EQ(said, "");
      EXPECT_TRUE(chipWritten);
      EXPECT_EQ(readFile("6B51.cfg"), "Medium = 10BASET\r\nNodeID = 00 11 22 33 44 56\r\n");
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[1]["record"], "reserved");
      EXPECT_EQ(records[1]["nodeid"], "00:11:22:33:44:55");
    }
  }
}

}  // namespace
