// SPDX-License-Identifier: GPL-2.0-or-later
// The run log against what a hostile user or an odd log puts in its way: a name planted
// where the log did not exist yet, another user's log, index or 6B51.cfg link in a
// shared sticky folder, a reservation as the log's last line without its line end or
// with an odd schema field, and a file-size limit that stops the log's growth. None of
// them writes into a file the run did not make or hands an address out twice.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

const std::string config = "Medium = 10BASET\nNodeID = 00 11 22 33 44 01\n";
const std::string advanced = "Medium = 10BASET\nNodeID = 00 11 22 33 44 02\n";
const std::string victimText = "another user's notes\n";
constexpr uid_t otherUser = 65534;

const std::string appearedRefusal =
    "prog9346-sim: refused: line.log changed while the run went on (it is now a file that "
    "appeared meanwhile) and is left as it is; nothing was programmed and the reserved NodeID "
    "is given back\n"
    "prog9346-sim: the result of this run could not be written to the run log line.log: "
    "line.log changed while the run went on (it is now a file that appeared meanwhile) and is "
    "left as it is\n";

// A hard link planted at the log's name, which did not exist at the check before the run,
// while the run waits at the /U prompt or for the lock of 6B51.cfg: the run created no
// log, so it writes none there, and the linked file keeps its bytes.
TEST(LogPlanted, AHardLinkAtAMissingLogsNameGetsNoRecord) {
  struct Plant {
    const char* name;
    const char* target;
    bool duringLockWait;
  };
  const Plant plants[] = {
      {"6B51.cfg at the prompt", "6B51.cfg", false},
      {"another file at the prompt", "victim.txt", false},
      {"6B51.cfg during the lock wait", "6B51.cfg", true},
      {"another file during the lock wait", "victim.txt", true},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);
    writeFile(scratch.path() / "victim.txt", victimText);
    writeChip(scratch.path() / "chip.bin", Chip(64, 0x1234));
    std::string target = readFile(scratch.path() / plant.target);
    int lock = plant.duringLockWait ? holdLock(scratch.path() / "6B51.cfg") : -1;
    BackgroundRun run(scratch.path(), plant.duringLockWait
                                          ? std::vector<std::string>{"--log", "line.log"}
                                          : std::vector<std::string>{"/U", "--log", "line.log"});
    if (plant.duringLockWait) {
      ASSERT_GE(lock, 0);
      ASSERT_TRUE(run.waitFor("err.txt", "is in use by another run; waiting for it"));
    } else {
      ASSERT_TRUE(run.waitFor("out.txt", "VID=")) << "the run waits at the prompt";
    }
    fs::create_hard_link(scratch.path() / plant.target, scratch.path() / "line.log");
    if (lock >= 0) close(lock);
    Outcome outcome = run.finish(plant.duringLockWait ? "" : "7E5A\n6B51\n");
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find(appearedRefusal), std::string::npos) << outcome.err;
    EXPECT_EQ(readFile(scratch.path() / plant.target), target);
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config) << "the address is given back";
    EXPECT_EQ(readChip(scratch.path() / "chip.bin"), Chip(64, 0x1234)) << "nothing programmed";
  }
}

// Another station's new log at the name is appended to, as before: it is the same log.
TEST(LogPlanted, ALogAnotherStationCreatedMeanwhileIsAppendedTo) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "chip.bin", Chip(64, 0x1234));
  BackgroundRun run(scratch.path(), {"/U", "--log", "line.log"});
  ASSERT_TRUE(run.waitFor("out.txt", "VID="));
  const std::string other =
      "{\"record\":\"reserved\",\"schema\":1,\"run\":\"aa01\",\"nodeid\":\"00:11:22:33:55:01\"}\n";
  writeFile(scratch.path() / "line.log", other);
  Outcome outcome = run.finish("7E5A\n6B51\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string log = readFile(scratch.path() / "line.log");
  EXPECT_EQ(log.substr(0, other.size()), other);
  EXPECT_NE(log.find("\"record\":\"result\""), std::string::npos);
}

// In a world-writable folder with the sticky bit (as /tmp), a log or an index made
// beforehand by another user is refused, as the kernel's protected_regular would refuse
// it, and so is a 6B51.cfg that is another user's symbolic link (protected_symlinks).
TEST(LogPlanted, AnotherUsersFilesInAStickyFolderAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user (run the tests as root)";
  struct Planted {
    const char* name;
    const char* file;  // made by the other user
    const char* reason;
  };
  const Planted cases[] = {
      {"the log", "line.log",
       "prog9346-sim: refused: --log line.log belongs to another user in a shared sticky folder\n"},
      {"the index", "line.log.index",
       "prog9346-sim: refused: the index of --log line.log.index belongs to another user in a "
       "shared sticky folder\n"},
      {"6B51.cfg as a link", "6B51.cfg",
       "prog9346-sim: refused: 6B51.cfg follows the link 6B51.cfg of another user in a shared "
       "sticky folder\n"},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    fs::path shared = scratch.path() / "shared";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    writeChip(shared / "eeprom.bin", Chip(64, erased));
    fs::path made = shared / c.file;
    if (std::string(c.file) == "6B51.cfg") {
      writeFile(shared / "real.cfg", config);
      fs::create_symlink("real.cfg", made);
    } else {
      writeFile(shared / "6B51.cfg", config);
      writeFile(made, "");
    }
    ASSERT_EQ(lchown(made.c_str(), otherUser, otherUser), 0);
    Outcome outcome = runSim(shared, {}, {"--log", "line.log"});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.err, c.reason);
    EXPECT_EQ(readChip(shared / "eeprom.bin"), Chip(64, erased));
    EXPECT_EQ(readFile(made), std::string(c.file) == "6B51.cfg" ? config : "");

    // The same files of this user are used.
    ASSERT_EQ(lchown(made.c_str(), geteuid(), getegid()), 0);
    outcome = runSim(shared, {}, {"--log", "line.log"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
}

// A reservation counts by its address: as the log's last line without its line end,
// and whatever its "schema" field says.
TEST(LogPlanted, AnOddReservationStillHoldsItsAddress) {
  const std::string fields =
      "\"time\":\"2026-01-02T03:04:05.678Z\",\"run\":\"aa01\",\"nodeid\":\"00:11:22:33:44:01\"}";
  struct Odd {
    const char* name;
    std::string log;
  };
  const Odd cases[] = {
      {"without its line end", "{\"record\":\"reserved\",\"schema\":1," + fields},
      {"a schema as text", "{\"record\":\"reserved\",\"schema\":\"1\"," + fields + "\n"},
      {"a null schema", "{\"record\":\"reserved\",\"schema\":null," + fields + "\n"},
      {"a later schema", "{\"record\":\"reserved\",\"schema\":2," + fields + "\n"},
  };
  for (const Odd& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);
    writeFile(scratch.path() / "line.log", c.log);
    Outcome outcome = runSim(scratch.path(), {}, {"--log", "line.log"});
    EXPECT_EQ(outcome.status, 19) << outcome.err;
    EXPECT_NE(outcome.err.find("the NodeID 00 11 22 33 44 01 is in the run log line.log: run aa01 "
                               "reserved it at 2026-01-02T03:04:05.678Z; nothing was written or "
                               "programmed\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  }
}

// prog9346-sim in `folder` with --log line.log, no regular file allowed past `limit`
// bytes and SIGXFSZ as the shell leaves it (it kills by default).
Outcome runUnderFileSizeLimit(const fs::path& folder, rlim_t limit) {
  pid_t child = fork();
  if (child == 0) {
    int out = open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    rlimit bound{limit, limit};
    signal(SIGXFSZ, SIG_DFL);
    if (out < 0 || err < 0 || none < 0 || chdir(folder.c_str()) != 0 ||
        setrlimit(RLIMIT_FSIZE, &bound) != 0) {
      _exit(126);
    }
    dup2(none, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(PROG9346_SIM_PATH, PROG9346_SIM_PATH, "--", "--log", "line.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  return Outcome{readFile(folder / "out.txt"), readFile(folder / "err.txt"),
                 WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw)};
}

// A file-size limit just above the log's length: the reservation cannot be appended, and
// the run ends 74 with its reservation given back, says so in punctuated lines, and the
// next run without the limit programs that address.
TEST(LogPlanted, AFileSizeLimitIsAWriteErrorNotADeath) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "eeprom.bin", Chip(64, erased));
  const std::string before = std::string(1000, 'x') + "\n";
  writeFile(scratch.path() / "line.log", before);
  Outcome limited = runUnderFileSizeLimit(scratch.path(), before.size() + 100);
  EXPECT_EQ(limited.status, 74) << limited.err;
  EXPECT_EQ(limited.err,
            "prog9346-sim: the run log line.log cannot be written: File too large; nothing was "
            "programmed and the reserved NodeID is given back\n"
            "prog9346-sim: the result of this run could not be written to the run log line.log: "
            "File too large\n");
  EXPECT_EQ(readFile(scratch.path() / "line.log"), before) << "nothing of the records is left";
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  EXPECT_EQ(readChip(scratch.path() / "eeprom.bin"), Chip(64, erased));

  Outcome next = runSim(scratch.path(), {}, {"--log", "line.log"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("NodeID =  00 11 22 33 44 01"), std::string::npos) << next.out;
}

}  // namespace
