// SPDX-License-Identifier: GPL-2.0-or-later
// Standard error and the console on one terminal: a line said on standard error after
// console text that left its line open starts on a line of its own; the console's own
// bytes stay as they are.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/sim_runner.h"

namespace {

using namespace simrun;

// Runs prog9346-sim without a card in `folder` with standard error on a new terminal,
// and standard output there too or in the file `consoleFile`; gives what the terminal
// showed, or nothing when no terminal could be had.
std::string runOnTerminal(const fs::path& folder, const char* consoleFile, bool& ran) {
  ran = false;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const char* slaveName = ptsname(master);
  if (slaveName == nullptr) return "";
  std::string slave = slaveName;
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int terminal = open(slave.c_str(), O_RDWR);
    int input = open("/dev/null", O_RDONLY);
    if (terminal < 0 || input < 0 || chdir(folder.c_str()) != 0) _exit(120);
    dup2(input, 0);
    dup2(terminal, 2);
    if (consoleFile != nullptr) {
      int console = open(consoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (console < 0) _exit(121);
      dup2(console, 1);
    } else {
      dup2(terminal, 1);
    }
    execl(PROG9346_SIM_PATH, PROG9346_SIM_PATH, "--no-card", "--", static_cast<char*>(nullptr));
    _exit(122);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      shown.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  ran = WIFEXITED(status) && WEXITSTATUS(status) == 1;
  return shown;
}

TEST(SharedTerminal, AWarningAfterAnOpenConsoleLineStartsOnItsOwn) {
  Scratch folder;
  bool ran = false;
  std::string shown = runOnTerminal(folder.path(), nullptr, ran);
  if (!ran && shown.empty()) GTEST_SKIP() << "no pseudo-terminal could be opened here";
  ASSERT_TRUE(ran) << shown;
  // The terminal turns each newline into CR LF.
  EXPECT_NE(shown.find("No card found !\r\nprog9346-sim: searched"), std::string::npos) << shown;
}

TEST(SharedTerminal, TheConsoleInAFileKeepsItsBytesAndStandardErrorItsOwn) {
  Scratch folder;
  bool ran = false;
  std::string shown = runOnTerminal(folder.path(), "console.txt", ran);
  if (!ran && shown.empty()) GTEST_SKIP() << "no pseudo-terminal could be opened here";
  ASSERT_TRUE(ran) << shown;
  EXPECT_EQ(shown.rfind("prog9346-sim: searched", 0), 0u) << shown;
  std::string console = readFile(folder.path() / "console.txt");
  EXPECT_EQ(console.substr(console.size() - noCard.size()), noCard);
}

}  // namespace
