// SPDX-License-Identifier: GPL-2.0-or-later
// A whole programming run in-process: a new simulated PC with an erased chip for every
// card, the utility run on it from discovery to the write-back of the configuration
// file. Reports the wall time per card, the simulated PC's port accesses per second of
// wall time and the modelled hardware time per card.
#include "benchmarks/run_bench.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>

#include "app/run.h"
#include "sim/sim_config.h"
#include "sim/recorded_pc.h"

namespace {

constexpr double nsPerMs = 1e6;

void benchWholeRun(benchmark::State& state, std::string runFolder) {
  if (chdir(runFolder.c_str()) != 0) {
    state.SkipWithError("cannot enter the run folder");
    return;
  }
  uint64_t portAccesses = 0;
  uint64_t virtualNs = 0;
  for (auto _ : state) {
    // Each card's file holds the address the previous card advanced it to, so every
    // run programs a new address; the file keeps its length.
    SimConfig config;
    RecordedPc pc(config);
    int status = runUtility(utilityRequest(nullptr), pc);
    pc.finish();
    if (status != 0) {
      state.SkipWithError("the run did not program the card");
      return;
    }
    portAccesses += pc.counters().portReads + pc.counters().portWrites;
    virtualNs += pc.nowNs();
  }
  state.counters["port_accesses/s"] =
      benchmark::Counter(static_cast<double>(portAccesses), benchmark::Counter::kIsRate);
  state.counters["modelled_ms/card"] = benchmark::Counter(
      static_cast<double>(virtualNs) / nsPerMs, benchmark::Counter::kAvgIterations);
}

}  // namespace

void registerRunBenchmarks(const std::string& runFolder) {
  benchmark::RegisterBenchmark("run/sample/card", benchWholeRun, runFolder)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
