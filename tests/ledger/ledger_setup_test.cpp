// SPDX-License-Identifier: GPL-2.0-or-later
// The set-up of docs/ledger.md step by step on a cluster configured as Debian's own
// (local peer authentication, scram-sha-256 over TCP): the roles and the database made
// as the server's system user, the passwords asked for and kept in ~/.pgpass, init and
// grant as the ledger's owner over TCP, then a station's run as the station's role.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/ledger_runner.h"
#include "tests/support/sample_line.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string& lineConfig = sampleLineConfig;

// HOME set to a folder of the test's while it lives, so that ~/.pgpass is the test's.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& folder) {
    const char* old = std::getenv("HOME");
    hadHome_ = old != nullptr;
    if (hadHome_) oldHome_ = old;
    setenv("HOME", folder.c_str(), 1);
  }
  ~ScopedHome() {
    if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
    else unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  bool hadHome_ = false;
  std::string oldHome_;
};

TEST(LedgerSetup, TheDocumentedStepsWorkOnAStockConfiguredCluster) {
  if (pgtest::serverBinDir().empty()) GTEST_SKIP() << pgtest::missingServerReason;
  pgtest::Cluster cluster;
  ASSERT_TRUE(cluster.createStock()) << cluster.error();
  Scratch scratch;
  ScopedHome home(scratch.path());

  // As the server's system user (sudo -u postgres ...), each password asked twice.
  ASSERT_TRUE(cluster.serverCommand({"createuser", "--pwprompt", "ledger_admin"},
                                    "admin-secret\nadmin-secret\n"))
      << cluster.error();
  ASSERT_TRUE(cluster.serverCommand({"createdb", "--owner=ledger_admin", "line"}))
      << cluster.error();
  ASSERT_TRUE(cluster.serverCommand({"createuser", "--pwprompt", "station"},
                                    "station-secret\nstation-secret\n"))
      << cluster.error();

  // The passwords in ~/.pgpass, mode 0600.
  std::string port = std::to_string(cluster.port());
  fs::path pgpass = scratch.path() / ".pgpass";
  writeFile(pgpass, "localhost:" + port + ":line:ledger_admin:admin-secret\n"
                    "localhost:" + port + ":line:station:station-secret\n");
  chmod(pgpass.c_str(), 0600);

  std::string admin = "host=localhost port=" + port + " dbname=line user=ledger_admin";
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"--ledger", admin, "init"},
        std::vector<std::string>{"--ledger", admin, "grant", "station", "station"},
        std::vector<std::string>{"--ledger", admin, "add-block", "line1", "00:11:22:33:40:00",
                                 "00:11:22:33:4F:FF"}}) {
    SCOPED_TRACE(step[2]);
    Outcome outcome = pgtest::runLedgerTool(scratch.path(), step);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }

  writeFile(scratch.path() / "6B51.cfg", lineConfig);
  std::string station = "host=localhost port=" + port + " dbname=line user=station";
  Outcome run = runSim(scratch.path(), {}, {"--ledger", station, "--block", "line1"});
  ASSERT_EQ(run.status, 0) << run.err;
  Outcome status = pgtest::runLedgerTool(scratch.path(), {"--ledger", admin, "status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(nlohmann::json::parse(status.out)["blocks"][0]["programmed"], 1);
}

}  // namespace
