// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulated PC counts during a run, for the summary: virtual time per phase,
// port accesses, pauses, PCI BIOS calls, tick-count readings and EEPROM instructions.
#pragma once

#include <cstdint>

#include "sim/eeprom_chip.h"

// The phase a moment of the run belongs to, inferred from what the host does:
// discovery until the first access to the card's ports; probe until the EEPROM mode is
// first changed; write or read-back while in programming mode (by the first instruction
// sent there: READ makes it read-back); autoload while the mode is AutoLoad; other after.
enum class SimPhase : uint8_t { discovery, probe, write, readBack, autoLoad, other };
constexpr unsigned simPhaseCount = 6;

struct SimCounters {
  uint64_t phaseNs[simPhaseCount] = {};
  uint64_t portReads = 0;
  uint64_t portWrites = 0;
  uint64_t pauses = 0;  // ioDelay calls
  uint64_t pciBiosCalls = 0;
  uint64_t tickReads = 0;
  uint64_t instructions[chipOpcodeCount] = {};  // accepted, by opcode (sequential reads not counted)
  uint64_t ignored = 0;                         // not enabled or busy
  uint64_t cutShort = 0;
  uint64_t cyclesCompleted = 0;
};

const char* phaseName(SimPhase phase);
