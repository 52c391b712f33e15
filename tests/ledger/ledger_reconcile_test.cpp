// SPDX-License-Identifier: GPL-2.0-or-later
// A ledger restored from a dump older than its last runs, against a real server: the
// stations' run logs hold what it lost, prog9346-ledger reconcile puts every lost
// address back with its run and state and moves the block past them, a second
// reconcile adds nothing, and the next run gets an address no card has.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ledger_runner.h"
#include "tests/support/sample_line.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string& lineConfig = sampleLineConfig;

class LedgerReconcile : public pgtest::LedgerLineTest {
 protected:
  void SetUp() override {
    LedgerLineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    writeFile(scratch.path() / "6B51.cfg", lineConfig);
  }

  Outcome lineRun() {
    fs::remove(scratch.path() / "eeprom.bin");
    return runSim(scratch.path(), {},
                  {"--ledger", cluster->conninfo(), "--block", "line1", "--log", "line.log"});
  }

  // The server's own programs, pg_dump and pg_restore, against the cluster.
  int serverTool(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string command = quote(pgtest::serverBinDir() + "/" + tool);
    for (const std::string& argument : arguments) command += " " + quote(argument);
    return runShell(command + " >" + quote(scratch.file("tool.txt")) + " 2>&1");
  }

  nlohmann::json block() {
    return nlohmann::json::parse(ledgerTool({"status", "--json"}).out)["blocks"][0];
  }
};

TEST_F(LedgerReconcile, TheLogsPutBackWhatARestoreLostAndNothingTwice) {
  ASSERT_EQ(lineRun().status, 0);
  std::string dump = scratch.file("ledger.dump");
  ASSERT_EQ(serverTool("pg_dump", {"-Fc", "-f", dump, "-d", cluster->conninfo()}), 0)
      << readFile(scratch.file("tool.txt"));
  for (int run = 0; run < 3; ++run) ASSERT_EQ(lineRun().status, 0);
  ASSERT_EQ(ledgerTool({"status", "--json"}).status, 0);
  EXPECT_EQ(block()["next"], "00:11:22:33:40:04");

  // The restore: the ledger as it was at the dump, its last three runs lost.
  ASSERT_EQ(runShell("psql -q -X -v ON_ERROR_STOP=1 " + quote(cluster->conninfo()) +
                     " -c 'DROP SCHEMA prog9346 CASCADE' >/dev/null 2>&1"),
            0);
  ASSERT_EQ(serverTool("pg_restore", {"-d", cluster->conninfo(), dump}), 0)
      << readFile(scratch.file("tool.txt"));
  EXPECT_EQ(block()["next"], "00:11:22:33:40:01");

  Outcome reconciled = ledgerTool({"reconcile", "line.log"});
  ASSERT_EQ(reconciled.status, 0) << reconciled.err;
  for (const char* address : {"00:11:22:33:40:01", "00:11:22:33:40:02", "00:11:22:33:40:03"}) {
    EXPECT_NE(reconciled.out.find(std::string("added ") + address + " block line1 run "),
              std::string::npos)
        << reconciled.out;
  }
  EXPECT_EQ(reconciled.out.find("00:11:22:33:40:00"), std::string::npos) << reconciled.out;
  EXPECT_NE(reconciled.out.find("block line1: next address moved to 00:11:22:33:40:04\n"),
            std::string::npos)
      << reconciled.out;
  nlohmann::json status = block();
  EXPECT_EQ(status["next"], "00:11:22:33:40:04");
  EXPECT_EQ(status["programmed"], 4);

  Outcome again = ledgerTool({"reconcile", "line.log"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "the ledger holds every address of the logs: nothing added\n");

  ASSERT_EQ(lineRun().status, 0);
  EXPECT_EQ(block()["programmed"], 5);
  EXPECT_EQ(block()["next"], "00:11:22:33:40:05");

  Outcome missing = ledgerTool({"reconcile", "no-such.log"});
  EXPECT_EQ(missing.status, 66);
  EXPECT_EQ(missing.err, "prog9346-ledger: the run log no-such.log cannot be read: No such file "
                         "or directory\n");
}

}  // namespace
