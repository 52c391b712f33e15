// SPDX-License-Identifier: GPL-2.0-or-later
// The files the simulated PC leaves behind on the host (the recorder writes them).
#pragma once

#include <string>

struct SimOutputs {
  std::string eepromPath;  // the chip's contents; empty: in memory only
  std::string tracePath;   // decoded instructions; empty: no trace
  bool tracePorts = false; // the trace also shows every port access
  std::string vcdPath;     // waveform of cs, sk, di, do; empty: none
};
