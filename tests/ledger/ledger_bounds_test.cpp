// SPDX-License-Identifier: GPL-2.0-or-later
// Every wait of a ledger run bounded on the client, against a real server: with the
// server paused (SIGSTOP of all its processes) a reservation ends 69 within its lock
// wait and the call's own time, the server's statement cancelled, and a run's result
// gives up within its own time, reconnection included; a result never waits for the
// block's lock another station holds; a station frozen mid-run never holds the block.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "base/station_address.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_schema.h"
#include "tests/support/ledger_runner.h"
#include "tests/support/sim_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class LedgerBounds : public pgtest::LedgerDatabaseTest {
 protected:
  void SetUp() override {
    pgtest::LedgerDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:ff");
  }
  void TearDown() override {
    if (cluster != nullptr && paused) cluster->pause(false);
    pgtest::LedgerDatabaseTest::TearDown();
  }

  void pauseServer() {
    cluster->pause(true);
    paused = true;
  }

  bool paused = false;
};

TEST_F(LedgerBounds, APausedServerEndsTheReservationWithinItsBound) {
  constexpr unsigned lockWait = 2;
  pauseServer();
  Clock::time_point start = Clock::now();
  std::string refused = pgtest::reserveText(ledger, "line", false, "paused", lockWait);
  double took = secondsSince(start);
  EXPECT_EQ(refused.rfind("status 69: the block line cannot be read: the server did not answer "
                          "within 7 s", 0), 0u) << refused;
  // The wait and the call's own time, then the cancel and its answer at most.
  EXPECT_LT(took, lockWait + ledgerCallSeconds + 2 * ledgerCancelSeconds + 2.0);
  cluster->pause(false);
  paused = false;
  // The connection dropped; a new one serves the next run.
  ASSERT_TRUE(openLedger(ledger, cluster->conninfo().c_str())) << ledger.reason;
  EXPECT_EQ(pgtest::reserveText(ledger, "line", false, "next", lockWait), "00:11:22:33:40:00");
}

TEST_F(LedgerBounds, AResultNeverWaitsForTheBlocksLock) {
  LedgerConnection other;
  ASSERT_TRUE(openLedger(other, cluster->conninfo().c_str())) << other.reason;
  ASSERT_TRUE(ledgerExecute(other, "BEGIN; SELECT FROM prog9346.blocks FOR NO KEY UPDATE"));
  // A run that reserved nothing (message 19, say) writes its result at once.
  ledger.boundSeconds = 3;
  LedgerRunRow early{"early", "bench1", "host1", "{\"record\":\"result\",\"run\":\"early\"}"};
  Clock::time_point start = Clock::now();
  LedgerOutcome recorded = recordLedgerResult(ledger, "line", early, 19, false);
  EXPECT_EQ(recorded.status, 0) << recorded.reason;
  EXPECT_LT(secondsSince(start), 2.0);
  ASSERT_TRUE(ledgerExecute(other, "COMMIT"));
  closeLedger(other);
}

// Stations frozen (SIGSTOP) at every stage of their runs hold nothing in the ledger:
// another station with a short --lock-wait programs its card meanwhile.
TEST_F(LedgerBounds, AFrozenStationNeverHoldsTheBlock) {
  const std::string config =
      "NodeID = 00 11 22 33 44 55\r\nMedium = 10BASE2\r\nProductID = 01 02 03 04 05 06 07 08\r\n";
  fs::path frozen = scratch.path() / "frozen";
  fs::path other = scratch.path() / "other";
  fs::create_directories(frozen);
  fs::create_directories(other);
  writeFile(frozen / "6B51.cfg", config);
  writeFile(other / "6B51.cfg", config);
  const std::string sim = simrun::quote(PROG9346_SIM_PATH);
  const std::string ledgerArguments = " -- --ledger " + simrun::quote(cluster->conninfo()) +
                                      " --block line --lock-wait 1";
  // The frozen station started, stopped a little later each time (before, while and
  // after it reserves: a whole run takes some 20 ms), the other run, then the frozen one
  // continued to its end.
  for (int delayMs : {0, 2, 4, 6, 8, 10, 12, 15}) {
    SCOPED_TRACE(delayMs);
    std::string script =
        "cd " + simrun::quote(frozen.string()) + " && { " + sim + ledgerArguments +
        " >out.txt 2>err.txt & } && pid=$! && sleep " + std::to_string(delayMs / 1000.0) +
        "; kill -STOP $pid 2>/dev/null; (cd " + simrun::quote(other.string()) +
        " && rm -f eeprom.bin && " + sim + ledgerArguments + " >out.txt 2>err.txt);"
        " status=$?; kill -CONT $pid 2>/dev/null; wait $pid; rm -f eeprom.bin; exit $status";
    int raw = simrun::runShell(script);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(other / "err.txt");
  }
}

}  // namespace
