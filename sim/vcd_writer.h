// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform of the EEPROM's four lines as a value change dump: one scope, four 1-bit
// wires cs, sk, di and do, times in microseconds of the virtual clock. Every line change
// of prog9346-sim falls on a whole microsecond (the bus cycle and AutoLoad's SK steps
// are 1 us, self-timed cycles whole milliseconds); a change within a microsecond would
// be drawn at its start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/output_file.h"

enum class VcdWire : uint8_t { cs, sk, di, dout };
constexpr unsigned vcdWireCount = 4;

struct VcdWriter {
  OutputFile output;
  bool levels[vcdWireCount] = {false, false, false, true};
  uint64_t lastTimeUs = 0;
};

bool openVcd(VcdWriter& vcd, const std::string& path, std::string& error);
// Records a level at a time no earlier than the last one recorded.
void vcdChange(VcdWriter& vcd, VcdWire wire, bool level, uint64_t timeNs);
// Push the file out; false with a message in `error` when a write to it has failed.
bool flushVcd(VcdWriter& vcd, std::string& error);
// Writes the end time and closes the file; false as flushVcd.
bool closeVcd(VcdWriter& vcd, uint64_t endNs, std::string& error);
