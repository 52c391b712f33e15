// SPDX-License-Identifier: GPL-2.0-or-later
// The keeper of the chip file on the host, the chip's persistent store: the file is
// filled into the chip's words when the run begins and written over after every
// completed programming cycle and whenever the words are set from outside the run, so
// that it holds what the chip holds even when power fails or the process ends mid-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip_file.h"
#include "sim/simulated_pc.h"

// A line for a file that could not be written in full, kept once: a file whose failure
// the flush before a power loss found reports it again on closing.
void noteWriteError(std::vector<std::string>& errors, const std::string& line);

class ChipFileKeeper final : public SimPcObserver {
 public:
  ChipFileKeeper() = default;
  ~ChipFileKeeper() { close(); }
  ChipFileKeeper(const ChipFileKeeper&) = delete;
  ChipFileKeeper& operator=(const ChipFileKeeper&) = delete;

  // Opens the chip file at `path` and fills `chipWords` from it; the store writes them
  // there from then on. Write failures go to `writeErrors`. False with a message in
  // `error` when the file cannot be used; a chip file that could not be created also
  // counts as a write error.
  bool open(const std::string& path, uint16_t* chipWords,
            std::vector<std::string>& writeErrors, std::string& error);

  void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) override;
  void chipWordsSet() override { store(); }
  void runFinished(uint64_t endNs) override;

 private:
  void store();
  void close();

  ChipFile file_;
  const uint16_t* chipWords_ = nullptr;
  std::vector<std::string>* writeErrors_ = nullptr;
  bool failed_ = false;  // a write failed: the file is left as it was
};
