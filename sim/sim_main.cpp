// prog9346-sim: runs the utility on the simulated PC. Its standard output is the
// utility's console; everything of its own goes to standard error.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "sim/chip_show.h"
#include "sim/sim_options.h"
#include "sim/sim_summary.h"
#include "sim/simulated_pc.h"

namespace {
// The PC of this run, for the power-failure hook, which ends the process from inside a
// port access.
SimulatedPc* thePc = nullptr;

// The end of the run: a self-timed cycle that has started completes, the trace and the
// waveform are closed, and the summary and the chip's contents go to standard error.
void endOfRun(SimulatedPc& pc, const SimOptions& options) {
  std::fflush(stdout);
  pc.finish();
  if (options.summary) printSummary(stderr, pc.counters(), pc.nowNs());
  if (options.show) printChipContents(stderr, pc.chipWords());
}

// The PC loses power: what has been printed, traced and drawn so far is kept, the chip
// file already holds every completed cycle, and the process ends at once.
void powerFail(void*) {
  std::fflush(stdout);
  if (thePc != nullptr) {
    thePc->flushOutput();
    std::fprintf(stderr, "prog9346-sim: power lost after %llu port accesses\n",
                 static_cast<unsigned long long>(thePc->counters().portReads +
                                                 thePc->counters().portWrites));
  }
  std::fflush(stderr);
  _exit(exitPowerFail);
}
}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!parseSimOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "prog9346-sim: %s\n%s", error.c_str(), simUsage);
    return exitBadOption;
  }
  if (options.help) {
    std::fputs(simUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(simVersion, stdout);
    return 0;
  }

  if (int early = runCommandLineWithoutCard("prog9346-sim", argc - options.utilityArgsIndex, argv + options.utilityArgsIndex); early >= 0) return early;
  options.config.powerFailHook = powerFail;
  SimulatedPc pc(options.config);
  if (!pc.ok()) {
    std::fprintf(stderr, "prog9346-sim: %s\n", pc.error().c_str());
    return exitBadSetup;
  }
  thePc = &pc;

  std::vector<const char*> utilityArgs;
  utilityArgs.push_back("prog9346-sim");
  for (int i = options.utilityArgsIndex; i < argc; ++i) utilityArgs.push_back(argv[i]);
  int status = runCommandLine(static_cast<int>(utilityArgs.size()), utilityArgs.data(), pc);
  endOfRun(pc, options);
  thePc = nullptr;
  return status;
}
