// prog9346-sim: runs the utility on the simulated PC. Its standard output is the
// utility's console; everything of its own goes to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run.h"
#include "sim/chip_show.h"
#include "sim/sim_options.h"
#include "sim/sim_summary.h"
#include "sim/simulated_pc.h"

namespace {
// The utility may end the process from inside runUtility (its final messages exit at
// once), so the end of the run is also handled by an exit handler.
SimulatedPc* thePc = nullptr;
bool wantSummary = false;
bool wantShow = false;
bool endDone = false;

void endOfRun() {
  if (endDone || thePc == nullptr) return;
  endDone = true;
  std::fflush(stdout);
  thePc->finish();
  if (wantSummary) printSummary(stderr, thePc->counters(), thePc->nowNs());
  if (wantShow) printChipContents(stderr, thePc->chipWords());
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

  options.config.powerFailHook = powerFail;
  // The PC is never destroyed: the exit handler may still need it.
  SimulatedPc* pc = new SimulatedPc(options.config);
  if (!pc->ok()) {
    std::fprintf(stderr, "prog9346-sim: %s\n", pc->error().c_str());
    return exitBadSetup;
  }
  thePc = pc;
  wantSummary = options.summary;
  wantShow = options.show;
  std::atexit(endOfRun);

  std::vector<const char*> utilityArgs;
  utilityArgs.push_back("prog9346-sim");
  for (int i = options.utilityArgsIndex; i < argc; ++i) utilityArgs.push_back(argv[i]);
  int status = runUtility(static_cast<int>(utilityArgs.size()), utilityArgs.data(), *pc);
  endOfRun();
  return status;
}
