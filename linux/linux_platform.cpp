#include "linux/linux_platform.h"

#include <cstdio>
#include <cstdlib>

#include "linux/tick_clock.h"

namespace {

constexpr uint16_t baseAddressRegister0 = 0x10;
constexpr uint16_t ioSpaceIndicator = 0x0001;   // bit 0 of an I/O base address register
constexpr int commandRegister = 0x04;
constexpr int delayReads = 10;
constexpr std::size_t messageSize = 1024;
constexpr std::size_t deviceNameSize = 32;

}  // namespace

LinuxPlatformSettings defaultLinuxPlatformSettings() {
  return LinuxPlatformSettings{0, nullptr, "/sys", systemPortIo, refuseAndExit, printNotice};
}

void refuseAndExit(int status, const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  std::exit(status);
}

void printNotice(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
}

LinuxPlatform::LinuxPlatform(const LinuxPlatformSettings& settings) : settings_(settings) {}

LinuxPlatform::~LinuxPlatform() { closePciBus(bus_); }

const PciBus& LinuxPlatform::bus() {
  if (!busOpened_) {
    busOpened_ = true;
    openPciBus(bus_, settings_.pciMethod, settings_.dumpFile, settings_.sysfsRoot,
               settings_.notice);
  }
  return bus_;
}

PciBiosPresence LinuxPlatform::pciBiosPresent() {
  const PciBus& pci = bus();
  if (!pci.present) return PciBiosPresence{true, 0};
  return PciBiosPresence{false, mechanismBitsForMethod(pci.method)};
}

PciDeviceSearch LinuxPlatform::pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                             uint16_t index) {
  pci_dev* device = findPciDevice(bus(), vendorId, deviceId, index, settings_.notice);
  if (device == nullptr) return PciDeviceSearch{true, 0};
  if (device != card_) {
    card_ = device;
    uint16_t bar0 = readPciConfigWord(card_, baseAddressRegister0, settings_.notice);
    cardIoBase_ = static_cast<uint16_t>(bar0 & ~ioSpaceIndicator);
    portState_ = PortState::untouched;
  }
  return PciDeviceSearch{false, pciLocationOf(device)};
}

uint16_t LinuxPlatform::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  pci_dev* device = pciDeviceAt(bus(), pciLocation);
  if (device == nullptr) return 0xFFFF;  // what an absent device answers
  return readPciConfigWord(device, registerNumber, settings_.notice);
}

uint8_t LinuxPlatform::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  pci_dev* device = pciDeviceAt(bus(), pciLocation);
  if (device == nullptr) return 0xFF;
  return readPciConfigByte(device, registerNumber, settings_.notice);
}

uint32_t LinuxPlatform::readTickCount() { return readLocalBiosTicks(); }

void LinuxPlatform::refuse(int status, const char* message) {
  portState_ = PortState::refused;
  settings_.refuse(status, message);
}

uint16_t LinuxPlatform::readCardCommand(void* context) {
  LinuxPlatform& platform = *static_cast<LinuxPlatform*>(context);
  return readPciConfigWord(platform.card_, commandRegister, platform.settings_.notice);
}

bool LinuxPlatform::portUsable(uint16_t port) {
  if (portState_ == PortState::refused) return false;
  char message[messageSize];
  if (card_ == nullptr) {
    std::snprintf(message, sizeof message,
                  "prog9346: port %04Xh addressed before a card was found.\n",
                  static_cast<unsigned>(port));
    refuse(exitPortOutsideCard, message);
    return false;
  }
  bool cardPort = port >= cardIoBase_ && port - cardIoBase_ < cardPortCount;
  if (!cardPort && port != delayPort) {
    std::snprintf(message, sizeof message,
                  "prog9346: port %04Xh is not one of the card's ports %04Xh-%04Xh.\n",
                  static_cast<unsigned>(port), static_cast<unsigned>(cardIoBase_),
                  static_cast<unsigned>(cardIoBase_ + cardPortCount - 1));
    refuse(exitPortOutsideCard, message);
    return false;
  }
  if (portState_ == PortState::open) return true;

  char deviceName[deviceNameSize];
  pciDeviceName(card_, deviceName, sizeof deviceName);
  CardAccessRequest request{settings_.sysfsRoot, deviceName,      cardIoBase_,
                            settings_.portIo.ioperm, readCardCommand, this,
                            settings_.notice};
  int status = prepareCardAccess(request, message, sizeof message);
  if (status != 0) {
    refuse(status, message);
    return false;
  }
  portState_ = PortState::open;
  return true;
}

void LinuxPlatform::writePortByte(uint16_t port, uint8_t value) {
  if (portUsable(port)) settings_.portIo.writeByte(port, value);
}

uint8_t LinuxPlatform::readPortByte(uint16_t port) {
  if (!portUsable(port)) return 0xFF;  // reached only when a test's refusal hook returns
  return settings_.portIo.readByte(port);
}

void LinuxPlatform::ioDelay() {
  if (!portUsable(delayPort)) return;
  for (int i = 0; i < delayReads; ++i) (void)settings_.portIo.readByte(delayPort);
}
