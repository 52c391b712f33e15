// SPDX-License-Identifier: GPL-2.0-or-later
// The host's ledger in-process against a real server: a connection lost after the
// reservation committed keeps the address reserved, and the result is written once the
// server answers again within the run; a server that stays away leaves the result
// missing, said on standard error, and the address still reserved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "ledger/ledger_host.h"
#include "host/run_log.h"
#include "ledger/ledger_reservation.h"
#include "tests/support/ledger_runner.h"

namespace {

class LedgerHost : public pgtest::LedgerLineTest {
 protected:
  void SetUp() override {
    LedgerLineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conninfo = cluster->conninfo();
    request.program = "prog9346-sim";
    request.ledger = conninfo.c_str();
    request.block = "line1";
    settings.record = &record;
    startRunLog(log, request, "prog9346-sim", settings);
  }

  // The block's next address reserved for this run, as the run asks for it.
  void reserve() {
    ASSERT_EQ(ledger.open(request, log, record, settings), 0);
    RunState state;
    state.record = &record;
    MessageCode code = MessageCode::none;
    ASSERT_EQ(ledger.take(state, code), 0);
    ASSERT_EQ(code, MessageCode::none);
  }

  nlohmann::json block() {
    return nlohmann::json::parse(ledgerTool({"status", "--json"}).out)["blocks"][0];
  }

  // Standard error while `action` runs.
  template <typename Action>
  std::string standardError(Action action) {
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int file = open(scratch.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return readFile(scratch.path() / "stderr.txt");
  }

  std::string conninfo;
  Request request;
  RunRecord record;
  RunSettings settings;
  RunLog log;
  PostgresLedger ledger;
};

TEST_F(LedgerHost, TheResultIsWrittenWhenTheServerAnswersAgainWithinTheRun) {
  reserve();
  ASSERT_TRUE(cluster->stop());
  std::thread restart([this] {
    sleep(2);
    cluster->start();
  });
  std::string err = standardError([this] {
    ledger.runEnded(record, 0, finishRunLog(log, record, 0).c_str());
  });
  restart.join();
  EXPECT_EQ(err, "");
  nlohmann::json status = block();
  EXPECT_EQ(status["programmed"], 1);
  EXPECT_EQ(status["reserved"], 0);
}

TEST_F(LedgerHost, AServerThatStaysAwayLeavesTheResultMissingAndTheAddressReserved) {
  reserve();
  ASSERT_TRUE(cluster->stop());
  std::string err = standardError([this] {
    ledger.runEnded(record, 0, finishRunLog(log, record, 0).c_str());
  });
  EXPECT_NE(err.find("prog9346-sim: the result of this run is missing from the ledger: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("; its address 00:11:22:33:40:00 stays reserved there and is never given "
                     "again\n"),
            std::string::npos)
      << err;
  ASSERT_TRUE(cluster->start());
  nlohmann::json status = block();
  EXPECT_EQ(status["reserved"], 1);
  EXPECT_EQ(status["next"], "00:11:22:33:40:01");
}

// The server paused after the reservation: the result gives up within its own time,
// the reconnections included, and the address is never given again.
TEST_F(LedgerHost, APausedServerHoldsTheResultNoLongerThanItsTime) {
  reserve();
  cluster->pause(true);
  auto start = std::chrono::steady_clock::now();
  std::string err = standardError([this] {
    ledger.runEnded(record, 0, finishRunLog(log, record, 0).c_str());
  });
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cluster->pause(false);
  EXPECT_NE(err.find("prog9346-sim: the result of this run is missing from the ledger: "),
            std::string::npos)
      << err;
  EXPECT_LT(took, ledgerResultSeconds + 2 * ledgerCancelSeconds + 3.0);
  // The statement the paused server had been sent may still run once it goes on.
  nlohmann::json status = block();
  EXPECT_EQ(status["reserved"].get<int>() + status["programmed"].get<int>(), 1) << status;
  EXPECT_EQ(status["next"], "00:11:22:33:40:01");
}

}  // namespace
