// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346 on Linux: the utility on this PC's PCI bus and I/O ports. The long options are
// parsed before the platform is built: --help, --version, --check, a bad option and a
// service file that would destroy another file end without touching the bus; a --slot
// names the card in any PCI domain.
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/request_parser.h"
#include "base/console.h"
#include "base/messages.h"
#include "linux/linux_platform.h"
#include "posix/json_output.h"
#include "posix/output_paths.h"
#include "posix/run_log.h"
#include "posix/standard_streams.h"

namespace {
// The run's record and JSON output, for a refusal of the platform's that ends the
// process from inside a port access (a port outside the card's): they are written
// before it ends.
RunLog* theLog = nullptr;
JsonOutput* theJson = nullptr;

[[noreturn]] void refuseRecorded(int status, const char* message) {
  diagnosticPrintf("%s", message);
  if (theLog != nullptr) finishRunLog(*theLog, status);
  if (theJson != nullptr) endJsonOutput(*theJson, status);
  std::exit(status);
}
}  // namespace

int main(int argc, char** argv) {
  // A closed standard descriptor would hand the console to the next file opened.
  openMissingStandardStreams();
  const char* program = argc > 0 ? argv[0] : "prog9346";
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* arguments = argc > 0 ? argv + 1 : argv;
  Request request;
  char error[requestErrorSize];
  RunSettings runSettings;
  JsonOutput json;
  bool parsed = parseRequest(program, count, arguments, request, error, sizeof error);
  if (parsed) beginJsonOutput(json, request, runSettings);
  int early = 0;
  if (!parsed) early = refuseCommandLine(request.program, error);
  if (!parsed || answerWithoutCard(request, runSettings, early)) {
    endJsonOutput(json, early);
    return early;
  }

  std::string refusal;
  if (!checkOutputPaths(serviceOutputPaths(request), configFileName, refusal)) {
    diagnosticPrintf("%s: refused: %s\n", request.program, refusal.c_str());
    endJsonOutput(json, exitUsage);
    return exitUsage;
  }
  LinuxPlatformSettings settings = defaultLinuxPlatformSettings();
  RunLog log;
  startRunLog(log, request, "prog9346", runSettings);
  theLog = &log;
  theJson = &json;
  settings.refuse = refuseRecorded;
  LinuxPlatform platform(settings);
  int status = runRequest(request, platform, runSettings);
  finishRunLog(log, status);
  endJsonOutput(json, status);
  return status;
}
