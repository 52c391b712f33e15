// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/sim_trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

// Turns chip instructions and port accesses into lines of text and writes them to an optional
// file. An empty path opens nothing and still counts as success; the line writers then return at
// once, so their callers need not check. The ports flag is raised only after the file has opened
// and is dropped again on closing. Instruction text is built apart from the writing, and the
// caller hands finished text to traceLine.
bool openTrace(SimTrace& trace, const std::string& path, bool ports, std::string& error) {
  trace.ports = false;
  if (path.empty()) return true;
  if (!openOutputFile(trace.output, path, error)) return false;
  trace.ports = ports;
  return true;
}

bool flushTrace(SimTrace& trace, std::string& error) { return flushOutputFile(trace.output, error); }

bool closeTrace(SimTrace& trace, std::string& error) {
  // Cleared before the close, so it is false even when closing reports an error.
  trace.ports = false;
  return closeOutputFile(trace.output, error);
}

const char* opcodeName(ChipOpcode opcode) {
  switch (opcode) {
    case ChipOpcode::read: return "READ";
    case ChipOpcode::write: return "WRITE";
    case ChipOpcode::erase: return "ERASE";
    case ChipOpcode::ewen: return "EWEN";
    case ChipOpcode::ewds: return "EWDS";
    case ChipOpcode::eral: return "ERAL";
    case ChipOpcode::wral: return "WRAL";
    // Leaves the switch for the general word below, so the result is never null.
    case ChipOpcode::unknown: break;
  }
  return "instruction";
}

// Works in two steps: the opcode decides the operands shown, then the outcome adds a suffix. An
// erase of address 5 while writing is disabled gives "ERASE 05 (ignored: erase/write disabled)".
std::string describeInstruction(const ChipInstruction& instruction) {
  char text[96];
  const char* name = opcodeName(instruction.opcode);
  unsigned address = instruction.address;
  unsigned data = instruction.data;
  switch (instruction.opcode) {
    case ChipOpcode::read:
      std::snprintf(text, sizeof text, "READ %02X -> %04X", address, data);
      break;
    case ChipOpcode::write:
      // A write that was cut short shows its address but no data word.
      if (instruction.outcome == ChipOutcome::cutShort) {
        std::snprintf(text, sizeof text, "WRITE %02X", address);
      } else {
        std::snprintf(text, sizeof text, "WRITE %02X %04X", address, data);
      }
      break;
    case ChipOpcode::erase:
      std::snprintf(text, sizeof text, "ERASE %02X", address);
      break;
    case ChipOpcode::wral:
      if (instruction.outcome == ChipOutcome::cutShort) {
        std::snprintf(text, sizeof text, "WRAL");
      } else {
        std::snprintf(text, sizeof text, "WRAL %04X", data);
      }
      break;
    // The remaining opcodes show neither address nor data, just the name.
    default:
      std::snprintf(text, sizeof text, "%s", name);
      break;
  }
  // The text is copied here because the cut short case below reuses the buffer for its suffix.
  std::string line = text;
  switch (instruction.outcome) {
    case ChipOutcome::accepted:
      break;
    case ChipOutcome::sequential:
      line += " (sequential)";
      break;
    case ChipOutcome::notEnabled:
      line += " (ignored: erase/write disabled)";
      break;
    case ChipOutcome::busy:
      line += " (ignored: busy)";
      break;
    case ChipOutcome::cutShort:
      // The count printed is one more than bitCount: a bitCount of 8 reads "cut short after 9
      // bits".
      std::snprintf(text, sizeof text, " (cut short after %u bits: dropped)",
                    static_cast<unsigned>(instruction.bitCount) + 1);
      line += text;
      break;
  }
  return line;
}

namespace {
// Milliseconds are padded to eight places and the nanosecond remainder to six digits, which keeps
// the columns aligned.
void writeTime(OutputFile& output, uint64_t timeNs) {
  writeOutput(output, "%8" PRIu64 ".%06" PRIu64 " ms  ", timeNs / 1000000, timeNs % 1000000);
}
}  // namespace

void traceLine(SimTrace& trace, uint64_t timeNs, const char* text) {
  if (!outputIsOpen(trace.output)) return;
  writeTime(trace.output, timeNs);
  // The text goes through %s, so a percent sign in it is printed as it stands.
  writeOutput(trace.output, "%s\n", text);
}

void tracePortRead(SimTrace& trace, uint64_t timeNs, uint16_t port, uint8_t value) {
  // Needs both an open file and the ports flag; instruction lines need only the file.
  if (!outputIsOpen(trace.output) || !trace.ports) return;
  writeTime(trace.output, timeNs);
  writeOutput(trace.output, "in  %04X -> %02X\n", static_cast<unsigned>(port),
              static_cast<unsigned>(value));
}

void tracePortWrite(SimTrace& trace, uint64_t timeNs, uint16_t port, uint8_t value) {
  if (!outputIsOpen(trace.output) || !trace.ports) return;
  writeTime(trace.output, timeNs);
  writeOutput(trace.output, "out %04X <- %02X\n", static_cast<unsigned>(port),
              static_cast<unsigned>(value));
}
