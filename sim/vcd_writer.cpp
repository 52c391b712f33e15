// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/vcd_writer.h"

#include <cinttypes>

#include "base/version.h"

namespace {
// Writes the levels of four lines as a value change dump. Opening writes the header and the
// starting levels, each change then adds a line, and closing adds the end time. The writer's
// stored levels and last time decide what is written, so changes must come in time order. Both
// tables are indexed by VcdWire and must keep its order.
const char* const wireNames[vcdWireCount] = {"cs", "sk", "di", "do"};
const char wireCodes[vcdWireCount] = {'c', 'k', 'i', 'o'};
constexpr uint64_t nsPerUs = 1000;
}  // namespace

bool openVcd(VcdWriter& vcd, const std::string& path, std::string& error) {
  if (path.empty()) return true;
  if (!openOutputFile(vcd.output, path, error)) return false;
  writeOutput(vcd.output, "$version prog9346-sim " PROG9346_VERSION " $end\n$timescale 1 us $end\n");
  writeOutput(vcd.output, "$scope module eeprom $end\n");
  for (unsigned w = 0; w < vcdWireCount; ++w) {
    writeOutput(vcd.output, "$var wire 1 %c %s $end\n", wireCodes[w], wireNames[w]);
  }
  writeOutput(vcd.output, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  // Starting values come from the stored levels, so a fresh writer gives 0 for cs, sk and di and 1
  // for do.
  for (unsigned w = 0; w < vcdWireCount; ++w) {
    writeOutput(vcd.output, "%d%c\n", vcd.levels[w] ? 1 : 0, wireCodes[w]);
  }
  writeOutput(vcd.output, "$end\n");
  return true;
}

void vcdChange(VcdWriter& vcd, VcdWire wire, bool level, uint64_t timeNs) {
  unsigned w = static_cast<unsigned>(wire);
  if (vcd.levels[w] == level) return;
  // The level is kept even when no file is open.
  vcd.levels[w] = level;
  if (!outputIsOpen(vcd.output)) return;
  uint64_t timeUs = timeNs / nsPerUs;
  // Changes within one microsecond share a time mark: 5012000 ns and 5012400 ns both fall under
  // #5012.
  if (timeUs > vcd.lastTimeUs) {
    writeOutput(vcd.output, "#%" PRIu64 "\n", timeUs);
    vcd.lastTimeUs = timeUs;
  }
  writeOutput(vcd.output, "%d%c\n", level ? 1 : 0, wireCodes[w]);
}

bool flushVcd(VcdWriter& vcd, std::string& error) { return flushOutputFile(vcd.output, error); }

bool closeVcd(VcdWriter& vcd, uint64_t endNs, std::string& error) {
  if (!outputIsOpen(vcd.output)) return true;
  uint64_t endUs = endNs / nsPerUs;
  if (endUs > vcd.lastTimeUs) writeOutput(vcd.output, "#%" PRIu64 "\n", endUs);
  return closeOutputFile(vcd.output, error);
}
