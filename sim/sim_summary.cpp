// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/sim_summary.h"

#include <cinttypes>

#include "sim/sim_trace.h"

namespace {
// Prints the totals of a run as aligned text: virtual time, time in each phase, then bus, BIOS and
// chip counts. Times are split by integer division into milliseconds and a six-digit remainder, so
// 5012345 ns prints as 5.012345 ms with no rounding.
void printTime(FILE* out, const char* label, uint64_t ns) {
  std::fprintf(out, "  %-22s %8" PRIu64 ".%06" PRIu64 " ms\n", label, ns / 1000000, ns % 1000000);
}
}  // namespace

void printSummary(FILE* out, const SimCounters& counters, uint64_t totalNs) {
  std::fprintf(out, "Summary\n");
  printTime(out, "virtual time", totalNs);
  // The loop number both indexes phaseNs and is cast to SimPhase for its name, so the two must
  // keep the same order.
  for (unsigned p = 0; p < simPhaseCount; ++p) {
    char label[32];
    std::snprintf(label, sizeof label, "  %s", phaseName(static_cast<SimPhase>(p)));
    printTime(out, label, counters.phaseNs[p]);
  }
  std::fprintf(out, "  %-22s %" PRIu64 " (%" PRIu64 " reads, %" PRIu64 " writes)\n",
               "port accesses", counters.portReads + counters.portWrites, counters.portReads,
               counters.portWrites);
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "pauses", counters.pauses);
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "PCI BIOS calls", counters.pciBiosCalls);
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "tick-count readings", counters.tickReads);
  // Padded by hand to the width of the other labels; each entry below brings its own leading
  // space.
  std::fprintf(out, "  instructions          ");
  for (unsigned k = 0; k < chipOpcodeCount; ++k) {
    ChipOpcode opcode = static_cast<ChipOpcode>(k);
    // An unknown opcode gets no entry in the line.
    if (opcode == ChipOpcode::unknown) continue;
    std::fprintf(out, " %s %" PRIu64, opcodeName(opcode), counters.instructions[k]);
  }
  std::fprintf(out, "\n");
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "ignored instructions", counters.ignored);
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "cut short", counters.cutShort);
  std::fprintf(out, "  %-22s %" PRIu64 "\n", "cycles completed", counters.cyclesCompleted);
}
