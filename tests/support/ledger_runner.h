// SPDX-License-Identifier: GPL-2.0-or-later
// Starting prog9346-ledger in a test, and the fixture that gives each ledger test a
// throwaway server of its own, skipped with the reason where PostgreSQL is missing,
// also with the ledger made on it and a connection of the test's open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/station_address.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_schema.h"
#include "host/record_text.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_support.h"

namespace pgtest {

// Runs prog9346-ledger with `arguments` in `folder`.
inline simrun::Outcome runLedgerTool(const fs::path& folder,
                                     const std::vector<std::string>& arguments) {
  std::string command = "cd " + simrun::quote(folder.string()) + " && " +
                        simrun::quote(PROG9346_LEDGER_PATH);
  for (const std::string& argument : arguments) command += " " + simrun::quote(argument);
  command += " </dev/null >ledger-out.txt 2>ledger-err.txt";
  std::error_code ignored;
  fs::remove(folder / "ledger-out.txt", ignored);
  fs::remove(folder / "ledger-err.txt", ignored);
  int raw = simrun::runShell(command);
  return simrun::Outcome{readFile(folder / "ledger-out.txt"), readFile(folder / "ledger-err.txt"),
                         WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

// The station address a successful run printed, as " 00 11 22 33 40 00"; empty
// without one.
inline std::string printedAddress(const std::string& out) {
  const std::string label = "NodeID = ";
  std::size_t at = out.rfind(label);
  return at == std::string::npos ? "" : out.substr(at + label.size(), 18);
}

// The records of a run log's text, one parsed line each (empty lines passed over).
inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// Reserves the block's next address for run `runId` in-process, its reservation's record
// {"record":"reserved","run":ID,"nodeid":ADDRESS}: the address's text, the final
// message's number as "message N", or "status N: REASON".
inline std::string reserveText(LedgerConnection& ledger, const std::string& block,
                               bool ignore42Or57, const std::string& runId,
                               unsigned lockWaitSeconds) {
  LedgerRunRow run{runId, "bench1", "host1", ""};
  LedgerTake take = reserveLedgerAddress(
      ledger, block, ignore42Or57, lockWaitSeconds, run, [&runId](const LedgerTake& given) {
        return "{\"record\":\"reserved\",\"run\":\"" + runId + "\"}";
        (void)given;
      });
  if (take.outcome.status != 0) {
    return "status " + std::to_string(take.outcome.status) + ": " + take.outcome.reason;
  }
  if (take.code != MessageCode::none) {
    return "message " + std::to_string(static_cast<int>(take.code));
  }
  return addressText(take.nodeId);
}

// A server of the test's own, made before each case and removed after it.
class LedgerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (serverBinDir().empty()) GTEST_SKIP() << missingServerReason;
    cluster = std::make_unique<Cluster>();
    ASSERT_TRUE(cluster->create()) << cluster->error();
  }
  void TearDown() override { cluster.reset(); }

  // prog9346-ledger --ledger CONNINFO ARGUMENTS...
  simrun::Outcome ledgerTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> line{"--ledger", cluster->conninfo()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return runLedgerTool(scratch.path(), line);
  }

  std::unique_ptr<Cluster> cluster;
  Scratch scratch;
};

// A server of the test's own with the ledger made by prog9346-ledger init and the block
// line1 (00:11:22:33:40:00 to 00:11:22:33:4F:FF) added, as a line's ledger is set up.
class LedgerLineTest : public LedgerServerTest {
 protected:
  void SetUp() override {
    LedgerServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(ledgerTool({"init"}).status, 0);
    ASSERT_EQ(ledgerTool({"add-block", "line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF"}).status,
              0);
  }
};

// A server of the test's own with the ledger's schema made on it and `ledger`, an open
// connection of the test's, closed after each case.
class LedgerDatabaseTest : public LedgerServerTest {
 protected:
  void SetUp() override {
    LedgerServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(openLedger(ledger, cluster->conninfo().c_str())) << ledger.reason;
    int version = 0;
    ASSERT_EQ(initLedgerSchema(ledger, version).status, 0);
  }
  void TearDown() override {
    closeLedger(ledger);
    LedgerServerTest::TearDown();
  }

  // The block `name` from `first` to `last` ("00:11:22:33:40:00") added to the ledger.
  void addBlock(const char* name, const char* first, const char* last) {
    StationAddress from, to;
    ASSERT_TRUE(parseStationAddress(first, from)) << first;
    ASSERT_TRUE(parseStationAddress(last, to)) << last;
    LedgerOutcome added = addLedgerBlock(ledger, name, from, to);
    ASSERT_EQ(added.status, 0) << added.reason;
  }

  LedgerConnection ledger;
};

}  // namespace pgtest
