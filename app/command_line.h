// SPDX-License-Identifier: GPL-2.0-or-later
// The front door of the Linux and simulator builds: what a request parsed from the long
// options does. Each main parses its arguments once (app/request_parser), then asks
// answerWithoutCard and, when that leaves the request to a card, runRequest.
#pragma once

#include "app/request.h"
#include "app/run.h"
#include "base/exit_status.h"
#include "hw/platform.h"

// A command line the parser refused: its line and "Try 'PROGRAM --help' for more
// information." on standard error. Returns 64.
int refuseCommandLine(const char* program, const char* error);

// What ends without a card: --help, --version and --check. True with the status in
// `status`; false when the request needs the card: then runRequest does it.
bool answerWithoutCard(const Request& request, const RunSettings& settings, int& status);

// The request on `platform`. A slot given in the request restricts the card search to
// the device at that slot.
int runRequest(const Request& request, Platform& platform,
               const RunSettings& settings = RunSettings{});

// The whole command line on `platform` (argv[0] is the program's name), parsed once: a
// refusal, an answer without a card, or runRequest.
int runCommandLine(int argc, const char* const* argv, Platform& platform,
                   const RunSettings& settings = RunSettings{});
