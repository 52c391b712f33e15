// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's PCI BIOS: present or not, its mechanism bits, and the devices it reports,
// each with a 256-byte configuration space.
#pragma once

#include <cstdint>

#include "hw/pci_bios.h"
#include "sim/sim_config.h"

constexpr unsigned pciConfigSpaceSize = 256;

struct PciBiosModel {
  bool present = false;
  uint8_t mechanism = 0;
  SimPciDevices devices;
  // A configuration space per device, in the order of `devices`.
  uint8_t configSpaces[maxSimPciDevices][pciConfigSpaceSize] = {};
};

PciBiosModel makePciBios(const SimConfig& config);

PciBiosPresence pciBiosPresence(const PciBiosModel& bios);
// The index-th device (0 = first) with these IDs; carry set when there is none, and
// always for vendor ID FFFFh.
PciDeviceSearch pciSearch(const PciBiosModel& bios, uint16_t deviceId, uint16_t vendorId,
                          uint16_t index);
// A register of a device's configuration space; all ones for a location that holds no
// device.
uint16_t pciConfigWord(const PciBiosModel& bios, uint16_t pciLocation, uint16_t registerNumber);
uint8_t pciConfigByte(const PciBiosModel& bios, uint16_t pciLocation, uint16_t registerNumber);
