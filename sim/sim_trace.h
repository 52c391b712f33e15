// SPDX-License-Identifier: GPL-2.0-or-later
// The trace file: one line per decoded EEPROM instruction, completed self-timed cycle
// and AutoLoad, each with its virtual time, and, when asked, one per port access:
//
//       5.012345 ms  WRITE 05 1234
//       5.012346 ms  in  E001 -> 01
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/eeprom_chip.h"
#include "sim/output_file.h"

struct SimTrace {
  OutputFile output;
  bool ports = false;  // port accesses go into the trace (only while there is a file)
};

bool openTrace(SimTrace& trace, const std::string& path, bool ports, std::string& error);
// Both give false with a message in `error` when a write to the file has failed.
bool flushTrace(SimTrace& trace, std::string& error);
bool closeTrace(SimTrace& trace, std::string& error);

// The text of an instruction, e.g. "WRITE 05 1234", "READ 05 -> 1234",
// "ERASE 05 (ignored: erase/write disabled)".
std::string describeInstruction(const ChipInstruction& instruction);
const char* opcodeName(ChipOpcode opcode);

void traceLine(SimTrace& trace, uint64_t timeNs, const char* text);
void tracePortRead(SimTrace& trace, uint64_t timeNs, uint16_t port, uint8_t value);
void tracePortWrite(SimTrace& trace, uint64_t timeNs, uint16_t port, uint8_t value);
