// SPDX-License-Identifier: GPL-2.0-or-later
// The run log of --log on the real prog9346-sim: the records a run appends, and what a
// log that cannot be written does to the run.
#include "host/run_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/sha256.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;
using Json = nlohmann::json;

std::vector<Json> readLog(const fs::path& path) {
  std::vector<Json> records;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a line that is not JSON stays in the list as a discarded value, so a
    // torn record shows up in the callers' record counts.
    records.push_back(Json::parse(line, nullptr, false));
  }
  return records;
}

// These 75 bytes stay under the 128 byte file limit used further down, so there the limit stops
// the log and not the configuration file.
const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 55\n"
                           "LastNodeID = 00 11 22 33 4F FF\n";

TEST(RunLog, AProgrammingRunWritesItsReservationAndItsResult) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  Outcome outcome = runSim(scratch.path(), {}, {"--log", "line.log", "--station", "bench 3"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<Json> records = readLog(scratch.path() / "line.log");
  // The records are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(records.size(), 2u);
  const Json& reserved = records[0];
  const Json& result = records[1];
  EXPECT_EQ(reserved["record"], "reserved");
  EXPECT_EQ(result["record"], "result");
  EXPECT_EQ(reserved["schema"], 1);
  EXPECT_EQ(result["schema"], 1);
  // The run identifier is what ties a result to its reservation.
  EXPECT_EQ(reserved["run"], result["run"]);
  EXPECT_EQ(reserved["run"].get<std::string>().size(), 32u);
  EXPECT_EQ(result["station"], "bench 3");
  EXPECT_EQ(result["program"], "prog9346-sim");
  EXPECT_EQ(result["version"], "1.0.0");
  EXPECT_EQ(result["config"]["path"],
            (fs::canonical(scratch.path()) / "6B51.cfg").string());
  // The digest is that of the file as the run found it, before NodeID was advanced to 56h.
  EXPECT_EQ(result["config"]["sha256"], sha256Hex(config.data(), config.size()));
  EXPECT_EQ(result["card"]["vendor"], "7e5a");
  EXPECT_EQ(result["card"]["device"], "6b51");
  EXPECT_EQ(reserved["nodeid"], "00:11:22:33:44:55");
  EXPECT_EQ(reserved["next_nodeid"], "00:11:22:33:44:56");
  EXPECT_EQ(result["retired_nodeid"], nullptr);
  // After 33 44 55 up to 33 4F FF: 33 44 56 to 33 44 FF less 57h (169), then 11 rows
  // of 254 (no 42h or 57h last byte).
  EXPECT_EQ(result["addresses_left"], 169 + 11 * 254);
  EXPECT_EQ(result["status"], 0);
  EXPECT_EQ(result["message"], nullptr);
  std::string chip = readFile(scratch.path() / "eeprom.bin");
  // The digest covers the bytes of the chip file as the run left it.
  EXPECT_EQ(result["eeprom_sha256"], sha256Hex(chip.data(), chip.size()));
  EXPECT_TRUE(result["warnings"].empty());
  EXPECT_GE(result["duration_ms"].get<long>(), 0);
  std::string time = result["time"];
  EXPECT_EQ(time.size(), 24u) << time;  // 2024-05-06T09:14:02.123Z
  EXPECT_EQ(time.back(), 'Z');
}

struct EndCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> arguments;
  std::string config;
  int status;
  // Held as JSON so that a run ending without a message can expect null here and in the text.
  Json message;
  Json text;
  const char* warning;  // a part of a warning the result carries, or ""
  // One when the run ends before its reservation and writes its result alone, two when the
  // reservation comes first.
  size_t records;
};

TEST(RunLog, EveryEndIsRecordedWithItsMessageWithoutBells) {
  // The refused file offers 33 50 00, one past its last address 33 4F FF. The warning case starts
  // at FF FF FF, the last value of the lower three bytes: that card is still programmed, so the
  // run ends 0 with two records.
  const EndCase cases[] = {
      {"no card", {"--no-card"}, {}, config, 1, 1, " No card found !", "", 1},
      {"a refused file", {}, {}, "NodeID = 00 11 22 33 50 00\nLastNodeID = 00 11 22 33 4F FF\n",
       18, 18, " The NodeID at line 1 is past the end of the address block (LastNodeID) !", "", 1},
      {"a failed card", {"--write-fails", "2"}, {}, config, 8, 8, " EEPROM Error !", "", 2},
      {"a warning", {}, {}, "NodeID = 00 11 22 FF FF FF\n", 0, nullptr, nullptr,
       "the address block is used up", 2},
      {"the card's own address", {}, {"--nodeid", "00-11-22-0A-0B-0C"}, config, 0, nullptr,
       nullptr, "", 2},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", c.config);
    std::vector<std::string> arguments = c.arguments;
    // Only the copy gets the log option; c.arguments stays as it was, and its being empty marks a
    // run on the file's own address below.
    arguments.insert(arguments.begin(), {"--log", "line.log"});
    Outcome outcome = runSim(scratch.path(), c.simOptions, arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    std::vector<Json> records = readLog(scratch.path() / "line.log");
    ASSERT_EQ(records.size(), c.records);
    const Json& result = records.back();
    EXPECT_EQ(result["record"], "result");
    EXPECT_EQ(result["status"], c.status);
    EXPECT_EQ(result["message"], c.message);
    // The text is compared whole, so a bell character in front of it would fail the case.
    EXPECT_EQ(result["text"], c.text);
    if (c.warning[0] != '\0') {
      ASSERT_EQ(result["warnings"].size(), 1u);
      EXPECT_NE(result["warnings"][0].get<std::string>().find(c.warning), std::string::npos);
    }
    // A run with one record has no reservation to compare with, and one given --nodeid does not
    // take its address from the file.
    if (c.records == 2 && c.arguments.empty()) {
      // A failed card keeps its address: the file stays advanced.
      EXPECT_EQ(result["next_nodeid"], records[0]["next_nodeid"]);
      EXPECT_EQ(result["retired_nodeid"], c.status == 8 ? result["nodeid"] : Json(nullptr));
    }
  }
}

TEST(RunLog, ABenchRunRecordsTheAddressItProgramsAndWritesNothingToTheFile) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  Outcome outcome = runSim(scratch.path(), {}, {"--nodeid", "001122AABBCC", "--log", "l"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<Json> records = readLog(scratch.path() / "l");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["nodeid_source"], "nodeid");
  EXPECT_EQ(records[0]["nodeid"], "00:11:22:AA:BB:CC");
  // The address came from the command line, so there is no next one to record.
  EXPECT_EQ(records[0]["next_nodeid"], nullptr);
  EXPECT_EQ(records[1]["addresses_left"], nullptr);  // no block applies
}

// A run whose reservation cannot be recorded programs nothing and gives the address back.
TEST(RunLog, AReservationThatCannotBeRecordedProgramsNothing) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  // 64 words make 128 bytes, so the chip file just fits the limit set below.
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  // No file may grow past the chip file's 128 bytes: 6B51.cfg is rewritten in place, the
  // log's first record cannot be written, as on a full disk.
  Outcome outcome = runSimWithFileSizeLimit(scratch.path(), {}, 128, {"--log", "line.log"});
  EXPECT_EQ(outcome.status, 74);
  // The output ends with the card lines: the run stopped before it reported any programming.
  EXPECT_EQ(outcome.out, mechanismOne + cardLines);
  EXPECT_NE(outcome.err.find("the run log line.log cannot be written"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
}

// Only for programming runs, and never onto a file of the run's own.
// A result that cannot be written leaves the run's status as it is, and no torn record.
TEST(RunLog, AResultThatCannotBeRecordedKeepsTheRunsStatus) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  // 1000 bytes hold the reservation but not the result after it.
  Outcome outcome = runSimWithFileSizeLimit(scratch.path(), {}, 1000, {"--log", "line.log"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.err.find("the result of this run could not be written to the run log"),
            std::string::npos)
      << outcome.err;
  std::vector<Json> records = readLog(scratch.path() / "line.log");
  // A torn result would be read as a second entry.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["record"], "reserved");
  // The log ends on a complete line, so a later record would start on its own.
  EXPECT_EQ(readFile(scratch.path() / "line.log").back(), '\n');
}

TEST(RunLog, IsForProgrammingRunsOnlyAndNeverOntoTheRunsFiles) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  fs::create_directory(scratch.path() / "folder");
  // The first entry spells out its type because the list's element type is deduced from it; the
  // bare inner lists give none.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--log", "l", "--show"}, {"--log", "l", "--check"},
        {"--station", "s"}, {"--log="}, {"--log", "6B51.cfg"}, {"--log", "eeprom.bin"},
        {"--log", "folder"}}) {
    Outcome outcome = runSim(scratch.path(), {}, arguments);
    EXPECT_EQ(outcome.status, 64) << arguments.back();
    // All cases share one folder, so a file left behind by one would also fail those after it.
    EXPECT_FALSE(fs::exists(scratch.path() / "l"));
    EXPECT_FALSE(fs::exists(scratch.path() / "eeprom.bin"));
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  }
}

}  // namespace
