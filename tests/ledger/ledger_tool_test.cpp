// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-ledger against a real server: init run twice, the blocks it adds and
// refuses, what status shows, and its refusals of a bad command line or an unreachable
// server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ledger_runner.h"

namespace {

using pgtest::LedgerServerTest;
using pgtest::runLedgerTool;

// Status is asked before init to see the refusal a ledger without a schema gives, 69. The second
// init must also end with 0, so that repeating the set-up does no harm. Both replies are compared
// in full and carry the schema's version, so a new version means changing both strings.
TEST_F(LedgerServerTest, InitCreatesTheSchemaOnceAndStatusNeedsIt) {
  simrun::Outcome before = ledgerTool({"status"});
  EXPECT_EQ(before.status, 69);
  EXPECT_NE(before.err.find("the ledger has no schema yet: run 'prog9346-ledger"), std::string::npos)
      << before.err;

  simrun::Outcome first = ledgerTool({"init"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "the ledger's schema is created, version 3\n");
  simrun::Outcome second = ledgerTool({"init"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "the ledger's schema is version 3: nothing to do\n");

  // An empty ledger still prints both arrays. The output is compared as text, so key order,
  // spacing and the closing line end are pinned too.
  simrun::Outcome status = ledgerTool({"status", "--json"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "{\"blocks\":[],\"leases\":[]}\n");
}

// One add-block attempt on a ledger that already holds A. Status 64 goes with a name or address
// whose text is unacceptable, 65 with well-formed values the ledger's rules refuse, such as an
// overlap or a name already taken. The reason is searched for as a part of standard error, so it
// need not be the whole message.
struct BlockCase {
  const char* name;
  const char* block;
  const char* first;
  const char* last;
  int status;
  const char* reason;  // in standard error
};

// Stands before the table because a row keeps its c_str(): objects of one file are initialized in
// order, and the pointer stays valid as the string never changes.
const std::string longName(4000, 'n');

// Beside the block A, 00:11:22:33:40:00 to 00:11:22:33:4f:ff.
const BlockCase blockCases[] = {
    {"first_holds_42", "B", "00:11:22:33:60:42", "00:11:22:33:60:ff", 65,
     "holds 42 or 57 (hex), which runs without /I never program: start the block at "
     "00:11:22:33:60:43"},
    {"first_holds_57_twice", "B", "00:11:22:33:57:57", "00:11:22:33:60:ff", 65,
     "start the block at 00:11:22:33:58:58"},
    {"name_with_a_line_end", "B\nline9", "00:11:22:33:60:00", "00:11:22:33:60:ff", 64,
     "the block's name holds a control character"},
    {"name_not_utf8", "B\xff", "00:11:22:33:60:00", "00:11:22:33:60:ff", 64,
     "the block's name is not UTF-8"},
    {"name_too_long", longName.c_str(), "00:11:22:33:60:00", "00:11:22:33:60:ff", 64,
     "the block's name is longer than 200 bytes"},
    {"overlap_at_its_start", "B", "00:11:22:33:3f:00", "00:11:22:33:40:00", 65,
     "overlaps A (00:11:22:33:40:00 to 00:11:22:33:4F:FF)"},
    {"inside_it", "B", "00:11:22:33:41:00", "00:11:22:33:41:ff", 65, "overlaps A"},
    {"around_it", "B", "00:11:22:33:00:00", "00:11:22:33:ff:ff", 65, "overlaps A"},
    {"name_taken", "A", "00:11:22:33:50:00", "00:11:22:33:50:ff", 65, "a block named A exists"},
    {"first_above_last", "B", "00:11:22:33:60:ff", "00:11:22:33:60:00", 65, "is above its last"},
    {"prefix_differs", "B", "00:11:22:33:60:00", "00:11:23:00:00:00", 65,
     "differ in their first three bytes"},
    {"group_address", "B", "01:11:22:33:00:00", "01:11:22:33:00:ff", 65,
     "is a group or zero address"},
    {"zero_address", "B", "00:00:00:00:00:00", "00:00:00:00:00:ff", 65,
     "is a group or zero address"},
    {"bad_address_text", "B", "00:11:22:33:40", "00:11:22:33:40:ff", 64,
     "'00:11:22:33:40' is not a station address"},
    {"right_after_it", "B1", "00:11:22:33:50:00", "00:11:22:33:50:ff", 0, ""},
    {"right_before_it", "B2", "00:11:22:33:30:00", "00:11:22:33:3f:ff", 0, ""},
};

// The rows run in order on one ledger, and an accepted block stays in it. The accepted rows
// therefore come last: B1 takes 50:00 to 50:ff, the range name_taken uses earlier, when only its
// name can be at fault. The refused rows reuse the name B, which works only while none of them
// leaves a block behind.
TEST_F(LedgerServerTest, AddBlockRefusesOverlapsAndBadRanges) {
  ASSERT_EQ(ledgerTool({"init"}).status, 0);
  simrun::Outcome added = ledgerTool({"add-block", "A", "00:11:22:33:40:00", "00:11:22:33:4f:ff"});
  ASSERT_EQ(added.status, 0) << added.err;
  // 16 values of byte 4 less 42, each with the 254 of byte 5 less 42 and 57.
  EXPECT_EQ(added.out, "block A: 00:11:22:33:40:00 to 00:11:22:33:4F:FF, 3810 addresses\n");
  // Both ends of a range belong to it: a block ending at 40:00 overlaps A by one address, while
  // one ending at 3f:ff does not. In the suggested start each offending byte goes up by one, so
  // 57:57 becomes 58:58.
  for (const BlockCase& c : blockCases) {
    SCOPED_TRACE(c.name);
    simrun::Outcome outcome = ledgerTool({"add-block", c.block, c.first, c.last});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    // An accepted block takes its addresses: the same range again overlaps it.
    if (c.status == 0) {
      // C is a name no block has, so the 65 comes from the range and not from the name.
      EXPECT_EQ(ledgerTool({"add-block", "C", c.first, c.last}).status, 65);
    }
  }
}

// What is left runs from the block's next address to its last, without those holding 42 or 57. For
// line1 that is 256 - 2 = 254.
TEST_F(LedgerServerTest, StatusCountsWhatTheAdvanceStillGives) {
  ASSERT_EQ(ledgerTool({"init"}).status, 0);
  ASSERT_EQ(ledgerTool({"add-block", "line1", "00:11:22:33:40:00", "00:11:22:33:40:ff"}).status, 0);
  ASSERT_EQ(ledgerTool({"add-block", "line2", "00:11:22:34:00:40", "00:11:22:34:00:44"}).status, 0);
  simrun::Outcome status = ledgerTool({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  nlohmann::json blocks = nlohmann::json::parse(status.out)["blocks"];
  ASSERT_EQ(blocks.size(), 2u);
  // Compared as parsed JSON: key order does not matter, but a missing, extra or changed member
  // fails. Here line1 comes first by name, by address and by order of adding alike.
  EXPECT_EQ(blocks[0], nlohmann::json::parse(
                           R"({"name":"line1","first":"00:11:22:33:40:00","last":"00:11:22:33:40:FF",
                               "next":"00:11:22:33:40:00","left":254,"programmed":0,"retired":0,
                               "reserved":0,"leased":0})"));
  EXPECT_EQ(blocks[1]["left"], 4);  // 40, 41, 43, 44: 42 is stepped over

  simrun::Outcome text = ledgerTool({"status"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("line1            00:11:22:33:40:00 00:11:22:33:40:FF 00:11:22:33:40:00"),
            std::string::npos)
      << text.out;
}

// A name with control characters (set by hand, or by an older program) is shown escaped:
// it never forges a line of the text.
TEST_F(LedgerServerTest, StatusShowsAControlCharacterOfANameEscaped) {
  // The row is put in with psql because add-block refuses such a name.
  if (simrun::runShell("command -v psql >/dev/null 2>&1") != 0) GTEST_SKIP() << "psql is missing";
  ASSERT_EQ(ledgerTool({"init"}).status, 0);
  // C++ passes on a backslash and an n, which PostgreSQL's E'' string turns into a real line feed.
  // Addresses are stored as numbers, so 1 is shown as 00:00:00:00:00:01.
  std::string insert =
      "INSERT INTO prog9346.blocks (name, first_address, last_address, next_address)"
      " VALUES (E'x\\nforged 00:00:00:00:00:00', 1, 255, 1)";
  // -X keeps a user's psqlrc out, and ON_ERROR_STOP makes a failed insert show in the exit status,
  // the one sign left with the output discarded.
  ASSERT_EQ(simrun::runShell("psql -q -X -v ON_ERROR_STOP=1 " + simrun::quote(cluster->conninfo()) +
                             " -c " + simrun::quote(insert) + " >/dev/null 2>&1"),
            0);
  simrun::Outcome text = ledgerTool({"status"});
  EXPECT_EQ(text.status, 0);
  // The leading line end shows that the row starts with x; the escape after it is four printed
  // characters, so the forged part stays on the same row.
  EXPECT_NE(text.out.find("\nx\\x0Aforged 00:00:00:00:00:00 00:00:00:00:00:01"), std::string::npos)
      << text.out;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* reason;
};

// No server is needed: the command line is judged first. Even 'a', which is no connection string,
// gives way to the complaint about the option.
TEST(LedgerToolCommandLine, RefusesWithUsageStatus) {
  const CommandLineCase cases[] = {
      {"no_command", {"--ledger", "dbname=x"}, "no command given"},
      {"unknown_command", {"--ledger", "dbname=x", "drop"}, "unknown command 'drop'"},
      {"missing_ledger", {"status"}, "option '--ledger CONNINFO' is required"},
      {"json_with_init", {"--ledger", "dbname=x", "--json", "init"}, "'--json' is for 'status'"},
      {"too_few_arguments", {"--ledger", "dbname=x", "add-block", "A"}, "takes NAME FIRST LAST"},
      {"ledger_twice", {"--ledger", "a", "--ledger", "b", "init"}, "given twice"},
      {"unknown_option", {"--ledger", "a", "--bogus", "init"}, "unrecognized option '--bogus'"},
  };
  Scratch scratch;
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    simrun::Outcome outcome = runLedgerTool(scratch.path(), c.arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Try 'prog9346-ledger --help'"), std::string::npos);
  }
}

// -h is --help: the usage on standard output, status 0, no database asked.
TEST(LedgerToolCommandLine, HelpPrintsTheUsageAndEndsWithZero) {
  // In the last row help wins although no command follows, which alone would be refused with 64.
  const std::vector<std::string> helps[] = {{"-h"}, {"--help"}, {"--ledger", "dbname=x", "-h"}};
  Scratch scratch;
  for (const std::vector<std::string>& arguments : helps) {
    SCOPED_TRACE(arguments.back());
    simrun::Outcome outcome = runLedgerTool(scratch.path(), arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("Usage: prog9346-ledger --ledger CONNINFO COMMAND\n", 0), 0u)
        << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
}

// There is no '=' after password, so libpq cannot parse the string. That is a usage error, 64, and
// not the 69 of a server that does not answer.
TEST(LedgerToolCommandLine, AConnectionStringLibpqCannotReadIsRefusedWithoutQuotingIt) {
  Scratch scratch;
  simrun::Outcome outcome =
      runLedgerTool(scratch.path(), {"--ledger", "host=/x password s3cret", "status"});
  EXPECT_EQ(outcome.status, 64);
  EXPECT_NE(outcome.err.find("the connection string or URI cannot be read"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("s3cret"), std::string::npos) << outcome.err;

  // A programming run takes the same string through its own --ledger, and its log is a second
  // place where the password could appear, so both are searched.
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\r\n");
  simrun::Outcome run = simrun::runSim(
      scratch.path(), {}, {"--ledger", "host=/x password s3cret", "--block", "b", "--log", "l.log"});
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(scratch.path() / "l.log").find("s3cret"), std::string::npos);
}

// libpq takes an absolute path as host for a directory of Unix sockets, so the failure needs no
// network. The string itself is readable, hence 69; the path must appear in the reason, the
// password must not.
TEST(LedgerToolCommandLine, AnUnreachableServerGivesLibpqsReason) {
  Scratch scratch;
  simrun::Outcome outcome =
      runLedgerTool(scratch.path(), {"--ledger", "host=" + scratch.file("none") + " password=s3cret",
                                     "status"});
  EXPECT_EQ(outcome.status, 69);
  EXPECT_NE(outcome.err.find("prog9346-ledger: the ledger cannot be reached: "), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(scratch.file("none")), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("s3cret"), std::string::npos);
}

}  // namespace
