// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/sim_counters.h"

// Maps a phase to its constant lower-case name, giving "?" instead of null for a value outside the
// enumeration.
const char* phaseName(SimPhase phase) {
  switch (phase) {
    case SimPhase::discovery: return "discovery";
    case SimPhase::probe: return "probe";
    case SimPhase::write: return "write";
    case SimPhase::readBack: return "read-back";
    case SimPhase::autoLoad: return "autoload";
    case SimPhase::other: return "other";
  }
  return "?";
}
