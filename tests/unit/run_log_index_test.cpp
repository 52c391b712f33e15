// SPDX-License-Identifier: GPL-2.0-or-later
// The run log as a ledger of the station addresses: which records count, and the index
// beside the log, which must never answer other than the log would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "host/run_log_index.h"
#include "tests/support/test_support.h"

namespace {

const StationAddress wanted{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

std::string reserved(const char* run, const char* nodeId) {
  return std::string("{\"record\":\"reserved\",\"time\":\"2026-01-02T03:04:05.678Z\",\"run\":\"") +
         run + "\",\"nodeid_source\":\"file\",\"nodeid\":\"" + nodeId +
         "\",\"retired_nodeid\":null}\n";
}

std::string result(const char* run, const char* nodeId, const char* retired, int status) {
  auto field = [](const char* value) {
    return value == nullptr ? std::string("null") : "\"" + std::string(value) + "\"";
  };
  return std::string("{\"record\":\"result\",\"time\":\"2026-01-02T03:04:06.000Z\",\"run\":\"") +
         run + "\",\"nodeid\":" + field(nodeId) + ",\"retired_nodeid\":" + field(retired) +
         ",\"status\":" + std::to_string(status) + "}\n";
}

struct Looked {
  LedgerLookup lookup;
  LedgerRecord record;
  std::string warning;
};

Looked lookUp(const std::string& log, const StationAddress& address = wanted) {
  Looked looked;
  std::string problem;
  looked.lookup = lookUpAddress(log, address, looked.record, problem, looked.warning);
  return looked;
}

struct CountCase {
  const char* name;
  std::string log;
  bool found;
  bool retired;
  const char* run;
};

TEST(RunLogLedger, CountsReservationsAndRetiredAddressesOnly) {
  const CountCase cases[] = {
      {"a reservation", reserved("aa01", "00:11:22:33:44:55"), true, false, "aa01"},
      {"among other records", reserved("aa03", "0a:0b:0c:0d:0e:0f") + reserved("aa02", "00:11:22:33:44:55"),
       true, false, "aa02"},
      {"retired with a failed card", result("bb01", "00:11:22:33:44:55", "00:11:22:33:44:55", 8),
       true, true, "bb01"},
      {"named by a run refused before its reservation", result("cc01", "00:11:22:33:44:55", nullptr, 17),
       false, false, ""},
      {"another address", reserved("dd01", "00:11:22:33:44:56"), false, false, ""},
      {"a torn last line", reserved("ee01", "00:11:22:33:44:55").substr(0, 90), false, false, ""},
      {"a line that is no record",
       "{\"record\":\"planned\",\"run\":\"ff01\",\"nodeid\":\"00:11:22:33:44:55\"}\nnot json\n", false,
       false, ""},
      {"an empty log", "", false, false, ""},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "l.log", c.log);
    Looked looked = lookUp(scratch.file("l.log"));
    EXPECT_EQ(looked.lookup, LedgerLookup::looked);
    EXPECT_EQ(looked.record.found, c.found);
    if (c.found) {
      EXPECT_EQ(looked.record.retired, c.retired);
      EXPECT_EQ(looked.record.run, c.run);
      EXPECT_EQ(looked.record.time.substr(0, 10), "2026-01-02");
    }
    EXPECT_EQ(looked.warning, "");
  }
}

TEST(RunLogLedger, AMissingLogHoldsNothingAndAFolderCannotBeRead) {
  Scratch scratch;
  Looked missing = lookUp(scratch.file("none.log"));
  EXPECT_EQ(missing.lookup, LedgerLookup::looked);
  EXPECT_FALSE(missing.record.found);
  EXPECT_FALSE(fs::exists(scratch.path() / "none.log.index"));
  fs::create_directory(scratch.path() / "folder.log");
  EXPECT_EQ(lookUp(scratch.file("folder.log")).lookup, LedgerLookup::failed);
}

// The index follows the log: lines appended, the log rewritten in place or replaced by
// another file, the index torn or removed; every answer is the one the log gives.
TEST(RunLogLedger, TheIndexAnswersAsTheLogWhateverHappenedToEither) {
  Scratch scratch;
  std::string log = scratch.file("l.log");
  fs::path index = runLogIndexPath(log);
  std::string other = reserved("aa01", "00:11:22:33:44:56");
  writeFile(log, other + result("aa01", "00:11:22:33:44:56", nullptr, 0));
  EXPECT_FALSE(lookUp(log).record.found);
  ASSERT_TRUE(fs::exists(index));

  // Appended since the index was made.
  writeFile(log, readFile(log) + reserved("aa02", "00:11:22:33:44:55"));
  EXPECT_EQ(lookUp(log).record.run, "aa02");
  // Asked again: the index now covers it.
  EXPECT_EQ(lookUp(log).record.run, "aa02");

  // Rewritten in place, the same length: the reservation is gone.
  std::string bytes = readFile(log);
  std::string before = bytes;
  bytes.replace(bytes.rfind("44:55"), 5, "44:57");
  writeFile(log, bytes);
  EXPECT_FALSE(lookUp(log).record.found);
  EXPECT_TRUE(lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x57}).record.found);

  // Another file under the log's name, with the reservation back.
  writeFile(scratch.path() / "new.log", before);
  fs::rename(scratch.path() / "new.log", log);
  EXPECT_EQ(lookUp(log).record.run, "aa02");

  // The index torn, or cut to its header, or removed: built again.
  std::string whole = readFile(index);
  writeFile(index, whole.substr(0, whole.size() - 5));
  EXPECT_EQ(lookUp(log).record.run, "aa02");
  writeFile(index, whole.substr(0, 200));
  EXPECT_EQ(lookUp(log).record.run, "aa02");
  fs::remove(index);
  EXPECT_EQ(lookUp(log).record.run, "aa02");

  // The log cut shorter than what the index covers.
  writeFile(log, other);
  EXPECT_FALSE(lookUp(log).record.found);
}

// A file at the index's name that is not an index, or a link, is never written.
TEST(RunLogLedger, LeavesAForeignFileAtTheIndexNameAsItIs) {
  Scratch scratch;
  std::string log = scratch.file("l.log");
  writeFile(log, reserved("aa01", "00:11:22:33:44:55"));
  writeFile(scratch.path() / "precious", "not an index\n");
  struct Case {
    const char* name;
    bool link;
  };
  for (const Case& c : {Case{"a file", false}, Case{"a link", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(runLogIndexPath(log));
    if (c.link) {
      fs::create_symlink(scratch.path() / "precious", runLogIndexPath(log));
    } else {
      fs::copy_file(scratch.path() / "precious", runLogIndexPath(log));
    }
    Looked looked = lookUp(log);
    EXPECT_TRUE(looked.record.found);
    EXPECT_NE(looked.warning, "");
    EXPECT_EQ(readFile(runLogIndexPath(log)), "not an index\n");
    EXPECT_EQ(readFile(scratch.path() / "precious"), "not an index\n");
  }
}

// A line longer than the reader's chunk is indexed where it starts.
TEST(RunLogLedger, FindsARecordAfterALongLine) {
  Scratch scratch;
  std::string log = scratch.file("l.log");
  std::string longLine = "{\"record\":\"result\",\"run\":\"aa00\",\"warnings\":[\"" +
                         std::string(3 << 20, 'x') + "\"]}\n";
  writeFile(log, longLine + reserved("aa01", "00:11:22:33:44:55"));
  Looked looked = lookUp(log);
  EXPECT_TRUE(looked.record.found);
  EXPECT_EQ(looked.record.run, "aa01");
}

// The look-up again, from where the first one left the log: the lines appended since
// count; a log that is no longer the one read is looked up whole, so that an address it
// holds anywhere still counts.
TEST(RunLogLedger, TheLookUpAgainReadsWhatWasAppendedOrTheWholeLog) {
  const std::string start = reserved("aa01", "00:11:22:33:44:56");
  const std::string theAddress = reserved("aa02", "00:11:22:33:44:55");
  struct SinceCase {
    const char* name;
    std::string after;  // the log at the look-up again
    bool replaced;      // another file under the log's name
    const char* run;    // the record found; empty: none
  };
  const SinceCase cases[] = {
      {"nothing appended", start, false, ""},
      {"reserved since", start + theAddress, false, "aa02"},
      {"retired since", start + result("bb01", "00:11:22:33:44:55", "00:11:22:33:44:55", 8), false,
       "bb01"},
      {"another address since", start + reserved("aa03", "00:11:22:33:44:57"), false, ""},
      {"after a torn line", start + "{\"record\":\"res\n" + theAddress, false, "aa02"},
      {"rewritten in place before the end read", theAddress + start, false, "aa02"},
      {"another file holding it before the end read", theAddress + start, true, "aa02"},
      {"cut shorter", theAddress.substr(0, 40), false, ""},
  };
  for (const SinceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    std::string log = scratch.file("l.log");
    writeFile(log, start);
    LedgerRecord record;
    LedgerPosition reached;
    std::string problem;
    std::string warning;
    ASSERT_EQ(lookUpAddress(log, wanted, record, problem, warning, &reached), LedgerLookup::looked);
    ASSERT_FALSE(record.found);
    ASSERT_TRUE(reached.known);
    if (c.replaced) {
      writeFile(scratch.path() / "new.log", c.after);
      fs::rename(scratch.path() / "new.log", log);
    } else {
      writeFile(log, c.after);
    }
    int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LedgerLookup again = lookUpAddressSince(fd, log, wanted, reached, record, problem);
    close(fd);
    EXPECT_EQ(again, LedgerLookup::looked) << problem;
    EXPECT_EQ(record.found, *c.run != '\0');
    EXPECT_EQ(record.run, c.run);
  }
}

}  // namespace
