// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/host_driver.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/file_address_source.h"
#include "host/address_sources.h"

#include "host/command_line.h"
#include "host/request_parser.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "posix/diagnostic_copy.h"
#include "host/json_output.h"
#include "host/run_log.h"
#include "host/run_log_guard.h"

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

  // Where the run's address comes from: 6B51.cfg, or the source of the command line
  // (open: told the run's end), either of them behind the run log's guard with --log.
  FileAddressSource file;
  std::unique_ptr<HostAddressSource> source;
  bool sourceOpen = false;
  std::unique_ptr<RunLogGuard> guard;

  void fileOpened(SystemFile&) override {}
  int programming(RunRecord&, MessageCode&) override { return 0; }
  void lineIgnored(int64_t lineNumber) override {
    addToDiagnosticCopy(ignoredLineWarning(request.program, lineNumber));
  }
};

namespace {

// The end of every run: the run log's result (told the address source too), then the
// JSON object.
int finishRun(HostRun& run, int status) {
  std::string result = finishRunLog(run.log, run.record, status);
  if (run.sourceOpen) run.source->runEnded(run.record, status, result.c_str());
  run.sourceOpen = false;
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
                   const char* const* arguments) {
  HostRun run;
  char error[requestErrorSize];
  bool parsed = parseRequest(programName, count, arguments, run.request, error, sizeof error);
  // Every line the program says starts with the name it was started under.
  setProgramName(run.request.program);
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
  const AddressSourceRow* row = chosenAddressSource(run.request);
  if (row != nullptr) run.source = row->make();
  if (row != nullptr && run.source == nullptr) {
    diagnosticPrintf("%s: %s: %s; nothing programmed\n", run.request.program, row->option,
                     row->missing);
    return finishRun(run, exitUnavailable);
  }

  int status = 0;
  Platform* platform = program.openPlatform(run, status);
  if (platform == nullptr) return finishRun(run, status);
  startRunLog(run.log, run.request, program.logName(), run.settings);
  if (run.source != nullptr) {
    applyRequestSettings(run.request, run.settings);
    status = run.source->open(run.request, run.log, run.record, run.settings);
    if (status != 0) return finishRun(run, program.closePlatform(status));
    run.sourceOpen = true;
    run.settings.addressSource = run.source.get();
  }
  if (run.request.logPath != nullptr) {
    AddressSource& guarded = run.source != nullptr ? static_cast<AddressSource&>(*run.source)
                                                   : run.file;
    run.guard = std::make_unique<RunLogGuard>(guarded, run.log);
    run.settings.addressSource = run.guard.get();
  }
  status = runRequest(run.request, *platform, run.settings);
  return finishRun(run, program.closePlatform(status));
}

int refuseBeforeHostRun(const char* programName, const char* lines, const char* reason,
                        int count, const char* const* arguments, int status) {
  HostRun run;
  run.request.program = programName;
  setProgramName(programName);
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
