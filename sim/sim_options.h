// prog9346-sim's command line: its own options, then "--", then the utility's arguments.
#pragma once

#include <string>

#include "sim/sim_config.h"

constexpr int exitBadOption = 64;
constexpr int exitBadSetup = 66;
constexpr int exitPowerFail = 99;

struct SimOptions {
  SimConfig config;
  bool summary = false;
  bool show = false;
  bool help = false;
  bool version = false;
  int utilityArgsIndex = 0;  // index in argv of the first utility argument (argc: none)
};

extern const char* const simUsage;
extern const char* const simVersion;

// Parses argv[1..] into `options`, whose config starts from prog9346-sim's defaults
// (eeprom.bin in the current directory). Gives false with a message in `error` on a bad
// option or value.
bool parseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);
