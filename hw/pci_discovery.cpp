// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/pci_discovery.h"

namespace {

constexpr uint8_t mechanismOneBit = 0x01;
constexpr uint8_t mechanismTwoBit = 0x02;
constexpr uint16_t baseAddressRegister0 = 0x10;
constexpr uint16_t interruptLineRegister = 0x3C;
constexpr uint16_t ioSpaceIndicator = 0x0001;   // bit 0 of an I/O base address register

}  // namespace

PciMechanism checkPciBios(Platform& platform) {
  PciBiosPresence presence = platform.pciBiosPresent();
  if (presence.carry) return PciMechanism::none;
  // Bit 0 is tested first: a PCI BIOS that reports both is mechanism #1.
  if ((presence.al & mechanismOneBit) != 0) return PciMechanism::mechanismOne;
  if ((presence.al & mechanismTwoBit) != 0) return PciMechanism::mechanismTwo;
  return PciMechanism::neither;
}

CardLocation findCard(Platform& platform, uint16_t vendorId, uint16_t deviceId) {
  PciDeviceSearch search = platform.pciFindDevice(deviceId, vendorId, 0);
  if (search.carry) return CardLocation{false, 0, 0, 0};

  uint16_t bar0 = platform.pciReadConfigWord(search.pciLocation, baseAddressRegister0);
  // Bits 1-15 of an I/O base address register are taken as they stand.
  uint16_t ioBase = (bar0 & ioSpaceIndicator) != 0
                        ? static_cast<uint16_t>(bar0 & ~ioSpaceIndicator)
                        : uint16_t{0};
  uint8_t interruptLine = platform.pciReadConfigByte(search.pciLocation, interruptLineRegister);
  return CardLocation{true, ioBase, interruptLine, search.pciLocation};
}
