// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/pci_bios.h"

namespace {

// Bounds the search index, so the listing ends even if the BIOS keeps reporting devices without
// setting carry.
constexpr uint16_t maxSearches = 256;
constexpr uint8_t mechanismOneBit = 0x01;
constexpr uint8_t mechanismTwoBit = 0x02;

// The fields must lie in their ranges, or they run into each other: bus 2, device 5, function 1
// gives 0200h | 28h | 1 = 0229h.
uint16_t locationOf(const PciSlot& slot) {
  return static_cast<uint16_t>(slot.bus << 8 | slot.device << 3 | slot.function);
}

PciSlot slotAt(uint16_t pciLocation) {
  return PciSlot{true, 0, pciLocation >> 8, (pciLocation >> 3) & 0x1F, pciLocation & 0x7};
}

}  // namespace

PciMechanism pciBiosMechanism(PciBios& bios) {
  PciBiosPresence presence = bios.pciBiosPresent();
  if (presence.carry) return PciMechanism::none;
  // Bit 0 is tested first: a PCI BIOS that reports both is mechanism #1.
  if ((presence.al & mechanismOneBit) != 0) return PciMechanism::mechanismOne;
  if ((presence.al & mechanismTwoBit) != 0) return PciMechanism::mechanismTwo;
  return PciMechanism::neither;
}

int listPciBiosDevices(PciBios& bios, const PciDeviceFilter& filter, PciDevice* found,
                       int capacity) {
  // locationOf drops the domain, so without this test slot 0001:02:05.1 would match the device at
  // 0000:02:05.1.
  if (filter.slot.given && filter.slot.domain != 0) return 0;
  uint16_t wanted = locationOf(filter.slot);
  int listed = 0;
  for (uint16_t index = 0; index < maxSearches && listed < capacity; ++index) {
    PciDeviceSearch search = bios.pciFindDevice(filter.deviceId, filter.vendorId, index);
    if (search.carry) break;
    // A device passed over uses up a search index but no place in `found`.
    if (filter.slot.given && search.pciLocation != wanted) continue;
    uint16_t bar0 = bios.pciReadConfigWord(search.pciLocation, pciBaseAddressRegister0);
    uint8_t interruptLine = bios.pciReadConfigByte(search.pciLocation, pciInterruptLineRegister);
    // Base class -1 marks it as not read here, so findCard skips its network controller test.
    found[listed++] = PciDevice{slotAt(search.pciLocation), search.pciLocation, bar0,
                                interruptLine, -1};
  }
  return listed;
}
