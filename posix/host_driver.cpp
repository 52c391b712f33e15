// SPDX-License-Identifier: GPL-2.0-or-later
#include "posix/host_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/request_parser.h"
#include "base/console.h"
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
};

namespace {

// The end of every run: the run log's result, then the JSON object.
int finishRun(HostRun& run, int status) {
  finishRunLog(run.log, run.record, status);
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
                   const char* const* arguments) {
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

  int status = 0;
  Platform* platform = program.openPlatform(run, status);
  if (platform == nullptr) return finishRun(run, status);
  startRunLog(run.log, run.request, program.logName(), run.settings);
  status = runRequest(run.request, *platform, run.settings);
  return finishRun(run, program.closePlatform(status));
}

void endHostRunNow(HostRun& run, int status) {
  finishRun(run, status);
  std::exit(status);
}
