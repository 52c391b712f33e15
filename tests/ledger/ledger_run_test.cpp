// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of prog9346-sim with --ledger and --block against a throwaway server: the card
// gets the block's next address while 6B51.cfg stays as it is; the records go to the
// run log and to the ledger alike, with no password in them; a block of five gives
// five cards and the sixth run ends with message 18; a server stopped mid-line stops
// the line (69, nothing programmed) and the line goes on once it is back; two stations
// side by side, some of their runs killed, never give one address twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ledger_runner.h"
#include "tests/support/sample_line.h"
#include "tests/support/sim_runner.h"

namespace {

using pgtest::LedgerServerTest;
using namespace simrun;

const std::string& lineConfig = sampleLineConfig;

using pgtest::jsonLines;
using pgtest::printedAddress;

class LedgerRun : public LedgerServerTest {
 protected:
  void SetUp() override {
    LedgerServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(ledgerTool({"init"}).status, 0);
    writeFile(scratch.path() / "6B51.cfg", lineConfig);
  }

  void addBlock(const std::string& name, const std::string& first, const std::string& last) {
    Outcome added = ledgerTool({"add-block", name, first, last});
    ASSERT_EQ(added.status, 0) << added.err;
  }

  nlohmann::json block(std::size_t index = 0) {
    Outcome status = ledgerTool({"status", "--json"});
    EXPECT_EQ(status.status, 0) << status.err;
    return nlohmann::json::parse(status.out)["blocks"][index];
  }

  Outcome lineRun(const fs::path& folder, const std::string& blockName,
                  std::vector<std::string> extra = {}) {
    fs::remove(folder / "eeprom.bin");
    std::vector<std::string> arguments{"--ledger", cluster->conninfo(), "--block", blockName};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runSim(folder, {}, arguments);
  }
};

TEST_F(LedgerRun, TheCardGetsTheBlocksAddressAndTheRecordsGoToBothPlaces) {
  addBlock("line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  std::string conninfo = cluster->conninfo() + " password=s3cret";
  Outcome run = runSim(scratch.path(), {},
                       {"--ledger", conninfo, "--block", "line1", "--log", "line.log"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(printedAddress(run.out), " 00 11 22 33 40 00");
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), sampleLineChip(0x40, 0x00));
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), lineConfig);  // neither used nor advanced
  const std::string note =
      "prog9346-sim: note: the station address comes from the ledger's block line1: the NodeID and "
      "LastNodeID lines of 6B51.cfg are neither used nor advanced\n";
  EXPECT_EQ(run.err, note);

  std::vector<nlohmann::json> log = jsonLines(readFile(scratch.path() / "line.log"));
  ASSERT_EQ(log.size(), 2u);
  for (const nlohmann::json& record : log) {
    EXPECT_EQ(record["nodeid_source"], "ledger");
    EXPECT_EQ(record["nodeid"], "00:11:22:33:40:00");
    EXPECT_EQ(record["next_nodeid"], nullptr);
    EXPECT_EQ(record["ledger"]["block"], "line1");
    EXPECT_EQ(record["ledger"]["server"].get<std::string>().find("password"), std::string::npos);
  }
  Outcome exported = ledgerTool({"export-log"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::vector<nlohmann::json> ledgerLog = jsonLines(exported.out);
  ASSERT_EQ(ledgerLog.size(), 2u);
  EXPECT_EQ(ledgerLog[0]["record"], "reserved");
  EXPECT_EQ(ledgerLog[0]["run"], log[0]["run"]);
  EXPECT_EQ(ledgerLog[1], log[1]);  // the same result record
  for (const std::string& text : {readFile(scratch.path() / "line.log"), exported.out, run.err}) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
  }

  nlohmann::json status = block();
  EXPECT_EQ(status["next"], "00:11:22:33:40:01");
  EXPECT_EQ(status["programmed"], 1);
}

TEST_F(LedgerRun, TheStationsNameGoesIntoTheLedgerWithoutARunLog) {
  addBlock("line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  Outcome run = lineRun(scratch.path(), "line1", {"--station", "bench7"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "line.log"));
  std::vector<nlohmann::json> records = jsonLines(ledgerTool({"export-log"}).out);
  ASSERT_EQ(records.size(), 2u);
  for (const nlohmann::json& record : records) EXPECT_EQ(record["station"], "bench7");
}

TEST_F(LedgerRun, ABlockOfFiveGivesFiveCardsAndTheSixthRunEndsWithMessage18) {
  addBlock("five", "00:11:22:33:40:00", "00:11:22:33:40:04");
  std::set<std::string> given;
  for (int card = 0; card < 5; ++card) {
    Outcome run = lineRun(scratch.path(), "five");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(given.insert(printedAddress(run.out)).second);
  }
  EXPECT_EQ(given, (std::set<std::string>{" 00 11 22 33 40 00", " 00 11 22 33 40 01",
                                          " 00 11 22 33 40 02", " 00 11 22 33 40 03",
                                          " 00 11 22 33 40 04"}));
  Outcome sixth = lineRun(scratch.path(), "five");
  EXPECT_EQ(sixth.status, 18);
  EXPECT_NE(sixth.out.find("The NodeID at line 0 is past the end of the address block"),
            std::string::npos);
  EXPECT_NE(sixth.err.find("the ledger's block five is used up: its next address "
                           "00:11:22:33:40:05 is past its last 00:11:22:33:40:04"),
            std::string::npos)
      << sixth.err;
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
  nlohmann::json status = block();
  EXPECT_EQ(status["programmed"], 5);
  EXPECT_EQ(status["left"], 0);
}

// A block that ends where its three counting bytes do: its last address is never given,
// and the refusal says why instead of naming the address as past itself.
TEST_F(LedgerRun, ABlockEndingAtTheCountersEndSaysSo) {
  addBlock("top", "00:11:22:FF:FF:FE", "00:11:22:FF:FF:FF");
  ASSERT_EQ(lineRun(scratch.path(), "top").status, 0);
  Outcome second = lineRun(scratch.path(), "top");
  EXPECT_EQ(second.status, 18);
  EXPECT_NE(second.err.find("the ledger's block top is used up: its next address "
                            "00:11:22:FF:FF:FF ends the range of its first three bytes (the "
                            "advance never wraps)\n"),
            std::string::npos)
      << second.err;
}

TEST_F(LedgerRun, AFailedCardRetiresItsAddressAndAnUnknownBlockIsRefused) {
  addBlock("line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  fs::remove(scratch.path() / "eeprom.bin");
  Outcome failed = runSim(scratch.path(), {"--write-fails", "2"},
                          {"--ledger", cluster->conninfo(), "--block", "line1"});
  EXPECT_EQ(failed.status, 8);
  Outcome next = lineRun(scratch.path(), "line1");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(printedAddress(next.out), " 00 11 22 33 40 01");
  nlohmann::json status = block();
  EXPECT_EQ(status["retired"], 1);
  EXPECT_EQ(status["programmed"], 1);
  // The ledger's record of the failed run names the address it retired.
  int failedResults = 0;
  for (const nlohmann::json& line : jsonLines(ledgerTool({"export-log"}).out)) {
    if (line["record"] != "result" || line["status"] != 8) continue;
    ++failedResults;
    EXPECT_EQ(line["retired_nodeid"], "00:11:22:33:40:00") << line;
  }
  EXPECT_EQ(failedResults, 1);

  Outcome unknown = lineRun(scratch.path(), "line9");
  EXPECT_EQ(unknown.status, 65);
  EXPECT_NE(unknown.err.find("the ledger has no block named line9"), std::string::npos);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
}

TEST_F(LedgerRun, AStoppedServerStopsTheLineUntilItIsBack) {
  addBlock("line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  std::set<std::string> given;
  for (int card = 0; card < 3; ++card) {
    Outcome run = lineRun(scratch.path(), "line1");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(given.insert(printedAddress(run.out)).second);
  }
  ASSERT_TRUE(cluster->stop()) << cluster->error();
  for (int card = 0; card < 2; ++card) {
    Outcome refused = lineRun(scratch.path(), "line1", {"--log", "line.log"});
    EXPECT_EQ(refused.status, 69);
    EXPECT_NE(refused.err.find("prog9346-sim: the ledger cannot be reached: "), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("; nothing programmed"), std::string::npos);
    EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
  }
  ASSERT_TRUE(cluster->start()) << cluster->error();
  for (int card = 0; card < 3; ++card) {
    Outcome run = lineRun(scratch.path(), "line1");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(given.insert(printedAddress(run.out)).second) << printedAddress(run.out);
  }
  EXPECT_EQ(*given.rbegin(), " 00 11 22 33 40 05");  // no gap: the refused runs took none
  EXPECT_EQ(block()["programmed"], 6);
}

// One run of a station in its own folder, killed after `killAfterUs` (0: not killed).
struct StationRun {
  std::string address;  // printed by a run that ended with 0
  int status = -1;      // -1: killed
};

StationRun stationRun(const fs::path& folder, const std::string& conninfo, int killAfterUs) {
  fs::remove(folder / "eeprom.bin");
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    FILE* out = std::freopen("stdout.txt", "w", stdout);
    FILE* err = std::freopen("stderr.txt", "w", stderr);
    if (out == nullptr || err == nullptr) _exit(126);
    execl(PROG9346_SIM_PATH, PROG9346_SIM_PATH, "--", "--ledger", conninfo.c_str(), "--block",
          "shared", "--station", folder.filename().c_str(), "--log", "station.log",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (killAfterUs > 0) {
    usleep(static_cast<useconds_t>(killAfterUs));
    kill(child, SIGKILL);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  StationRun run;
  if (WIFEXITED(raw)) {
    run.status = WEXITSTATUS(raw);
    if (run.status == 0) run.address = printedAddress(readFile(folder / "stdout.txt"));
  }
  return run;
}

TEST_F(LedgerRun, TwoStationsSideBySideWithKillsNeverShareAnAddress) {
  addBlock("shared", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  constexpr int runsPerStation = 40;
  std::vector<StationRun> runs[2];
  std::thread stations[2];
  for (int s = 0; s < 2; ++s) {
    fs::path folder = scratch.path() / ("station" + std::to_string(s));
    fs::create_directory(folder);
    writeFile(folder / "6B51.cfg", lineConfig);
    stations[s] = std::thread([&, s, folder] {
      std::mt19937 random(static_cast<unsigned>(9346 + s));
      for (int n = 0; n < runsPerStation; ++n) {
        bool killed = std::uniform_int_distribution<int>(0, 3)(random) == 0;
        int after = killed ? std::uniform_int_distribution<int>(1000, 30000)(random) : 0;
        runs[s].push_back(stationRun(folder, cluster->conninfo(), after));
      }
    });
  }
  for (std::thread& station : stations) station.join();

  std::set<std::string> programmedAddresses;
  int killed = 0;
  for (const std::vector<StationRun>& station : runs) {
    for (const StationRun& run : station) {
      if (run.status == -1) ++killed;
      if (run.status != 0) continue;
      ASSERT_TRUE(programmedAddresses.insert(run.address).second) << run.address << " twice";
    }
  }
  ASSERT_FALSE(programmedAddresses.empty());
  std::printf("two stations: %zu cards programmed, %d runs killed\n", programmedAddresses.size(),
              killed);

  // Every programmed address is in the ledger, as programmed (so are those of killed
  // runs that had recorded their result), and the block's next address is past all of
  // them.
  std::set<std::string> inLedger;
  for (const nlohmann::json& record : jsonLines(ledgerTool({"export-log"}).out)) {
    if (record["record"] == "result" && record["status"] == 0) {
      std::string address = record["nodeid"];
      std::string console;
      for (std::size_t i = 0; i < address.size(); i += 3) console += " " + address.substr(i, 2);
      inLedger.insert(console);
    }
  }
  for (const std::string& address : programmedAddresses) {
    EXPECT_EQ(inLedger.count(address), 1u) << address;
  }
  EXPECT_LE(inLedger.size(), programmedAddresses.size() + static_cast<std::size_t>(killed));
  nlohmann::json status = block();
  EXPECT_EQ(status["programmed"], inLedger.size());
  std::string next = status["next"];
  std::string nextConsole;
  for (std::size_t i = 0; i < next.size(); i += 3) nextConsole += " " + next.substr(i, 2);
  EXPECT_GT(nextConsole, *inLedger.rbegin());

  // The line's report reads the ledger's export as it reads a run log: no address on
  // two cards (status 0), every programmed card counted.
  fs::path report = fs::path(PROG9346_BINARY_DIR) / "report" / "prog9346-report";
  if (!fs::exists(report)) return;
  writeFile(scratch.path() / "ledger.log", ledgerTool({"export-log"}).out);
  std::string command = quote(report.string()) + " --json " +
                        quote((scratch.path() / "ledger.log").string()) + " >" +
                        quote((scratch.path() / "report.json").string());
  int raw = runShell(command);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(scratch.path() / "report.json");
  nlohmann::json figures = nlohmann::json::parse(readFile(scratch.path() / "report.json"));
  EXPECT_TRUE(figures["duplicates"].empty()) << figures["duplicates"];
  std::size_t counted = 0;
  for (const nlohmann::json& row : figures["stations"]) counted += row["programmed"].get<std::size_t>();
  EXPECT_EQ(counted, inLedger.size()) << figures["stations"];
}

// The stations' role of docs/ledger.md, set up by prog9346-ledger grant: enough for a
// run, and not for changing a block.
TEST_F(LedgerRun, TheStationsRoleOfTheSetUpIsEnoughForARun) {
  if (runShell("command -v psql >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "psql is missing (Debian package postgresql-client: sh scripts/install-deps.sh)";
  }
  addBlock("line1", "00:11:22:33:40:00", "00:11:22:33:4F:FF");
  ASSERT_EQ(runShell("psql -q -X -v ON_ERROR_STOP=1 " + quote(cluster->conninfo()) +
                     " -c 'CREATE ROLE station LOGIN' >/dev/null 2>&1"),
            0)
      << "psql could not create the role";
  Outcome granted = ledgerTool({"grant", "station", "station"});
  ASSERT_EQ(granted.status, 0) << granted.err;
  EXPECT_EQ(granted.out, "role station: station (reserves and records through the ledger's "
                         "functions)\n");
  std::string station = "host=" + cluster->folder().string() + " dbname=postgres user=station";
  fs::remove(scratch.path() / "eeprom.bin");
  Outcome run = runSim(scratch.path(), {}, {"--ledger", station, "--block", "line1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(block()["programmed"], 1);
  int changed = runShell("psql -q -X -v ON_ERROR_STOP=1 " + quote(station) +
                         " -c 'UPDATE prog9346.blocks SET last_address = last_address + 1'"
                         " >/dev/null 2>&1");
  EXPECT_NE(changed, 0) << "the stations' role may change a block's range";
}

TEST(LedgerRunCommandLine, TheLedgerNeedsItsBlockAndAProgrammingRun) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {"ledger_alone", {"--ledger", "dbname=x"}, "--ledger needs --block NAME"},
      {"block_alone", {"--block", "line1"}, "--block needs --ledger CONNINFO"},
      {"with_read", {"--ledger", "dbname=x", "--block", "b", "--read", "card.bin"},
       "--ledger gives programming runs their address; it cannot be given with --read"},
      {"with_nodeid", {"--ledger", "dbname=x", "--block", "b", "--nodeid", "00:11:22:33:44:55"},
       "--ledger and --nodeid cannot be given together"},
      {"empty_block", {"--ledger", "dbname=x", "--block", ""}, "--block needs a name"},
      // Names the database cannot take are refused before it is asked.
      {"block_not_utf8", {"--ledger", "dbname=x", "--block", "b\xff"},
       "--block: the name is not UTF-8; nothing programmed"},
      {"block_too_long", {"--ledger", "dbname=x", "--block", std::string(4000, 'b')},
       "--block: the name is longer than 200 bytes; nothing programmed"},
      {"station_with_line_end", {"--ledger", "dbname=x", "--block", "b", "--station", "s\n1"},
       "--station: the name holds a control character; nothing programmed"},
  };
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", lineConfig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = runSim(scratch.path(), {}, c.arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    // Refused before the run, or, for the names, before the ledger is asked: the chip
    // is never written.
    if (fs::exists(scratch.path() / "eeprom.bin")) {
      EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));
      fs::remove(scratch.path() / "eeprom.bin");
    }
  }
}

}  // namespace
