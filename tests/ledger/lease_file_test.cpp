// SPDX-License-Identifier: GPL-2.0-or-later
// The lease file in-process, without a server: the addresses it gives in the advance's
// order and its end, each put on disk before it is given; the file read back by another
// run; the damage it refuses (a table of changed bytes) and the torn slot write it
// survives; a copy refused by its path, its inode and its host; a failed write that
// gives nothing; and the stations of one folder sharing it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/station_address.h"
#include "ledger/lease_file.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_support.h"

namespace {

// A text that does not parse is reported with EXPECT_TRUE, which lets the test go on with whatever
// `parsed` then holds. An ASSERT_ macro cannot stand here, as it needs a function that returns
// void.
StationAddress address(const char* text) {
  StationAddress parsed;
  EXPECT_TRUE(parseStationAddress(text, parsed)) << text;
  return parsed;
}

// Tests compare addresses in this text form, so a mismatch shows up readable in the failure
// output.
std::string text(const StationAddress& value) {
  char out[stationAddressTextSize];
  formatRecordAddress(value, out, sizeof out);
  return out;
}

// The fixture keeps no lease open between calls. writeLease and take both open the file, use it
// and close it, so what one take hands to the next has gone through the file, as it would between
// two program runs.
class LeaseFileTest : public ::testing::Test {
 protected:
  std::string path() const { return scratch.file("lease"); }

  // A new lease of `first`..`last` written into the file, which is then closed.
  void writeLease(const char* first, const char* last) {
    // An ASSERT_ that fails in here ends this helper, not the test that called it; the test's own
    // expectations then run against whatever the file holds. The file must not hold a lease yet,
    // which the second assertion checks.
    OpenLease open;
    LeaseFileOutcome opened = openLeaseFile(open, path().c_str(), 5);
    ASSERT_EQ(opened.status, 0) << opened.reason;
    ASSERT_FALSE(open.holdsLease);
    LeaseFileOutcome written = writeNewLease(open, 7, "LINE-A", address(first), address(last));
    ASSERT_EQ(written.status, 0) << written.reason;
    closeLeaseFile(open);
  }

  // One run's take: the address, "message N" or "status N: reason".
  std::string take(bool ignore42Or57 = false) {
    // Outcomes are folded into one string so that a test can state a whole sequence of takes as
    // plain comparisons. A non-zero status comes first, then a message code, and nodeId is read
    // when neither is set. Tests that look for "status 65" compare the first nine characters, so
    // the wording of the prefix matters.
    OpenLease open;
    LeaseFileOutcome opened = openLeaseFile(open, path().c_str(), 5);
    if (opened.status != 0) return "status " + std::to_string(opened.status) + ": " + opened.reason;
    if (!open.holdsLease) {
      closeLeaseFile(open);
      return "no lease";
    }
    StationAddress nodeId;
    uint32_t left = 0;
    MessageCode code = MessageCode::none;
    LeaseFileOutcome taken = takeLeaseAddress(open, ignore42Or57, false, nodeId, left, code);
    // Closed before the outcome is looked at, so that a refused take also lets go of the file for
    // the next one.
    closeLeaseFile(open);
    if (taken.status != 0) return "status " + std::to_string(taken.status) + ": " + taken.reason;
    if (code != MessageCode::none) return "message " + std::to_string(static_cast<int>(code));
    return text(nodeId);
  }

  Scratch scratch;
};

// The range holds five values but yields four: with the flag off, the step from :41 goes straight
// to :43. The second take after the end shows that message 18 repeats and does not depend on a
// state the first one left.
TEST_F(LeaseFileTest, GivesItsAddressesInTheAdvancesOrderThenEndsWithMessage18) {
  writeLease("00:11:22:33:40:40", "00:11:22:33:40:44");
  const std::vector<std::string> expected = {"00:11:22:33:40:40", "00:11:22:33:40:41",
                                             "00:11:22:33:40:43", "00:11:22:33:40:44"};
  for (const std::string& given : expected) EXPECT_EQ(take(), given);
  std::string usedUp = readFile(path());
  EXPECT_EQ(take(), "message 18");
  EXPECT_EQ(take(), "message 18");
  EXPECT_EQ(readFile(path()), usedUp) << "a used-up lease writes nothing";
}

// The flag of the take that gives :41 decides which address is stored as the next. With true that
// is :42, where the test above, with false, went on to :43. A later take without the flag meets
// the stored :42, answers message 13 and leaves it in place, so the following take with the flag
// still gets it.
TEST_F(LeaseFileTest, TakesThe42StepOnlyWithI) {
  writeLease("00:11:22:33:40:41", "00:11:22:33:40:43");
  EXPECT_EQ(take(true), "00:11:22:33:40:41");
  EXPECT_EQ(take(false), "message 13");
  EXPECT_EQ(take(true), "00:11:22:33:40:42");
  EXPECT_EQ(take(true), "00:11:22:33:40:43");
}

TEST_F(LeaseFileTest, EveryTakeIsOnDiskAndReadBackAsTheLeaseIsLeft) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:09");
  EXPECT_EQ(take(), "00:11:22:33:40:00");
  EXPECT_EQ(take(), "00:11:22:33:40:01");
  std::string bytes = readFile(path());
  // Parsed straight from the bytes, not through openLeaseFile, so the values checked are those on
  // disk.
  LeaseFile lease;
  std::string reason;
  ASSERT_TRUE(parseLeaseFile(bytes.data(), bytes.size(), lease, reason)) << reason;
  EXPECT_EQ(lease.leaseId, 7u);
  EXPECT_EQ(lease.block, "LINE-A");
  EXPECT_EQ(lease.path, absoluteLeasePath(path().c_str()));
  EXPECT_EQ(lease.host, leaseHostName());
  EXPECT_EQ(text(lease.next), "00:11:22:33:40:02");
  // The new lease counts as 1 and two takes add one each, which makes 3.
  EXPECT_EQ(lease.sequence, 3u);
  // The next address is :02 and the last is :09, both included, so 8 are left.
  EXPECT_EQ(leaseAddressesLeft(lease, false), 8u);
}

// The middle run is not offline and must neither add to the count nor reset it: true, false, true
// gives 2.
TEST_F(LeaseFileTest, CountsTheOfflineRunsUntilTheyAreCleared) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:09");
  for (bool offline : {true, false, true}) {
    OpenLease open;
    ASSERT_EQ(openLeaseFile(open, path().c_str(), 5).status, 0);
    StationAddress nodeId;
    uint32_t left = 0;
    MessageCode code = MessageCode::none;
    ASSERT_EQ(takeLeaseAddress(open, false, offline, nodeId, left, code).status, 0);
    closeLeaseFile(open);
  }
  OpenLease open;
  ASSERT_EQ(openLeaseFile(open, path().c_str(), 5).status, 0);
  EXPECT_EQ(open.lease.offlineRuns, 2u);
  ASSERT_EQ(clearOfflineRuns(open).status, 0);
  closeLeaseFile(open);
  // Opened again so that the zero is read from the file, not from the structure clearOfflineRuns
  // worked on. The next address must be :03 after three takes, as clearing the count may not move
  // it.
  ASSERT_EQ(openLeaseFile(open, path().c_str(), 5).status, 0);
  EXPECT_EQ(open.lease.offlineRuns, 0u);
  EXPECT_EQ(text(open.lease.next), "00:11:22:33:40:03");
  closeLeaseFile(open);
}

// Being used up must not lose the position. After :01 is given and message 18 returned, growing
// the end to :03 has to continue with :02, neither repeating :01 nor starting over at :00.
TEST_F(LeaseFileTest, AGrownLeaseKeepsItsNextAddressAndGivesOnPastItsOldEnd) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:01");
  EXPECT_EQ(take(), "00:11:22:33:40:00");
  EXPECT_EQ(take(), "00:11:22:33:40:01");
  EXPECT_EQ(take(), "message 18");
  OpenLease open;
  ASSERT_EQ(openLeaseFile(open, path().c_str(), 5).status, 0);
  ASSERT_EQ(extendLease(open, address("00:11:22:33:40:03")).status, 0);
  closeLeaseFile(open);
  EXPECT_EQ(take(), "00:11:22:33:40:02");
  EXPECT_EQ(take(), "00:11:22:33:40:03");
  EXPECT_EQ(take(), "message 18");
}

// The bytes of a fresh lease file at `path`, as writeNewLease makes them, for tests
// that change them.
std::string leaseBytes(const std::string& path, const char* host = nullptr) {
  LeaseFile lease;
  lease.leaseId = 7;
  lease.block = "LINE-A";
  lease.host = host != nullptr ? host : leaseHostName();
  lease.path = path;
  // Device and inode are made-up numbers. They do no harm here because parseLeaseFile gets bytes
  // alone and has no file to compare them with; the table below also searches for them as text.
  lease.device = 2049;
  lease.inode = 1234567;
  lease.first = address("00:11:22:33:40:00");
  lease.last = address("00:11:22:33:40:31");
  return formatLeaseFile(lease);
}

// Changes the first occurrence. When `from` is not found the bytes come back as they were; a
// damage row built that way would then parse, and its EXPECT_FALSE would report it.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  std::size_t at = bytes.find(from);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

struct Damage {
  const char* name;
  std::string bytes;
  // Matching a part lets the table pin down which check refused the bytes without fixing the full
  // wording.
  const char* reason;  // a part of the refusal's reason
};

TEST(LeaseFileBytes, RefusesEveryDamageWithItsReason) {
  const std::string good = leaseBytes("/srv/line/lease");
  const std::string firstSlot = good.substr(good.find("slot "), leaseSlotBytes);
  const std::string secondSlot = good.substr(good.rfind("slot "), leaseSlotBytes);
  // Most rows break the form of one line. range_widened and path_changed are different: their
  // values are well formed and in order, so the check line has to catch them. The lease id of
  // twenty nines is above the largest 64-bit number, about 1.8e19. In both_slots_damaged the
  // second replacement searches bytes whose first slot is already changed, so it reaches the
  // second slot even if both lines read the same. over_long also has too many lines, yet its
  // reason must name the length.
  const Damage damages[] = {
      {"empty", "", "line 1"},
      {"another_format", replaced(good, "lease file 1", "lease file 2"), "line 1"},
      {"cut_short", good.substr(0, good.size() - 3), "cut short"},
      {"line_missing", replaced(good, "block LINE-A\n", ""), "lines, not"},
      {"line_added", good + "slot\n", "lines, not"},
      {"key_misspelt", replaced(good, "block LINE-A", "blok LINE-A"), "line 3 is not its \"block\""},
      {"lease_id_zero", replaced(good, "lease 7", "lease 0"), "line 2 (lease)"},
      {"lease_id_signed", replaced(good, "lease 7", "lease -7"), "line 2 (lease)"},
      {"lease_id_overflow", replaced(good, "lease 7", "lease 99999999999999999999"), "line 2"},
      {"block_control", replaced(good, "LINE-A", "LINE\tA"), "line 3 (block)"},
      {"host_empty", replaced(good, "host " + leaseHostName(), "host "), "line 4 (host)"},
      {"path_relative", replaced(good, "path /srv", "path srv"), "line 5 (path)"},
      {"file_one_number", replaced(good, "file 2049 1234567", "file 2049"), "line 6 (file)"},
      {"address_other_form", replaced(good, "first 00:11:22:33:40:00", "first 00-11-22-33-40-00"),
       "line 7 (first)"},
      {"address_lower_case", replaced(good, "last 00:11:22:33:40:31", "last 00:11:22:33:4a:31"),
       "line 8 (last)"},
      {"first_above_last", replaced(good, "first 00:11:22:33:40:00", "first 00:11:22:33:41:00"),
       "not one block's"},
      {"two_prefixes", replaced(good, "last 00:11:22:33", "last 00:11:23:33"), "not one block's"},
      {"range_widened", replaced(good, "last 00:11:22:33:40:31", "last 00:11:22:33:4F:31"),
       "its check line"},
      {"path_changed", replaced(good, "path /srv/line/lease", "path /srv/line/lease2"),
       "its check line"},
      {"both_slots_damaged",
       replaced(replaced(good, firstSlot, replaced(firstSlot, "40:00 ", "40:09 ")), secondSlot,
                replaced(secondSlot, "40:00 ", "40:09 ")),
       "neither of its slot lines"},
      {"slots_zeroed",
       replaced(replaced(good, firstSlot, std::string(60, '0') + "\n"), secondSlot,
                std::string(60, ' ') + "\n"),
       "neither of its slot lines"},
      {"over_long", good + std::string(leaseFileMaxBytes, '\n'), "longer than any lease file"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Fresh for each row, so that a reason left by the row before cannot satisfy this one.
    LeaseFile lease;
    std::string reason;
    EXPECT_FALSE(parseLeaseFile(damage.bytes.data(), damage.bytes.size(), lease, reason));
    EXPECT_NE(reason.find(damage.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
  }
}

TEST_F(LeaseFileTest, ATornSlotWriteLeavesTheOtherSlotInForce) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:31");
  EXPECT_EQ(take(), "00:11:22:33:40:00");
  EXPECT_EQ(take(), "00:11:22:33:40:01");
  // The third run's slot write torn by a power cut: half of its new line on disk. That
  // run never programmed its card, so its address is given again.
  std::string bytes = readFile(path());
  LeaseFile lease;
  std::string reason;
  ASSERT_TRUE(parseLeaseFile(bytes.data(), bytes.size(), lease, reason)) << reason;
  // The slots are numbered 0 and 1 and lease.slot is the one in force, so 1 - lease.slot is the
  // other, where the next write goes. With slot 1 in force the offset is just headerBytes.
  std::size_t older = lease.headerBytes + static_cast<std::size_t>(1 - lease.slot) * leaseSlotBytes;
  std::string torn = bytes;
  // The 5 skips the word "slot " and its space. Thirty bytes replace thirty, a 20-digit sequence
  // of 4, a space and the start of an address, so the file keeps its length. The rest of the line
  // is still the older state, and the mixture must not be taken for a valid slot although its
  // sequence is the higher one.
  torn.replace(older + 5, 30, "00000000000000000004 00:11:22:");
  writeFile(path(), torn);
  EXPECT_EQ(take(), "00:11:22:33:40:02");
  // The take before this one has written a slot again, so the file must go on normally after the
  // torn line.
  EXPECT_EQ(take(), "00:11:22:33:40:03");
}

TEST_F(LeaseFileTest, ACopyIsRefusedWith65ByItsPathItsInodeAndItsHost) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:31");
  EXPECT_EQ(take(), "00:11:22:33:40:00");
  std::string bytes = readFile(path());

  // Another path.
  writeFile(scratch.file("copy"), bytes);
  OpenLease open;
  LeaseFileOutcome opened = openLeaseFile(open, scratch.file("copy").c_str(), 5);
  EXPECT_EQ(opened.status, exitDataError);
  EXPECT_NE(opened.reason.find("it is a copy"), std::string::npos) << opened.reason;

  // The same path, another file: the original moved away and copied back.
  fs::rename(path(), scratch.file("moved"));
  // The original still exists under the name "moved" and holds its inode, so the file created here
  // is sure to get a different one. Deleting the original instead could let the system hand the
  // same inode out again.
  writeFile(path(), bytes);
  EXPECT_EQ(take().substr(0, 9), "status 65");

  // Another host.
  fs::rename(scratch.file("moved"), path());
  LeaseFile lease;
  std::string reason;
  ASSERT_TRUE(parseLeaseFile(bytes.data(), bytes.size(), lease, reason)) << reason;
  // Path, device and inode are the lease's own, so the host is the one thing that can differ. The
  // first check must pass, which shows that the refusal after it comes from the changed host name.
  LeaseBinding binding{lease.path, leaseHostName(), lease.device, lease.inode};
  EXPECT_TRUE(leaseIsBoundTo(lease, binding, reason)) << reason;
  lease.host = "elsewhere";
  EXPECT_FALSE(leaseIsBoundTo(lease, binding, reason));
  EXPECT_NE(reason.find("host elsewhere"), std::string::npos) << reason;
  // The rename above put the original back over the copy, and a rename keeps the inode. The
  // refused attempts have not used up an address either: :00 was given at the start, so :01
  // follows.
  EXPECT_EQ(take(), "00:11:22:33:40:01") << "the original still gives its addresses";
}

// A failed write gives nothing, and the next run gets the address. A failed sync gives
// nothing either, but its slot may have reached the disk: the address is skipped, never
// given twice.
TEST_F(LeaseFileTest, AFailedWriteOrSyncGivesNoAddress) {
  writeLease("00:11:22:33:40:00", "00:11:22:33:40:31");
  const struct {
    const char* name;
    FileFaults faults;
    // What the next take without faults must give. The cases share one lease and run in this
    // order. The failed write leaves :00 as the next address, and the check then takes it. The
    // sync case starts at :01; its slot, already naming :02, is in the file when the sync fails,
    // so :01 is skipped.
    const char* nextGiven;
  } cases[] = {
      {"write", [] { FileFaults f; f.failWriteAfter = 0; f.onlyFile = "lease"; return f; }(),
       "00:11:22:33:40:00"},
      {"sync", [] { FileFaults f; f.failSyncAfter = 0; f.onlyFile = "lease"; return f; }(),
       "00:11:22:33:40:02"},
  };
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    setFileFaults(fault.faults);
    std::string taken = take();
    // Cleared before the expectations, as the take in the last of them has to write to the same
    // file.
    setFileFaults(FileFaults{});
    EXPECT_EQ(taken.substr(0, 9), "status 74") << taken;
    EXPECT_NE(taken.find("cannot be written"), std::string::npos) << taken;
    EXPECT_EQ(take(), fault.nextGiven);
  }
}

// An empty file means no lease yet, not damage, although parseLeaseFile refuses zero bytes in the
// table above. So openLeaseFile has to tell the two apart.
TEST_F(LeaseFileTest, AMissingFileIsCreatedEmptyAndHoldsNoLease) {
  EXPECT_EQ(take(), "no lease");
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_EQ(fs::file_size(path()), 0u);
  OpenLease open;
  LeaseFileOutcome opened = openLeaseFile(open, scratch.path().c_str(), 5);
  EXPECT_EQ(opened.status, exitNoInput) << opened.reason;
  EXPECT_NE(opened.reason.find("cannot be opened"), std::string::npos) << opened.reason;
}

TEST_F(LeaseFileTest, TwentyRunsOfOneFolderShareTheFileWithoutGivingAnAddressTwice) {
  constexpr int runs = 20;
  constexpr int takesEach = 10;
  // The range spans 512 values and 200 are asked for, which leaves room for the steps the advance
  // skips. A run that met the end would write "message 18" and fail the prefix check below.
  writeLease("00:11:22:33:40:00", "00:11:22:33:41:FF");
  std::vector<std::string> outputs;
  std::vector<pid_t> children;
  for (int run = 0; run < runs; ++run) {
    std::string output = scratch.file("taken" + std::to_string(run));
    outputs.push_back(output);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string lines;
      for (int i = 0; i < takesEach; ++i) lines += take() + "\n";
      writeFile(output, lines);
      // _exit skips destructors and exit handlers. A normal return would carry the child on into
      // the rest of the test, with its own copies of the fixture and of the test runner's state.
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    // Waiting for the children first makes sure their output files are complete before they are
    // read. A child killed by a signal fails WIFEXITED.
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> given;
  for (const std::string& output : outputs) {
    std::string lines = readFile(output);
    std::size_t start = 0;
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = lines.substr(start, end - start);
      // Twelve characters are the four leading bytes with their colons. A "status" or "message"
      // line from a child is caught here, since failures inside a child do not reach this
      // process's results.
      EXPECT_EQ(line.substr(0, 12), "00:11:22:33:") << line;
      EXPECT_TRUE(given.insert(line).second) << line << " given twice";
    }
  }
  // The insert above finds duplicates; the count finds missing lines, for example from a child
  // that wrote no output.
  EXPECT_EQ(given.size(), static_cast<std::size_t>(runs * takesEach));
}

}  // namespace
