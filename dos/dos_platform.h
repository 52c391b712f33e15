// SPDX-License-Identifier: GPL-2.0-or-later
// The Platform on a DOS PC: its I/O ports, the pause on port 61h, the BIOS timer tick
// count and the PCI BIOS, all reached directly from real mode.
#pragma once

#include "hw/pci_bios.h"
#include "hw/platform.h"

class DosPlatform final : public Platform, public PciBios {
 public:
  void writePortByte(uint16_t port, uint8_t value) override;
  uint8_t readPortByte(uint16_t port) override;
  void ioDelay() override;
  uint32_t readTickCount() override;
  PciMechanism pciMechanism() override;
  int listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) override;
  PciBiosPresence pciBiosPresent() override;
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) override;
  uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) override;
  uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) override;
};
