// SPDX-License-Identifier: GPL-2.0-or-later
// The front door of the Linux and simulator builds: what a request parsed from the long
// options does. The host driver (host/host_driver) parses the arguments once
// (host/request_parser), then asks these in turn.
#pragma once

#include "app/request.h"
#include "app/run.h"
#include "base/exit_status.h"
#include "hw/platform.h"

// What the request changes in the run's settings: --strict, and --lock-wait over the
// program's own wait.
void applyRequestSettings(const Request& request, RunSettings& settings);

// A command line the parser refused: its line and "Try 'INVOCATION --help' for more
// information." on standard error. `invocation` is how the utility's options are given:
// "prog9346", "prog9346-sim --". Returns 64.
int refuseCommandLine(const char* program, const char* invocation, const char* error);

// --help and --version: the text printed (the usage line names `invocation`), true
// (status 0); false for any other request.
bool answerHelpOrVersion(const Request& request, const char* invocation);

// Whether the request's function needs the card; --check reads the file alone.
bool needsCard(const Request& request);

// A request that needs no card (--check). Returns the exit status.
int runWithoutCard(const Request& request, const RunSettings& settings);

// The request on `platform`. A slot given in the request restricts the card search to
// the device at that slot.
int runRequest(const Request& request, Platform& platform,
               const RunSettings& settings = RunSettings{});
