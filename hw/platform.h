// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as the card-access code sees it: I/O ports, a short pause, the BIOS timer
// tick count and the PCI BIOS. Every access to the hardware goes through here, so the
// same core runs on the simulated PC, on Linux and on DOS.
#pragma once

#include <cstdint>

#include "hw/pci_slot.h"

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

// Why a run's card search ended without a card, as far as the run knows it.
enum class CardRefusal : uint8_t {
  noDevice,      // the PCI BIOS found no device with the IDs
  noIoBase,      // the device found gives no I/O base in its base address register 0
  noController,  // no controller answered at the device's I/O base
};

struct CardNotFound {
  uint16_t vendorId;
  uint16_t deviceId;
  CardRefusal refusal;
  uint16_t ioBase;  // of noController
  PciSlot slot;     // given: the search was made at this slot only
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void writePortByte(uint16_t port, uint8_t value) = 0;
  virtual uint8_t readPortByte(uint16_t port) = 0;

  // A pause as long as ten reads of port 61h.
  virtual void ioDelay() = 0;

  // Interrupt 1Ah function 00h: timer ticks since midnight (CX:DX), about 18.2 a second.
  virtual uint32_t readTickCount() = 0;

  // Interrupt 1Ah, AX = B101h, B102h, B109h, B108h.
  virtual PciBiosPresence pciBiosPresent() = 0;
  virtual PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                        uint16_t index) = 0;
  virtual uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) = 0;
  virtual uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) = 0;

  // The run found no card and ends with "No card found": a platform that can see more
  // of the bus than the PCI BIOS functions show says on standard error what was searched
  // and why each device with the IDs was not taken. Nothing of it reaches the console,
  // and no hardware is touched.
  virtual void explainNoCard(const CardNotFound& search) { (void)search; }
};
