// The programming run: one card from start to end.
#pragma once

#include "config/config_file.h"
#include "hw/platform.h"

// What differs between the builds of the run.
struct RunSettings {
  int fileWindowSize = defaultConfigWindowSize;  // the configuration file's read window
  unsigned lockWaitSeconds = 60;  // how long another run may hold 6B51.cfg before this gives up
};

// Runs the utility on `platform` with the command-line arguments (argv[0] is the
// program's name) and returns the exit status of the run: 0 after a card was
// programmed (255 when closing its file failed), 0 after AutoLoad, or the number of the
// final message that ended the run.
// The configuration file is "6B51.cfg" in the current directory.
int runUtility(int argc, const char* const* argv, Platform& platform,
               const RunSettings& settings = RunSettings{});
