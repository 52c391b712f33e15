// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark program. It generates the configuration files into a scratch folder,
// sends the utility's console to /dev/null, runs the benchmarks and removes the folder.
//
//   prog9346-bench [benchmark options]       runs the benchmarks
//   prog9346-bench --write-configs FOLDER    only writes the generated files (the
//                                            scripts beside it use the same files)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "host/console_stream.h"
#include "benchmarks/bench_configs.h"
#include "benchmarks/config_bench.h"
#include "benchmarks/ledger_bench.h"
#include "benchmarks/run_bench.h"

namespace {

constexpr const char* writeConfigsOption = "--write-configs";
constexpr const char* runConfigName = "6B51.cfg";

std::string makeScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/prog9346-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], writeConfigsOption) == 0) {
    return writeAllConfigs(argv[2]) ? 0 : 1;
  }

  std::string folder = makeScratchFolder();
  if (folder.empty() || !writeAllConfigs(folder)) {
    std::fprintf(stderr, "prog9346-bench: cannot write the configuration files\n");
    return 1;
  }
  std::string runFolder = folder + "/run";
  std::error_code error;
  std::filesystem::create_directory(runFolder, error);
  std::filesystem::copy_file(PROG9346_SAMPLE_CONFIG, runFolder + "/" + runConfigName, error);
  if (error) {
    std::fprintf(stderr, "prog9346-bench: cannot copy the sample configuration\n");
    std::filesystem::remove_all(folder, error);
    return 1;
  }

  std::FILE* nowhere = std::fopen("/dev/null", "w");
  setConsoleOutput(nowhere);

  registerConfigBenchmarks(folder);
  registerRunBenchmarks(runFolder);
  registerLedgerBenchmarks(folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  setConsoleOutput(nullptr);
  if (nowhere != nullptr) std::fclose(nowhere);
  std::filesystem::remove_all(folder, error);
  return 0;
}
