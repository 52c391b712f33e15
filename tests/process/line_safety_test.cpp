// SPDX-License-Identifier: GPL-2.0-or-later
// One station address, one card: the lock on 6B51.cfg, the address reserved in the file
// before the card is programmed, the forms of the file the write-back cannot advance,
// addresses no card may carry, and failing writes of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "host/console_stream.h"
#include "tests/support/file_faults.h"
#include "sim/recorded_pc.h"
#include "tests/support/in_process_run.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string found = mechanismOne + cardLines;
const Chip erasedChip(64, erased);

struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string config;
  std::string message;
  int status;
};

// Every refused form ends before the card is touched, with the file as it was.
TEST(LineSafety, FormsTheRunMustNotProgramAreRefusedWithTheCardUntouched) {
  const RefusedCase cases[] = {
      {"abbreviated keyword", {}, "Node = 00 11 22 33 44 55\n",
       "\a\a\a The NodeID at line 1 can not be advanced in '6B51.cfg' !", 17},
      {"second command on the line", {}, "Medium = 10BASET NodeID = 00 11 22 33 44 55\n",
       "\a\a\a The NodeID at line 1 can not be advanced in '6B51.cfg' !", 17},
      {"section between the lines", {}, "Medium\n[x]\nNodeID = 00 11 22 33 44 55\n",
       "\a\nUnrecognized command format at line 2 !!!\n  The line has been ignored!"
       "\a\a\a The NodeID at line 3 can not be advanced in '6B51.cfg' !", 17},
      {"group address", {}, "; multicast\nNodeID = 01 00 5E 00 00 01\n",
       "\a\a\a The NodeID at line 2 is a group or zero address, not a card's address !", 16},
      {"broadcast address", {"/I"}, "NodeID = FF FF FF FF FF FF\n",
       "\a\a\a The NodeID at line 1 is a group or zero address, not a card's address !", 16},
      {"zero address", {}, "Medium = 10BASET\nNodeID = 00 00 00 00 00 00\n",
       "\a\a\a The NodeID at line 2 is a group or zero address, not a card's address !", 16},
      {"past the block's end", {}, "NodeID = 00 11 22 33 50 00\nLastNodeID = 00 11 22 33 4F FF\n",
       "\a\a\a The NodeID at line 1 is past the end of the address block (LastNodeID) !", 18},
      {"past the block by its first bytes", {}, "LastNodeID = 00 11 22 FF FF FF\n"
       "NodeID = 00 11 23 00 00 00\n",
       "\a\a\a The NodeID at line 2 is past the end of the address block (LastNodeID) !", 18},
      {"an advance that would wrap", {}, "LastNodeID = 00 11 23 00 00 10\n"
       "NodeID = 00 11 22 FF FF FF\n",
       "\a\a\a The NodeID at line 2 is past the end of the address block (LastNodeID) !", 18},
      {"the group address comes first", {}, "NodeID = 01 00 5E 00 00 01\n"
       "LastNodeID = 00 00 00 00 00 00\n",
       "\a\a\a The NodeID at line 1 is a group or zero address, not a card's address !", 16},
  };
  for (const RefusedCase& c : cases) {
    for (bool crLf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (crLf ? ", CR LF" : ""));
      Scratch scratch;
      std::string config = c.config;
      if (crLf) {
        config.clear();
        for (char ch : c.config) config += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      }
      writeFile(scratch.path() / "6B51.cfg", config);
      Outcome outcome = runSim(scratch.path(), {}, c.arguments);
      EXPECT_EQ(outcome.out, found + c.message);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
      EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), erasedChip);
    }
  }
}

TEST(LineSafety, UsedUpAddressBlockIsWarnedOnStandardError) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 FF FF FF\n");
  Outcome outcome = runSim(scratch.path(), {}, {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), "NodeID = 00 11 22 00 00 00\n");
  EXPECT_NE(outcome.err.find("address block is used up"), std::string::npos) << outcome.err;
}

// Line stations sharing one file: every run waits its turn, every card gets its own
// address, and the file advances once per card.
TEST(LineSafety, ManyRunsOnOneFileGiveEveryCardItsOwnAddress) {
  constexpr int runs = 24;
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 00 00 00\n");
  std::string command = "cd " + quote(scratch.path().string()) + " && for n in $(seq 1 " +
                        std::to_string(runs) + "); do " + quote(PROG9346_SIM_PATH) +
                        " --eeprom chip$n.bin </dev/null >out$n.txt 2>err$n.txt & done; wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::set<std::string> addresses;
  for (int n = 1; n <= runs; ++n) {
    std::string out = readFile(scratch.path() / ("out" + std::to_string(n) + ".txt"));
    size_t at = out.rfind("NodeID = ");
    ASSERT_NE(at, std::string::npos) << out;
    addresses.insert(out.substr(at));
  }
  EXPECT_EQ(addresses.size(), static_cast<size_t>(runs));
  // 24 advances from 00 00 00, skipping no 42h or 57h on the way.
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), "NodeID = 00 11 22 00 00 18\n");
}

// More lines whose keyword begins with NodeID than one run advances: message 17 (the
// line cannot be advanced), the limit named on standard error, nothing programmed.
TEST(LineSafety, MoreNodeIdLinesThanOneRunAdvancesEndWithMessage17) {
  Scratch scratch;
  std::string config = "NodeID = 00 11 22 33 44 55\n";
  std::string notices;
  for (int n = 2; n <= 17; ++n) {
    config += "NodeID" + std::to_string(n) + " = 00 11 22 33 44 55\n";
    notices += "\a\nUnrecognized command format at line " + std::to_string(n) +
               " !!!\n  The line has been ignored!";
  }
  writeFile(scratch.path() / "6B51.cfg", config);
  Outcome outcome = runSim(scratch.path(), {}, {});
  EXPECT_EQ(outcome.status, 17);
  EXPECT_EQ(outcome.out,
            found + notices + "\a\a\a The NodeID at line 1 can not be advanced in '6B51.cfg' !");
  EXPECT_NE(outcome.err.find("more than 16 lines whose keyword begins with NodeID"),
            std::string::npos) << outcome.err;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), erasedChip);
}

// Every cause of message 2 says why on standard error, in one line.
// The line that names the holder of a lock this test process holds.
std::string heldByThisTest() {
  std::string name = readFile("/proc/self/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return "prog9346-sim: 6B51.cfg is held by process " + std::to_string(getpid()) + " (" + name +
         ")\n";
}

TEST(LineSafety, EveryFileThatCannotBeOpenedSaysWhy) {
  struct OpenCase {
    const char* name;
    void (*prepare)(const fs::path& folder);
    std::vector<std::string> arguments;
    std::string reason;
  };
  const OpenCase cases[] = {
      {"missing", [](const fs::path&) {}, {},
       "prog9346-sim: 6B51.cfg cannot be opened: No such file or directory\n"},
      {"other letter case",
       [](const fs::path& folder) { writeFile(folder / "6B51.CFG", "NodeID = 00 11 22 33 44 55\n"); },
       {},
       "prog9346-sim: 6B51.cfg cannot be opened: No such file or directory; this folder holds "
       "6B51.CFG, whose name differs in letter case\n"},
      {"directory", [](const fs::path& folder) { fs::create_directory(folder / "6B51.cfg"); }, {},
       "prog9346-sim: 6B51.cfg cannot be opened: Is a directory\n"},
      {"FIFO", [](const fs::path& folder) { mkfifo((folder / "6B51.cfg").c_str(), 0600); }, {},
       "prog9346-sim: 6B51.cfg is not a regular file\n"},
      {"unreadable",
       [](const fs::path& folder) {
         writeFile(folder / "6B51.cfg", "NodeID = 00 11 22 33 44 55\n");
         fs::permissions(folder / "6B51.cfg", fs::perms::none);
       },
       {}, geteuid() == 0 ? "" : "prog9346-sim: 6B51.cfg cannot be opened: Permission denied\n"},
      {"locked, no waiting",
       [](const fs::path& folder) { writeFile(folder / "6B51.cfg", "NodeID = 00 11 22 33 44 55\n"); },
       {"--lock-wait", "0"}, "prog9346-sim: 6B51.cfg is locked by another run\n" + heldByThisTest()},
      {"locked for the whole wait",
       [](const fs::path& folder) { writeFile(folder / "6B51.cfg", "NodeID = 00 11 22 33 44 55\n"); },
       {"--lock-wait", "1"},
       "prog9346-sim: 6B51.cfg is in use by another run; waiting for it\n"
       "prog9346-sim: 6B51.cfg is still locked by another run after 1 s\n" + heldByThisTest()},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reason.empty()) continue;  // root opens a file whatever its permissions
    Scratch scratch;
    c.prepare(scratch.path());
    int holder = c.arguments.empty() ? -1 : holdLock(scratch.path() / "6B51.cfg");
    Outcome outcome = runSim(scratch.path(), {}, c.arguments);
    if (holder >= 0) close(holder);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, found + "\a\a\a Can not open file '6B51.cfg' !");
    EXPECT_EQ(outcome.err, c.reason);
    EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), erasedChip);
  }
}

// --check as a user who may read 6B51.cfg but not write it (as root: the user nobody, on
// a file of root's): the file is checked under a shared lock, which a programming run's
// lock keeps out; standard error says that a run needs write access. The file is not
// touched.
TEST(LineSafety, CheckOfAFileThatCannotBeWrittenReadsItUnderASharedLock) {
  constexpr uid_t nobody = 65534;
  const std::string config =
      "NodeID = 00 11 22 33 44 55\nMedium = 10BASET\nVID = 5A 7E\nDID = 51 6B\n";
  const std::string note =
      "prog9346-sim: 6B51.cfg cannot be opened for writing (Permission denied): it is read under "
      "a shared lock; a programming run needs write access to it\n";
  struct Row {
    const char* name;
    bool writerHoldsLock;
    int status;
    std::string errEnd;
  };
  for (const Row& row : {Row{"unlocked", false, 0, note},
                         Row{"a run holds the lock", true, 2,
                             note + "prog9346-sim: 6B51.cfg is locked by another run\n"}}) {
    SCOPED_TRACE(row.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);
    ASSERT_EQ(chmod((scratch.path() / "6B51.cfg").c_str(), 0444), 0);
    // The other user writes its outputs and its chip file in the folder.
    ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
    int holder = row.writerHoldsLock ? holdLock(scratch.path() / "6B51.cfg") : -1;
    std::string command = "cd " + quote(scratch.path().string()) + " && " +
                          quote(PROG9346_SIM_PATH) + " -- --check --lock-wait 0 " +
                          "</dev/null >stdout.txt 2>stderr.txt";
    int raw = -1;
    if (geteuid() == 0) {
      pid_t child = fork();
      if (child == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(126);
      }
      waitpid(child, &raw, 0);
    } else {
      raw = std::system(command.c_str());
    }
    if (holder >= 0) close(holder);
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    std::string err = readFile(scratch.path() / "stderr.txt");
    EXPECT_EQ(WEXITSTATUS(raw), row.status) << err;
    ASSERT_GE(err.size(), row.errEnd.size());
    EXPECT_EQ(err.substr(err.size() - row.errEnd.size()), row.errEnd) << err;
    if (row.status == 0) {
      EXPECT_NE(readFile(scratch.path() / "stdout.txt").find("00 11 22 33 44 56"),
                std::string::npos);
    }
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  }
}

// Runs started in the background in `folder`, each on its own chip file, with
// --lock-wait `seconds`; waitForAll() joins them.
class BackgroundRuns {
 public:
  BackgroundRuns(const fs::path& folder, int runs, int seconds) : folder_(folder), runs_(runs) {
    std::string command = "cd " + quote(folder.string()) + " && for n in $(seq 1 " +
                          std::to_string(runs) + "); do " + quote(PROG9346_SIM_PATH) +
                          " --eeprom chip$n.bin -- --lock-wait " + std::to_string(seconds) +
                          " </dev/null >out$n.txt 2>err$n.txt & done; wait";
    // What each run did is in its output files; the shell's own status says nothing.
    thread_ = std::thread([command] {
      int status = std::system(command.c_str());
      static_cast<void>(status);
    });
  }
  ~BackgroundRuns() {
    if (thread_.joinable()) thread_.join();
  }
  // True once every run has said that it waits for the lock (false after `seconds`).
  bool allWaiting(int seconds) {
    for (int tries = 0; tries < seconds * 100; ++tries) {
      int waiting = 0;
      for (int n = 1; n <= runs_; ++n) {
        if (readFile(folder_ / ("err" + std::to_string(n) + ".txt")).find("waiting for it") !=
            std::string::npos) {
          ++waiting;
        }
      }
      if (waiting == runs_) return true;
      usleep(10 * 1000);
    }
    return false;
  }
  void waitForAll() { thread_.join(); }
  // The station addresses the runs printed.
  std::vector<std::string> addresses() const {
    std::vector<std::string> printed;
    for (int n = 1; n <= runs_; ++n) {
      std::string out = readFile(folder_ / ("out" + std::to_string(n) + ".txt"));
      size_t at = out.rfind("NodeID = ");
      printed.push_back(at == std::string::npos ? "" : out.substr(at));
    }
    return printed;
  }

 private:
  fs::path folder_;
  int runs_;
  std::thread thread_;
};

std::string shell(const fs::path& folder, const std::string& command) {
  return "cd " + quote(folder.string()) + " && " + command;
}

// An editor saves the file while runs wait for its lock (a new file renamed over the
// old one, as sed -i does): each waiting run finds that its file has been replaced,
// opens the name again and locks that, so every card gets its own address, the edit is
// kept, and the file advances once per card.
TEST(LineSafety, RunsWaitingWhileTheFileIsReplacedUseTheNewFile) {
  constexpr int runs = 4;
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\nMedium = 10BASE2\n");
  int holder = holdLock(scratch.path() / "6B51.cfg");
  ASSERT_GE(holder, 0);
  BackgroundRuns waiting(scratch.path(), runs, 30);
  EXPECT_TRUE(waiting.allWaiting(20));
  ASSERT_EQ(std::system(shell(scratch.path(), editCommand).c_str()), 0);
  close(holder);
  waiting.waitForAll();

  std::vector<std::string> addresses = waiting.addresses();
  EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(),
            static_cast<size_t>(runs));
  for (const std::string& address : addresses) EXPECT_NE(address, "") << "a run failed";
  // 55 + 4, skipping 57h.
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"),
            "NodeID = 00 11 22 33 44 5A\nMedium = 10BASET ; edited\n");
}

// The holder runs in-process, the waiting runs as processes.
// A slow holder (its fsync takes a second) while an editor saves the file and other
// runs wait: the waiting runs find the file replaced and take the new one. The holder
// finds it too once its reservation is on disk; it cannot tell whether the editor's copy
// holds that reservation, so it programs nothing, and no address is given twice.
TEST_F(InProcessRun, SlowHolderWhileTheFileIsReplacedGivesNoAddressTwice) {
  constexpr int runs = 2;
  writeFile("6B51.cfg", "NodeID = 00 11 22 33 44 55\nMedium = 10BASE2\n");
  FileFaults slow;
  slow.syncDelayMs = 1000;
  setFileFaults(slow);
  int holderStatus = -1;
  std::thread holder([this, &holderStatus] {
    RecordedPc pc(SimConfig{});
    holderStatus = run(pc);
  });
  // The reservation is in the file; its fsync has not returned yet.
  for (int tries = 0; tries < 2000 && readFile("6B51.cfg").find("44 56") == std::string::npos;
       ++tries) {
    usleep(1000);
  }
  BackgroundRuns waiting(scratch_.path(), runs, 30);
  waiting.allWaiting(5);
  ASSERT_EQ(std::system(editCommand.c_str()), 0);
  holder.join();
  waiting.waitForAll();

  EXPECT_EQ(holderStatus, 9);
  std::string out = console();
  EXPECT_EQ(out.substr(out.size() - 26), "\a\a\a File operation error !");
  std::vector<std::string> addresses = waiting.addresses();
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"NodeID =  00 11 22 33 44 56\n",
                                                 "NodeID =  00 11 22 33 44 58\n"}));
  EXPECT_EQ(readFile("6B51.cfg"), "NodeID = 00 11 22 33 44 59\nMedium = 10BASET ; edited\n");
}

}  // namespace
