// SPDX-License-Identifier: GPL-2.0-or-later
// The line's record: two stations on one 6B51.cfg and one log, through the line script,
// with failing cards (their addresses retired with them) and runs cut short by a power
// loss. The combined log holds one result per reservation except the runs cut short,
// no address twice, and the line stops exactly at the block's end; prog9346-report
// reads it so.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

const std::string examples = std::string(PROG9346_SOURCE_DIR) + "/examples";

// One station: card after card with the script, every sixth card failing and every sixth
// losing power in the middle of its programming, until the block is used up (18).
std::string stationLoop(const std::string& name) {
  return "i=0; while [ $i -lt 200 ]; do i=$((i + 1)); case $((i % 6)) in "
         "2) fault='--write-fails 2' ;; 4) fault='--power-fail-after 100000' ;; *) fault= ;; "
         "esac; s=0; sh " + quote(examples + "/line.sh") + " -s " + quote(PROG9346_SIM_PATH) +
         " -n 1 -w work-" + name + " -l line.log -N " + name +
         " -- $fault >/dev/null 2>&1 || s=$?; echo $s >>status-" + name +
         "; [ $s -eq 18 ] && break; done";
}

std::vector<int> statuses(const fs::path& path) {
  std::vector<int> list;
  std::istringstream lines(readFile(path));
  for (int status; lines >> status;) list.push_back(status);
  return list;
}

TEST(LineRecord, TwoStationsOnOneFileStopAtTheBlocksEndWithEveryAddressOnOneCard) {
  Scratch scratch;
  // 64 addresses, 4F C0 to 4F FF, none with a 42h or 57h byte.
  writeFile(scratch.path() / "6B51.cfg",
            "NodeID = 00 11 22 33 4F C0\nLastNodeID = 00 11 22 33 4F FF\nVID = 5A 7E\n"
            "DID = 51 6B\n");
  std::string command = "cd " + quote(scratch.path().string()) + " && (" + stationLoop("a") +
                        ") & (cd " + quote(scratch.path().string()) + " && " +
                        stationLoop("b") + ") & wait";
  ASSERT_EQ(std::system(command.c_str()), 0);

  int cutShort = 0, failed = 0, programmedCards = 0;
  for (const char* name : {"a", "b"}) {
    std::vector<int> ends = statuses(scratch.path() / (std::string("status-") + name));
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), 18) << name << ": the block's end stops the station";
    for (int status : ends) {
      EXPECT_TRUE(status == 0 || status == 8 || status == 99 || status == 18) << status;
      cutShort += status == 99;
      failed += status == 8;
      programmedCards += status == 0;
    }
  }
  EXPECT_GT(cutShort, 0);
  EXPECT_GT(failed, 0);

  std::map<std::string, std::map<std::string, Json>> runs;  // run id: kind: record
  std::istringstream lines(readFile(scratch.path() / "line.log"));
  for (std::string line; std::getline(lines, line);) {
    Json record = Json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    EXPECT_EQ(runs[record["run"]].count(record["record"]), 0u) << "one record of each kind";
    runs[record["run"]][record["record"]] = record;
  }
  int withoutResult = 0;
  std::vector<std::string> onCards;
  for (auto& [id, run] : runs) {
    bool reserved = run.count("reserved") != 0;
    if (run.count("result") == 0) {
      ++withoutResult;
      onCards.push_back(run["reserved"]["nodeid"]);
      continue;
    }
    const Json& result = run["result"];
    if (!reserved) {
      EXPECT_EQ(result["status"], 18);  // no other run ends before its reservation here
      continue;
    }
    EXPECT_EQ(result["nodeid"], run["reserved"]["nodeid"]);
    if (result["status"] == 0) onCards.push_back(result["nodeid"]);
    if (!result["retired_nodeid"].is_null()) onCards.push_back(result["retired_nodeid"]);
  }
  EXPECT_EQ(withoutResult, cutShort);

  // Every address of the block went to exactly one card (or one cut short), none past it.
  std::set<std::string> distinct(onCards.begin(), onCards.end());
  EXPECT_EQ(distinct.size(), onCards.size()) << "no address twice";
  std::set<std::string> block;
  for (int low = 0xC0; low <= 0xFF; ++low) {
    char text[32];
    std::snprintf(text, sizeof text, "00:11:22:33:4F:%02X", low);
    block.insert(text);
  }
  EXPECT_EQ(distinct, block);
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"),
            "NodeID = 00 11 22 33 50 00\nLastNodeID = 00 11 22 33 4F FF\nVID = 5A 7E\n"
            "DID = 51 6B\n");

  // The report reads the same from the log.
#ifndef PROG9346_REPORT_PATH
  GTEST_SKIP() << "prog9346-report is not built: the log is not summed up";
#else
  const std::string report = quote(PROG9346_REPORT_PATH);
  std::string summary = "cd " + quote(scratch.path().string()) + " && " + report +
                        " --json line.log >summary.json";
  EXPECT_EQ(std::system(summary.c_str()), 0);
  Json figures = Json::parse(readFile(scratch.path() / "summary.json"), nullptr, false);
  ASSERT_TRUE(figures.is_object());
  EXPECT_EQ(figures["interrupted"].size(), static_cast<std::size_t>(cutShort));
  int programmedInReport = 0;
  for (const Json& station : figures["stations"]) programmedInReport += station["programmed"].get<int>();
  EXPECT_EQ(programmedInReport, programmedCards);
  // A failed card keeps its address: the address is retired with it.
  EXPECT_EQ(figures["retired"].size(), static_cast<std::size_t>(failed));
  EXPECT_EQ(programmedCards + failed + cutShort, 64);
  ASSERT_EQ(figures["addresses_left"].size(), 1u);
  EXPECT_EQ(figures["addresses_left"].begin().value(), 0);
  EXPECT_TRUE(figures["duplicates"].empty());

  // A card recorded twice, in a second log: the report names it and ends with 1.
  std::string first = readFile(scratch.path() / "line.log");
  std::string programmedLine;
  std::istringstream again(first);
  for (std::string line; std::getline(again, line);) {
    if (line.find("\"record\":\"result\"") != std::string::npos &&
        line.find("\"status\":0") != std::string::npos) {
      programmedLine = line;
      break;
    }
  }
  ASSERT_FALSE(programmedLine.empty());
  size_t runAt = programmedLine.find("\"run\":\"") + 7;
  programmedLine.replace(runAt, 32, std::string(32, '0'));
  writeFile(scratch.path() / "other.log", programmedLine + "\n");
  std::string twice = "cd " + quote(scratch.path().string()) + " && " + report +
                      " --json line.log other.log >twice.json";
  int raw = std::system(twice.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  Json twiceFigures = Json::parse(readFile(scratch.path() / "twice.json"), nullptr, false);
  ASSERT_TRUE(twiceFigures.is_object());
  EXPECT_EQ(twiceFigures["duplicates"].size(), 1u);
#endif
}

}  // namespace
