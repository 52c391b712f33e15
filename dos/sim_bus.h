// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC for the DOS build of the simulator (P9346SIM.EXE): the card's
// controller and its 93C46 (sim/controller_model, sim/eeprom_chip), the PCI BIOS
// (sim/pci_bios_model) and the BIOS tick count on the virtual clock (sim/virtual_clock),
// wired to the Platform interface as prog9346-sim wires them, with its default setup:
// one card at 7E5Ah/6B51h, I/O base E000h, interrupt line 11, 5 ms self-timed cycles,
// 1 us per bus cycle, the clock starting at 12:00:00. After every completed erase or
// write the chip's words go to the chip file, as prog9346-sim keeps them.
#pragma once

#include <cstdint>

#include "dos/sim_chip_file.h"
#include "hw/pci_bios.h"
#include "hw/platform.h"
#include "sim/controller_model.h"
#include "sim/eeprom_chip.h"
#include "sim/pci_bios_model.h"
#include "sim/sim_config.h"
#include "sim/virtual_clock.h"

class DosSimulatedPc final : public Platform, public PciBios, private ChipObserver {
 public:
  // `chipFile` is open, and its words have been read into `chipWords`.
  DosSimulatedPc(const SimConfig& config, SimChipFile& chipFile, const uint16_t* chipWords);

  void writePortByte(uint16_t port, uint8_t value) override;
  uint8_t readPortByte(uint16_t port) override;
  void ioDelay() override;
  uint32_t readTickCount() override;
  PciBiosPresence pciBiosPresent() override;
  int listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) override;
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) override;
  uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) override;
  uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) override;

  // The end of the run: a self-timed cycle that has started completes.
  void finish();

 private:
  void chipInstruction(const ChipInstruction& instruction) override;
  void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) override;
  void chipDoChanged(bool level, uint64_t timeNs) override;
  void chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) override;

  // One bus cycle: the clock moves on and the models catch up with it.
  void busCycle();
  bool claimsPort(uint16_t port) const { return unsigned{port} - cardBase_ < cardPortCount_; }

  uint64_t busCycleNs_;
  VirtualClock clock_;
  PciBiosModel bios_;
  EepromChip chip_;
  ControllerModel controller_;
  SimChipFile& chipFile_;
  uint16_t cardBase_ = 0;
  unsigned cardPortCount_ = 0;
  uint8_t systemControl_ = 0;
};
