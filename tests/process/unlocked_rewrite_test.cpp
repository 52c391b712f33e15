// SPDX-License-Identifier: GPL-2.0-or-later
// Many stations' runs on one 6B51.cfg while another program rewrites it in place in a
// loop without taking its lock (it reads the file, and a moment later truncates it and
// writes what it read, as `cp` or a shell redirection does): the rewrites put addresses
// already given back into the file. With the run log as the second ledger no address
// reaches two cards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

constexpr int runCount = 400;
constexpr int parallelRuns = 40;
constexpr int rewriteWindowUs = 2000;  // between the rewriter's read and its write
constexpr int rewritePauseUs = 10000;  // between one rewrite and the next read

const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 00 00\n";

// The address a successful run printed, or "".
std::string programmedAddress(const std::string& out) {
  const std::string label = "NodeID =  ";
  std::size_t at = out.rfind(label);
  return at == std::string::npos ? "" : out.substr(at + label.size(), 17);
}

TEST(UnlockedRewrite, WithTheRunLogNoAddressReachesTwoCards) {
  Scratch scratch;
  const fs::path cfg = scratch.path() / "6B51.cfg";
  writeFile(cfg, config);
  std::string command =
      "cd " + quote(scratch.path().string()) + " && seq 0 " + std::to_string(runCount - 1) +
      " | xargs -P " + std::to_string(parallelRuns) + " -I{} sh -c '" + quote(PROG9346_SIM_PATH) +
      " --eeprom c{}.bin -- --log line.log </dev/null >o{}.txt 2>e{}.txt; echo $? >s{}.txt'";
  std::atomic<bool> done{false};
  std::thread runs([&] {
    runShell(command);
    done = true;
  });
  int rewrites = 0;
  while (!done) {
    std::string seen = readFile(cfg);
    usleep(rewriteWindowUs);
    if (seen.empty()) continue;
    writeFile(cfg, seen);  // truncates and writes in place, taking no lock
    ++rewrites;
    usleep(rewritePauseUs);
  }
  runs.join();

  std::map<std::string, int> cards;  // address -> cards programmed with it
  std::map<int, int> statuses;
  for (int n = 0; n < runCount; ++n) {
    std::string n_ = std::to_string(n);
    int status = std::stoi("0" + readFile(scratch.path() / ("s" + n_ + ".txt")));
    ++statuses[status];
    if (status != 0) continue;
    std::string address = programmedAddress(readFile(scratch.path() / ("o" + n_ + ".txt")));
    ASSERT_FALSE(address.empty()) << "run " << n;
    ++cards[address];
  }
  int twice = 0;
  for (const auto& [address, count] : cards) {
    if (count > 1) {
      ++twice;
      ADD_FAILURE() << address << " is on " << count << " cards";
    }
  }
  // The ledger itself: no address reserved twice.
  std::map<std::string, int> reserved;
  std::istringstream lines(readFile(scratch.path() / "line.log"));
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object() && record["record"] == "reserved" && record["nodeid"].is_string()) {
      EXPECT_EQ(++reserved[record["nodeid"]], 1) << record["nodeid"];
    }
  }
  std::ostringstream summary;
  for (const auto& [status, count] : statuses) summary << " " << status << ":" << count;
  std::printf("unlocked rewrite: %d runs, %d rewrites, %zu addresses programmed, %d on two cards; "
              "statuses%s\n",
              runCount, rewrites, cards.size(), twice, summary.str().c_str());
  EXPECT_GT(cards.size(), 0u);
  EXPECT_GT(statuses[19], 0) << "the rewrites never put a given address back";
}

}  // namespace
