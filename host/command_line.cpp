// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/command_line.h"

#include "host/service.h"
#include "host/utility_options.h"
#include "base/console.h"
#include "base/messages.h"

namespace {

// Takes a parsed request to its outcome: a usage refusal, the help or version text, a service
// function, or the utility's own run. Both run paths apply the request to a copy of the caller's
// settings, which stay as they were given.
void printUsageError(const char* program, const char* invocation, const char* error) {
  diagnosticPrintf("%s: %s\nTry '%s --help' for more information.\n", program, error, invocation);
}

// The settings of the run with what the request changes in them.
RunSettings settingsOf(const Request& request, RunSettings settings) {
  applyRequestSettings(request, settings);
  return settings;
}

// --backup, before the station address is reserved.
int backUpBeforeProgramming(Platform& platform, uint16_t ioBase, const Request& request) {
  return backUpCard(platform, ioBase, request.backupFile, request.program);
}

}  // namespace

void applyRequestSettings(const Request& request, RunSettings& settings) {
  // Overwritten either way: a true already in the settings does not outlast a request without it.
  settings.strict = request.strict;
  // Negative leaves the setting alone; 0 is a real value and replaces it.
  if (request.lockWaitSeconds >= 0) {
    settings.lockWaitSeconds = static_cast<unsigned>(request.lockWaitSeconds);
  }
}

int refuseCommandLine(const char* program, const char* invocation, const char* error) {
  printUsageError(program, invocation, error);
  return exitUsage;
}

bool answerHelpOrVersion(const Request& request, const char* invocation) {
  // Help wins when both are given.
  if (request.help) {
    printUsage(invocation);
    return true;
  }
  if (request.version) {
    consolePrintf(textVersion, request.program, programVersion);
    return true;
  }
  return false;
}

bool needsCard(const Request& request) {
  const UtilityOption* function = serviceFunction(request.action);
  // No row means the utility itself runs, and that counts as needing the card.
  return function == nullptr || function->needsCard;
}

int runWithoutCard(const Request& request, const RunSettings& settings) {
  // Call only after needsCard gave false: that guarantees a row here, whose function then gets a
  // null platform.
  return serviceFunction(request.action)->run(request, nullptr, settingsOf(request, settings));
}

int runRequest(const Request& request, Platform& platform, const RunSettings& settings) {
  RunSettings runSettings = settingsOf(request, settings);
  const UtilityOption* function = serviceFunction(request.action);
  if (function != nullptr) return function->run(request, &platform, runSettings);
  // Reached only on the utility's path; a service function has returned above without this hook.
  if (request.backupFile != nullptr) runSettings.beforeProgramming = backUpBeforeProgramming;
  return runUtility(request, platform, runSettings);
}
