// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's reservation in-process against a real server: the addresses a block
// gives (the advance with and without the 42h/57h stepping, the block's end), the row
// lock that makes stations take turns, the database's own refusal of an address given
// twice, the results and the export in the run log's order. Also the connection string
// shown without its password.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "base/station_address.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_reservation.h"
#include "ledger/ledger_schema.h"
#include "host/record_text.h"
#include "tests/support/ledger_runner.h"

namespace {

class LedgerReservation : public pgtest::LedgerDatabaseTest {
 protected:
  // Takes and commits the block's next address for run `runId`: its text, or the final
  // message's number as "message N".
  std::string reserve(const std::string& block, bool ignore42Or57, const std::string& runId) {
    return pgtest::reserveText(ledger, block, ignore42Or57, runId, 5);
  }
};

struct StepCase {
  const char* name;
  const char* first;
  const char* last;
  bool ignore42Or57;
  std::vector<std::string> given;  // then message 18
};

TEST_F(LedgerReservation, ABlockGivesItsAddressesInTheAdvancesOrderThenEnds) {
  const StepCase cases[] = {
      {"five", "00:11:22:33:40:00", "00:11:22:33:40:04", false,
       {"00:11:22:33:40:00", "00:11:22:33:40:01", "00:11:22:33:40:02", "00:11:22:33:40:03",
        "00:11:22:33:40:04"}},
      {"steps_over_42", "00:11:22:34:00:40", "00:11:22:34:00:44", false,
       {"00:11:22:34:00:40", "00:11:22:34:00:41", "00:11:22:34:00:43", "00:11:22:34:00:44"}},
      {"takes_42_with_I", "00:11:22:35:00:41", "00:11:22:35:00:43", true,
       {"00:11:22:35:00:41", "00:11:22:35:00:42", "00:11:22:35:00:43"}},
      {"carry_into_byte_4", "00:11:22:36:56:FE", "00:11:22:36:58:01", false,
       {"00:11:22:36:56:FE", "00:11:22:36:56:FF", "00:11:22:36:58:00", "00:11:22:36:58:01"}},
      {"carry_into_byte_3", "00:11:22:37:FF:FF", "00:11:22:38:00:01", false,
       {"00:11:22:37:FF:FF", "00:11:22:38:00:00", "00:11:22:38:00:01"}},
      {"never_the_wrap", "00:11:22:FF:FF:FE", "00:11:22:FF:FF:FF", false, {"00:11:22:FF:FF:FE"}},
  };
  int run = 0;
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    addBlock(c.name, c.first, c.last);
    for (const std::string& address : c.given) {
      EXPECT_EQ(reserve(c.name, c.ignore42Or57, "run" + std::to_string(++run)), address);
    }
    EXPECT_EQ(reserve(c.name, c.ignore42Or57, "run" + std::to_string(++run)), "message 18");
  }
}

TEST_F(LedgerReservation, ANextAddressWith42IsRefusedWithout_I) {
  addBlock("line", "00:11:22:33:00:41", "00:11:22:33:00:50");
  // A run with /I leaves 42 as the block's next address.
  EXPECT_EQ(reserve("line", true, "a"), "00:11:22:33:00:41");
  EXPECT_EQ(reserve("line", false, "b"), "message 13");
  EXPECT_EQ(reserve("line", true, "c"), "00:11:22:33:00:42");
  EXPECT_EQ(reserve("line", false, "d"), "00:11:22:33:00:43");
}

TEST_F(LedgerReservation, RefusesAMissingBlockAndAnotherStationsHeldRow) {
  EXPECT_EQ(reserve("nowhere", false, "a"),
            "status 65: the ledger has no block named nowhere (prog9346-ledger status lists them)");

  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:ff");
  // The block's row held by a transaction of the owner's (a station's call holds it only
  // while the server runs it).
  LedgerConnection other;
  ASSERT_TRUE(openLedger(other, cluster->conninfo().c_str())) << other.reason;
  ASSERT_TRUE(ledgerExecute(other, "BEGIN; SELECT FROM prog9346.blocks FOR UPDATE"));
  for (unsigned wait : {0u, 1u}) {
    std::string refused = pgtest::reserveText(ledger, "line", false, "w" + std::to_string(wait), wait);
    EXPECT_NE(refused.find("status 69: the block line was held by another station for the "
                           "whole wait"), std::string::npos)
        << refused;
  }
  // The holder ends; the station then gets the block's first address.
  ASSERT_TRUE(ledgerExecute(other, "COMMIT"));
  EXPECT_EQ(reserve("line", false, "next"), "00:11:22:33:40:00");
  closeLedger(other);
}

TEST_F(LedgerReservation, ALedgerWithoutTheSchemaIsRefusedWithTheWayToSetItUp) {
  ASSERT_TRUE(ledgerExecute(ledger, "DROP SCHEMA prog9346 CASCADE"));
  EXPECT_EQ(reserve("line", false, "a"),
            "status 69: the ledger has no schema yet: run 'prog9346-ledger --ledger CONNINFO init'");
  int from = 0;
  ASSERT_EQ(initLedgerSchema(ledger, from).status, 0);
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:ff");
  // A later version that this build's stations can live with, then one they cannot.
  const std::string own = std::to_string(ledgerSchemaVersion);
  const std::string newer = std::to_string(ledgerSchemaVersion + 1);
  ASSERT_TRUE(ledgerExecute(ledger, ("UPDATE prog9346.schema_version SET version = " + newer).c_str()));
  EXPECT_EQ(reserve("line", false, "b"), "00:11:22:33:40:00");
  ASSERT_TRUE(ledgerExecute(
      ledger, ("UPDATE prog9346.schema_version SET compatible_from = " + newer).c_str()));
  EXPECT_EQ(reserve("line", false, "c"),
            "status 69: the ledger's schema is version " + newer + ", this program's " + own +
                " (its tables serve programs of version " + newer + " and later)");
  EXPECT_EQ(initLedgerSchema(ledger, from).status, 65);  // never downgraded
}

TEST_F(LedgerReservation, AnEmptyVersionTableIsNamedAsTheReason) {
  ASSERT_TRUE(ledgerExecute(ledger, "ALTER TABLE prog9346.schema_version DISABLE TRIGGER kept;"
                                    "DELETE FROM prog9346.schema_version"));
  int from = 0;
  LedgerOutcome init = initLedgerSchema(ledger, from);
  EXPECT_EQ(init.status, 69);
  EXPECT_EQ(init.reason, "the ledger's schema cannot be read: the table prog9346.schema_version "
                         "holds no row: put back the row of the version the tables are at");
}

TEST_F(LedgerReservation, TheDatabaseRefusesToSetABlockBackEvenForItsOwner) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:ff");
  ASSERT_EQ(reserve("line", false, "first"), "00:11:22:33:40:00");
  // A hand edit that would set the block back and give its addresses again.
  EXPECT_FALSE(ledgerExecute(ledger, "UPDATE prog9346.blocks SET next_address = first_address"));
  EXPECT_EQ(ledger.sqlState, "23514");
  EXPECT_NE(ledger.reason.find("the block line's next address only moves forward"),
            std::string::npos)
      << ledger.reason;
  EXPECT_EQ(reserve("line", false, "second"), "00:11:22:33:40:01");
  std::vector<LedgerBlock> blocks;
  ASSERT_EQ(listLedgerBlocks(ledger, blocks).status, 0);
  EXPECT_EQ(addressText(blocks[0].next), "00:11:22:33:40:02");
  EXPECT_EQ(blocks[0].reserved, 2u);
}

TEST_F(LedgerReservation, ResultsMarkTheAddressAndExportKeepsTheRunLogsOrder) {
  addBlock("line", "00:11:22:33:40:00", "00:11:22:33:40:ff");
  ASSERT_EQ(reserve("line", false, "good"), "00:11:22:33:40:00");
  ASSERT_EQ(reserve("line", false, "bad"), "00:11:22:33:40:01");
  ASSERT_EQ(reserve("line", false, "killed"), "00:11:22:33:40:02");
  LedgerRunRow good{"good", "bench1", "host1", "{\"record\":\"result\",\"run\":\"good\"}"};
  LedgerRunRow bad{"bad", "bench1", "host1", "{\"record\":\"result\",\"run\":\"bad\"}"};
  LedgerRunRow early{"early", "bench1", "host1", "{\"record\":\"result\",\"run\":\"early\"}"};
  LedgerOutcome recorded = recordLedgerResult(ledger, "line", good, 0, true);
  ASSERT_EQ(recorded.status, 0) << recorded.reason;
  ASSERT_EQ(recordLedgerResult(ledger, "line", bad, 8, false).status, 0);
  ASSERT_EQ(recordLedgerResult(ledger, "line", early, 1, false).status, 0);  // reserved nothing

  std::vector<LedgerBlock> blocks;
  ASSERT_EQ(listLedgerBlocks(ledger, blocks).status, 0);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].programmed, 1u);
  EXPECT_EQ(blocks[0].retired, 1u);
  EXPECT_EQ(blocks[0].reserved, 1u);
  EXPECT_EQ(addressText(blocks[0].next), "00:11:22:33:40:03");
  EXPECT_EQ(blocks[0].left, 251u);  // 03 to FF less 42 and 57

  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(exportLedgerLog(ledger, out).status, 0);
  std::string lines(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  ASSERT_EQ(std::fread(lines.data(), 1, lines.size(), out), lines.size());
  std::fclose(out);
  EXPECT_EQ(lines,
            "{\"record\":\"reserved\",\"run\":\"good\"}\n"
            "{\"record\":\"reserved\",\"run\":\"bad\"}\n"
            "{\"record\":\"reserved\",\"run\":\"killed\"}\n"
            "{\"record\":\"result\",\"run\":\"good\"}\n"
            "{\"record\":\"result\",\"run\":\"bad\"}\n"
            "{\"record\":\"result\",\"run\":\"early\"}\n");
}

TEST(LedgerConninfo, IsShownWithoutItsPassword) {
  struct Case {
    const char* given;
    const char* shown;
  };
  const Case cases[] = {
      {"host=/run/pg dbname=line password=s3cret user=station",
       "user=station dbname=line host=/run/pg"},
      {"postgresql://station:s3cret@db.example:5433/line?sslmode=require",
       "user=station dbname=line host=db.example port=5433 sslmode=require"},
      {"dbname='my line' sslpassword=k3y", "dbname='my line'"},
      {"dbname=", "dbname=''"},
      // A dbname libpq reads as a URI or a connection string of its own.
      {"dbname=postgresql://station:s3cret@db.example/line",
       "user=station dbname=line host=db.example"},
      {"host=/run/pg dbname='user=station password=s3cret dbname=line'",
       "user=station dbname=line host=/run/pg"},
      {"not a conninfo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(conninfoWithoutPassword(c.given), c.shown);
  }
}

}  // namespace
