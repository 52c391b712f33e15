// SPDX-License-Identifier: GPL-2.0-or-later
// A whole programming run in-process with --log, on logs of 0, 100,000 and 1,000,000
// earlier runs: what the look-up of the address in the run log (the second ledger, with
// its index beside the log) adds to a card's time as the log grows. Each log is written
// once, its index built once by a first run; every measured run then appends its own two
// records, which the next run's index takes in.
#include "benchmarks/ledger_bench.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/command_line.h"
#include "app/run.h"
#include "base/system_io.h"
#include "host/run_log.h"
#include "sim/recorded_pc.h"
#include "sim/sim_config.h"

namespace {

constexpr const char* logName = "line.log";
constexpr const char* configName = "6B51.cfg";
constexpr const char* config = "Medium = 10BASET\r\nNodeID = 00 11 22 00 00 00\r\n";

// One earlier run's two records, as a station writes them, for the address `address`
// (the log's own addresses lie outside the file's first three bytes).
void writeRun(std::FILE* out, unsigned long run) {
  char address[32];
  std::snprintf(address, sizeof address, "00:aa:%02lx:%02lx:%02lx:%02lx", run >> 24 & 0xFF,
                run >> 16 & 0xFF, run >> 8 & 0xFF, run & 0xFF);
  const char* common =
      "\"host\":\"line-pc\",\"station\":\"bench3\",\"program\":\"prog9346\",\"version\":\"1.0.0\","
      "\"run\":\"%032lx\",\"config\":{\"path\":\"/srv/line/6B51.cfg\",\"sha256\":"
      "\"95d5486d27ddf817ef8473133ba1151651352635cfa49d1e89cb25c66b9a9d1e\"},\"card\":{\"slot\":"
      "\"0000:03:00.0\",\"vendor\":\"7e5a\",\"device\":\"6b51\"},\"nodeid_source\":\"file\","
      "\"nodeid\":\"%s\",\"next_nodeid\":\"%s\",\"retired_nodeid\":null,\"addresses_left\":null";
  std::fprintf(out, "{\"schema\":1,\"record\":\"reserved\",\"time\":\"2026-12-01T08:00:00.000Z\",");
  std::fprintf(out, common, run, address, address);
  std::fprintf(out, "}\n{\"schema\":1,\"record\":\"result\",\"time\":\"2026-12-01T08:00:00.300Z\",");
  std::fprintf(out, common, run, address, address);
  std::fprintf(out, ",\"status\":0,\"message\":null,\"text\":null,\"eeprom_sha256\":"
                    "\"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0\","
                    "\"warnings\":[],\"duration_ms\":301}\n");
}

bool writeLog(const std::string& path, long runs) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  for (long run = 0; run < runs; ++run) writeRun(out, static_cast<unsigned long>(run));
  return std::fclose(out) == 0;
}

// One run as prog9346-sim -- --log line.log makes it, in the current folder.
int loggedRun() {
  Request request = utilityRequest(nullptr);
  request.program = "prog9346-sim";
  request.logPath = logName;
  RunSettings settings;
  systemHoldOutput(request.logPath);
  RunLog log;
  RunRecord record;
  settings.record = &record;
  startRunLog(log, request, "prog9346-sim", settings);
  RecordedPc pc{SimConfig{}};
  int status = runRequest(request, pc, settings);
  pc.finish();
  finishRunLog(log, record, status);
  return status;
}

void benchLoggedRun(benchmark::State& state, std::string folder) {
  long runs = state.range(0);
  std::string runFolder = folder + "/ledger-" + std::to_string(runs);
  std::error_code error;
  if (!std::filesystem::exists(runFolder + "/" + logName)) {
    std::filesystem::create_directories(runFolder, error);
    std::ofstream(runFolder + "/" + configName, std::ios::binary) << config;
    if (!writeLog(runFolder + "/" + logName, runs)) {
      state.SkipWithError("cannot write the run log");
      return;
    }
  }
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(runFolder.c_str()) != 0) {
    state.SkipWithError("cannot enter the run folder");
    return;
  }
  loggedRun();  // builds the index where there is none yet
  for (auto _ : state) {
    if (loggedRun() != 0) {
      state.SkipWithError("the run did not program the card");
      break;
    }
  }
  if (chdir(previous) != 0) state.SkipWithError("cannot leave the run folder");
}

}  // namespace

void registerLedgerBenchmarks(const std::string& folder) {
  benchmark::RegisterBenchmark("ledger/run", benchLoggedRun, folder)
      ->Arg(0)
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
