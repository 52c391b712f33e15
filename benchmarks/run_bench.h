// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark of a whole programming run on the simulated PC.
#pragma once

#include <string>

// Registers the whole-run benchmark. It runs in `runFolder`, which must hold the
// configuration file "6B51.cfg".
void registerRunBenchmarks(const std::string& runFolder);
