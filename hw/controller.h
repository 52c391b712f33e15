// SPDX-License-Identifier: GPL-2.0-or-later
// The card's NE2000-class controller: the probe that recognises it, the AutoLoad that
// makes it reload its settings from the EEPROM, and the EEPROM programming mode in
// which its EEPROM control register carries the EEPROM's lines.
#pragma once

#include <cstdint>

#include "hw/eeprom_lines.h"
#include "hw/platform.h"

// True when the controller at ioBase answered as expected.
bool probeController(Platform& platform, uint16_t ioBase);

// Makes the controller reload its settings from the EEPROM, waiting two timer ticks.
void autoLoad(Platform& platform, uint16_t ioBase);

// Selects register page 3 and puts the EEPROM control register in programming mode
// with every line low, then pauses.
void enterEepromProgramming(Platform& platform, uint16_t ioBase);

// Back to normal operation with every line low, then register page 0, stopped; no
// pause.
void leaveEepromProgramming(Platform& platform, uint16_t ioBase);

// The EEPROM's lines through the EEPROM control register, for use between
// enterEepromProgramming and leaveEepromProgramming. Each setLines is one write of a
// whole register value, each readDataOut one read; the pause is the platform's ioDelay.
class ControllerEepromLines final : public EepromLines {
 public:
  ControllerEepromLines(Platform& platform, uint16_t ioBase);

  void setLines(bool chipSelect, bool clock, bool dataIn) override;
  bool readDataOut() override;
  void pause() override;

 private:
  Platform& platform_;
  uint16_t controlPort_;
};
