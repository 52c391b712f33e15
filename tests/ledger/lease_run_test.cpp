// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of prog9346-sim with --lease against a throwaway server: two sites ride out an
// outage of 15 runs each (every run programs, no address twice, every card in the
// ledger as programmed once the server is back, their offline runs sent up once); a
// copied lease file is refused; a lease used up while offline ends with message 18; a
// lease file deleted while its lease is in the ledger gets a new lease and the old one
// released; a station killed between the lease file's write and programming; the
// stations of one folder sharing the file; a station's clock far off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ledger/lease_file.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_leases.h"
#include "tests/support/ledger_runner.h"
#include "tests/support/sim_runner.h"

namespace {

using pgtest::LedgerServerTest;
using namespace simrun;

const std::string lineConfig =
    "; line configuration\r\n"
    "Medium = 10BASE2\r\n"
    "ProductID = 01 02 03 04 05 06 07 08\r\n";

using pgtest::jsonLines;
using pgtest::printedAddress;

class LeaseRun : public LedgerServerTest {
 protected:
  void SetUp() override {
    LedgerServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(ledgerTool({"init"}).status, 0);
    ASSERT_EQ(ledgerTool({"add-block", "line", "00:11:22:33:40:00", "00:11:22:33:4F:FF"}).status, 0);
  }

  fs::path site(const std::string& name) {
    fs::path folder = scratch.path() / name;
    fs::create_directories(folder);
    if (!fs::exists(folder / "6B51.cfg")) writeFile(folder / "6B51.cfg", lineConfig);
    return folder;
  }

  Outcome leasedRun(const fs::path& folder, std::vector<std::string> extra = {},
                    const std::string& lease = "lease") {
    fs::remove(folder / "eeprom.bin");
    std::vector<std::string> arguments{"--ledger", cluster->conninfo(), "--block", "line",
                                       "--log", "line.log", "--lease", lease};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runSim(folder, {}, arguments);
  }

  nlohmann::json status() {
    Outcome shown = ledgerTool({"status", "--json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return nlohmann::json::parse(shown.out);
  }
};

TEST_F(LeaseRun, TwoSitesRideOutAnOutageAndTheLedgerGetsEveryCard) {
  std::set<std::string> given;
  auto program = [&](const fs::path& folder, bool offline) {
    Outcome run = leasedRun(folder, {"--lease-size", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string address = printedAddress(run.out);
    EXPECT_TRUE(given.insert(address).second) << address << " given twice";
    EXPECT_EQ(run.err.find("cannot be reached") != std::string::npos, offline) << run.err;
  };
  const fs::path sites[] = {site("site1"), site("site2")};
  for (int i = 0; i < 3; ++i) {
    for (const fs::path& folder : sites) program(folder, false);
  }
  ASSERT_TRUE(cluster->stop());
  for (int i = 0; i < 15; ++i) {
    for (const fs::path& folder : sites) program(folder, true);
  }
  ASSERT_TRUE(cluster->start());
  for (const fs::path& folder : sites) {
    Outcome back = leasedRun(folder, {"--lease-size", "20"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.err.find("15 runs made without the ledger sent up to it"), std::string::npos)
        << back.err;
    EXPECT_TRUE(given.insert(printedAddress(back.out)).second);
    // Sent once: the next run sends nothing.
    Outcome next = leasedRun(folder, {"--lease-size", "20"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err.find("sent up"), std::string::npos) << next.err;
    EXPECT_TRUE(given.insert(printedAddress(next.out)).second);
  }
  EXPECT_EQ(given.size(), 2u * (3 + 15 + 2));
  nlohmann::json shown = status();
  EXPECT_EQ(shown["blocks"][0]["programmed"], 2 * (3 + 15 + 2));
  EXPECT_EQ(shown["blocks"][0]["reserved"], 0);
  // Each site's first lease, 2 left of 20 after 18 cards, was renewed: those 2 retired.
  EXPECT_EQ(shown["blocks"][0]["retired"], 2 * 2);
  EXPECT_EQ(shown["blocks"][0]["leased"], 2 * (20 - 2));
  ASSERT_EQ(shown["leases"].size(), 2u);
  EXPECT_EQ(shown["leases"][0]["used"], 2);
  // The offline runs' records in the ledger, as their logs hold them.
  std::vector<nlohmann::json> exported = jsonLines(ledgerTool({"export-log"}).out);
  EXPECT_EQ(exported.size(), 2u * 2 * (3 + 15 + 2));
  std::size_t offline = 0;
  for (const nlohmann::json& record : exported) {
    EXPECT_EQ(record["nodeid_source"], "lease");
    if (record["ledger"]["offline"] == true) ++offline;
  }
  EXPECT_EQ(offline, 2u * 2 * 15);
#ifdef PROG9346_REPORT_PATH
  // The report on a site's log shows its cards programmed without the ledger.
  std::string command = "cd " + quote(sites[0].string()) + " && " + quote(PROG9346_REPORT_PATH) +
                        " line.log >report.txt 2>&1";
  ASSERT_EQ(WEXITSTATUS(runShell(command)), 0);
  EXPECT_NE(readFile(sites[0] / "report.txt").find("    programmed offline 15: from a lease "
                                                   "without the ledger"),
            std::string::npos)
      << readFile(sites[0] / "report.txt");
  // And so does its page.
  command = "cd " + quote(sites[0].string()) + " && " + quote(PROG9346_REPORT_PATH) +
            " --html page.html line.log >/dev/null 2>&1";
  ASSERT_EQ(WEXITSTATUS(runShell(command)), 0);
  std::string page = readFile(sites[0] / "page.html");
  std::size_t note = page.find("<p class=\"note\" id=\"offline\">Programmed offline");
  ASSERT_NE(note, std::string::npos);
  EXPECT_NE(page.find(" 15</p>", note), std::string::npos) << page.substr(note, 300);
#endif
}

TEST_F(LeaseRun, ACopiedLeaseFileIsRefusedWith65AndNothingProgrammed) {
  fs::path folder = site("site1");
  ASSERT_EQ(leasedRun(folder).status, 0);
  fs::copy_file(folder / "lease", folder / "copy");
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    if (!online) {
      ASSERT_TRUE(cluster->stop());
    }
    Outcome copied = leasedRun(folder, {}, "copy");
    EXPECT_EQ(copied.status, 65) << copied.err;
    EXPECT_NE(copied.err.find("the lease file copy is refused: it was written as "),
              std::string::npos)
        << copied.err;
    EXPECT_NE(copied.err.find("it is a copy; nothing programmed"), std::string::npos) << copied.err;
    EXPECT_EQ(readChip(folder / "eeprom.bin"), Chip(64, erased));
  }
}

TEST_F(LeaseRun, ALeaseUsedUpOfflineEndsWithMessage18AndTheLeasesEnd) {
  fs::path folder = site("site1");
  ASSERT_EQ(leasedRun(folder, {"--lease-size", "2"}).status, 0);
  ASSERT_TRUE(cluster->stop());
  Outcome last = leasedRun(folder, {"--lease-size", "2"});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_NE(last.err.find("0 of the lease's addresses are left"), std::string::npos) << last.err;
  Outcome usedUp = leasedRun(folder, {"--lease-size", "2"});
  EXPECT_EQ(usedUp.status, 18) << usedUp.err;
  EXPECT_NE(usedUp.err.find("the lease 1 of the ledger's block line is used up: its next address "
                            "00:11:22:33:40:02 is past its last 00:11:22:33:40:01; nothing "
                            "programmed"),
            std::string::npos)
      << usedUp.err;
  EXPECT_EQ(readChip(folder / "eeprom.bin"), Chip(64, erased));
  // Online again: a new lease.
  ASSERT_TRUE(cluster->start());
  Outcome back = leasedRun(folder, {"--lease-size", "2"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(printedAddress(back.out), " 00 11 22 33 40 02");
}

// A renewal that the block continues (no other station took its next addresses) grows
// the lease in place: no address is lost to it.
TEST_F(LeaseRun, ARenewalTheBlockContinuesGrowsTheLeaseAndCostsNothing) {
  fs::path folder = site("site1");
  for (int card = 0; card < 10; ++card) {
    Outcome run = leasedRun(folder, {"--lease-size", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    char expected[32];
    std::snprintf(expected, sizeof expected, " 00 11 22 33 40 %02X", card);
    EXPECT_EQ(printedAddress(run.out), expected);
  }
  nlohmann::json shown = status();
  ASSERT_EQ(shown["leases"].size(), 1u);
  EXPECT_EQ(shown["leases"][0]["lease"], 1);
  EXPECT_EQ(shown["leases"][0]["last"], "00:11:22:33:40:0F");
  EXPECT_EQ(shown["leases"][0]["used"], 10);
  EXPECT_EQ(shown["leases"][0]["left"], 6);
  EXPECT_EQ(shown["blocks"][0]["retired"], 0);
  EXPECT_EQ(shown["blocks"][0]["next"], "00:11:22:33:40:10");
}

TEST_F(LeaseRun, ADeletedLeaseFileGetsANewLeaseAndTheOldOneIsReleased) {
  fs::path folder = site("site1");
  ASSERT_EQ(leasedRun(folder, {"--lease-size", "10"}).status, 0);
  fs::remove(folder / "lease");
  Outcome again = leasedRun(folder, {"--lease-size", "10"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(printedAddress(again.out), " 00 11 22 33 40 0A");
  nlohmann::json shown = status();
  ASSERT_EQ(shown["leases"].size(), 1u);
  EXPECT_EQ(shown["leases"][0]["lease"], 2);
  EXPECT_EQ(shown["blocks"][0]["retired"], 9);
  EXPECT_EQ(shown["blocks"][0]["programmed"], 2);
}

TEST_F(LeaseRun, ALeaseNeedsTheLedgerAndTheRunLogAndAFileFirstTakenOnline) {
  fs::path folder = site("site1");
  fs::remove(folder / "eeprom.bin");
  Outcome noLog = runSim(folder, {}, {"--ledger", cluster->conninfo(), "--block", "line",
                                      "--lease", "lease"});
  EXPECT_EQ(noLog.status, 64);
  EXPECT_NE(noLog.err.find("--lease needs --log FILE"), std::string::npos) << noLog.err;
  EXPECT_EQ(leasedRun(folder, {"--lease-size", "0"}).status, 64);
  ASSERT_TRUE(cluster->stop());
  Outcome never = leasedRun(folder);
  EXPECT_EQ(never.status, 69) << never.err;
  EXPECT_NE(never.err.find("holds no lease yet; nothing programmed"), std::string::npos)
      << never.err;
}

TEST_F(LeaseRun, StationsOfOneFolderShareTheLeaseWithoutGivingAnAddressTwice) {
  constexpr int stations = 20;
  fs::path shared = site("shared");
  ASSERT_EQ(leasedRun(shared, {"--lease-size", "200"}).status, 0);
  std::vector<fs::path> folders;
  for (int i = 0; i < stations; ++i) {
    // Each station its own card (the chip file in its folder), one lease file and one
    // run log for all.
    fs::path folder = site("station" + std::to_string(i));
    folders.push_back(folder);
  }
  std::vector<std::thread> runs;
  std::vector<Outcome> outcomes(stations);
  for (int i = 0; i < stations; ++i) {
    runs.emplace_back([&, i] {
      outcomes[static_cast<std::size_t>(i)] =
          leasedRun(folders[static_cast<std::size_t>(i)], {"--lease-size", "200"},
                    (shared / "lease").string());
    });
  }
  for (std::thread& run : runs) run.join();
  std::set<std::string> given{" 00 11 22 33 40 00"};
  for (const Outcome& outcome : outcomes) {
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(given.insert(printedAddress(outcome.out)).second) << printedAddress(outcome.out);
  }
  EXPECT_EQ(status()["blocks"][0]["programmed"], stations + 1);
}

// The server lost while a lease was taken, after its commit and before its answer: the
// lease is in the ledger and no file holds it. It is never handed out: the station's
// next contact releases it, its addresses retired.
TEST_F(LeaseRun, ALeaseThatReachedTheLedgerButNotTheFileIsReleasedAtTheNextContact) {
  fs::path folder = site("site1");
  ASSERT_EQ(leasedRun(folder, {"--lease-size", "10"}).status, 0);
  LedgerConnection ledger;
  ASSERT_TRUE(openLedger(ledger, cluster->conninfo().c_str())) << ledger.reason;
  LedgerLease lost = takeLedgerLease(
      ledger, "line",
      LeaseHolder{leaseHostName(), leaseHostName(), absoluteLeasePath((folder / "lease").c_str())},
      10, 5, 0);
  closeLedger(ledger);
  ASSERT_EQ(lost.outcome.status, 0) << lost.outcome.reason;
  Outcome next = leasedRun(folder, {"--lease-size", "10"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(printedAddress(next.out), " 00 11 22 33 40 01");
  nlohmann::json shown = status();
  ASSERT_EQ(shown["leases"].size(), 1u);
  EXPECT_EQ(shown["leases"][0]["lease"], 1);
  EXPECT_EQ(shown["blocks"][0]["retired"], 10);
}

// A station's role as prog9346-ledger grant sets it up takes, records and settles its
// leases through the ledger's functions alone.
TEST_F(LeaseRun, TheStationsGrantedRoleIsEnoughForLeasedRuns) {
  ASSERT_EQ(runShell("psql -q -X -v ON_ERROR_STOP=1 " + quote(cluster->conninfo()) +
                     " -c 'CREATE ROLE station LOGIN' >/dev/null 2>&1"),
            0);
  Outcome granted = ledgerTool({"grant", "station", "station"});
  ASSERT_EQ(granted.status, 0) << granted.err;
  fs::path folder = site("site1");
  std::string station = "host=" + cluster->folder().string() + " dbname=postgres user=station";
  for (int run = 0; run < 3; ++run) {
    fs::remove(folder / "eeprom.bin");
    Outcome leased = runSim(folder, {}, {"--ledger", station, "--block", "line", "--log",
                                         "line.log", "--lease", "lease", "--lease-size", "2"});
    ASSERT_EQ(leased.status, 0) << leased.err;
  }
  nlohmann::json block = status()["blocks"][0];
  EXPECT_EQ(block["programmed"], 3);
}

// A power cut while an offline run programs, at points before, during and after its
// EEPROM instructions: the lease file gave its address before the cut, so the next run
// gets the next one; once the server is back the cut runs are in the ledger as
// reserved (never given again) and the others as programmed.
TEST_F(LeaseRun, APowerCutDuringAnOfflineRunNeverGivesItsAddressAgain) {
  fs::path folder = site("site1");
  ASSERT_EQ(leasedRun(folder, {"--lease-size", "20"}).status, 0);
  ASSERT_TRUE(cluster->stop());
  std::set<std::string> given{" 00 11 22 33 40 00"};
  int cut = 0;
  for (const char* after : {"150", "400", "3000", "100000"}) {
    SCOPED_TRACE(after);
    fs::remove(folder / "eeprom.bin");
    Outcome run = runSim(folder, {"--power-fail-after", after},
                         {"--ledger", cluster->conninfo(), "--block", "line", "--log", "line.log",
                          "--lease", "lease"});
    if (run.status == 99) {
      ++cut;
    } else {
      ASSERT_EQ(run.status, 0) << run.err;
    }
    Outcome next = leasedRun(folder);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(given.insert(printedAddress(next.out)).second) << printedAddress(next.out);
  }
  EXPECT_GE(cut, 3);
  ASSERT_TRUE(cluster->start());
  Outcome back = leasedRun(folder);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(given.insert(printedAddress(back.out)).second);
  nlohmann::json block = status()["blocks"][0];
  EXPECT_EQ(block["programmed"], static_cast<int>(given.size()) + (4 - cut));
  // A run cut before its reserved record reached the log is unknown to the ledger: its
  // address stays leased and is retired with the lease.
  EXPECT_LE(block["reserved"].get<int>(), cut);
}

}  // namespace
