// SPDX-License-Identifier: GPL-2.0-or-later
// The PCI bus over a PC's PCI BIOS: the search functions of interrupt 1Ah and the
// listing of devices built from them, shared by every platform that has a PCI BIOS
// (DOS and the simulated PC).
#pragma once

#include <cstdint>

#include "hw/platform.h"

// PCI BIOS function B101h: carry clear when a PCI BIOS is present; AL bit 0 reports
// configuration mechanism #1, bit 1 mechanism #2.
struct PciBiosPresence {
  bool carry;
  uint8_t al;
};

// PCI BIOS function B102h: carry clear when found; BX is the device's pciLocation
// (bus << 8 | device << 3 | function).
struct PciDeviceSearch {
  bool carry;
  uint16_t pciLocation;
};

class PciBios {
 public:
  virtual ~PciBios() = default;

  // Interrupt 1Ah, AX = B101h, B102h, B109h, B108h.
  virtual PciBiosPresence pciBiosPresent() = 0;
  virtual PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                        uint16_t index) = 0;
  virtual uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) = 0;
  virtual uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) = 0;
};

// PciBus::pciMechanism over the PCI BIOS: none when B101h sets carry, else the mechanism
// of AL, bit 0 tested first.
PciMechanism pciBiosMechanism(PciBios& bios);

// PciBus::listPciDevices over the PCI BIOS: B102h with index 0, 1, ... until the BIOS
// finds no more or `capacity` devices are listed; a device outside the filter's slot is
// passed over unread, and of each listed one base address register 0 (B109h) and the
// interrupt line (B108h) are read. A PCI BIOS reaches PCI domain 0 only. Returns how
// many were listed.
int listPciBiosDevices(PciBios& bios, const PciDeviceFilter& filter, PciDevice* found,
                       int capacity);
