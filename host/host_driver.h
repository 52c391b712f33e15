// SPDX-License-Identifier: GPL-2.0-or-later
// The start-up and the end of prog9346 and prog9346-sim, one for both: the command line
// parsed once, then in this order its refusal, --help and --version, the check of every
// file the run would write, --check, and only then the platform, the run log and the
// run. A main builds its program (the files of its own, how its platform is set up and
// closed) and hands it over with its arguments; the two programs answer the same
// command line the same way.
#pragma once

#include <vector>

#include "hw/platform.h"
#include "host/output_paths.h"

// The run under way, for a platform's hook that must end it from inside a port access.
struct HostRun;

// What a host program brings to the driver.
class HostProgram {
 public:
  virtual ~HostProgram() = default;
  // The program as the run log names it: "prog9346", "prog9346-sim".
  virtual const char* logName() const = 0;
  // The files the program writes of its own, checked with the run's before anything runs.
  virtual std::vector<OutputPath> ownOutputs() const { return {}; }
  // What stands between the program's name and the utility's options on its command
  // line: "" for prog9346, " --" for prog9346-sim. The help names it.
  virtual const char* optionsStart() const { return ""; }
  // The platform of a request that needs the card, set up once every check has passed;
  // null when it cannot be, with the status in `status` and the reason said on standard
  // error. `run` is for a hook that ends the run at once (endHostRunNow).
  virtual Platform* openPlatform(HostRun& run, int& status) = 0;
  // The end of the run on the platform, before its result is recorded: the program's
  // files closed and its reports said. Gives the program's status from the utility's.
  virtual int closePlatform(int status) { return status; }
};

// Runs the command line `arguments` (those after the program's name) as `program`,
// whose messages name it `programName` (the last part of the path is taken). Returns
// the exit status. The address sources of the command line are host/address_sources'.
int runHostProgram(HostProgram& program, const char* programName, int count,
                   const char* const* arguments);

// A program's own refusal before the driver runs (prog9346-sim's options): `lines` said
// on standard error, and where the utility's `arguments` ask for JSON, its one object
// with `reason`. Returns `status`.
int refuseBeforeHostRun(const char* programName, const char* lines, const char* reason,
                        int count, const char* const* arguments, int status);

// Ends the process with `status` now, from inside the run: the run log's result and the
// JSON object are written first, as at any other end.
[[noreturn]] void endHostRunNow(HostRun& run, int status);
