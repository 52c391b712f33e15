// SPDX-License-Identifier: GPL-2.0-or-later
// Starting prog9346-ledger in a test, and the fixture that gives each ledger test a
// throwaway server of its own, skipped with the reason where PostgreSQL is missing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

}  // namespace pgtest
