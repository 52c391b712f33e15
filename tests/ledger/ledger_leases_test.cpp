// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's leases against a real server: a lease taken from a block's next address
// (the advance's stepping, the block's end), the block never giving a leased address
// again; the database's own refusals, for a statement sent by hand as well (overlapping
// leases, an address outside its lease or inside another's, a lease's range changed); a
// leased run recorded once by its run id however often it is sent; the leases a file no
// longer holds released at the next contact; release by station and by lease, with the
// figures of status and prog9346-ledger's own lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/station_address.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/lease_source.h"
#include "ledger/ledger_leases.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_schema.h"
#include "host/record_text.h"
#include "tests/support/ledger_runner.h"

namespace {

// A text that does not parse fails the test through EXPECT_TRUE but does not stop it: the address
// is still returned, because an ASSERT cannot be used in a function that returns a value.
StationAddress address(const char* text) {
  StationAddress parsed;
  EXPECT_TRUE(parseStationAddress(text, parsed)) << text;
  return parsed;
}

// The helpers turn what the ledger answers into plain strings, so a single EXPECT_EQ checks the
// outcome and prints the refusal's reason when it differs.
class LedgerLeases : public pgtest::LedgerDatabaseTest {
 protected:
  // A lease of `size` for bench1 on host1 with the lease file `path`: "FIRST-LAST",
  // "message 18" or "status N: reason".
  std::string lease(const char* block, unsigned size, const char* path = "/srv/a/lease",
                    uint64_t replacing = 0, uint64_t* id = nullptr) {
    LedgerLease taken =
        takeLedgerLease(ledger, block, LeaseHolder{"bench1", "host1", path}, size, 5, replacing);
    // The status comes before the message code, so a refused call is told apart from a block with
    // nothing left to give. The id is stored only after both checks; a caller's variable keeps its
    // 0 when no lease was granted.
    if (taken.outcome.status != 0) {
      return "status " + std::to_string(taken.outcome.status) + ": " + taken.outcome.reason;
    }
    if (taken.code != MessageCode::none) return "message 18";
    if (id != nullptr) *id = taken.leaseId;
    return addressText(taken.first) + "-" + addressText(taken.last);
  }

  // Returns the first column of the first row as text. A query that fails or finds no row gives a
  // string starting with "failed: ", which matches no expected value here.
  std::string value(const char* sql) {
    LedgerRows rows = ledgerQuery(ledger, sql);
    if (!rows.ok || rows.rows.empty()) return "failed: " + ledger.reason;
    return rows.rows[0][0];
  }

  // The run id is pasted into the JSON unescaped, so it has to stay a plain word such as r1. Tests
  // that export the log compare this text byte for byte.
  LeasedRun leasedRun(const std::string& runId, uint64_t leaseId, const char* nodeId) {
    return LeasedRun{runId, "bench1", "host1",
                     "{\"record\":\"reserved\",\"run\":\"" + runId + "\"}", leaseId,
                     address(nodeId)};
  }
};

TEST_F(LedgerLeases, ALeaseIsTakenFromTheBlocksNextAddressWhichMovesPastIt) {
  addBlock("line", "00:11:22:33:40:3E", "00:11:22:33:40:FF");
  // The five addresses are 3E, 3F, 40, 41 and 43, so the range spans six values.
  EXPECT_EQ(lease("line", 5), "00:11:22:33:40:3E-00:11:22:33:40:43");  // steps over 42
  // The size stored is the count of addresses that can be given, 5, not the distance between the
  // two ends.
  EXPECT_EQ(value("SELECT size FROM prog9346.leases"), "5");
  EXPECT_EQ(lease("line", 2), "00:11:22:33:40:44-00:11:22:33:40:45");
  // A run without a lease gets the address after them.
  LedgerRunRow run{"r0", "bench1", "host1", ""};
  // The callback supplies the text of the run's reserved record once the address is taken.
  LedgerTake take = reserveLedgerAddress(ledger, "line", false, 5, run, [](const LedgerTake&) {
    return std::string("{\"record\":\"reserved\",\"run\":\"r0\"}");
  });
  ASSERT_EQ(take.outcome.status, 0) << take.outcome.reason;
  // The two leases ended at 43 and 45, so the block's next address is 46.
  EXPECT_EQ(addressText(take.nodeId), "00:11:22:33:40:46");

  // Three addresses in all, fewer than the five asked for: the first request gets a shorter lease
  // and the second finds the block used up.
  addBlock("short", "00:11:22:34:00:00", "00:11:22:34:00:02");
  EXPECT_EQ(lease("short", 5), "00:11:22:34:00:00-00:11:22:34:00:02");  // what is left
  EXPECT_EQ(lease("short", 5), "message 18");
  // An unknown block is an error with a status, not message 18. Only the nine characters of
  // "status 65" are compared, since the reason's text follows them.
  EXPECT_EQ(lease("none", 5).substr(0, 9), "status 65");
}

struct Refusal {
  const char* name;
  const char* sql;
};

TEST_F(LedgerLeases, TheDatabaseRefusesWhatBreaksALeaseWhoeverSendsIt) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:FF");
  uint64_t id = 0;
  // The lease covers 00 to 09, which leaves the block's next address at 0A; r1 then uses 00. The
  // statements below are built around these three facts.
  ASSERT_EQ(lease("line", 10, "/srv/a/lease", 0, &id), "00:11:22:33:40:00-00:11:22:33:40:09");
  ASSERT_EQ(recordLeasedReservation(ledger, "line", leasedRun("r1", id, "00:11:22:33:40:00")).status,
            0);
  // The statements carry addresses as integers. 00 is the one r1 used, 05 lies unused inside the
  // lease, and 20 lies inside the block but beyond both the lease and the next address.
  const std::string first = std::to_string(stationAddressValue(address("00:11:22:33:40:00")));
  const std::string inLease = std::to_string(stationAddressValue(address("00:11:22:33:40:05")));
  const std::string outside = std::to_string(stationAddressValue(address("00:11:22:33:40:20")));
  // From here on this string hides the fixture's lease() method, so a new lease has to be taken
  // above this line.
  const std::string lease = std::to_string(id);
  // Each entry is a name for the trace and the SQL to send. Entries with two statements need the
  // first to succeed, such as the run's row that the address refers to, so that the refusal comes
  // from the second.
  const std::string statements[][2] = {
      {"overlapping_lease",
       "INSERT INTO prog9346.leases (block, station, host, path, first_address, last_address, "
       "size) VALUES ('line', 's', 'h', '/p', " + inLease + ", " + inLease + ", 1)"},
      {"lease_past_the_blocks_next",
       "INSERT INTO prog9346.leases (block, station, host, path, first_address, last_address, "
       "size) VALUES ('line', 's', 'h', '/p', " + outside + ", " + outside + ", 1)"},
      {"lease_widened", "UPDATE prog9346.leases SET last_address = last_address + 1"},
      {"lease_unreleased_after_release",
       "UPDATE prog9346.leases SET released_at = now(); "
       "UPDATE prog9346.leases SET released_at = NULL"},
      {"leased_address_outside_its_lease",
       "INSERT INTO prog9346.runs (run_id, block, station, host, lease_id) VALUES "
       "('r2', 'line', 's', 'h', " + lease + "); INSERT INTO prog9346.addresses (address, block, "
       "state, run_id, station, lease_id) VALUES (" + outside + ", 'line', 'reserved', 'r2', 's', " +
       lease + ")"},
      {"unleased_address_inside_a_lease",
       "INSERT INTO prog9346.runs (run_id, block, station, host) VALUES ('r3', 'line', 's', 'h'); "
       "INSERT INTO prog9346.addresses (address, block, state, run_id, station) VALUES (" +
       inLease + ", 'line', 'reserved', 'r3', 's')"},
      {"leased_address_moved_out",
       "UPDATE prog9346.addresses SET address = " + outside + " WHERE address = " + first},
  };
  for (const auto& statement : statements) {
    SCOPED_TRACE(statement[0]);
    // One transaction for each entry keeps a valid first statement from outliving the refused
    // second one, and the COMMIT also brings out any check deferred to the end of the transaction.
    std::string sql = "BEGIN; " + statement[1] + "; COMMIT";
    EXPECT_FALSE(ledgerExecute(ledger, sql.c_str()));
    // 23514 is PostgreSQL's check violation and 23P01 its exclusion violation. Accepting just
    // these two keeps a misspelt column or a syntax error from passing as a refusal.
    EXPECT_TRUE(ledger.sqlState == "23514" || ledger.sqlState == "23P01") << ledger.sqlState << " "
                                                                          << ledger.reason;
    // A refused statement leaves the transaction aborted, and PostgreSQL rejects what follows
    // until it ends; without this the next entry would fail for the wrong reason. The return value
    // does not matter here.
    ledgerExecute(ledger, "ROLLBACK");
  }
  // The lease still in force shows that the release inside lease_unreleased_after_release was
  // rolled back too, and the one address left is r1's.
  EXPECT_EQ(value("SELECT count(*) FROM prog9346.leases WHERE released_at IS NULL"), "1");
  EXPECT_EQ(value("SELECT count(*) FROM prog9346.addresses"), "1");
}

TEST_F(LedgerLeases, ALeasedRunIsRecordedOnceByItsRunIdHoweverOftenItIsSent) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:FF");
  uint64_t id = 0;
  ASSERT_EQ(lease("line", 10, "/srv/a/lease", 0, &id), "00:11:22:33:40:00-00:11:22:33:40:09");
  LedgerRunRow result{"r1", "bench1", "host1", "{\"record\":\"result\",\"run\":\"r1\"}"};
  // The second pass sends the reservation again when the address is already programmed. It has to
  // succeed without a second row and without setting the state back to reserved.
  for (int sent = 0; sent < 2; ++sent) {
    LedgerOutcome reserved =
        recordLeasedReservation(ledger, "line", leasedRun("r1", id, "00:11:22:33:40:00"));
    ASSERT_EQ(reserved.status, 0) << reserved.reason;
    LedgerOutcome recorded = recordLedgerResult(ledger, "line", result, 0, true);
    ASSERT_EQ(recorded.status, 0) << recorded.reason;
  }
  // Count, state and lease are joined into one string; with a count of 1, each min() is simply
  // that row's value.
  EXPECT_EQ(value("SELECT count(*) || ' ' || min(state) || ' ' || min(lease_id) FROM "
                  "prog9346.addresses"),
            "1 programmed " + std::to_string(id));
  EXPECT_EQ(value("SELECT count(*) FROM prog9346.runs WHERE lease_id IS NOT NULL"), "1");
  simrun::Outcome exported = ledgerTool({"export-log"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // Two sends of two records still export two lines, the reservation before the result.
  EXPECT_EQ(exported.out,
            "{\"record\":\"reserved\",\"run\":\"r1\"}\n{\"record\":\"result\",\"run\":\"r1\"}\n");
  // Another run with the same address: the address is the primary key.
  EXPECT_EQ(recordLeasedReservation(ledger, "line", leasedRun("r2", id, "00:11:22:33:40:00")).status,
            69);
}

TEST_F(LedgerLeases, AContactReleasesTheLeasesItsFileNoLongerHolds) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:FF");
  // Ten addresses each, in this order: lost has 00 to 09, kept 0A to 13 and other 14 to 1D.
  uint64_t lost = 0, kept = 0, other = 0;
  lease("line", 10, "/srv/a/lease", 0, &lost);  // reached the ledger, never its file
  lease("line", 10, "/srv/a/lease", 0, &kept);
  lease("line", 10, "/srv/b/lease", 0, &other);  // another folder's
  // PostgreSQL writes a true boolean as "t". A failed query or an unknown id also reads as not in
  // force, so the checks that expect true are the ones that prove the row exists.
  auto inForce = [this](uint64_t id) {
    return value(("SELECT released_at IS NULL FROM prog9346.leases WHERE lease_id = " +
                  std::to_string(id)).c_str()) == "t";
  };
  unsigned released = 0;
  bool keptInForce = false;
  // The file names kept as the lease it holds, so the other lease of the same station, host and
  // path is released.
  ASSERT_EQ(settleLeasesOfFile(ledger, LeaseHolder{"bench1", "host1", "/srv/a/lease"}, kept,
                               released, &keptInForce).status, 0);
  EXPECT_EQ(released, 1u);
  EXPECT_TRUE(keptInForce);
  EXPECT_FALSE(inForce(lost));
  EXPECT_TRUE(inForce(kept));
  // The same station and path on host2 is a different holder: kept is not its lease, and nothing
  // of host1's may be released.
  ASSERT_EQ(settleLeasesOfFile(ledger, LeaseHolder{"bench1", "host2", "/srv/a/lease"}, kept,
                               released, &keptInForce).status, 0);
  EXPECT_FALSE(keptInForce) << "another host's";
  EXPECT_EQ(released, 0u);
  // A file deleted: no lease kept, so the folder's last one goes too.
  ASSERT_EQ(settleLeasesOfFile(ledger, LeaseHolder{"bench1", "host1", "/srv/a/lease"}, 0,
                               released).status, 0);
  EXPECT_EQ(released, 1u);
  EXPECT_TRUE(inForce(other));
  // A renewal after another folder's lease releases the lease it replaces; one that the
  // block's next address still follows grows it instead.
  lease("line", 10, "/srv/c/lease");
  // The lease of /srv/c/lease took 1E to 27, directly after other's last address 1D, so other can
  // no longer grow and its renewal has to be a new lease, 28 to 31.
  uint64_t renewed = 0;
  lease("line", 10, "/srv/b/lease", other, &renewed);
  EXPECT_FALSE(inForce(other));
  EXPECT_TRUE(inForce(renewed));
  uint64_t grown = 0;
  // Nothing was taken after 31, so five more addresses extend the lease to 36. The text returned
  // covers the whole lease, 28 to 36, not just the added part.
  EXPECT_EQ(lease("line", 5, "/srv/b/lease", renewed, &grown),
            "00:11:22:33:40:28-00:11:22:33:40:36");
  // A grown lease keeps its id, and its size becomes 10 + 5.
  EXPECT_EQ(grown, renewed);
  EXPECT_EQ(value(("SELECT size FROM prog9346.leases WHERE lease_id = " +
                   std::to_string(renewed)).c_str()), "15");
}

TEST_F(LedgerLeases, ReleaseRetiresTheUnusedAddressesAndStatusCountsThem) {
  EXPECT_EQ(ledgerTool({"add-block", "line", "00:11:22:33:40:00", "00:11:22:33:40:FF"}).status, 0);
  uint64_t first = 0, second = 0;
  ASSERT_EQ(lease("line", 10, "/srv/a/lease", 0, &first), "00:11:22:33:40:00-00:11:22:33:40:09");
  // Another station's 20 addresses, 0A to 1D, sit between bench1's two leases, so a release by
  // station has to pick its leases by holder and not by range.
  ASSERT_EQ(takeLedgerLease(ledger, "line", LeaseHolder{"bench2", "host2", "/srv/c/lease"}, 20, 5,
                            0).outcome.status, 0);
  ASSERT_EQ(lease("line", 5, "/srv/b/lease", 0, &second), "00:11:22:33:40:1E-00:11:22:33:40:22");
  for (const char* run : {"r1", "r2", "r3"}) {
    // The digit of the run's name becomes the last digit of the address: r1 uses 01, r2 02 and r3
    // 03.
    std::string nodeId = std::string("00:11:22:33:40:0") + run[1];
    ASSERT_EQ(recordLeasedReservation(ledger, "line", leasedRun(run, first, nodeId.c_str())).status, 0);
  }
  // Only r1 gets a result, so it counts as programmed while r2 and r3 stay reserved.
  ASSERT_EQ(recordLedgerResult(ledger, "line", LedgerRunRow{"r1", "bench1", "host1", "{}"}, 0, true)
                .status, 0);
  simrun::Outcome shown = ledgerTool({"status", "--json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  RecordJson status = RecordJson::parse(shown.out);
  // Leased counts unused addresses only: 10 less the 3 used, plus bench2's 20 and bench1's other
  // 5.
  EXPECT_EQ(status["blocks"][0]["leased"], 7 + 20 + 5);
  EXPECT_EQ(status["blocks"][0]["programmed"], 1);
  EXPECT_EQ(status["blocks"][0]["reserved"], 2);
  ASSERT_EQ(status["leases"].size(), 3u);
  EXPECT_EQ(status["leases"][0]["station"], "bench1");
  // Used counts an address from its reservation on, whether or not a result followed.
  EXPECT_EQ(status["leases"][0]["used"], 3);
  EXPECT_EQ(status["leases"][0]["left"], 7);

  simrun::Outcome released = ledgerTool({"release", "bench1"});
  EXPECT_EQ(released.status, 0) << released.err;
  // Both of bench1's leases go at once: 7 unused addresses of the first and 5 of the second.
  EXPECT_EQ(released.out, "2 leases released, 12 unused addresses retired\n");
  // Lease 2 is bench2's, the second taken in this test, so its position among the takes above
  // matters.
  released = ledgerTool({"release", "--lease", "2"});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.out, "1 lease released, 20 unused addresses retired\n");
  simrun::Outcome again = ledgerTool({"release", "bench1"});
  // A station with nothing left to release ends with 65, while a missing station or a lease id
  // that is not a number ends with 64.
  EXPECT_EQ(again.status, 65);
  EXPECT_EQ(again.err, "prog9346-ledger: the station bench1 holds no lease\n");
  EXPECT_EQ(ledgerTool({"release"}).status, 64);
  EXPECT_EQ(ledgerTool({"release", "--lease", "x"}).status, 64);

  status = RecordJson::parse(ledgerTool({"status", "--json"}).out);
  EXPECT_EQ(status["blocks"][0]["leased"], 0);
  EXPECT_EQ(status["blocks"][0]["retired"], 12 + 20);
  EXPECT_TRUE(status["leases"].empty());
  // A released lease's addresses are never given again, but a run of it sent up late
  // (from a station's log) is still recorded.
  ASSERT_EQ(recordLeasedReservation(ledger, "line", leasedRun("r4", first, "00:11:22:33:40:04"))
                .status, 0);
  status = RecordJson::parse(ledgerTool({"status", "--json"}).out);
  // Address 04 moves from retired to reserved: 12 becomes 11, and the reserved count goes from 2
  // to 3.
  EXPECT_EQ(status["blocks"][0]["retired"], 11 + 20);
  EXPECT_EQ(status["blocks"][0]["reserved"], 3);
}

// The offline runs of a log sent up: in the log's order whatever the station's clock
// said (one record from the future, one from long ago), each once, a torn last line and
// another host's runs left alone; a run without its result stays reserved.
TEST_F(LedgerLeases, OfflineRunsAreSentUpInTheLogsOrderOnceWhateverTheStationsClock) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:FF");
  uint64_t id = 0;
  ASSERT_EQ(lease("line", 10, "/srv/a/lease", 0, &id), "00:11:22:33:40:00-00:11:22:33:40:09");
  // Builds one line of a station's log. The argument rest goes in as it stands after the node id,
  // so it is either empty or starts with a comma.
  auto record = [&](const char* kind, const char* run, const char* time, const char* host,
                    const char* nodeId, const char* rest) {
    return std::string("{\"record\":\"") + kind + "\",\"time\":\"" + time + "\",\"host\":\"" +
           host + "\",\"station\":\"bench1\",\"run\":\"" + run + "\",\"nodeid\":\"" + nodeId +
           "\"" + rest + ",\"ledger\":{\"server\":\"s\",\"block\":\"line\",\"lease\":" +
           std::to_string(id) + ",\"offline\":true}}\n";
  };
  // Sorted by time these records would run r2, r3, r1; the log has r1, r2, r3. The last line has
  // no closing brace or newline, like a write cut short.
  const std::string log =
      record("reserved", "r1", "2099-01-01T00:00:00.000Z", "host1", "00:11:22:33:40:00", "") +
      record("result", "r1", "2099-01-01T00:00:01.000Z", "host1", "00:11:22:33:40:00",
             ",\"status\":0,\"retired_nodeid\":null") +
      record("reserved", "r2", "1999-01-01T00:00:00.000Z", "host1", "00:11:22:33:40:01", "") +
      record("reserved", "r3", "2027-01-01T00:00:00.000Z", "host1", "00:11:22:33:40:02", "") +
      record("result", "r3", "2027-01-01T00:00:01.000Z", "host1", "00:11:22:33:40:02",
             ",\"status\":8,\"retired_nodeid\":\"00:11:22:33:40:02\"") +
      record("reserved", "x1", "2027-01-01T00:00:00.000Z", "host2", "00:11:22:33:40:03", "") +
      "{\"record\":\"reserved\",\"run\":\"r4\",\"ledger\":{\"lea";
  unsigned sent = 0;
  LedgerOutcome outcome = sendUpOfflineRuns(ledger, log, "host1", sent);
  ASSERT_EQ(outcome.status, 0) << outcome.reason;
  // Runs are counted, not records: r1, r2 and r3 make three, though they have five records.
  EXPECT_EQ(sent, 3u);
  ASSERT_EQ(sendUpOfflineRuns(ledger, log, "host1", sent).status, 0);
  // The count is set afresh by each call; the 3 from the first call does not remain.
  EXPECT_EQ(sent, 0u) << "sent once";
  // The state follows the result: status 0 gives programmed, no result leaves reserved, and r3's
  // status 8 with its own address as retired_nodeid gives retired. Neither x1 nor r4 appears.
  EXPECT_EQ(value("SELECT string_agg(run_id || ':' || state, ' ' ORDER BY address) FROM "
                  "prog9346.addresses"),
            "r1:programmed r2:reserved r3:retired");
  simrun::Outcome exported = ledgerTool({"export-log"});
  std::vector<std::string> runs;
  std::istringstream lines(exported.out);
  for (std::string line; std::getline(lines, line);) {
    runs.push_back(RecordJson::parse(line)["run"].get<std::string>());
  }
  // The export keeps the log's order and each record once; had the station's times decided, r2
  // would come first and r1 last.
  EXPECT_EQ(runs, (std::vector<std::string>{"r1", "r1", "r2", "r3", "r3"}));
}

}  // namespace
