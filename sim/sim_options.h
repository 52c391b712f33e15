// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-sim's command line: its own options (GNU long options, from one table), then
// "--", then the utility's arguments.
#pragma once

#include <string>

#include "host/long_options.h"
#include "base/exit_status.h"
#include "sim/sim_config.h"
#include "sim/sim_outputs.h"

// prog9346-sim's own exit statuses (sysexits); otherwise it ends with the utility's.
constexpr int exitBadOption = exitUsage;     // a bad option, or outputs naming the run's files
constexpr int exitBadSetup = exitNoInput;    // the chip file, trace or waveform cannot be set up
constexpr int exitWriteError = exitIoError;  // the trace, waveform or chip file was not written

struct SimOptions {
  SimConfig config;
  SimOutputs outputs;
  bool summary = false;
  bool show = false;         // --show-chip
  bool oldShowName = false;  // given as --show, its former name
  bool help = false;
  bool version = false;
  int utilityArgsIndex = 0;  // index in argv of the first utility argument (argc: none)
};

extern const char* const simVersion;
extern const char* const simTryHelp;
extern const char* const simShowRenamed;  // the note on --show, once
// The text of --help, made from the option table.
std::string simUsage();

// The long options' table as host/long_options reads it, for parseSimOptions and the
// tests' model of getopt_long.
LongOptionTable simOptionTable();

// Parses argv[1..] into `options`, whose config starts from prog9346-sim's defaults
// (eeprom.bin in the current directory). Gives false with a one-line message in `error`
// on a bad option or value.
bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);
