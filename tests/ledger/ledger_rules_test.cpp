// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's rules held by the database against a real server: the statements that
// would break the promise (an address set back to reserved, a result rewritten, a
// block set back or widened, an address slipped into another block under another
// station's name, a second version row, anything deleted or emptied) are refused to
// the stations' role and to the tables' owner alike, and leave the ledger as it was;
// the station's two functions still serve it. A database whose default isolation is
// serializable or repeatable read still gives 20 stations at once their addresses.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "base/station_address.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_roles.h"
#include "ledger/ledger_schema.h"
#include "host/record_text.h"
#include "tests/support/ledger_runner.h"

namespace {

constexpr const char* insufficientPrivilege = "42501";
constexpr const char* checkViolation = "23514";

class LedgerRules : public pgtest::LedgerServerTest {
 protected:
  void SetUp() override {
    pgtest::LedgerServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(openLedger(owner, cluster->conninfo().c_str())) << owner.reason;
    int version = 0;
    ASSERT_EQ(initLedgerSchema(owner, version).status, 0);
    for (const auto& [name, first, last] :
         {std::tuple{"line", "00:11:22:33:40:00", "00:11:22:33:40:ff"},
          std::tuple{"other", "00:11:22:33:41:00", "00:11:22:33:41:ff"}}) {
      StationAddress from, to;
      ASSERT_TRUE(parseStationAddress(first, from));
      ASSERT_TRUE(parseStationAddress(last, to));
      ASSERT_EQ(addLedgerBlock(owner, name, from, to).status, 0);
    }
    ASSERT_TRUE(ledgerExecute(owner, "CREATE ROLE station LOGIN")) << owner.reason;
    LedgerOutcome granted = grantLedgerRole(owner, "station", false);
    ASSERT_EQ(granted.status, 0) << granted.reason;
    std::string conninfo =
        "host=" + cluster->folder().string() + " dbname=postgres user=station";
    ASSERT_TRUE(openLedger(station, conninfo.c_str())) << station.reason;
    // One card programmed, one reserved, as a line leaves them.
    ASSERT_EQ(pgtest::reserveText(station, "line", false, "done", 5), "00:11:22:33:40:00");
    LedgerRunRow done{"done", "bench1", "host1", "{\"record\":\"result\",\"run\":\"done\"}"};
    ASSERT_EQ(recordLedgerResult(station, "line", done, 0, true).status, 0);
    ASSERT_EQ(pgtest::reserveText(station, "line", false, "open", 5), "00:11:22:33:40:01");
  }
  void TearDown() override {
    closeLedger(station);
    closeLedger(owner);
    pgtest::LedgerServerTest::TearDown();
  }

  // What the ledger holds, to compare before and after.
  std::string contents() {
    LedgerRows rows = ledgerQuery(
        owner,
        "SELECT (SELECT string_agg(name || ' ' || next_address || ' ' || last_address, ',' "
        "        ORDER BY name) FROM prog9346.blocks),"
        "       (SELECT string_agg(address || ' ' || state || ' ' || block || ' ' || station, ','"
        "        ORDER BY address) FROM prog9346.addresses),"
        "       (SELECT string_agg(run_id || ' ' || coalesce(status::text, '-') || ' ' ||"
        "        coalesce(result_record::text, '-'), ',' ORDER BY run_id) FROM prog9346.runs),"
        "       (SELECT string_agg(version || ' ' || compatible_from, ',')"
        "        FROM prog9346.schema_version)");
    EXPECT_TRUE(rows.ok) << owner.reason;
    std::string all;
    for (const std::string& field : rows.rows[0]) all += field + "\n";
    return all;
  }

  LedgerConnection owner;
  LedgerConnection station;
};

TEST_F(LedgerRules, NoRoleCanBreakThePromiseTheOwnerIncluded) {
  struct Case {
    const char* name;
    const char* sql;
    const char* ownerReason;  // part of the refusal the owner gets
  };
  const Case cases[] = {
      {"programmed_back_to_reserved",
       "UPDATE prog9346.addresses SET state = 'reserved' WHERE state = 'programmed'",
       "its state goes from reserved to programmed or retired once"},
      {"retired_to_programmed_twice",
       "UPDATE prog9346.addresses SET state = 'retired' WHERE state = 'programmed'",
       "its state goes from reserved to programmed or retired once"},
      {"address_moved", "UPDATE prog9346.addresses SET address = address + 100",
       "nothing else of it changes"},
      {"result_rewritten", "UPDATE prog9346.runs SET status = 8 WHERE run_id = 'done'",
       "the run done's result is written once"},
      {"record_rewritten",
       "UPDATE prog9346.runs SET result_record = '{}' WHERE run_id = 'done'",
       "the run done's result is written once"},
      {"reservation_rewritten",
       "UPDATE prog9346.runs SET station = 'bench9' WHERE run_id = 'open'",
       "the run open's reservation never changes"},
      {"block_set_back", "UPDATE prog9346.blocks SET next_address = first_address",
       "next address only moves forward"},
      {"block_past_its_end",
       "UPDATE prog9346.blocks SET next_address = last_address + 1000 WHERE name = 'line'",
       "next_within_block"},
      {"block_widened", "UPDATE prog9346.blocks SET last_address = last_address + 1",
       "name and range never change"},
      {"address_in_another_block",
       "INSERT INTO prog9346.addresses (address, block, state, run_id, station)"
       " VALUES (x'001122334105'::bigint, 'other', 'reserved', 'open', 'bench7')",
       "is not below the next address of its block other"},
      {"address_outside_its_block",
       "INSERT INTO prog9346.addresses (address, block, state, run_id, station)"
       " VALUES (x'001122334205'::bigint, 'line', 'reserved', 'open', 'bench1')",
       "lies outside its block line"},
      {"second_version_row", "INSERT INTO prog9346.schema_version VALUES (2, 2)",
       "schema_version_one_row"},
      {"version_lowered", "UPDATE prog9346.schema_version SET version = 1",
       "never lowered"},
      {"address_deleted", "DELETE FROM prog9346.addresses", "addresses are never removed"},
      {"run_deleted", "DELETE FROM prog9346.runs WHERE run_id = 'open'", "runs are never removed"},
      {"version_deleted", "DELETE FROM prog9346.schema_version", "never removed"},
      {"block_deleted", "DELETE FROM prog9346.blocks WHERE name = 'line'",
       "has handed out addresses"},
      {"addresses_emptied", "TRUNCATE prog9346.addresses CASCADE", "never emptied"},
  };
  const std::string before = contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ledgerExecute(station, c.sql)) << "the station may";
    EXPECT_EQ(station.sqlState, insufficientPrivilege) << station.reason;
    EXPECT_FALSE(ledgerExecute(owner, c.sql)) << "the owner may";
    EXPECT_NE(owner.reason.find(c.ownerReason), std::string::npos) << owner.reason;
  }
  EXPECT_EQ(contents(), before);
  // The functions still serve the station, and it still reads.
  EXPECT_EQ(pgtest::reserveText(station, "line", false, "after", 5), "00:11:22:33:40:02");
  LedgerRows read = ledgerQuery(station, "SELECT count(*) FROM prog9346.addresses");
  ASSERT_TRUE(read.ok) << station.reason;
  EXPECT_EQ(read.rows[0][0], "3");
}

TEST_F(LedgerRules, AResultIsWrittenOnceAndOnlyByTheRunsOwnRole) {
  LedgerRunRow open{"open", "bench1", "host1", "{\"record\":\"result\",\"run\":\"open\"}"};
  // The same result twice (a retry after a commit whose answer was lost) is no change.
  ASSERT_EQ(recordLedgerResult(station, "line", open, 0, true).status, 0);
  ASSERT_EQ(recordLedgerResult(station, "line", open, 0, true).status, 0);
  // Another result for it, or another station's name, is refused.
  LedgerRunRow other{"open", "bench1", "host1", "{\"record\":\"result\",\"run\":\"open2\"}"};
  LedgerOutcome again = recordLedgerResult(station, "line", other, 8, false);
  EXPECT_EQ(again.status, 69);
  EXPECT_NE(again.reason.find("result is written once"), std::string::npos) << again.reason;
  LedgerRunRow forged{"done", "bench2", "host1", "{}"};
  LedgerOutcome forgedOutcome = recordLedgerResult(station, "line", forged, 0, true);
  EXPECT_NE(forgedOutcome.reason.find("belongs to another station"), std::string::npos)
      << forgedOutcome.reason;
  std::vector<LedgerBlock> blocks;
  ASSERT_EQ(listLedgerBlocks(owner, blocks).status, 0);
  EXPECT_EQ(blocks[0].programmed, 2u);
  EXPECT_EQ(blocks[0].reserved, 0u);
}

TEST_F(LedgerRules, TheSessionsDefaultIsolationNeverFailsAReservation) {
  constexpr std::size_t stations = 20;
  for (const char* level : {"serializable", "repeatable read"}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(ledgerExecute(owner, (std::string("ALTER DATABASE postgres SET "
                                                  "default_transaction_isolation = '") +
                                      level + "'").c_str()))
        << owner.reason;
    std::vector<std::string> given(stations);
    std::vector<std::string> results(stations);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stations; ++i) {
      threads.emplace_back([&, i] {
        LedgerConnection connection;
        std::string conninfo =
            "host=" + cluster->folder().string() + " dbname=postgres user=station";
        if (!openLedger(connection, conninfo.c_str())) {
          given[i] = connection.reason;
          return;
        }
        std::string run = std::string(level).substr(0, 3) + std::to_string(i);
        given[i] = pgtest::reserveText(connection, "other", false, run, 30);
        LedgerRunRow row{run, "bench1", "host1", "{\"record\":\"result\",\"run\":\"" + run + "\"}"};
        LedgerOutcome recorded = recordLedgerResult(connection, "other", row, 0, true);
        results[i] = recorded.status == 0 ? "ok" : recorded.reason;
        closeLedger(connection);
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < stations; ++i) {
      EXPECT_EQ(given[i].rfind("00:11:22:33:41:", 0), 0u) << given[i];
      EXPECT_EQ(results[i], "ok");
      distinct.insert(given[i]);
    }
    EXPECT_EQ(distinct.size(), stations);
  }
}

}  // namespace
