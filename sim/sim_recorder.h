// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulated PC keeps of a run on the host: the phases and the counts of PCI
// BIOS calls and instructions for the summary, the trace, the waveform and, for tests,
// the port accesses and the chip's instructions. It is the PC's observer: the chip and
// the controller report what they do (the controller also each EEPROM mode the host
// sets), and the bus reports its first card access, its watched port accesses, PCI BIOS
// calls and the loss of power. It changes nothing of the run itself; the chip's events
// it passes on to the chip file keeper, after recording them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip_file_keeper.h"
#include "sim/controller_model.h"
#include "sim/eeprom_chip.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"
#include "sim/sim_outputs.h"
#include "sim/sim_trace.h"
#include "sim/vcd_writer.h"
#include "sim/simulated_pc.h"
#include "sim/virtual_clock.h"

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool isWrite;
  bool operator==(const PortAccess&) const = default;
};

class SimRecorder final : public SimPcObserver {
 public:
  // Write failures go to `writeErrors`, which the chip file keeper also reports to.
  SimRecorder(std::vector<std::string>& writeErrors, ChipFileKeeper& chipFileKeeper)
      : writeErrors_(writeErrors), chipFileKeeper_(chipFileKeeper) {}
  ~SimRecorder();
  SimRecorder(const SimRecorder&) = delete;
  SimRecorder& operator=(const SimRecorder&) = delete;

  // Opens the trace and the waveform. Events carry the time they happened at; the phase
  // accounting books up to the bus's time, which it reads from `clock`. False with a
  // message in `error` when one of them cannot be set up.
  bool open(const SimOutputs& outputs, const VirtualClock& clock, std::string& error);

  // The first access to the card's ports ends the discovery phase.
  void cardAccessed() override;
  // Port accesses are recorded or traced: the bus is to report each one through
  // portAccess and take none of its shortcuts.
  bool watchesPorts() const { return watchesPorts_; }
  void portAccess(uint16_t port, uint8_t value, bool isWrite) override;
  // A PCI BIOS call, counted, and traced with the port accesses: "PCI BIOS " and the
  // text made from `format`.
  void pciBiosCall(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void powerLost(uint64_t portAccessCount) override;
  // The chip's words were set from outside the run: the chip file keeper follows.
  void chipWordsSet() override { chipFileKeeper_.chipWordsSet(); }
  void runFinished(uint64_t endNs) override { finish(endNs); }

  // Port accesses in order, while recording is on (off at the start).
  void recordPortAccesses(bool on) {
    recording_ = on;
    watchesPorts_ = recording_ || trace_.ports;
  }
  const std::vector<PortAccess>& portAccesses() const { return accesses_; }
  void clearPortAccesses() { accesses_.clear(); }
  const std::vector<ChipInstruction>& instructions() const { return instructions_; }

  // The counts so far, with the time of the current phase up to now (the port accesses,
  // pauses and tick-count reads are the bus's).
  SimCounters counters() const;

  // Ends the waveform at endNs, closes the trace and the waveform, then the chip file keeper.
  // Safe to call twice.
  void finish(uint64_t endNs);
  // Pushes the trace and the waveform out (before the process ends abruptly).
  void flushOutput();
  // One line per output file that could not be written in full ("trace.txt: No space
  // left on device"), the chip file's among them, in the order the failures were found.
  const std::vector<std::string>& writeErrors() const { return writeErrors_; }

 private:
  // ChipObserver
  void chipInstruction(const ChipInstruction& instruction) override;
  void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) override;
  void chipDoChanged(bool level, uint64_t timeNs) override;
  void chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) override;
  // ControllerObserver
  void autoLoadStarted(uint64_t timeNs) override;
  void autoLoadEnded(bool completed, const uint8_t* stationAddress, uint64_t timeNs) override;
  void eepromModeSet(EepromMode mode, uint64_t timeNs) override;

  void setPhase(SimPhase phase);
  void bookPhaseTime();

  std::vector<std::string>& writeErrors_;
  ChipFileKeeper& chipFileKeeper_;
  const VirtualClock* clock_ = nullptr;

  SimTrace trace_;
  VcdWriter vcd_;
  bool finished_ = false;

  SimCounters counters_;
  SimPhase phase_ = SimPhase::discovery;
  bool programmingResolved_ = true;  // in programming mode: known to be write or read-back
  uint64_t unresolvedNs_ = 0;
  uint64_t phaseStartNs_ = 0;  // time up to here is booked to phaseNs or unresolvedNs_

  bool recording_ = false;
  bool watchesPorts_ = false;  // recording_ or port tracing
  std::vector<PortAccess> accesses_;
  std::vector<ChipInstruction> instructions_;
};
