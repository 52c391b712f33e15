// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC of the host's programs and tests: the simulated PC with the recorder
// as its observer, which keeps the counts and phases for the summary, the trace, the
// waveform, and for tests the port accesses and the chip's instructions, and passes the
// chip's events on to the chip file keeper, which keeps the chip file; and the explanation of
// a search that found no card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_recorder.h"
#include "sim/simulated_pc.h"

// Constructed before the PC, which reports to them: they outlive the PC.
struct RecorderHolder {
  std::vector<std::string> writeErrorLines;  // the outputs' and the chip file's, in order found
  ChipFileKeeper chipFileKeeper;
  SimRecorder recorder{writeErrorLines, chipFileKeeper};
};

class RecordedPc final : private RecorderHolder, public SimulatedPc {
 public:
  explicit RecordedPc(const SimConfig& config, const SimOutputs& outputs = SimOutputs{});
  ~RecordedPc() override;

  // False when the chip file, the trace or the waveform could not be set up; error()
  // tells why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Keeps the explanation of the failed search (sim/card_search_report) for the main.
  void explainNoCard(const CardNotFound& search) override;
  // What explainNoCard made of the last search that found no card; empty otherwise.
  const std::string& noCardReport() const { return noCardReport_; }

  // Port accesses in order, while recording is on (off at the start).
  void recordPortAccesses(bool on);
  const std::vector<PortAccess>& portAccesses() const { return recorder.portAccesses(); }
  void clearPortAccesses() { recorder.clearPortAccesses(); }
  // Every instruction the chip decoded (sent by the host or by AutoLoad), in order.
  const std::vector<ChipInstruction>& instructions() const { return recorder.instructions(); }

  // The counts so far, with the time of the current phase up to now.
  SimCounters counters() const;

  // Pushes the trace and the waveform out (before the process ends abruptly).
  void flushOutput() { recorder.flushOutput(); }
  // The trace, the waveform or the chip file could not be written in full: one line
  // each, complete once finish() or flushOutput() has run.
  const std::vector<std::string>& writeErrors() const { return recorder.writeErrors(); }

 private:
  std::string error_;
  std::string noCardReport_;
};
