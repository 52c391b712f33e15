// SPDX-License-Identifier: GPL-2.0-or-later
// A throwaway PostgreSQL server for the ledger's tests: its own cluster (initdb) in a
// folder of its own, reached through a Unix socket in that folder only (no TCP), and
// stopped and removed when the test ends, also when it fails. The server refuses to
// run as root, so under root its commands run as the unprivileged user nobody, which
// owns the folder. Skipped with the reason where the server's programs are missing.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"
#include "tests/support/test_support.h"

namespace pgtest {

// The folder of initdb and pg_ctl: PROG9346_PG_BINDIR, else the newest of Debian's
// /usr/lib/postgresql/VERSION/bin, else the PATH's; empty when there is none.
inline std::string serverBinDir() {
  const char* given = std::getenv("PROG9346_PG_BINDIR");
  if (given != nullptr && *given != '\0') return given;
  std::string best;
  int bestVersion = -1;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    fs::path bin = entry.path() / "bin";
    if (!fs::exists(bin / "initdb") || !fs::exists(bin / "pg_ctl")) continue;
    int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion) {
      bestVersion = version;
      best = bin.string();
    }
  }
  if (!best.empty()) return best;
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/usr/local/pgsql/bin"}) {
    if (fs::exists(fs::path(folder) / "initdb") && fs::exists(fs::path(folder) / "pg_ctl")) {
      return folder;
    }
  }
  return "";
}

inline const char* missingServerReason =
    "PostgreSQL's initdb and pg_ctl are missing (Debian package postgresql: "
    "sh scripts/install-deps.sh), or give their folder in PROG9346_PG_BINDIR";

class Cluster {
 public:
  Cluster() = default;
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  ~Cluster() { remove(); }

  // initdb and the server started; false with `error()` (the commands' output).
  // `durable`: fsync and synchronous commits as a production server has them (for the
  // benchmarks); otherwise the tests' fast settings.
  bool create(bool durable = false) {
    bin_ = serverBinDir();
    if (bin_.empty()) {
      error_ = missingServerReason;
      return false;
    }
    // A short path: a socket's path may hold about a hundred characters.
    std::string pattern = "/tmp/p9346pg-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error_ = "mkdtemp failed";
      return false;
    }
    folder_ = pattern;
    if (geteuid() == 0) {
      const passwd* user = getpwnam("nobody");
      if (user == nullptr) {
        error_ = "no user nobody to run the server as";
        return false;
      }
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      if (chown(folder_.c_str(), uid_, gid_) != 0) {
        error_ = "the cluster's folder cannot be given to nobody";
        return false;
      }
    }
    chmod(folder_.c_str(), 0700);
    if (!run({bin_ + "/initdb", "-D", data(), "-A", "trust", "-U", "prog9346", "-E", "UTF8",
              "--no-sync", "--no-instructions"})) {
      return false;
    }
    // No fsync, for speed; synchronous_commit off as on a server set up for speed: the
    // ledger's reservations must still survive an immediate stop, since their own
    // transactions ask for a synchronous commit.
    std::string settings = "\nlisten_addresses = ''\nunix_socket_directories = '" +
                           folder_.string() + "'\nmax_connections = 40\nshared_buffers = 16MB\n";
    if (!durable) settings += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    std::string conf = readFile(fs::path(data()) / "postgresql.conf");
    writeFile(fs::path(data()) / "postgresql.conf", conf + settings);
    return start();
  }

  bool start() {
    if (!run({bin_ + "/pg_ctl", "-D", data(), "-l", (folder_ / "server.log").string(), "-w",
              "-t", "60", "start"})) {
      return false;
    }
    running_ = true;
    return true;
  }

  // Stopped at once, as by a crash or a pulled cable: every connection is cut.
  bool stop() {
    running_ = false;
    return run({bin_ + "/pg_ctl", "-D", data(), "-m", "immediate", "-w", "stop"});
  }

  // Every process of the server (the postmaster and its children) stopped with SIGSTOP,
  // as a server paused or frozen by its host, or continued again with SIGCONT.
  void pause(bool paused) {
    std::string pidFile = readFile(fs::path(data()) / "postmaster.pid");
    pid_t server = static_cast<pid_t>(std::atol(pidFile.c_str()));
    if (server <= 0) return;
    std::vector<pid_t> processes{server};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = readFile(entry.path() / "stat");
      std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int parent = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
      if (parent == server) processes.push_back(static_cast<pid_t>(std::atol(stat.c_str())));
    }
    for (pid_t process : processes) kill(process, paused ? SIGSTOP : SIGCONT);
  }

  void remove() {
    if (folder_.empty()) return;
    if (running_) stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    folder_.clear();
  }

  // The libpq connection string of the cluster's database.
  std::string conninfo() const {
    return "host=" + folder_.string() + " dbname=postgres user=prog9346";
  }
  const fs::path& folder() const { return folder_; }
  const std::string& error() const { return error_; }

 private:
  std::string data() const { return (folder_ / "data").string(); }

  // Runs the command (as nobody under root) with its output kept for `error()`.
  bool run(const std::vector<std::string>& command) {
    std::string line = "cd / &&";
    if (geteuid() == 0) {
      line += " setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) +
              " --clear-groups";
    }
    for (const std::string& word : command) {
      line += ' ';
      line += simrun::quote(word);
    }
    fs::path output = folder_ / "command.txt";
    line += " >";
    line += simrun::quote(output.string());
    line += " 2>&1";
    int raw = simrun::runShell(line);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return true;
    error_ = command[0] + " failed: " + readFile(output) + readFile(folder_ / "server.log");
    return false;
  }

  std::string bin_;
  fs::path folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
  std::string error_;
};

}  // namespace pgtest
