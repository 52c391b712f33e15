// SPDX-License-Identifier: GPL-2.0-or-later
// The run log as a ledger of the station addresses: which records count, and the index
// beside the log, which must never answer other than the log would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/run_log_index.h"
#include "tests/support/file_faults.h"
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

std::string withoutLineEnd(std::string line) {
  line.pop_back();
  return line;
}

// A reservation whose "schema" field holds `schema`.
std::string withSchema(const char* schema) {
  return std::string("{\"record\":\"reserved\",\"schema\":") + schema +
         ",\"time\":\"2026-01-02T03:04:05.678Z\",\"run\":\"ac01\",\"nodeid\":\"00:11:22:33:44:55\"}\n";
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
      {"a last line without its line end", withoutLineEnd(reserved("ab01", "00:11:22:33:44:55")),
       true, false, "ab01"},
      {"a schema field as text", withSchema("\"1\""), true, false, "ac01"},
      {"a null schema field", withSchema("null"), true, false, "ac01"},
      {"a later schema", withSchema("2"), true, false, "ac01"},
      {"a retirement of a later schema",
       "{\"record\":\"result\",\"schema\":7,\"run\":\"ad01\",\"time\":\"2026-01-02T03:04:06.000Z\","
       "\"retired_nodeid\":\"00:11:22:33:44:55\"}\n",
       true, true, "ad01"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "l.log", c.log);
    // Asked twice: the index built from the log the first time (a log written without
    // one, so the run says it starts again), and then the index answers.
    for (int ask = 0; ask < 2; ++ask) {
      SCOPED_TRACE(ask == 0 ? "from the log" : "from the index");
      Looked looked = lookUp(scratch.file("l.log"));
      EXPECT_EQ(looked.lookup, LedgerLookup::looked);
      EXPECT_EQ(looked.record.found, c.found);
      if (c.found) {
        EXPECT_EQ(looked.record.retired, c.retired);
        EXPECT_EQ(looked.record.run, c.run);
        EXPECT_EQ(looked.record.time.substr(0, 10), "2026-01-02");
      }
      if (ask == 1) {
        EXPECT_EQ(looked.warning, "");
      }
    }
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
// another file, the index torn or removed. What the current log holds is read back from
// it; what a log the index saw before held still counts, until the index is lost.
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

  // Rewritten in place, the same length: the log now names another address, and the one
  // it named before still counts, as the earlier log's.
  std::string bytes = readFile(log);
  std::string before = bytes;
  bytes.replace(bytes.rfind("44:55"), 5, "44:57");
  writeFile(log, bytes);
  Looked rewritten = lookUp(log);
  EXPECT_TRUE(rewritten.record.found);
  EXPECT_EQ(rewritten.record.logsBefore, 1u);
  EXPECT_EQ(rewritten.record.run, "");
  EXPECT_EQ(rewritten.record.time, "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x57}).record.run, "aa02");

  // Another file under the log's name, with the reservation back: read from it.
  writeFile(scratch.path() / "new.log", before);
  fs::rename(scratch.path() / "new.log", log);
  EXPECT_EQ(lookUp(log).record.run, "aa02");

  // The index torn, or cut to its header: built again from the log alone, and said.
  std::string whole = readFile(index);
  writeFile(index, whole.substr(0, whole.size() - 5));
  Looked torn = lookUp(log);
  EXPECT_EQ(torn.record.run, "aa02");
  EXPECT_NE(torn.warning.find("built again from the run log alone"), std::string::npos);
  writeFile(index, whole.substr(0, 200));
  EXPECT_EQ(lookUp(log).record.run, "aa02");

  // The log cut shorter than what the index covers: the index remembers.
  writeFile(log, other);
  Looked cut = lookUp(log);
  EXPECT_TRUE(cut.record.found);
  EXPECT_EQ(cut.record.logsBefore, 1u);
  EXPECT_EQ(cut.warning, "");

  // The index removed as well: only the log now there counts.
  fs::remove(index);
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
    SystemFile file;
    ASSERT_EQ(systemOpenFileToRead(file, log.c_str()), FileOpenResult::opened);
    LedgerLookup again = lookUpAddressSince(file, log, wanted, reached, record, problem);
    systemCloseFile(file);
    EXPECT_EQ(again, LedgerLookup::looked) << problem;
    EXPECT_EQ(record.found, *c.run != '\0');
    EXPECT_EQ(record.run, c.run);
  }
}

}  // namespace

namespace {

// What logrotate and an administrator do to a log: its addresses stay given out
// whichever way the log left its name, and a hit names the earlier log.
TEST(RunLogLedger, AnAddressOfARotatedLogStaysGiven) {
  struct Rotation {
    const char* name;
    void (*rotate)(const fs::path& log);
  };
  const Rotation rotations[] = {
      {"copied, then emptied",
       [](const fs::path& log) {
         fs::copy_file(log, log.string() + ".1");
         fs::resize_file(log, 0);
       }},
      {"renamed, a new empty log created",
       [](const fs::path& log) {
         fs::rename(log, log.string() + ".1");
         writeFile(log, "");
       }},
      {"renamed and compressed away, no log yet", [](const fs::path& log) { fs::remove(log); }},
      {"replaced by a log of other runs",
       [](const fs::path& log) {
         writeFile(log.string() + ".new", reserved("bb01", "00:11:22:33:44:60"));
         fs::rename(log.string() + ".new", log);
       }},
  };
  for (const Rotation& r : rotations) {
    SCOPED_TRACE(r.name);
    Scratch scratch;
    std::string log = scratch.file("l.log");
    writeFile(log, reserved("aa00", "00:11:22:33:44:50") + reserved("aa01", "00:11:22:33:44:55"));
    EXPECT_EQ(lookUp(log).record.run, "aa01");
    r.rotate(log);
    Looked after = lookUp(log);
    if (!fs::exists(log)) {
      // No log yet: the next run's record creates it, and its look-up under the log's
      // lock sees the index.
      writeFile(log, reserved("cc01", "00:11:22:33:44:70"));
      after = lookUp(log);
    }
    EXPECT_EQ(after.lookup, LedgerLookup::looked);
    EXPECT_TRUE(after.record.found);
    EXPECT_EQ(after.record.logsBefore, 1u);
    EXPECT_EQ(after.record.run, "");
    EXPECT_EQ(after.record.time, "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(after.warning, "");
    EXPECT_FALSE(lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x51}).record.found);

    // A second rotation: the first log is now two logs back, the second one back.
    writeFile(log, readFile(log) + reserved("dd01", "00:11:22:33:44:56"));
    EXPECT_EQ(lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}).record.run, "dd01");
    fs::rename(log, log + ".2");
    writeFile(log, "");
    EXPECT_EQ(lookUp(log).record.logsBefore, 2u);
    EXPECT_EQ(lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}).record.logsBefore, 1u);
  }
}

// An index of the form before (the current log's entries only) is built again without
// a word: it remembered nothing of earlier logs.
TEST(RunLogLedger, AnIndexOfTheFormBeforeIsBuiltAgainQuietly) {
  Scratch scratch;
  std::string log = scratch.file("l.log");
  writeFile(log, reserved("aa01", "00:11:22:33:44:55"));
  writeFile(runLogIndexPath(log), std::string("prog9346 index1") + std::string(300, '\0'));
  Looked looked = lookUp(log);
  EXPECT_EQ(looked.record.run, "aa01");
  EXPECT_EQ(looked.warning, "");
  EXPECT_EQ(readFile(runLogIndexPath(log)).substr(0, 15), "prog9346 index2");
}

// A run that finds the index held by another (one that builds it) waits for it and then
// uses it; one held past the wait is read as it is, the log read whole, and what the
// earlier logs gave still counts.
TEST(RunLogLedger, WaitsForTheIndexAnotherRunBuilds) {
  Scratch scratch;
  std::string log = scratch.file("l.log");
  writeFile(log, reserved("aa01", "00:11:22:33:44:55"));
  ASSERT_TRUE(lookUp(log).record.found);
  fs::rename(log, log + ".1");
  writeFile(log, reserved("aa02", "00:11:22:33:44:56"));
  struct WaitCase {
    const char* name;
    long heldMs;
    const char* warning;  // a part of it; empty: none
  };
  const WaitCase cases[] = {
      {"given up within the wait", 400, ""},
      {"held past the wait", 2500, "stayed locked by another run"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    int held = holdLock(runLogIndexPath(log));
    ASSERT_GE(held, 0);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
      close(held);
    });
    for (const StationAddress& address : {StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
                                          StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}}) {
      LedgerRecord record;
      std::string problem;
      std::string warning;
      ASSERT_EQ(lookUpAddress(log, address, record, problem, warning, nullptr, 1),
                LedgerLookup::looked);
      EXPECT_TRUE(record.found);
      if (*c.warning == '\0') {
        EXPECT_EQ(warning, "");
      } else {
        EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
      }
    }
    release.join();
  }
}

// The index through the tests' failing file calls: a read that fails ends the look-up
// (74 for the run), for its memory of earlier logs cannot be done without; a write that
// fails is said, and the answer stays the log's.
TEST(RunLogLedger, AFailingIndexFileIsSaidAndNeverForgetsSilently) {
  struct FaultCase {
    const char* name;
    FileFaults faults;
    LedgerLookup lookup;
    const char* said;  // a part of the problem or the warning
  };
  FileFaults failedRead;
  failedRead.failReadAfter = 0;
  FileFaults failedWrite;
  failedWrite.failWriteAfter = 0;
  FileFaults failedCut;
  failedCut.failTruncateAfter = 0;
  const FaultCase cases[] = {
      {"a read", failedRead, LedgerLookup::failed, "cannot be read: Input/output error"},
      {"a write", failedWrite, LedgerLookup::looked, "cannot be written (No space left on device)"},
      {"a cut", failedCut, LedgerLookup::looked, "cannot be written"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    std::string log = scratch.file("l.log");
    writeFile(log, reserved("aa01", "00:11:22:33:44:55"));
    ASSERT_TRUE(lookUp(log).record.found);
    writeFile(log, readFile(log) + reserved("aa02", "00:11:22:33:44:56"));
    FileFaults faults = c.faults;
    faults.onlyFile = ".index";
    setFileFaults(faults);
    LedgerRecord record;
    std::string problem;
    std::string warning;
    LedgerLookup lookup = lookUpAddress(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x56},
                                        record, problem, warning);
    setFileFaults(FileFaults{});
    EXPECT_EQ(lookup, c.lookup);
    EXPECT_NE((problem + warning).find(c.said), std::string::npos) << problem << warning;
    if (lookup == LedgerLookup::looked) {
      EXPECT_EQ(record.run, "aa02");
    }
    // The index holds together afterwards: the next look-up needs no rebuild.
    Looked again = lookUp(log, StationAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(again.record.run, "aa01");
    EXPECT_EQ(again.warning, "");
  }
}

}  // namespace
