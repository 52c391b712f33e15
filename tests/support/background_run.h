// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim started in the background in a scratch folder, its standard input a pipe
// the test writes when it is ready (after planting or racing something while the run
// waits), its output and standard error in files of the folder: shared by the tests
// that change the run's files under a waiting run.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_runner.h"

namespace simrun {

class BackgroundRun {
 public:
  BackgroundRun(const fs::path& folder, const std::vector<std::string>& arguments)
      : folder_(folder) {
    int input[2];
    if (pipe(input) != 0) return;
    std::vector<std::string> words = {PROG9346_SIM_PATH, "--eeprom", "chip.bin", "--"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    child_ = fork();
    if (child_ == 0) {
      int out = open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(input[0], STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      close(input[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    input_ = input[1];
  }
  ~BackgroundRun() {
    if (input_ >= 0) close(input_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // True once `file` of the folder holds `text` (within ten seconds).
  bool waitFor(const char* file, const std::string& text) const {
    for (int tries = 0; tries < 1000; ++tries) {
      if (readFile(folder_ / file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Types `input`, ends the input and gives the run's outcome.
  Outcome finish(const std::string& input = "") {
    if (!input.empty() && write(input_, input.data(), input.size()) < 0) return Outcome{"", "", -1};
    close(input_);
    input_ = -1;
    int raw = 0;
    waitpid(child_, &raw, 0);
    child_ = -1;
    return Outcome{readFile(folder_ / "out.txt"), readFile(folder_ / "err.txt"),
                   WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  }

 private:
  fs::path folder_;
  pid_t child_ = -1;
  int input_ = -1;
};

}  // namespace simrun
