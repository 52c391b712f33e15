// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/pci_bios_model.h"

namespace {
// Builds a configuration space for each configured device and answers BIOS queries from it.
// makePciBios fills the spaces once; the query functions only read them. Devices and spaces are
// matched by index, so their order must stay the same. In the presence and search results, true in
// the first member means nothing was found.
constexpr uint16_t invalidVendorId = 0xFFFF;
constexpr uint8_t commandIoSpace = 0x01;
constexpr uint8_t classNetwork = 0x02;
constexpr uint8_t interruptPinA = 0x01;

void put16(uint8_t* space, unsigned offset, uint16_t value) {
  // Low byte first, the order in which pciConfigWord puts a word together.
  space[offset] = static_cast<uint8_t>(value & 0xFF);
  space[offset + 1] = static_cast<uint8_t>(value >> 8);
}

const uint8_t* spaceOf(const PciBiosModel& bios, uint16_t pciLocation) {
  for (std::size_t i = 0; i < bios.devices.size(); ++i) {
    if (bios.devices[i].pciLocation == pciLocation) return bios.configSpaces[i];
  }
  return nullptr;
}
}  // namespace

PciBiosModel makePciBios(const SimConfig& config) {
  PciBiosModel bios;
  bios.present = config.pciBiosPresent;
  bios.mechanism = config.mechanism;
  bios.devices = config.devices;
  for (std::size_t i = 0; i < bios.devices.size(); ++i) {
    const SimPciDevice& device = bios.devices[i];
    // configSpaces has maxSimPciDevices rows, so the device list must not be longer.
    uint8_t* space = bios.configSpaces[i];
    put16(space, 0x00, device.vendorId);
    put16(space, 0x02, device.deviceId);
    space[0x04] = commandIoSpace;
    space[0x0B] = classNetwork;
    // The 32-bit value goes in as two halves: 0x12345678 is stored as 78 56 34 12 from offset
    // 0x10.
    put16(space, 0x10, static_cast<uint16_t>(device.bar0 & 0xFFFF));
    put16(space, 0x12, static_cast<uint16_t>(device.bar0 >> 16));
    space[0x3C] = device.interruptLine;
    space[0x3D] = interruptPinA;
  }
  return bios;
}

PciBiosPresence pciBiosPresence(const PciBiosModel& bios) {
  if (!bios.present) return {true, 0};
  return {false, bios.mechanism};
}

PciDeviceSearch pciSearch(const PciBiosModel& bios, uint16_t deviceId, uint16_t vendorId,
                          uint16_t index) {
  // FFFFh is what an empty location reads as, so it never matches, even if a configured device
  // carries it.
  if (vendorId == invalidVendorId) return {true, 0};
  unsigned matches = 0;
  for (const SimPciDevice& device : bios.devices) {
    if (device.vendorId != vendorId || device.deviceId != deviceId) continue;
    // The index counts matching devices only: with devices A, B, A, index 1 for A finds the third.
    if (matches == index) return {false, device.pciLocation};
    ++matches;
  }
  return {true, 0};
}

uint16_t pciConfigWord(const PciBiosModel& bios, uint16_t pciLocation, uint16_t registerNumber) {
  const uint8_t* space = spaceOf(bios, pciLocation);
  if (space == nullptr) return 0xFFFF;
  unsigned low = registerNumber % pciConfigSpaceSize;
  // Both bytes wrap within the space: register 0xFF takes its low byte from 255 and its high byte
  // from 0.
  unsigned high = (low + 1) % pciConfigSpaceSize;
  return static_cast<uint16_t>(space[low] | (space[high] << 8));
}

uint8_t pciConfigByte(const PciBiosModel& bios, uint16_t pciLocation, uint16_t registerNumber) {
  const uint8_t* space = spaceOf(bios, pciLocation);
  if (space == nullptr) return 0xFF;
  return space[registerNumber % pciConfigSpaceSize];
}
