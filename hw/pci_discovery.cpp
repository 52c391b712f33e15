// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/pci_discovery.h"

CardLocation findCard(PciBus& bus, const PciDeviceFilter& filter, PciDevice* listed) {
  CardLocation none{CardSearch::noDevice, 0, 0, 0, PciDevice{}, 0};
  // In PCI BIOS order the first device is the card, and the others are never looked at.
  bool biosOrder = bus.listsInBiosOrder();
  int count = bus.listPciDevices(filter, listed, biosOrder ? 1 : maxListedDevices);
  none.deviceCount = count;
  if (count == 0) return none;
  if (count > 1 && !biosOrder && !filter.slot.given) {
    none.result = CardSearch::severalDevices;
    return none;
  }
  const PciDevice& device = listed[0];
  if (!filter.slot.given && device.slot.domain != 0) return none;
  if (device.baseClass >= 0 && device.baseClass != networkControllerClass) return none;

  // Bits 1-15 of an I/O base address register are taken as they stand.
  uint16_t ioBase = (device.bar0 & pciIoSpaceIndicator) != 0
                        ? static_cast<uint16_t>(device.bar0 & ~pciIoSpaceIndicator)
                        : uint16_t{0};
  return CardLocation{CardSearch::found, ioBase, device.interruptLine, device.pciLocation,
                      device, count};
}
