// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/controller.h"

#include "hw/controller_registers.h"
#include "hw/wait_ticks.h"

namespace {

// Drives the controller through ports at offsets from ioBase, selecting a register page before
// using a paged register. AutoLoad and EEPROM programming both begin on page 3 and end on page 0,
// stopped. ControllerEepromLines selects no page itself, so it depends on enterEepromProgramming
// having run.
constexpr int resetWrites = 8;
constexpr uint16_t autoLoadTicks = 2;

uint16_t port(uint16_t ioBase, uint16_t offset) { return static_cast<uint16_t>(ioBase + offset); }

}  // namespace

bool probeController(Platform& platform, uint16_t ioBase) {
  // Reset the board: the value written carries no meaning.
  for (int i = 0; i < resetWrites; ++i) {
    platform.writePortByte(port(ioBase, resetPort), static_cast<uint8_t>(ioBase & 0xFF));
  }
  (void)platform.readPortByte(port(ioBase, resetPort));

  platform.writePortByte(port(ioBase, commandRegisterPort), commandPage0Stopped);
  uint8_t command = platform.readPortByte(port(ioBase, commandRegisterPort));
  // 21h and 23h differ only in bit 1, so a controller that reads back as started passes too.
  if (command != commandPage0Stopped && command != commandPage0Started) return false;

  if (platform.readPortByte(port(ioBase, firstIdPort)) != firstIdByte) return false;
  return platform.readPortByte(port(ioBase, secondIdPort)) == secondIdByte;
}

void autoLoad(Platform& platform, uint16_t ioBase) {
  uint16_t control = port(ioBase, eepromControlPort);
  platform.writePortByte(port(ioBase, commandRegisterPort), commandPage3Stopped);

  uint8_t value = platform.readPortByte(control);
  // Replaces bits 7-6 and carries the rest over: 95h read is written as 55h.
  platform.writePortByte(control, static_cast<uint8_t>((value & eepromKeepBits) | eepromModeAutoLoad));

  waitTicks(platform, autoLoadTicks);

  // A fresh read keeps bits 5-0 as they stand after the wait; masking alone selects normal mode,
  // which is 00h.
  value = platform.readPortByte(control);
  platform.writePortByte(control, static_cast<uint8_t>(value & eepromKeepBits));
  platform.writePortByte(port(ioBase, commandRegisterPort), commandPage0Stopped);
}

void enterEepromProgramming(Platform& platform, uint16_t ioBase) {
  platform.writePortByte(port(ioBase, commandRegisterPort), commandPage3Stopped);
  platform.writePortByte(port(ioBase, eepromControlPort), eepromModeProgramming);
  platform.ioDelay();
}

void leaveEepromProgramming(Platform& platform, uint16_t ioBase) {
  // This must precede the page change, because offset 01h is the control register only on page 3.
  platform.writePortByte(port(ioBase, eepromControlPort), eepromModeNormal);
  platform.writePortByte(port(ioBase, commandRegisterPort), commandPage0Stopped);
}

ControllerEepromLines::ControllerEepromLines(Platform& platform, uint16_t ioBase)
    : platform_(platform), controlPort_(port(ioBase, eepromControlPort)) {}

void ControllerEepromLines::setLines(bool chipSelect, bool clock, bool dataIn) {
  // Starting from the mode bits keeps programming mode on in every write: select and clock high
  // with data low give 8Ch.
  uint8_t value = eepromModeProgramming;
  if (chipSelect) value |= eepromChipSelectBit;
  if (clock) value |= eepromClockBit;
  if (dataIn) value |= eepromDataInBit;
  platform_.writePortByte(controlPort_, value);
}

bool ControllerEepromLines::readDataOut() {
  return (platform_.readPortByte(controlPort_) & eepromDataOutBit) != 0;
}

void ControllerEepromLines::pause() { platform_.ioDelay(); }
