// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/linux_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux/tick_clock.h"

namespace {

constexpr uint16_t baseAddressRegister0 = 0x10;
constexpr uint16_t ioSpaceIndicator = 0x0001;   // bit 0 of an I/O base address register
constexpr int commandRegister = 0x04;
constexpr int baseClassRegister = 0x0B;
constexpr int listedDevices = 32;   // the most devices a refusal lists
constexpr int delayReads = 10;
constexpr std::size_t messageSize = 1024;

// The refusal of several matching devices: how many, and the slot of each one listed.
void describeSeveralCards(char* message, std::size_t size, pci_dev* const* found, int count,
                          uint16_t vendorId, uint16_t deviceId) {
  int length = std::snprintf(message, size,
                             "prog9346: %d PCI devices have the IDs %04X:%04X; name the card "
                             "by its slot:\n",
                             count, static_cast<unsigned>(vendorId),
                             static_cast<unsigned>(deviceId));
  for (int i = 0; i < count && i < listedDevices && length >= 0; ++i) {
    std::size_t used = static_cast<std::size_t>(length);
    if (used >= size) break;
    char name[pciSlotTextSize];
    pciDeviceName(found[i], name, sizeof name);
    length += std::snprintf(message + used, size - used, "  %s\n", name);
  }
}

// Appends `reason` to the reasons in `text`, with "; " between two.
void appendReason(char* text, std::size_t size, const char* reason) {
  std::size_t used = std::strlen(text);
  if (used + 1 >= size) return;
  std::snprintf(text + used, size - used, "%s%s", used == 0 ? "" : "; ", reason);
}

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
  constexpr PciDeviceSearch notFound{true, 0};
  pci_dev* found[listedDevices];
  int count = findPciDevices(bus(), vendorId, deviceId, settings_.slot, found, listedDevices,
                             settings_.notice);
  if (count > 1 && !settings_.slot.given) {
    char message[messageSize];
    describeSeveralCards(message, sizeof message, found, count, vendorId, deviceId);
    refuse(exitSeveralCards, message);
    return notFound;
  }
  if (index >= count || index >= listedDevices) return notFound;

  // A device refused here is named, with why, by explainNoCard when the run ends.
  pci_dev* device = found[index];
  if (!settings_.slot.given && pciSlotOf(device).domain != 0) return notFound;
  if (readPciConfigByte(device, baseClassRegister, settings_.notice) != networkControllerClass) {
    return notFound;
  }
  if (device != card_) selectCard(device);
  return PciDeviceSearch{false, pciLocationOf(device)};
}

// Why `device`, one with the searched IDs, is not the card: the reasons joined by "; ",
// or nothing when it has none.
void LinuxPlatform::describeRefusal(pci_dev* device, const CardNotFound& search, char* text,
                                    std::size_t size) {
  text[0] = '\0';
  if (settings_.slot.given && !samePciSlot(pciSlotOf(device), settings_.slot)) {
    appendReason(text, size, "outside the slot");
    return;
  }
  if (!settings_.slot.given && pciSlotOf(device).domain != 0) {
    appendReason(text, size,
                 "outside PCI domain 0, where a PCI BIOS searches (name it with --slot)");
  }
  char reason[messageSize];
  uint8_t baseClass = readPciConfigByte(device, baseClassRegister, settings_.notice);
  if (baseClass != networkControllerClass) {
    std::snprintf(reason, sizeof reason, "not a network controller (PCI base class %02Xh)",
                  static_cast<unsigned>(baseClass));
    appendReason(text, size, reason);
  }
  uint16_t bar0 = readPciConfigWord(device, baseAddressRegister0, settings_.notice);
  if ((bar0 & ioSpaceIndicator) == 0) {
    appendReason(text, size, "base address register 0 is a memory one: the card has no ports");
  } else if ((bar0 & ~ioSpaceIndicator) == 0) {
    appendReason(text, size, "base address register 0 gives I/O base 0");
  }
  char name[pciSlotTextSize];
  pciDeviceName(device, name, sizeof name);
  char driver[messageSize / 2];
  if (boundDriver(settings_.sysfsRoot, name, driver, sizeof driver)) {
    std::snprintf(reason, sizeof reason, "the kernel driver %s is bound", driver);
    appendReason(text, size, reason);
  }
  if (search.refusal == CardRefusal::noController && device == card_) {
    std::snprintf(reason, sizeof reason, "no controller answered at its I/O base %04Xh",
                  static_cast<unsigned>(search.ioBase));
    appendReason(text, size, reason);
  }
}

void LinuxPlatform::explainNoCard(const CardNotFound& search) {
  if (portState_ == PortState::refused) return;  // the refusal has said why
  char where[pciSlotTextSize + 16] = "in PCI domain 0";
  if (settings_.slot.given) {
    char slot[pciSlotTextSize];
    formatPciSlot(settings_.slot, slot, sizeof slot);
    std::snprintf(where, sizeof where, "at the slot %s", slot);
  }
  pci_dev* found[listedDevices];
  int count = findPciDevices(bus(), search.vendorId, search.deviceId, PciSlot{}, found,
                             listedDevices, settings_.notice);
  char text[messageSize + pciSlotTextSize + 16];
  std::snprintf(text, sizeof text, "prog9346: searched for the IDs %04X:%04X %s: %s",
                static_cast<unsigned>(search.vendorId), static_cast<unsigned>(search.deviceId),
                where, count == 0 ? "no PCI device has them" : "no card taken");
  settings_.notice(text);
  for (int i = 0; i < count && i < listedDevices; ++i) {
    char name[pciSlotTextSize];
    pciDeviceName(found[i], name, sizeof name);
    char reasons[messageSize];
    describeRefusal(found[i], search, reasons, sizeof reasons);
    std::snprintf(text, sizeof text, "prog9346:   %s: %s", name,
                  reasons[0] != '\0' ? reasons : "not taken");
    settings_.notice(text);
  }
}

// The card's ports are those of its base address register 0 when that is an I/O one;
// a memory one gives the card no ports at all.
void LinuxPlatform::selectCard(pci_dev* device) {
  card_ = device;
  uint16_t bar0 = readPciConfigWord(card_, baseAddressRegister0, settings_.notice);
  if ((bar0 & ioSpaceIndicator) != 0) {
    cardIoBase_ = static_cast<uint16_t>(bar0 & ~ioSpaceIndicator);
    cardPortCount_ = cardPortsFor(pciBar0Size(card_, settings_.notice));
  } else {
    cardIoBase_ = 0;
    cardPortCount_ = 0;
  }
  portState_ = PortState::untouched;
}

// The card is looked at first: with a slot it may lie in a domain that a pciLocation
// cannot name.
pci_dev* LinuxPlatform::deviceAt(uint16_t pciLocation) {
  if (card_ != nullptr && pciLocationOf(card_) == pciLocation) return card_;
  return pciDeviceAt(bus(), pciLocation);
}

uint16_t LinuxPlatform::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  pci_dev* device = deviceAt(pciLocation);
  if (device == nullptr) return 0xFFFF;  // what an absent device answers
  return readPciConfigWord(device, registerNumber, settings_.notice);
}

uint8_t LinuxPlatform::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  pci_dev* device = deviceAt(pciLocation);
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
  char deviceName[pciSlotTextSize];
  pciDeviceName(card_, deviceName, sizeof deviceName);
  if (cardPortCount_ == 0) {
    std::snprintf(message, sizeof message,
                  "prog9346: port %04Xh addressed, but base address register 0 of the card "
                  "%s is not an I/O one: the card has no ports.\n",
                  static_cast<unsigned>(port), deviceName);
    refuse(exitPortOutsideCard, message);
    return false;
  }
  bool cardPort = port >= cardIoBase_ && port - cardIoBase_ < cardPortCount_;
  if (!cardPort && port != delayPort) {
    std::snprintf(message, sizeof message,
                  "prog9346: port %04Xh is not one of the card's ports %04Xh-%04Xh.\n",
                  static_cast<unsigned>(port), static_cast<unsigned>(cardIoBase_),
                  static_cast<unsigned>(cardIoBase_ + cardPortCount_ - 1));
    refuse(exitPortOutsideCard, message);
    return false;
  }
  if (portState_ == PortState::open) return true;

  CardAccessRequest request{settings_.sysfsRoot, deviceName,      cardIoBase_,
                            cardPortCount_,      settings_.portIo.ioperm,
                            readCardCommand,     this,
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
