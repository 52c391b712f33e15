// SPDX-License-Identifier: GPL-2.0-or-later
// Running the real prog9346-sim in a scratch folder, and reading and writing the files
// it works on: shared by the end-to-end, fault and power-loss tests.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace simrun {

// What the default simulated PC prints, byte for byte, written out here on their own so
// that a change in the utility's texts shows.
inline const std::string mechanismOne = " \n\nThis is Mechanism One PCI system. \n\n";
inline const std::string mechanismTwo = " \n\nThis is Mechanism Two PCI system. \n\n";
inline const std::string cardLines = "\a\a\a IOBASE = E000,   \a\a\a IRQ = 11  \n ";
inline const std::string noCard = "\a\a\a No card found !";
inline const std::string eepromError = "\a\a\a EEPROM Error !";

constexpr uint16_t erased = 0xFFFF;
using Chip = std::vector<uint16_t>;   // the chip's 64 words

// A missing chip file is an erased chip.
inline Chip readChip(const fs::path& path) {
  Chip words(64, erased);
  if (!fs::exists(path)) return words;
  std::string bytes = readFile(path);
  for (size_t n = 0; n < 64 && 2 * n + 1 < bytes.size(); ++n) {
    words[n] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * n]) |
                                     static_cast<uint8_t>(bytes[2 * n + 1]) << 8);
  }
  return words;
}

inline void writeChip(const fs::path& path, const Chip& words) {
  std::string bytes;
  for (uint16_t word : words) {
    bytes += static_cast<char>(word & 0xFF);
    bytes += static_cast<char>(word >> 8);
  }
  writeFile(path, bytes);
}

// EEPROM address of image word w.
inline size_t addressOfWord(int w) { return static_cast<size_t>(w < 12 ? w : w + 47); }

// The chip after programming the 17 image words over `before`.
inline Chip programmed(const std::vector<uint16_t>& image, Chip before = Chip(64, erased)) {
  for (int w = 0; w < 17; ++w) before[addressOfWord(w)] = image[static_cast<size_t>(w)];
  return before;
}

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct Outcome {
  std::string out;   // standard output, byte for byte
  std::string err;   // the simulator's own output
  int status;
};

// Runs `command` through the shell and gives its raw wait status. A machine short of
// processes or memory may fail to start the shell at all (-1): that run never began, so
// it is started again; what the program itself does is never retried.
inline int runShell(const std::string& command) {
  int raw = -1;
  for (int attempt = 0; attempt < 10 && raw == -1; ++attempt) {
    if (attempt > 0) usleep(100000);
    raw = std::system(command.c_str());
  }
  return raw;
}

// Runs prog9346-sim in `folder` with its own options, then "--" and the utility's
// arguments, with `input` on standard input.
inline Outcome runSim(const fs::path& folder, const std::vector<std::string>& simOptions,
                      const std::vector<std::string>& arguments, const std::string& input = "") {
  writeFile(folder / "stdin.txt", input);
  std::string command = "cd " + quote(folder.string()) + " && " + quote(PROG9346_SIM_PATH);
  for (const std::string& option : simOptions) command += " " + quote(option);
  command += " --";
  for (const std::string& argument : arguments) command += " " + quote(argument);
  command += " <stdin.txt >stdout.txt 2>stderr.txt";
  // The outputs of an earlier run are removed first, so that they can never be taken
  // for this one's.
  std::error_code ignored;
  fs::remove(folder / "stdout.txt", ignored);
  fs::remove(folder / "stderr.txt", ignored);
  int raw = runShell(command);
  return Outcome{readFile(folder / "stdout.txt"), readFile(folder / "stderr.txt"),
                 WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

// Runs prog9346-sim in `folder` like runSim, its standard streams set up by the shell
// redirections `streams` instead (such as "<&- >&-", or ">out.txt 2>err.txt"); gives the
// exit status.
inline int runSimWithStreams(const fs::path& folder, const std::vector<std::string>& simOptions,
                             const std::string& streams) {
  std::string command = "cd " + quote(folder.string()) + " && " + quote(PROG9346_SIM_PATH);
  for (const std::string& option : simOptions) command += " " + quote(option);
  command += " -- " + streams;
  int raw = runShell(command);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace simrun

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

namespace simrun {

// Runs prog9346-sim in `folder` with its own options and the utility's arguments, standard
// input empty, and no regular file allowed to grow past `fileSizeLimit` bytes (0: no
// write to a regular file succeeds; SIGXFSZ is ignored, so the write fails with EFBIG as
// on a full disk). Standard output and error come back through pipes, which the limit
// does not touch.
inline Outcome runSimWithFileSizeLimit(const fs::path& folder,
                                       const std::vector<std::string>& simOptions,
                                       rlim_t fileSizeLimit,
                                       const std::vector<std::string>& arguments = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return Outcome{"", "pipe failed", -1};
  std::vector<const char*> argv{PROG9346_SIM_PATH};
  for (const std::string& option : simOptions) argv.push_back(option.c_str());
  argv.push_back("--");
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    rlimit limit{fileSizeLimit, fileSizeLimit};
    signal(SIGXFSZ, SIG_IGN);
    if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome{"", "", -1};
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0 && poll(streams, 2, -1) > 0) {
    for (int s = 0; s < 2; ++s) {
      if (streams[s].fd < 0 || streams[s].revents == 0) continue;
      char buffer[4096];
      ssize_t count = read(streams[s].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[s]->append(buffer, static_cast<size_t>(count));
      } else {
        close(streams[s].fd);
        streams[s].fd = -1;
        --open;
      }
    }
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

}  // namespace simrun
