// The waveform of the EEPROM's four lines as a value change dump: one scope, four 1-bit
// wires cs, sk, di and do, times in nanoseconds of the virtual clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class VcdWire : uint8_t { cs, sk, di, dout };
constexpr unsigned vcdWireCount = 4;

struct VcdWriter {
  FILE* file = nullptr;
  bool levels[vcdWireCount] = {false, false, false, true};
  uint64_t lastTimeNs = 0;
};

bool openVcd(VcdWriter& vcd, const std::string& path, std::string& error);
// Records a level at a time no earlier than the last one recorded.
void vcdChange(VcdWriter& vcd, VcdWire wire, bool level, uint64_t timeNs);
// Writes the end time and closes the file.
void closeVcd(VcdWriter& vcd, uint64_t endNs);
