// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger as a run's address source against a throwaway server: with --log, the
// block's next address is looked up in the run log as the file's is, and one the log
// gave out before goes to no card and is retired in the ledger (message 19); 6B51.cfg is
// opened to read only, under a shared lock that goes once the file is read, so that
// stations sharing a folder do not wait for each other's cards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/run.h"
#include "host/run_log.h"
#include "host/run_log_guard.h"
#include "ledger/ledger_host.h"
#include "sim/recorded_pc.h"
#include "sim/sim_config.h"
#include "tests/support/ledger_runner.h"
#include "tests/support/sample_line.h"

namespace {

using namespace simrun;

const std::string& lineConfig = sampleLineConfig;

// Another station's `reserved` record of `nodeId` (as "00:11:22:33:40:00").
std::string reservedElsewhere(const char* nodeId) {
  return std::string("{\"record\":\"reserved\",\"schema\":1,\"time\":\"2026-01-02T03:04:05.678Z\","
                     "\"run\":\"aa01\",\"station\":\"other\",\"nodeid_source\":\"file\","
                     "\"nodeid\":\"") + nodeId + "\",\"retired_nodeid\":null}\n";
}

// A lock of the file's own open description: it conflicts with any lock a run holds.
bool lockOf(const fs::path& path, short type) {
  int handle = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
  if (handle < 0) return false;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  bool taken = fcntl(handle, F_OFD_SETLK, &lock) == 0;
  close(handle);
  return taken;
}

class LedgerSource : public pgtest::LedgerLineTest {
 protected:
  void SetUp() override {
    LedgerLineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    writeFile(scratch.path() / "6B51.cfg", lineConfig);
  }

  nlohmann::json block() {
    return nlohmann::json::parse(ledgerTool({"status", "--json"}).out)["blocks"][0];
  }
};

TEST_F(LedgerSource, AnAddressTheRunLogGaveOutGoesToNoCardAndIsRetiredThere) {
  writeFile(scratch.path() / "line.log", reservedElsewhere("00:11:22:33:40:00"));
  Outcome refused = runSim(scratch.path(), {},
                           {"--ledger", cluster->conninfo(), "--block", "line1", "--log",
                            "line.log"});
  EXPECT_EQ(refused.status, 19) << refused.err;
  EXPECT_NE(refused.err.find("the NodeID 00 11 22 33 40 00 is in the run log line.log: run aa01 "
                             "reserved it at 2026-01-02T03:04:05.678Z; nothing was programmed "
                             "and the address is retired"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
  EXPECT_EQ(block()["retired"], 1);

  // The next run gets the next address, and the log's look-up passes it.
  fs::remove(scratch.path() / "eeprom.bin");
  Outcome next = runSim(scratch.path(), {},
                        {"--ledger", cluster->conninfo(), "--block", "line1", "--log",
                         "line.log"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("NodeID =  00 11 22 33 40 01"), std::string::npos) << next.out;
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), sampleLineChip(0x40, 0x01));
  EXPECT_EQ(block()["programmed"], 1);
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), lineConfig);
}

// What the run does to 6B51.cfg, seen from the run's observer: how the file was opened,
// and whether another station could lock it whole once the address is taken.
class FileWatch final : public RunObserver {
 public:
  FileWatch(RunLog& log, fs::path config) : log_(log), config_(std::move(config)) {}
  void fileOpened(SystemFile& file) override {
    openedToRead = (fcntl(file.handle, F_GETFL) & O_ACCMODE) == O_RDONLY;
    othersReadMeanwhile = lockOf(config_, F_RDLCK);
    log_.fileOpened(file);
  }
  int programming(RunRecord& record, MessageCode& code) override {
    lockableWhileProgramming = lockOf(config_, F_WRLCK);
    return log_.programming(record, code);
  }

  bool openedToRead = false;
  bool othersReadMeanwhile = false;
  bool lockableWhileProgramming = false;

 private:
  RunLog& log_;
  fs::path config_;
};

TEST_F(LedgerSource, SixB51IsReadUnderASharedLockThatGoesOnceItIsRead) {
  CurrentFolder inScratch(scratch.path());
  std::string conninfo = cluster->conninfo();
  Request request = utilityRequest(nullptr);
  request.program = "prog9346-sim";
  request.ledger = conninfo.c_str();
  request.block = "line1";
  RunRecord record;
  RunSettings settings;
  settings.record = &record;
  RunLog log;
  startRunLog(log, request, "prog9346-sim", settings);
  PostgresLedger ledger;
  ASSERT_EQ(ledger.open(request, log, record, settings), 0);
  settings.addressSource = &ledger;
  FileWatch watch(log, scratch.path() / "6B51.cfg");
  settings.observer = &watch;
  RecordedPc pc{SimConfig{}};
  int status = runUtility(request, pc, settings);
  pc.finish();
  ledger.runEnded(record, status, finishRunLog(log, record, status).c_str());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(watch.openedToRead) << "opened for writing";
  EXPECT_TRUE(watch.othersReadMeanwhile) << "the run's lock is not shared";
  EXPECT_TRUE(watch.lockableWhileProgramming) << "the run still held the file's lock";
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), lineConfig);
}

}  // namespace
