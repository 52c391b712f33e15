// SPDX-License-Identifier: GPL-2.0-or-later
// Reading and applying the generated configuration files, the NodeID write-back over
// the same files, and the two passes of a run one after the other, as bytes per second.
#include "benchmarks/config_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/bench_configs.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "config/write_back.h"
#include "tests/support/config_test_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The file's window is large; one pass at a time uses it.
ConfigFile configFile;
NodeIdWriteBack writeBackPlan;
NodeIdWriteBack* const writeBack = &writeBackPlan;

// The run closes its file with an fsync; the benchmarks close the stream directly so
// that they time the pass over the file and not the disk.
// Opens the file for one pass, with `reader` on it; false (the benchmark skipped with
// the reason) when it cannot be opened.
bool openBenchFile(benchmark::State& state, const std::string& path, ConfigReader& reader) {
  int handle = open(path.c_str(), O_RDWR);
  if (handle < 0) {
    state.SkipWithError("cannot open the configuration file");
    return false;
  }
  attachConfigFile(configFile, SystemFile{handle});
  reader.file = &configFile;
  return true;
}

// Writes what was overwritten (a rewind does) and closes without a sync.
void closeBenchFile() {
  rewindConfigFile(configFile);
  systemCloseFile(configFile.system);
}

void setGeneratedNodeId(EepromImage& image) {
  for (int i = 0; i < nodeIdByteCount; ++i) {
    setImageByte(image, nodeIdFirstByte + i, generatedNodeId[i]);
  }
}

void benchReadCommands(benchmark::State& state, std::string path, int64_t size) {
  for (auto _ : state) {
    ConfigReader reader;
    if (!openBenchFile(state, path, reader)) return;
    EepromImage image = defaultImage;
    CommandState commands;
    commands.workingImage = &image;
    MessageCode code = readCommands(reader, commands);
    closeBenchFile();
    if (code != MessageCode::none || !commands.commandSeen[fieldNodeID]) {
      state.SkipWithError("the file did not read to its end");
      return;
    }
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// Every iteration starts from the same address, so after the first one the file holds
// the same bytes each time; its length never changes.
void benchWriteBack(benchmark::State& state, std::string path, int64_t size) {
  for (auto _ : state) {
    ConfigReader reader;
    if (!openBenchFile(state, path, reader)) return;
    EepromImage image = defaultImage;
    setGeneratedNodeId(image);
    WriteBackPlan result = writeBackNodeId(reader, image, false, *writeBack);
    closeBenchFile();
    if (result != WriteBackPlan::planned) {
      state.SkipWithError("the file could not be read again");
      return;
    }
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The file's two passes in a run: the commands read and applied, then the write-back
// planned from the file read again from its start (a rewind drops the window, so the
// second pass reads the file from the system again) and applied.
void benchBothPasses(benchmark::State& state, std::string path, int64_t size) {
  for (auto _ : state) {
    ConfigReader reader;
    if (!openBenchFile(state, path, reader)) return;
    EepromImage image = defaultImage;
    CommandState commands;
    commands.workingImage = &image;
    MessageCode code = readCommands(reader, commands);
    EepromImage next = image;
    WriteBackPlan result = writeBackNodeId(reader, next, false, *writeBack);
    closeBenchFile();
    if (code != MessageCode::none || result != WriteBackPlan::planned) {
      state.SkipWithError("the file did not read to its end twice");
      return;
    }
    benchmark::DoNotOptimize(next);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

struct BenchArea {
  const char* name;
  void (*run)(benchmark::State&, std::string, int64_t);
};

constexpr BenchArea benchAreas[] = {
    {"read/", benchReadCommands},
    {"writeback/", benchWriteBack},
    {"bothpasses/", benchBothPasses},
};

}  // namespace

void registerConfigBenchmarks(const std::string& folder) {
  for (const BenchArea& area : benchAreas) {
    for (int k = 0; k < configKindCount; ++k) {
      ConfigKind kind = static_cast<ConfigKind>(k);
      for (int64_t size : configSizes) {
        std::string path = folder + "/" + configFileNameFor(kind, size);
        std::string name =
            std::string(area.name) + configKindName(kind) + "/" + configSizeName(size);
        benchmark::RegisterBenchmark(name.c_str(), area.run, path, size)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
    }
  }
}
