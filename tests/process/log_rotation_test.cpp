// SPDX-License-Identifier: GPL-2.0-or-later
// The run log rotated as an administrator rotates it (logrotate's copytruncate and its
// create mode, a compressed copy, a log replaced): the addresses the log gave stay
// refused, the refusal names the earlier log, and only an index removed as well forgets
// them. Stations sharing a log rotated under them never give one address to two cards,
// and stations that find a large log without its index wait for the one that builds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 01\n";

// The ways a log leaves its name, each as the administrator's commands do it.
struct Rotation {
  const char* name;
  const char* commands;  // run in the line's folder
};

const Rotation rotations[] = {
    {"copytruncate", "cp line.log line.log.1 && : > line.log"},
    {"create", "mv line.log line.log.1 && : > line.log"},
    {"compressed, no log yet", "mv line.log line.log.1 && gzip -f line.log.1"},
    {"replaced by another log", "printf '' > new.log && mv new.log line.log"},
};

// An old copy of 6B51.cfg put back after the log rotated: refused with 19, the earlier
// log named. With the index removed too, only the log now there counts.
TEST(LogRotation, AnOldCopyPutBackAfterARotationIsRefused) {
  for (const Rotation& r : rotations) {
    SCOPED_TRACE(r.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);
    ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "line.log"}).status, 0);
    ASSERT_EQ(runShell("cd " + quote(scratch.path().string()) + " && " + r.commands), 0);
    writeFile(scratch.path() / "6B51.cfg", config);
    Outcome again = runSim(scratch.path(), {}, {"--log", "line.log"});
    EXPECT_EQ(again.status, 19) << again.err;
    EXPECT_NE(again.err.find("prog9346-sim: the NodeID 00 11 22 33 44 01 is in an earlier run log "
                             "at line.log, 1 before the current one (rotated, cut or replaced "
                             "since): the record at its byte 0 reserved it at "),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.out.find("The NodeID at line 2 is already in the run log"), std::string::npos);
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  }
  // The index removed with the rotation: what the earlier log gave is lost.
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "line.log"}).status, 0);
  ASSERT_EQ(runShell("cd " + quote(scratch.path().string()) +
                     " && mv line.log line.log.1 && rm line.log.index"),
            0);
  writeFile(scratch.path() / "6B51.cfg", config);
  EXPECT_EQ(runSim(scratch.path(), {}, {"--log", "line.log"}).status, 0);
}

// An index removed beside a log that holds records is built again, and the run says
// what that loses.
TEST(LogRotation, ARemovedIndexIsSaid) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  ASSERT_EQ(runSim(scratch.path(), {}, {"--log", "line.log"}).status, 0);
  fs::remove(scratch.path() / "line.log.index");
  Outcome outcome = runSim(scratch.path(), {}, {"--log", "line.log"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "prog9346-sim: warning: line.log.index was missing and is built again from the run "
            "log alone: the addresses of the logs before it at this name no longer count\n");
}

// Stations that each hold their own copy of 6B51.cfg at the same address share one log,
// which is rotated under them by both modes in turn: every address a card was
// programmed with is on that card alone. A run whose log was renamed away while it went
// on is refused (64) and programs nothing.
TEST(LogRotation, StationsSharingALogRotatedUnderThemGiveEachAddressOnce) {
  constexpr int stations = 4;
  constexpr int runsEach = 25;
  Scratch scratch;
  const fs::path log = scratch.path() / "line.log";
  std::string script;
  for (int s = 0; s < stations; ++s) {
    fs::path folder = scratch.path() / ("s" + std::to_string(s));
    fs::create_directory(folder);
    writeFile(folder / "6B51.cfg", config);
    script += "(cd " + quote(folder.string()) + " && i=0; while [ $i -lt " +
              std::to_string(runsEach) + " ]; do i=$((i + 1)); rm -f eeprom.bin; " +
              quote(PROG9346_SIM_PATH) + " -- --log " + quote(log.string()) +
              " </dev/null >o.txt 2>e.txt; s=$?; echo $s >>statuses; cat e.txt >>said; " +
              "[ $s -eq 0 ] && grep -o 'NodeID =  [0-9A-F ]*' o.txt >>programmed; done) & ";
  }
  std::atomic<bool> done{false};
  std::thread rotator([&] {
    for (int n = 1; !done; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      std::string rotated = quote(log.string() + "." + std::to_string(n));
      runShell(n % 2 == 0 ? "cp " + quote(log.string()) + " " + rotated + " 2>/dev/null && : > " +
                                quote(log.string())
                          : "mv " + quote(log.string()) + " " + rotated + " 2>/dev/null && : > " +
                                quote(log.string()));
    }
  });
  int raw = runShell("sh -c " + quote(script + "wait"));
  done = true;
  rotator.join();
  ASSERT_EQ(raw, 0);

  std::multiset<std::string> programmed;
  int cards = 0;
  for (int s = 0; s < stations; ++s) {
    fs::path folder = scratch.path() / ("s" + std::to_string(s));
    std::istringstream statuses(readFile(folder / "statuses"));
    for (int status; statuses >> status;) {
      // 64: the log was renamed away while the run went on; it programmed nothing.
      EXPECT_TRUE(status == 0 || status == 19 || status == 64)
          << "station " << s << ": " << status << "\n" << readFile(folder / "said");
      cards += status == 0;
    }
    std::istringstream lines(readFile(folder / "programmed"));
    for (std::string line; std::getline(lines, line);) programmed.insert(line);
  }
  EXPECT_EQ(programmed.size(), static_cast<size_t>(cards));
  EXPECT_EQ(std::set<std::string>(programmed.begin(), programmed.end()).size(), programmed.size())
      << "an address on two cards";
  EXPECT_GT(cards, 0);
}

// Ten stations start at once on a log of many runs whose index is missing: one builds
// it and the others wait for it, none reads the whole log on its own.
TEST(LogRotation, StationsWaitForTheIndexOneOfThemBuilds) {
  constexpr int stations = 10;
  constexpr int earlierRuns = 20000;
  Scratch scratch;
  const fs::path log = scratch.path() / "line.log";
  std::string bytes;
  for (int run = 0; run < earlierRuns; ++run) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"record\":\"reserved\",\"schema\":1,\"time\":\"2026-01-02T03:04:05.678Z\","
                  "\"run\":\"%032x\",\"nodeid\":\"00:11:22:%02x:%02x:%02x\"}\n",
                  run, run >> 16 & 0xFF, run >> 8 & 0xFF, run & 0xFF);
    bytes += line;
  }
  writeFile(log, bytes);
  std::string script;
  for (int s = 0; s < stations; ++s) {
    fs::path folder = scratch.path() / ("s" + std::to_string(s));
    fs::create_directory(folder);
    char text[64];
    std::snprintf(text, sizeof text, "Medium = 10BASET\nNodeID = 00 11 33 00 00 %02X\n", s);
    writeFile(folder / "6B51.cfg", text);
    script += "(cd " + quote(folder.string()) + " && " + quote(PROG9346_SIM_PATH) + " -- --log " +
              quote(log.string()) + " </dev/null >o.txt 2>e.txt; echo $? >s.txt) & ";
  }
  ASSERT_EQ(runShell("sh -c " + quote(script + "wait")), 0);
  int built = 0;
  for (int s = 0; s < stations; ++s) {
    fs::path folder = scratch.path() / ("s" + std::to_string(s));
    std::string err = readFile(folder / "e.txt");
    EXPECT_EQ(readFile(folder / "s.txt"), "0\n") << err;
    EXPECT_EQ(err.find("read whole"), std::string::npos) << err;
    built += err.find("was missing and is built again") != std::string::npos;
  }
  EXPECT_EQ(built, 1) << "one station built the index";
}

}  // namespace
