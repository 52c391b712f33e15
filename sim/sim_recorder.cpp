// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/sim_recorder.h"

#include <cstdarg>
#include <cstdio>

// Turns the simulated PC's events into counters, virtual time per phase, lists for tests, and
// lines of the trace and waveform. open() has to come first, because it supplies the clock that
// the phase times and several trace lines read. Each phase change books the time since the last
// one; time in programming mode is held apart until the first instruction shows whether it was
// writing or reading back. finish() closes the outputs once, and the destructor calls it when a
// recorder that was opened has not been finished.
SimRecorder::~SimRecorder() {
  if (!finished_ && clock_ != nullptr) finish(clock_->nowNs);
}

// The clock is set before anything can fail, so the destructor also finishes a recorder whose
// trace or waveform did not open. A failed trace leaves the waveform unopened.
bool SimRecorder::open(const SimOutputs& config, const VirtualClock& clock, std::string& error) {
  clock_ = &clock;
  if (!openTrace(trace_, config.tracePath, config.tracePorts, error)) return false;
  watchesPorts_ = recording_ || trace_.ports;
  return openVcd(vcd_, config.vcdPath, error);
}

void SimRecorder::finish(uint64_t endNs) {
  if (finished_) return;
  // Set first, so a later call, such as the destructor's, does nothing. A failed waveform does not
  // keep the trace from being closed.
  finished_ = true;
  std::string error;
  if (!closeVcd(vcd_, endNs, error)) noteWriteError(writeErrors_, error);
  if (!closeTrace(trace_, error)) noteWriteError(writeErrors_, error);
  // With the trace closed, port accesses matter only to the recorded list.
  watchesPorts_ = recording_;
  chipFileKeeper_.runFinished(endNs);
}

void SimRecorder::flushOutput() {
  std::string error;
  if (!flushTrace(trace_, error)) noteWriteError(writeErrors_, error);
  if (!flushVcd(vcd_, error)) noteWriteError(writeErrors_, error);
}

void SimRecorder::cardAccessed() {
  if (phase_ == SimPhase::discovery) setPhase(SimPhase::probe);
}

SimCounters SimRecorder::counters() const {
  SimCounters counters = counters_;
  // Time in programming mode before the first instruction is not shown until it is
  // known whether it was write or read-back.
  if (programmingResolved_) {
    // Added to the copy alone: a phase begun at 2000 ns shows 3000 ns more at 5000, while the
    // stored counts and the phase start stay as they are.
    counters.phaseNs[static_cast<unsigned>(phase_)] += clock_->nowNs - phaseStartNs_;
  }
  return counters;
}

void SimRecorder::bookPhaseTime() {
  uint64_t ns = clock_->nowNs - phaseStartNs_;
  // Moving the start up to now keeps the next call from booking the same span again.
  phaseStartNs_ = clock_->nowNs;
  if (programmingResolved_) {
    counters_.phaseNs[static_cast<unsigned>(phase_)] += ns;
  } else {
    unresolvedNs_ += ns;
  }
}

void SimRecorder::setPhase(SimPhase phase) {
  // Has to run before phase_ changes, or the elapsed time would go to the new phase.
  bookPhaseTime();
  if (!programmingResolved_) {
    // Programming mode was left without an instruction, so its time counts as other: 3000 ns spent
    // there add 3000 to that phase.
    counters_.phaseNs[static_cast<unsigned>(SimPhase::other)] += unresolvedNs_;
    unresolvedNs_ = 0;
    programmingResolved_ = true;
  }
  phase_ = phase;
}

void SimRecorder::eepromModeSet(EepromMode mode, uint64_t) {
  switch (mode) {
    case EepromMode::programming:
      if (phase_ != SimPhase::write && phase_ != SimPhase::readBack) {
        setPhase(SimPhase::write);
        // Cleared only after setPhase, which sets it and would otherwise treat the previous
        // phase's time as undecided.
        programmingResolved_ = false;  // write or read-back: the first instruction tells
        unresolvedNs_ = 0;
      }
      break;
    case EepromMode::autoLoad:
      setPhase(SimPhase::autoLoad);
      break;
    case EepromMode::normal:
    case EepromMode::reserved:
      setPhase(SimPhase::other);
      break;
  }
}

void SimRecorder::portAccess(uint16_t port, uint8_t value, bool isWrite) {
  if (recording_) accesses_.push_back({port, value, isWrite});
  if (isWrite) {
    tracePortWrite(trace_, clock_->nowNs, port, value);
  } else {
    tracePortRead(trace_, clock_->nowNs, port, value);
  }
}

void SimRecorder::pciBiosCall(const char* format, ...) {
  // Counted before the early return, so the total does not depend on the trace.
  ++counters_.pciBiosCalls;
  if (!trace_.ports) return;
  char text[96] = "PCI BIOS ";
  // sizeof counts the terminating zero, hence the 1 taken off. The formatted text overwrites that
  // zero and is cut after 86 characters.
  constexpr size_t prefixLength = sizeof "PCI BIOS " - 1;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text + prefixLength, sizeof text - prefixLength, format, arguments);
  va_end(arguments);
  traceLine(trace_, clock_->nowNs, text);
}

void SimRecorder::powerLost(uint64_t portAccessCount) {
  char text[64];
  std::snprintf(text, sizeof text, "power lost after %llu port accesses",
                static_cast<unsigned long long>(portAccessCount));
  traceLine(trace_, clock_->nowNs, text);
}

void SimRecorder::chipInstruction(const ChipInstruction& instruction) {
  instructions_.push_back(instruction);
  switch (instruction.outcome) {
    case ChipOutcome::accepted:
      ++counters_.instructions[static_cast<unsigned>(instruction.opcode)];
      break;
    case ChipOutcome::sequential:
      break;
    case ChipOutcome::notEnabled:
    case ChipOutcome::busy:
      ++counters_.ignored;
      break;
    case ChipOutcome::cutShort:
      ++counters_.cutShort;
      break;
  }
  if (!programmingResolved_) {
    // Must precede setting the flag, so the span up to now joins the undecided time. Entering at
    // 1000 ns and sending a READ at 6000 gives 5000 ns to read-back. Any outcome decides, even an
    // ignored instruction.
    bookPhaseTime();
    SimPhase resolved =
        instruction.opcode == ChipOpcode::read ? SimPhase::readBack : SimPhase::write;
    counters_.phaseNs[static_cast<unsigned>(resolved)] += unresolvedNs_;
    unresolvedNs_ = 0;
    programmingResolved_ = true;
    // Assigned directly, as setPhase would start by booking time again.
    phase_ = resolved;
  }
  traceLine(trace_, instruction.timeNs, describeInstruction(instruction).c_str());
}

void SimRecorder::chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) {
  ++counters_.cyclesCompleted;
  char text[48];
  // These two act on one word, so the line names it, with word 5 shown as 05; the other cycles are
  // traced without an address.
  if (opcode == ChipOpcode::erase || opcode == ChipOpcode::write) {
    std::snprintf(text, sizeof text, "%s %02X done", opcodeName(opcode),
                  static_cast<unsigned>(address));
  } else {
    std::snprintf(text, sizeof text, "%s done", opcodeName(opcode));
  }
  traceLine(trace_, timeNs, text);
  chipFileKeeper_.chipCycleDone(opcode, address, timeNs);
}

void SimRecorder::chipDoChanged(bool level, uint64_t timeNs) {
  if (!outputIsOpen(vcd_.output)) return;  // no waveform: nothing to note
  vcdChange(vcd_, VcdWire::dout, level, timeNs);
}

void SimRecorder::chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) {
  // The levels arrive together without telling which changed, so all three are passed on with one
  // time.
  if (!outputIsOpen(vcd_.output)) return;
  vcdChange(vcd_, VcdWire::cs, cs, timeNs);
  vcdChange(vcd_, VcdWire::sk, sk, timeNs);
  vcdChange(vcd_, VcdWire::di, di, timeNs);
}

void SimRecorder::autoLoadStarted(uint64_t timeNs) { traceLine(trace_, timeNs, "AutoLoad"); }

void SimRecorder::autoLoadEnded(bool completed, const uint8_t* a, uint64_t timeNs) {
  // The address bytes are read only after a completed load, and then six are needed.
  if (!completed) {
    traceLine(trace_, timeNs, "AutoLoad stopped before the end");
    return;
  }
  char text[80];
  std::snprintf(text, sizeof text, "AutoLoad done: station address %02X %02X %02X %02X %02X %02X",
                a[0], a[1], a[2], a[3], a[4], a[5]);
  traceLine(trace_, timeNs, text);
}
