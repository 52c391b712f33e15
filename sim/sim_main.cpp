// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim: runs the utility on the simulated PC. Its standard output is the
// utility's console; everything of its own goes to standard error.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/request_parser.h"
#include "base/messages.h"
#include "posix/json_output.h"
#include "posix/output_paths.h"
#include "posix/run_log.h"
#include "posix/standard_streams.h"
#include "sim/chip_show.h"
#include "sim/output_file.h"
#include "sim/sim_options.h"
#include "sim/sim_summary.h"
#include "sim/recorded_pc.h"

namespace {
// The PC of this run, for the power-failure hook, which ends the process from inside a
// port access.
RecordedPc* thePc = nullptr;

// One line per output file that could not be written; true when there was one.
bool reportWriteErrors(const RecordedPc& pc) {
  for (const std::string& line : pc.writeErrors()) {
    std::fprintf(stderr, "prog9346-sim: %s\n", line.c_str());
  }
  return !pc.writeErrors().empty();
}

// The end of the run: a self-timed cycle that has started completes, the trace, the
// waveform and the chip file are closed, and the explanation of a search that found no
// card, the summary and the chip's contents go to standard error. Gives the status of
// the run: the utility's, unless a file of the simulator's own could not be written.
int endOfRun(RecordedPc& pc, const SimOptions& options, int utilityStatus) {
  std::fflush(stdout);
  std::fputs(pc.noCardReport().c_str(), stderr);
  pc.finish();
  if (options.summary) printSummary(stderr, pc.counters(), pc.nowNs());
  if (options.show) printChipContents(stderr, pc.chipWords());
  return reportWriteErrors(pc) ? exitWriteError : utilityStatus;
}

// The PC loses power: what has been printed, traced and drawn so far is kept, the chip
// file already holds every completed cycle, and the process ends at once.
void powerFail(void*) {
  std::fflush(stdout);
  int status = exitPowerFail;
  if (thePc != nullptr) {
    thePc->flushOutput();
    std::fprintf(stderr, "prog9346-sim: power lost after %llu port accesses\n",
                 static_cast<unsigned long long>(thePc->counters().portReads +
                                                 thePc->counters().portWrites));
    if (reportWriteErrors(*thePc)) status = exitWriteError;
  }
  std::fflush(stderr);
  _exit(status);
}
}  // namespace

int main(int argc, char** argv) {
  openMissingStandardStreams();
  SimOptions options;
  std::string error;
  if (!parseSimOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "prog9346-sim: %s\n%s", error.c_str(), simTryHelp);
    return exitBadOption;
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
  // The files this run writes: the simulator's own, then the utility's service files
  // and run log (a command line the utility refuses is refused below, with its reason).
  std::vector<OutputPath> outputs = {{"--eeprom", options.outputs.eepromPath},
                                     {"--trace", options.outputs.tracePath},
                                     {"--vcd", options.outputs.vcdPath}};
  Request request;
  char requestError[requestErrorSize];
  RunSettings settings;
  JsonOutput json;
  bool parsed = parseRequest("prog9346-sim", argc - options.utilityArgsIndex,
                             argv + options.utilityArgsIndex, request, requestError,
                             sizeof requestError);
  if (parsed) {
    for (const OutputPath& output : serviceOutputPaths(request)) outputs.push_back(output);
    beginJsonOutput(json, request, settings);
  }
  if (!checkOutputPaths(outputs, configFileName, error)) {
    std::fprintf(stderr, "prog9346-sim: refused: %s\n", error.c_str());
    endJsonOutput(json, exitBadOption);
    return exitBadOption;
  }

  // --help, --version, --check and bad long options need no card: they end here,
  // before the simulated PC creates its chip file.
  int early = 0;
  if (!parsed) early = refuseCommandLine(request.program, requestError);
  if (!parsed || answerWithoutCard(request, settings, early)) {
    endJsonOutput(json, early);
    return early;
  }
  options.config.powerFailHook = powerFail;
  RecordedPc pc(options.config, options.outputs);
  if (!pc.ok()) {
    std::fprintf(stderr, "prog9346-sim: %s\n", pc.error().c_str());
    if (isOutputRefusal(pc.error())) return exitBadOption;
    return pc.writeErrors().empty() ? exitBadSetup : exitWriteError;
  }
  thePc = &pc;

  RunLog log;
  startRunLog(log, request, "prog9346-sim", settings);
  int status = runRequest(request, pc, settings);
  status = endOfRun(pc, options, status);
  finishRunLog(log, status);
  endJsonOutput(json, status);
  thePc = nullptr;
  return status;
}
