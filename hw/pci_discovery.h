// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the card through the PCI BIOS. Nothing here prints: the run reports what
// these return.
#pragma once

#include <cstdint>

#include "hw/platform.h"

constexpr uint16_t defaultVendorId = 0x7E5A;
constexpr uint16_t defaultDeviceId = 0x6B51;

// What the PCI BIOS says of itself.
enum class PciMechanism {
  none,           // no PCI BIOS
  mechanismOne,   // configuration mechanism #1 (also when both are reported)
  mechanismTwo,   // configuration mechanism #2
  neither,        // a PCI BIOS that reports neither mechanism
};

PciMechanism checkPciBios(Platform& platform);

struct CardLocation {
  bool found;              // the PCI BIOS found a device with the IDs
  uint16_t ioBase;         // 0 when the found device gives no usable I/O base
  uint8_t interruptLine;   // configuration byte 3Ch of a found device
  uint16_t pciLocation;    // a found device's bus, device and function, as the BIOS gives them
};

// The first device with these IDs. Its I/O base is the low word of base address
// register 0 with bit 0 cleared, when bit 0 is set (an I/O base address register);
// a base address register 0 with bit 0 clear (a memory one) gives no I/O base, 0.
CardLocation findCard(Platform& platform, uint16_t vendorId, uint16_t deviceId);
