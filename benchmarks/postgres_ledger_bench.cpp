// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-postgres-ledger-bench: a whole programming run in-process on the simulated PC
// with its address from 6B51.cfg, against the same run with its address from a
// PostgreSQL ledger over a local Unix socket (a throwaway server with fsync and
// synchronous commits, made for the benchmark and removed after it). The ledger's run connects, reserves in one
// transaction and records its result, as a station's run does; its floor is the
// server's round trips and the commit's fsync. Prints the two times and their ratio.
// Then a run with its address from a lease (--lease, with --log, which a lease needs):
// online against the same server, and offline (a server that is not there: its socket
// folder is missing, so the connection fails at once), against a file run with --log.
// Then prog9346-ledger export-log as a process over ledgers of 10^5 and 10^6 runs (their
// records as long as a station's): its time and its peak memory (maximum resident set),
// which streaming keeps flat whatever the ledger's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <map>
#include <string>

#include "app/run.h"
#include "base/console.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_host.h"
#include "ledger/ledger_schema.h"
#include "host/console_stream.h"
#include "host/run_log.h"
#include "host/run_log_guard.h"
#include "app/file_address_source.h"
#include "ledger/lease_source.h"
#include "sim/recorded_pc.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* blockName = "bench";

void benchFileRun(benchmark::State& state) {
  for (auto _ : state) {
    RecordedPc pc(SimConfig{});
    int status = runUtility(utilityRequest(nullptr), pc);
    pc.finish();
    if (status != 0) {
      state.SkipWithError("the file's run did not program the card");
      return;
    }
  }
}

void benchLedgerRun(benchmark::State& state, std::string conninfo) {
  for (auto _ : state) {
    Request request = utilityRequest(nullptr);
    request.program = "prog9346-sim";
    request.ledger = conninfo.c_str();
    request.block = blockName;
    RunRecord record;
    RunSettings settings;
    settings.record = &record;
    RunLog log;
    startRunLog(log, request, "prog9346-sim", settings);
    PostgresLedger ledger;
    if (ledger.open(request, log, record, settings) != 0) {
      state.SkipWithError("the ledger cannot be reached");
      return;
    }
    settings.addressSource = &ledger;
    RecordedPc pc(SimConfig{});
    int status = runUtility(request, pc, settings);
    pc.finish();
    ledger.runEnded(record, status, finishRunLog(log, record, status).c_str());
    if (status != 0) {
      state.SkipWithError("the ledger's run did not program the card");
      return;
    }
  }
}

// A file run with --log: the log's look-up and records, as a leased run has them.
void benchFileLoggedRun(benchmark::State& state) {
  for (auto _ : state) {
    Request request = utilityRequest(nullptr);
    request.program = "prog9346-sim";
    request.logPath = "file.log";
    RunRecord record;
    RunSettings settings;
    settings.record = &record;
    RunLog log;
    startRunLog(log, request, "prog9346-sim", settings);
    FileAddressSource file;
    RunLogGuard guard(file, log);
    settings.addressSource = &guard;
    RecordedPc pc(SimConfig{});
    int status = runUtility(request, pc, settings);
    pc.finish();
    finishRunLog(log, record, status);
    if (status != 0) {
      state.SkipWithError("the file's run did not program the card");
      return;
    }
  }
}

// A leased run; `conninfo` a server that answers, or one that is not there.
void benchLeasedRun(benchmark::State& state, std::string conninfo, std::string logName) {
  for (auto _ : state) {
    Request request = utilityRequest(nullptr);
    request.program = "prog9346-sim";
    request.ledger = conninfo.c_str();
    request.block = blockName;
    request.logPath = logName.c_str();
    request.leaseFile = "bench.lease";
    request.leaseSize = maxLeaseSize;
    RunRecord record;
    RunSettings settings;
    settings.record = &record;
    RunLog log;
    startRunLog(log, request, "prog9346-sim", settings);
    LeasedLedger lease;
    if (lease.open(request, log, record, settings) != 0) {
      state.SkipWithError("the lease cannot be used");
      return;
    }
    RunLogGuard guard(lease, log);
    settings.addressSource = &guard;
    RecordedPc pc(SimConfig{});
    int status = runUtility(request, pc, settings);
    pc.finish();
    lease.runEnded(record, status, finishRunLog(log, record, status).c_str());
    if (status != 0) {
      state.SkipWithError("the leased run did not program the card");
      return;
    }
  }
}

// Keeps each benchmark's real time per run, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The ledger's server: the schema and one large block.
bool setUpLedger(pgtest::Cluster& cluster, std::string& error) {
  if (!cluster.create(true)) {
    error = cluster.error();
    return false;
  }
  LedgerConnection connection;
  bool ready = openLedger(connection, cluster.conninfo().c_str());
  int from = 0;
  StationAddress first, last;
  parseStationAddress("00:11:22:00:00:00", first);
  parseStationAddress("00:11:22:FF:FF:FE", last);
  ready = ready && initLedgerSchema(connection, from).status == 0 &&
          addLedgerBlock(connection, blockName, first, last).status == 0;
  if (!ready) error = connection.reason;
  closeLedger(connection);
  return ready;
}

// A record as long as a station's reserved record, and its result's.
const char* const sampleRecord =
    "{\"record\":\"reserved\",\"schema\":1,\"time\":\"2027-01-05T02:40:00.123Z\","
    "\"host\":\"station-07\",\"station\":\"line1-07\",\"program\":\"prog9346-sim\","
    "\"version\":\"1.0.0\",\"run\":\"0123456789abcdef0123456789abcdef\","
    "\"config\":{\"path\":\"/srv/station/6B51.cfg\",\"sha256\":"
    "\"a3f1c2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90\"},"
    "\"card\":{\"slot\":\"00:0d.0\",\"vendor\":\"7e5a\",\"device\":\"6b51\"},"
    "\"nodeid_source\":\"ledger\",\"nodeid\":\"00:11:22:33:40:00\",\"next_nodeid\":null,"
    "\"retired_nodeid\":null,\"addresses_left\":3809,\"ledger\":{\"server\":"
    "\"host=db.example dbname=line user=station\",\"block\":\"bench\"}}";

// Fills the ledger with `runs` runs in all, each with its two records.
bool fillRuns(const std::string& conninfo, long runs, long& filled, std::string& error) {
  LedgerConnection connection;
  if (!openLedger(connection, conninfo.c_str(), 3600)) {
    error = connection.reason;
    return false;
  }
  connection.boundSeconds = 3600;
  std::string sql =
      "INSERT INTO prog9346.runs (run_id, block, station, host, reserved_at, reserved_record,"
      " result_at, status, result_record)"
      " SELECT 'export' || i, '" + std::string(blockName) + "', 'line1-' || (i % 60), 'station',"
      " timestamptz '2027-01-01' + i * interval '1 ms', $1::json,"
      " timestamptz '2027-01-01' + i * interval '1 ms' + interval '500 ms', 0, $1::json"
      " FROM generate_series(" + std::to_string(filled + 1) + ", " + std::to_string(runs) +
      ") AS i";
  bool ok = ledgerQuery(connection, sql.c_str(), {sampleRecord}).ok;
  if (!ok) error = connection.reason;
  closeLedger(connection);
  if (ok) filled = runs;
  return ok;
}

// Runs prog9346-ledger export-log with its output to /dev/null: its time and its
// maximum resident set.
bool measureExport(const std::string& conninfo, double& seconds, long& peakKb) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    execl(PROG9346_LEDGER_PATH, PROG9346_LEDGER_PATH, "--ledger", conninfo.c_str(), "export-log",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void reportExports(const std::string& conninfo) {
  long filled = 0;
  for (long runs : {100000L, 1000000L}) {
    std::string error;
    if (!fillRuns(conninfo, runs, filled, error)) {
      std::printf("export-log of %ld runs: the ledger cannot be filled: %s\n", runs, error.c_str());
      return;
    }
    double seconds = 0;
    long peakKb = 0;
    if (!measureExport(conninfo, seconds, peakKb)) {
      std::printf("export-log of %ld runs: failed\n", runs);
      return;
    }
    std::printf("export-log of %ld runs (%ld records): %.2f s, peak memory %.1f MB\n", runs,
                2 * runs, seconds, static_cast<double>(peakKb) / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (pgtest::serverBinDir().empty()) {
    std::printf("SKIPPED: %s\n", pgtest::missingServerReason);
    return 77;
  }
  pgtest::Cluster cluster;
  std::string error;
  if (!setUpLedger(cluster, error)) {
    std::fprintf(stderr, "prog9346-postgres-ledger-bench: the ledger's server: %s\n", error.c_str());
    return 1;
  }
  Scratch folder;
  writeFile(folder.path() / "6B51.cfg", "NodeID = 00 11 22 33 44 55\r\nMedium = 10BASE2\r\n");
  if (chdir(folder.path().c_str()) != 0) return 1;
  std::FILE* sink = std::fopen("/dev/null", "w");
  setConsoleOutput(sink);
  std::FILE* diagnostics = std::freopen("/dev/null", "w", stderr);
  (void)diagnostics;

  benchmark::RegisterBenchmark("run/file/card", benchFileRun)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("run/ledger/card", benchLedgerRun, cluster.conninfo())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("run/file-log/card", benchFileLoggedRun)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The lease taken once, online, before the offline runs use it.
  benchmark::RegisterBenchmark("run/lease-online/card", benchLeasedRun, cluster.conninfo(),
                               std::string("online.log"))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  const std::string absent = "host=" + folder.path().string() + "/no-server dbname=postgres";
  benchmark::RegisterBenchmark("run/lease-offline/card", benchLeasedRun, absent,
                               std::string("offline.log"))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  setConsoleOutput(nullptr);
  std::fclose(sink);

  double file = reporter.times["run/file/card/real_time"];
  double ledger = reporter.times["run/ledger/card/real_time"];
  if (file > 0 && ledger > 0) {
    std::printf("a ledger run / a file run: %.3f ms / %.3f ms = %.2fx\n", ledger, file,
                ledger / file);
  }
  double logged = reporter.times["run/file-log/card/real_time"];
  double online = reporter.times["run/lease-online/card/real_time"];
  double offline = reporter.times["run/lease-offline/card/real_time"];
  if (logged > 0 && online > 0 && offline > 0) {
    std::printf("a leased run online / a ledger run: %.3f ms / %.3f ms = %.2fx\n", online,
                ledger, online / ledger);
    std::printf("a leased run offline / a file run with --log: %.3f ms / %.3f ms = %.2fx\n",
                offline, logged, offline / logged);
  }
  std::fflush(stdout);
  reportExports(cluster.conninfo());
  return 0;
}
