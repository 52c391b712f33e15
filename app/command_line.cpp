// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/command_line.h"

#include "app/request_parser.h"
#include "app/service.h"
#include "base/console.h"
#include "base/messages.h"

namespace {

// Turns a command line into one action and the exit status of the process. runCommandLine parses
// the arguments, offers the request to answerWithoutCard and passes it to runRequest when that
// returns false, so help, version and check end before the platform is used. What the request
// changes in the settings goes into a copy, and the caller's settings stay as they were.
void printUsageError(const char* program, const char* error) {
  diagnosticPrintf("%s: %s\nTry '%s --help' for more information.\n", program, error, program);
}

// The settings of the run with what the request changes in them.
RunSettings settingsOf(const Request& request, RunSettings settings) {
  // A negative value means that the request sets no wait and the settings keep theirs. 0 is a real
  // choice, no waiting at all, so the test must let it through.
  if (request.lockWaitSeconds >= 0) {
    settings.lockWaitSeconds = static_cast<unsigned>(request.lockWaitSeconds);
  }
  return settings;
}

// --backup, before the station address is reserved.
int backUpBeforeProgramming(Platform& platform, uint16_t ioBase, const Request& request) {
  return backUpCard(platform, ioBase, request.backupFile, request.program);
}

}  // namespace

int refuseCommandLine(const char* program, const char* error) {
  printUsageError(program, error);
  return exitUsage;
}

bool answerWithoutCard(const Request& request, const RunSettings& settings, int& status) {
  // Set first, so that help and version end with 0. Help is tested before version and version
  // before the check: a request with several of them gets the first.
  status = 0;
  if (request.help) {
    consolePrintf(textUsage, request.program);
    return true;
  }
  if (request.version) {
    consolePrintf(textVersion, request.program, programVersion);
    return true;
  }
  if (request.action != ServiceAction::check) return false;
  status = runCheck(request, settingsOf(request, settings));
  return true;
}

int runRequest(const Request& request, Platform& platform, const RunSettings& settings) {
  switch (request.action) {
    case ServiceAction::read:
    case ServiceAction::show:
    case ServiceAction::verify:
    case ServiceAction::restore:
      return runService(request, platform, settings);
    case ServiceAction::check:
      // Reached when a caller comes here without asking answerWithoutCard first; the check then
      // runs with the same settings as there.
      return runCheck(request, settingsOf(request, settings));
    case ServiceAction::programmingRun:
      break;
  }
  RunSettings runSettings = settingsOf(request, settings);
  // Without a backup file, a hook that the caller put into the settings stays in place.
  if (request.backupFile != nullptr) runSettings.beforeProgramming = backUpBeforeProgramming;
  return runUtility(request, platform, runSettings);
}

int runCommandLine(int argc, const char* const* argv, Platform& platform,
                   const RunSettings& settings) {
  // With argc 0 there is no argv[0] to read or step over: the name is empty and the count 0. With
  // argc 3, the parser gets two arguments, starting at argv[1].
  const char* program = argc > 0 ? argv[0] : "";
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* arguments = argc > 0 ? argv + 1 : argv;
  Request request;
  char error[requestErrorSize];
  if (!parseRequest(program, count, arguments, request, error, sizeof error)) {
    return refuseCommandLine(request.program, error);
  }
  int status = 0;
  if (answerWithoutCard(request, settings, status)) return status;
  return runRequest(request, platform, settings);
}
