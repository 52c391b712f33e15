// SPDX-License-Identifier: GPL-2.0-or-later
// The summary prog9346-sim prints at the end of a run with --summary.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/sim_counters.h"

void printSummary(FILE* out, const SimCounters& counters, uint64_t totalNs);
