// The programming run: one card from start to end.
#pragma once

#include "hw/platform.h"

// Runs the utility on `platform` with the command-line arguments (argv[0] is the
// program's name) and returns the exit status of the run: 0 after a card was
// programmed and its file rewritten (255 when closing the file failed), 0 after
// AutoLoad, or the number of the final message that ended the run.
// The configuration file is "6B51.cfg" in the current directory.
int runUtility(int argc, const char* const* argv, Platform& platform);
