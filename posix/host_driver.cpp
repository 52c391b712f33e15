// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/host_driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/request_parser.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "posix/diagnostic_copy.h"
#include "posix/json_output.h"
#include "posix/run_log.h"

// What the driver owns for one run: the request, what the run reports (its record for
// the run log, a service function's findings for --json) and where it is shown. It
// observes a run that keeps no log (--check), for the warnings of --json.
struct HostRun final : RunObserver {
  Request request;
  RunRecord record;
  ServiceReport report;
  RunSettings settings;
  JsonOutput json;
  RunLog log;

  HostLedger* ledger = nullptr;  // open: the run's records go to it too

  void fileOpened(SystemFile&) override {}
  int programming(RunRecord&, MessageCode&) override { return 0; }
  int addressChosen(const StationAddress&, MessageCode&) override { return 0; }
  void lineIgnored(int64_t lineNumber) override {
    addToDiagnosticCopy(ignoredLineWarning(request.program, lineNumber));
  }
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
bool outputsAllowed(const HostProgram& program, HostRun& run) {
  std::vector<OutputPath> outputs = program.ownOutputs();
  for (const OutputPath& output : serviceOutputPaths(run.request)) outputs.push_back(output);
  std::string refusal;
  if (checkOutputPaths(outputs, configFileName, refusal)) return true;
  diagnosticPrintf("%s: refused: %s\n", run.request.program, refusal.c_str());
  run.json.reason = "refused: " + refusal;
  return false;
}

}  // namespace

int runHostProgram(HostProgram& program, const char* programName, int count,
                   const char* const* arguments, HostLedger* ledger) {
  // A write beyond the file-size limit (ulimit -f) fails with EFBIG, a write error the run
  // answers as any other, rather than killing the run between its records.
  std::signal(SIGXFSZ, SIG_IGN);
  HostRun run;
  char error[requestErrorSize];
  bool parsed = parseRequest(programName, count, arguments, run.request, error, sizeof error);
  std::string invocation = std::string(run.request.program) + program.optionsStart();
  if (!parsed) {
    // A refused command line that asks for JSON still gets its one object.
    run.request.json = asksForJson(count, arguments);
    run.request.help = false;
    run.request.version = false;
    run.request.action = ServiceAction::programmingRun;
    run.request.file = nullptr;
    beginJsonOutput(run.json, run.request);
    run.json.reason = error;
    return finishRun(run, refuseCommandLine(run.request.program, invocation.c_str(), error));
  }
  run.settings.record = &run.record;
  run.settings.serviceReport = &run.report;
  run.settings.observer = &run;
  beginJsonOutput(run.json, run.request);
  // --help and --version write nothing: they answer whatever else is given.
  if (answerHelpOrVersion(run.request, invocation.c_str())) return finishRun(run, 0);
  if (!outputsAllowed(program, run)) return finishRun(run, exitUsage);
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

int refuseBeforeHostRun(const char* programName, const char* lines, const char* reason,
                        int count, const char* const* arguments, int status) {
  HostRun run;
  run.request.program = programName;
  run.request.json = asksForJson(count, arguments);
  beginJsonOutput(run.json, run.request);
  run.json.reason = reason;
  diagnosticPrintf("%s", lines);
  return finishRun(run, status);
}

void endHostRunNow(HostRun& run, int status) {
  finishRun(run, status);
  std::exit(status);
}
