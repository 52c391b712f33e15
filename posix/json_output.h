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
  ServiceReport report;
};

// With --json in `line`: the console is silenced, standard error copied, and
// `settings.serviceReport` set, so that the function reports into `output`.
void beginJsonOutput(JsonOutput& output, const Request& line, RunSettings& settings);

// Prints the object for a function that ended with `status`; nothing without --json.
void endJsonOutput(JsonOutput& output, int status);
