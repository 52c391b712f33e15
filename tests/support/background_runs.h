// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of the real prog9346-sim started in the background on one 6B51.cfg, waiting for
// its lock, and an editor's save of the file while they wait: shared by the cases of the
// lock in-process and as processes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_runner.h"

namespace simrun {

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

// An editor's save: a new file renamed over the old one, as sed -i does.
inline const std::string editCommand = "sed -i 's/^Medium = .*/Medium = 10BASET ; edited/' 6B51.cfg";

}  // namespace simrun
