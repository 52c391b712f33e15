// SPDX-License-Identifier: GPL-2.0-or-later
// --json: what --read, --show, --verify, --check and --version found, as one JSON object
// on standard output instead of the console's texts (no BEL characters). Warnings still
// go to standard error and are part of the object too.
#pragma once

#include <string>

#include "app/request.h"
#include "app/run.h"
#include "app/service_report.h"

struct JsonOutput {
  bool active = false;
  std::string program;
  ServiceAction action = ServiceAction::programmingRun;
  bool version = false;
  std::string file;         // --read's or --verify's card file
  std::string diagnostics;  // what the function said on standard error
  std::string reason;       // why the program refused the run, where it did (its line)
};

// With --json in `request`: the console is silenced and standard error copied.
void beginJsonOutput(JsonOutput& output, const Request& request);

// Prints the object for a function that ended with `status` and found what `report`
// holds (the caller's, given to the function as `RunSettings::serviceReport`); nothing
// without --json.
void endJsonOutput(JsonOutput& output, const ServiceReport& report, int status);
