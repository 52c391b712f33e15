// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the card on the PCI bus. Nothing here prints: the run reports what these
// return.
#pragma once

#include <cstdint>

#include "hw/platform.h"

constexpr uint16_t defaultVendorId = 0x7E5A;
constexpr uint16_t defaultDeviceId = 0x6B51;

// The most devices with the IDs that a search looks at (and a refusal of several names).
constexpr int maxListedDevices = 32;

// PCI base class of network controllers (configuration byte 0Bh).
constexpr int networkControllerClass = 0x02;

enum class CardSearch {
  found,           // a device with the IDs was taken
  noDevice,        // none with the IDs, or none that may be taken
  severalDevices,  // several with the IDs on a bus whose order means nothing, no slot
};

struct CardLocation {
  CardSearch result;
  uint16_t ioBase;         // of a found device; 0 when it gives no usable I/O base
  uint8_t interruptLine;   // configuration byte 3Ch of a found device
  uint16_t pciLocation;    // a found device's bus, device and function, as a PCI BIOS names them
  PciDevice device;        // the found device
  int deviceCount;         // severalDevices: how many have the IDs (the first ones are listed)
};

// The card among the devices with the filter's IDs, at its slot when one is given. On
// a bus in PCI BIOS order the first device is the card; on another one there must be
// exactly one without a slot. Without a slot the card must lie in PCI domain 0, where
// a PCI BIOS searches, and a device known not to be a network controller is not
// taken. Its I/O base is the low word of base address register 0 with bit 0 cleared,
// when bit 0 is set (an I/O base address register); a base address register 0 with bit
// 0 clear (a memory one) gives no I/O base, 0. `listed` receives the devices looked at
// (up to maxListedDevices), for the refusal of several.
CardLocation findCard(PciBus& bus, const PciDeviceFilter& filter, PciDevice* listed);
