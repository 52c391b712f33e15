#include "hw/pci_discovery.h"

#include "base/console.h"
#include "base/messages.h"

namespace {

constexpr uint8_t mechanismOneBit = 0x01;
constexpr uint8_t mechanismTwoBit = 0x02;
constexpr uint16_t baseAddressRegister0 = 0x10;
constexpr uint16_t interruptLineRegister = 0x3C;
constexpr uint16_t ioSpaceIndicator = 0x0001;   // bit 0 of an I/O base address register

}  // namespace

uint16_t checkPciBios(Platform& platform) {
  PciBiosPresence presence = platform.pciBiosPresent();
  if (presence.carry) return 0;
  if ((presence.al & mechanismOneBit) != 0) {  // tested first: both bits give #1
    consolePrintf("%s", textMechanismOne);
    return 1;
  }
  if ((presence.al & mechanismTwoBit) != 0) {
    consolePrintf("%s", textMechanismTwo);
    return 2;
  }
  return 3;
}

uint16_t findCard(Platform& platform, uint16_t vendorId, uint16_t deviceId) {
  PciDeviceSearch search = platform.pciFindDevice(deviceId, vendorId, 0);
  if (search.carry) return 0;

  uint16_t bar0 = platform.pciReadConfigWord(search.pciLocation, baseAddressRegister0);
  uint16_t ioBase = static_cast<uint16_t>(bar0 & ~ioSpaceIndicator);
  consolePrintf(textIoBase, static_cast<unsigned>(ioBase));

  uint8_t interruptLine = platform.pciReadConfigByte(search.pciLocation, interruptLineRegister);
  consolePrintf(textIrq, static_cast<int>(interruptLine));
  return ioBase;
}
