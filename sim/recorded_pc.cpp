// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/recorded_pc.h"

#include "sim/card_search_report.h"

// Joins the simulated PC to a recorder that receives its events and writes the requested outputs.
// The PC has its own switch for watching ports, so it is set again from the recorder after each
// step here that may change what the recorder needs.
RecordedPc::RecordedPc(const SimConfig& config, const SimOutputs& outputs)
    : SimulatedPc(config, &recorder) {
  // The chip file comes first: when it cannot be used, no trace or waveform is made.
  bool chipReady = outputs.eepromPath.empty() ||
                   chipFileKeeper.open(outputs.eepromPath, liveChipWords(), writeErrorLines, error_);
  recorder.open(chipReady ? outputs : SimOutputs{}, clock(), error_);
  watchPorts(recorder.watchesPorts());
}

RecordedPc::~RecordedPc() { finish(); }

void RecordedPc::explainNoCard(const CardNotFound& search) {
  noCardReport_ = describeNoCard(pciDevices(), search);
}

void RecordedPc::recordPortAccesses(bool on) {
  recorder.recordPortAccesses(on);
  watchPorts(recorder.watchesPorts());
}

SimCounters RecordedPc::counters() const {
  // The recorder supplies the base; the four bus counts are then replaced by the PC's own.
  SimCounters counts = recorder.counters();
  const SimCounters& bus = busCounts();
  counts.portReads = bus.portReads;
  counts.portWrites = bus.portWrites;
  counts.pauses = bus.pauses;
  counts.tickReads = bus.tickReads;
  return counts;
}
