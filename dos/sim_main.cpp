// SPDX-License-Identifier: GPL-2.0-or-later
// P9346SIM.EXE: the utility on the simulated card, under DOS. Its arguments are the
// utility's; the chip's contents are kept in EEPROM.BIN in the current directory. It
// exists to run the same core, over the same DOS file and console layer as PROG9346.EXE,
// where no card is, and to compare its runs with prog9346-sim's.
#include "app/run.h"
#include "base/exit_status.h"
#include "base/system_io.h"
#include "dos/dos_settings.h"
#include "dos/sim_chip_file.h"
#include "sim/eeprom_chip.h"
#include "sim/simulated_pc.h"

namespace {
const char chipFileName[] = "EEPROM.BIN";
const char chipFileError[] = "P9346SIM: EEPROM.BIN: not a chip image of 128 bytes\n";
const char chipFileWriteError[] = "P9346SIM: EEPROM.BIN: write failed\n";

SimChipFile chipFile;
uint16_t chipWords[chipWordCount];

// The simulated PC's observer under DOS: after every completed erase or write the
// chip's words go to the chip file, as prog9346-sim keeps them.
class ChipFileUpdater final : public SimPcObserver {
 public:
  const uint16_t* words = nullptr;

  void chipCycleDone(ChipOpcode, uint8_t, uint64_t) override {
    storeSimChipFile(chipFile, words);
  }
};

ChipFileUpdater chipFileUpdater;
}  // namespace

int main(int argc, char** argv) {
  if (!openSimChipFile(chipFile, chipFileName, chipWords)) {
    systemWriteDiagnostic(chipFileError, sizeof chipFileError - 1);
    return exitNoInput;  // as prog9346-sim: the simulated PC could not be set up
  }
  SimConfig config;
  SimulatedPc pc(config, &chipFileUpdater);
  for (unsigned n = 0; n < chipWordCount; ++n) pc.setChipWord(n, chipWords[n]);
  chipFileUpdater.words = pc.chipWords();
  int status = runUtility(utilityRequest(argc > 1 ? argv[1] : nullptr), pc, dosRunSettings());
  pc.finish();
  if (!closeSimChipFile(chipFile)) systemWriteDiagnostic(chipFileWriteError, sizeof chipFileWriteError - 1);
  return status;
}
