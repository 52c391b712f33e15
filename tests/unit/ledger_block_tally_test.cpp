// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of an exported ledger: its runs' block is the ledger's block, whatever
// 6B51.cfg path each station read, while a file run's block stays its path.
#include <gtest/gtest.h>

#include <string>

#include "logs/line_tally.h"
#include "logs/log_reading.h"
#include "tests/support/log_reference.h"

namespace {

// Builds the two JSON lines of one programmed ledger card, reserved and then result with status 0,
// sharing run, time, station and address. The caller chooses the config path while the ledger's
// block is fixed at line1, so the test can tally two cards read through different paths beside one
// file run and see which name each block takes.
std::string ledgerCard(const std::string& run, const std::string& station, const std::string& path,
                       const std::string& address) {
  std::string common = R"("time":"2024-05-06T08:00:00.000Z","station":")" + station +
                       R"(","nodeid_source":"ledger","config":{"path":")" + path +
                       R"("},"nodeid":")" + address +
                       R"(","ledger":{"server":"dbname=line","block":"line1"})";
  return R"({"record":"reserved","run":")" + run + "\"," + common + "}\n" +
         R"({"record":"result","run":")" + run + "\"," + common + ",\"status\":0}\n";
}

TEST(LedgerBlockTally, ALedgerRunBelongsToTheLedgersBlock) {
  // The file run f1 has a result line and no reserved one, and still counts as a card of its
  // block.
  std::string log = ledgerCard("a1", "s1", "/s1/6B51.cfg", "00:11:22:33:40:00") +
                    ledgerCard("a2", "s2", "/s2/6B51.cfg", "00:11:22:33:40:01") +
                    R"({"record":"result","run":"f1","station":"s3","nodeid_source":"file",)"
                    R"("config":{"path":"/s3/6B51.cfg"},"nodeid":"00:11:22:33:50:00","status":0})"
                    "\n";
  LineTally tally;
  readLogBuffer(log, [&](const LogRecord& record) { tallyRecord(tally, record); });
  LineFigures figures = lineFigures(tally);
  ASSERT_EQ(figures.blocks.size(), 2u);
  // Blocks are told apart by name, so their order does not matter here.
  for (const BlockFigures& block : figures.blocks) {
    SCOPED_TRACE(block.config);
    if (block.config == "ledger block line1") {
      EXPECT_EQ(block.cards, 2u);
      EXPECT_EQ(logAddressText(block.lowest), "00:11:22:33:40:00");
      EXPECT_EQ(logAddressText(block.highest), "00:11:22:33:40:01");
    } else {
      EXPECT_EQ(block.config, "/s3/6B51.cfg");
      EXPECT_EQ(block.cards, 1u);
    }
  }
}

}  // namespace
