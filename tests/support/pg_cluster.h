// SPDX-License-Identifier: GPL-2.0-or-later
// A throwaway PostgreSQL server for the ledger's tests: its own cluster (initdb) in a
// folder of its own, reached through a Unix socket in that folder only (no TCP), and
// stopped and removed when the test ends, also when it fails. The server refuses to
// run as root, so under root its commands run as the unprivileged user nobody, which
// owns the folder. Skipped with the reason where the server's programs are missing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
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
  bool create(bool durable = false) { return make(durable, false); }

  // A cluster configured as Debian's postgresql package sets one up: local connections
  // through peer authentication (the server's own system user is its superuser, as
  // postgres is there), TCP connections to 127.0.0.1 with scram-sha-256, on a port of
  // its own (port()).
  bool createStock() { return make(false, true); }

  // Runs `command` as the server's system user (as `sudo -u postgres` does on Debian),
  // reaching the server through its socket, with `input` on standard input and no
  // controlling terminal (so that a password prompt reads standard input). Its output
  // is kept for error().
  bool serverCommand(const std::vector<std::string>& command, const std::string& input = "") {
    fs::path inputFile = folder_ / "input.txt";
    writeFile(inputFile, input);
    chmod(inputFile.c_str(), 0644);
    std::vector<std::string> line{"env", "PGHOST=" + folder_.string(),
                                  "PGPORT=" + std::to_string(port_), "setsid", "-w",
                                  bin_ + "/" + command[0]};
    line.insert(line.end(), command.begin() + 1, command.end());
    return run(line, inputFile.string());
  }

  int port() const { return port_; }

 private:
  bool make(bool durable, bool stock) {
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
    chmod(folder_.c_str(), stock ? 0755 : 0700);
    std::vector<std::string> initdb{bin_ + "/initdb", "-D", data(), "-E", "UTF8", "--no-sync",
                                    "--no-instructions"};
    if (stock) {
      const passwd* self = getpwuid(geteuid() == 0 ? uid_ : geteuid());
      if (self == nullptr) {
        error_ = "the server's user has no name";
        return false;
      }
      for (const char* option : {"--auth-local=peer", "--auth-host=scram-sha-256", "-U"}) {
        initdb.push_back(option);
      }
      initdb.push_back(self->pw_name);
      port_ = freePort();
    } else {
      for (const char* option : {"-A", "trust", "-U", "prog9346"}) initdb.push_back(option);
    }
    if (!run(initdb)) return false;
    // No fsync, for speed; synchronous_commit off as on a server set up for speed: the
    // ledger's reservations must still survive an immediate stop, since their own
    // transactions ask for a synchronous commit.
    std::string settings = std::string("\nlisten_addresses = '") + (stock ? "127.0.0.1" : "") +
                           "'\nport = " + std::to_string(port_) +
                           "\nunix_socket_directories = '" + folder_.string() +
                           "'\nmax_connections = 40\nshared_buffers = 16MB\n";
    if (!durable) settings += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    std::string conf = readFile(fs::path(data()) / "postgresql.conf");
    writeFile(fs::path(data()) / "postgresql.conf", conf + settings);
    return start();
  }

 public:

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
  // A TCP port of 127.0.0.1 that nothing listens on now.
  static int freePort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 5432;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    if (probe >= 0) close(probe);
    return port;
  }

  std::string data() const { return (folder_ / "data").string(); }

  // Runs the command (as nobody under root) with its output kept for `error()`.
  bool run(const std::vector<std::string>& command, const std::string& input = "/dev/null") {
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
    line += " <";
    line += simrun::quote(input);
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
  int port_ = 5432;
  std::string error_;
};

}  // namespace pgtest
