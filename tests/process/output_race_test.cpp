// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs raced while a run waits: a link planted on an output's name after the check
// before the run (at the /U prompt, while another run holds 6B51.cfg) is never written
// through; the run refuses with 64 and one line, and nothing is replaced.
#include <gtest/gtest.h>
#include <fcntl.h>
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

const std::string config = "NodeID = 00 11 22 33 44 55\nMedium = 10BASET\n";
const std::string victimText = "keep me\n";
constexpr uid_t nobody = 65534;

std::string refusal(const std::string& path, const std::string& now) {
  return "prog9346-sim: refused: " + path + " changed while the run went on (it is now " + now +
         ") and is left as it is\n";
}

constexpr const char* plantedLink = "a symbolic link that appeared meanwhile";

struct Race {
  const char* name;
  std::vector<std::string> arguments;
  const char* output;  // the name the link is planted on
  const char* target;  // what it points at
  bool reserves;       // the run reserved an address before it wrote the output
};

// While the run waits at the /U prompt, a link to another file is planted on its
// output: the output is refused when it is written, and the file the link points at
// (6B51.cfg itself, or any other) keeps its bytes.
TEST(OutputRace, ALinkPlantedDuringThePromptIsNotWrittenThrough) {
  const Race races[] = {
      {"ReadOntoTheConfiguration", {"--read", "out.bin", "/U"}, "out.bin", "6B51.cfg", false},
      {"ReadOntoAnotherFile", {"--read", "out.bin", "/U"}, "out.bin", "victim.txt", false},
      {"Backup", {"--backup", "b.bin", "/U"}, "b.bin", "6B51.cfg", false},
      {"RunLog", {"--log", "line.log", "/U"}, "line.log", "victim.txt", true},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    Scratch scratch;
    writeFile(scratch.path() / "6B51.cfg", config);
    writeFile(scratch.path() / "victim.txt", victimText);
    writeChip(scratch.path() / "chip.bin", Chip(64, 0x1234));
    std::string target = readFile(scratch.path() / race.target);
    BackgroundRun run(scratch.path(), race.arguments);
    ASSERT_TRUE(run.waitFor("out.txt", "VID=")) << "the run waits at the prompt";
    fs::create_symlink(race.target, scratch.path() / race.output);
    Outcome outcome = run.finish("7E5A\n6B51\n");
    EXPECT_EQ(outcome.status, 64);
    std::string reason = refusal(race.output, plantedLink);
    if (race.reserves) {
      reason.pop_back();
      reason += "; nothing was programmed and the reserved NodeID is given back\n"
                "prog9346-sim: the result of this run could not be written to the run log " +
                std::string(race.output) + ": " + refusal(race.output, plantedLink).substr(23);
    }
    EXPECT_EQ(outcome.err, reason);
    EXPECT_EQ(readFile(scratch.path() / race.target), target);
    EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config) << "no address taken";
    EXPECT_EQ(readChip(scratch.path() / "chip.bin"), Chip(64, 0x1234)) << "nothing programmed";
    EXPECT_TRUE(fs::is_symlink(scratch.path() / race.output));
  }
}

// While the run waits for the lock of 6B51.cfg that another run holds, a link is planted
// on its --backup file: the backup is refused, nothing programmed, 6B51.cfg untouched.
TEST(OutputRace, ALinkPlantedDuringTheLockWaitIsNotWrittenThrough) {
  Scratch scratch;
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "chip.bin", Chip(64, 0x1234));
  int holder = holdLock(scratch.path() / "6B51.cfg");
  ASSERT_GE(holder, 0);
  BackgroundRun run(scratch.path(), {"--backup", "b.bin", "--lock-wait", "20"});
  ASSERT_TRUE(run.waitFor("err.txt", "is in use by another run; waiting for it"));
  fs::create_symlink("6B51.cfg", scratch.path() / "b.bin");
  close(holder);
  Outcome outcome = run.finish();
  EXPECT_EQ(outcome.status, 64);
  EXPECT_NE(outcome.err.find(refusal("b.bin", plantedLink)), std::string::npos) << outcome.err;
  EXPECT_EQ(readFile(scratch.path() / "6B51.cfg"), config);
  EXPECT_EQ(readChip(scratch.path() / "chip.bin"), Chip(64, 0x1234));
}

// Root saves into a world-writable sticky folder; while the run waits, another user
// links the output's name to a file of root's own that only root may read. That file
// keeps its bytes and its mode.
TEST(OutputRace, AnotherUsersLinkInAStickyFolderDuringTheWaitIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting a link as another user needs root";
  Scratch scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  fs::create_directory(scratch.path() / "drop");
  ASSERT_EQ(chmod((scratch.path() / "drop").c_str(), 01777), 0);
  writeFile(scratch.path() / "6B51.cfg", config);
  writeChip(scratch.path() / "chip.bin", Chip(64, 0x1234));
  writeFile(scratch.path() / "secret", victimText);
  ASSERT_EQ(chmod((scratch.path() / "secret").c_str(), 0600), 0);

  BackgroundRun run(scratch.path(), {"--read", "drop/card.bin", "/U"});
  ASSERT_TRUE(run.waitFor("out.txt", "VID="));
  pid_t planter = fork();
  if (planter == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(1);
    _exit(symlink("../secret", (scratch.path() / "drop/card.bin").c_str()) == 0 ? 0 : 2);
  }
  int planted = -1;
  waitpid(planter, &planted, 0);
  ASSERT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) == 0) << "the other user's link";
  Outcome outcome = run.finish("7E5A\n6B51\n");
  EXPECT_EQ(outcome.status, 64);
  EXPECT_EQ(outcome.err, refusal("drop/card.bin", plantedLink));
  EXPECT_EQ(readFile(scratch.path() / "secret"), victimText);
  struct stat status {};
  ASSERT_EQ(stat((scratch.path() / "secret").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

}  // namespace
