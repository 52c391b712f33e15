// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim: runs the utility on the simulated PC, through the host driver. Its
// standard output is the utility's console; everything of its own goes to standard
// error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "host/host_driver.h"
#include "posix/standard_streams.h"
#include "sim/chip_show.h"
#include "sim/output_file.h"
#include "sim/recorded_pc.h"
#include "sim/sim_options.h"
#include "sim/sim_summary.h"

namespace {

// One line per output file that could not be written, among the run's warnings; true
// when there was one.
bool reportWriteErrors(const RecordedPc& pc) {
  for (const std::string& line : pc.writeErrors()) {
    diagnosticPrintf("prog9346-sim: %s\n", line.c_str());
  }
  return !pc.writeErrors().empty();
}

class SimProgram final : public HostProgram {
 public:
  explicit SimProgram(const SimOptions& options) : options_(options) {}

  const char* logName() const override { return "prog9346-sim"; }
  const char* optionsStart() const override { return " --"; }

  std::vector<OutputPath> ownOutputs() const override {
    return {{"--eeprom", options_.outputs.eepromPath},
            {"--trace", options_.outputs.tracePath},
            {"--vcd", options_.outputs.vcdPath}};
  }

  // The simulated PC creates its chip file here, after every check of the command line.
  Platform* openPlatform(HostRun&, int& status) override {
    SimConfig config = options_.config;
    config.powerFailHook = powerFail;
    config.powerFailContext = this;
    pc_ = std::make_unique<RecordedPc>(config, options_.outputs);
    if (pc_->ok()) return pc_.get();
    diagnosticPrintf("prog9346-sim: %s\n", pc_->error().c_str());
    if (isOutputRefusal(pc_->error())) {
      status = exitBadOption;
    } else {
      status = pc_->writeErrors().empty() ? exitBadSetup : exitWriteError;
    }
    return nullptr;
  }

  // The end of the run: a self-timed cycle that has started completes, the trace, the
  // waveform and the chip file are closed, and the explanation of a search that found no
  // card (among the run's warnings), the summary and the chip's contents go to standard
  // error. The status is the utility's, unless a file of the simulator's own could not
  // be written.
  int closePlatform(int status) override {
    RecordedPc& pc = *pc_;
    diagnosticPrintf("%s", pc.noCardReport().c_str());
    pc.finish();
    if (options_.summary) printSummary(stderr, pc.counters(), pc.nowNs());
    if (options_.show) printChipContents(stderr, pc.chipWords());
    return reportWriteErrors(pc) ? exitWriteError : status;
  }

 private:
  // The PC loses power: what has been printed, traced and drawn so far is kept, the chip
  // file already holds every completed cycle, and the process ends at once, the run's
  // records unwritten, as on a PC whose power is cut.
  static void powerFail(void* context) {
    RecordedPc& pc = *static_cast<SimProgram*>(context)->pc_;
    std::fflush(stdout);
    int status = exitPowerFail;
    pc.flushOutput();
    std::fprintf(stderr, "prog9346-sim: power lost after %llu port accesses\n",
                 static_cast<unsigned long long>(pc.counters().portReads +
                                                 pc.counters().portWrites));
    if (reportWriteErrors(pc)) status = exitWriteError;
    std::fflush(stderr);
    _exit(status);
  }

  const SimOptions& options_;
  std::unique_ptr<RecordedPc> pc_;
};

}  // namespace

int main(int argc, char** argv) {
  openMissingStandardStreams();
  SimOptions options;
  std::string error;
  if (!parseSimOptions(argc, argv, options, error)) {
    int utility = 1;
    while (utility < argc && std::strcmp(argv[utility - 1], "--") != 0) ++utility;
    std::string lines = "prog9346-sim: " + error + "\n" + simTryHelp;
    return refuseBeforeHostRun("prog9346-sim", lines.c_str(), error.c_str(), argc - utility,
                               argv + utility, exitBadOption);
  }
  if (options.help) {
    std::fputs(simUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(simVersion, stdout);
    return 0;
  }
  if (options.oldShowName) std::fputs(simShowRenamed, stderr);
  SimProgram program(options);
  return runHostProgram(program, "prog9346-sim", argc - options.utilityArgsIndex,
                        argv + options.utilityArgsIndex);
}
