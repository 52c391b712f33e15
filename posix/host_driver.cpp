// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/host_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/request_parser.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "posix/json_output.h"
#include "posix/run_log.h"

// What the driver owns for one run: the request, what the run reports (its record for
// the run log, a service function's findings for --json) and where it is shown.
struct HostRun {
  Request request;
  RunRecord record;
  ServiceReport report;
  RunSettings settings;
  JsonOutput json;
  RunLog log;
  HostLedger* ledger = nullptr;  // open: the run's records go to it too
};

namespace {

// The end of every run: the run log's result (in the ledger too), then the JSON object.
int finishRun(HostRun& run, int status) {
  std::string result = finishRunLog(run.log, run.record, status);
  if (run.ledger != nullptr) run.ledger->finish(run.log, run.record, status, result);
  run.ledger = nullptr;
  endJsonOutput(run.json, run.report, status);
  return status;
}

// Every file the run would write, the program's own first; false with the reason said.
bool outputsAllowed(const HostProgram& program, const Request& request) {
  std::vector<OutputPath> outputs = program.ownOutputs();
  for (const OutputPath& output : serviceOutputPaths(request)) outputs.push_back(output);
  std::string refusal;
  if (checkOutputPaths(outputs, configFileName, refusal)) return true;
  diagnosticPrintf("%s: refused: %s\n", request.program, refusal.c_str());
  return false;
}

}  // namespace

int runHostProgram(HostProgram& program, const char* programName, int count,
                   const char* const* arguments, HostLedger* ledger) {
  HostRun run;
  char error[requestErrorSize];
  if (!parseRequest(programName, count, arguments, run.request, error, sizeof error)) {
    return refuseCommandLine(run.request.program, error);
  }
  run.settings.record = &run.record;
  run.settings.serviceReport = &run.report;
  beginJsonOutput(run.json, run.request);
  // --help and --version write nothing: they answer whatever else is given.
  if (answerHelpOrVersion(run.request)) return finishRun(run, 0);
  if (!outputsAllowed(program, run.request)) return finishRun(run, exitUsage);
  if (!needsCard(run.request)) return finishRun(run, runWithoutCard(run.request, run.settings));
  if (run.request.ledger != nullptr && ledger == nullptr) {
    diagnosticPrintf("%s: --ledger: this program was built without the ledger (libpq); "
                     "nothing programmed\n", run.request.program);
    return finishRun(run, exitUnavailable);
  }

  int status = 0;
  Platform* platform = program.openPlatform(run, status);
  if (platform == nullptr) return finishRun(run, status);
  startRunLog(run.log, run.request, program.logName(), run.settings);
  if (run.request.ledger != nullptr) {
    if (run.request.lockWaitSeconds >= 0) {
      run.settings.lockWaitSeconds = static_cast<unsigned>(run.request.lockWaitSeconds);
    }
    status = ledger->open(run.request, run.log, run.record, run.settings);
    if (status != 0) return finishRun(run, program.closePlatform(status));
    run.ledger = ledger;
  }
  status = runRequest(run.request, *platform, run.settings);
  return finishRun(run, program.closePlatform(status));
}

void endHostRunNow(HostRun& run, int status) {
  finishRun(run, status);
  std::exit(status);
}
