// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/linux_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "hw/pci_discovery.h"
#include "linux/tick_clock.h"

namespace {

// Gives the program its PCI bus, port accesses and tick count on Linux. The bus is opened on first
// use and shared by the search, the card and the explanations. openCard picks the card, works out
// its port range and has it made usable; from then on portUsable checks each port read, write and
// pause against that range. A refusal is remembered in portState_, which blocks further accesses
// until openCard is called again and keeps explainNoCard from adding a second explanation.
constexpr int commandRegister = 0x04;
constexpr int delayReads = 10;
constexpr std::size_t messageSize = 1024;

// Appends `reason` to the reasons in `text`, with "; " between two.
void appendReason(char* text, std::size_t size, const char* reason) {
  // The first reason goes in without a separator. With no room left the text stays as it is, and a
  // reason that fits in part is cut.
  std::size_t used = std::strlen(text);
  if (used + 1 >= size) return;
  std::snprintf(text + used, size - used, "%s%s", used == 0 ? "" : "; ", reason);
}

}  // namespace

// The values are given by position, so their order must follow the members of
// LinuxPlatformSettings.
LinuxPlatformSettings defaultLinuxPlatformSettings() {
  return LinuxPlatformSettings{0, nullptr, "/sys", systemPortIo, refuseAndExit, nullptr, printNotice};
}

// The text is passed through "%s", so a percent sign in a path or name is printed as it is.
// std::exit does not destroy local objects, so a LinuxPlatform on the stack is not closed on this
// way out.
void refuseAndExit(int status, const char* message, void*) {
  diagnosticPrintf("%s", message);
  std::exit(status);
}

// Adds the line end that a notice comes without; a refusal's message brings its own.
void printNotice(const char* text) { diagnosticPrintf("%s\n", text); }

LinuxPlatform::LinuxPlatform(const LinuxPlatformSettings& settings) : settings_(settings) {}

// Also runs when bus() was never called, so closePciBus has to accept a bus_ that was not opened.
LinuxPlatform::~LinuxPlatform() { closePciBus(bus_); }

const LibpciBus& LinuxPlatform::bus() {
  if (!busOpened_) {
    // Set before the attempt, so a bus that could not be opened is not tried again on each call.
    busOpened_ = true;
    openPciBus(bus_, settings_.pciMethod, settings_.dumpFile, settings_.sysfsRoot,
               settings_.notice);
  }
  return bus_;
}

PciMechanism LinuxPlatform::pciMechanism() {
  const LibpciBus& pci = bus();
  if (!pci.present) return PciMechanism::none;
  return mechanismOfMethod(pci.method);
}

// Returns the number of matches even when `found` has room for fewer: with a capacity of 4 and 6
// matches, 4 entries are filled and 6 is returned. A caller must limit its own loop to the
// capacity.
int LinuxPlatform::listPciDevices(const PciDeviceFilter& filter, PciDevice* found,
                                  int capacity) {
  pci_dev* devices[maxListedDevices];
  int count = findPciDevices(bus(), filter.vendorId, filter.deviceId, filter.slot, devices,
                             maxListedDevices, settings_.notice);
  for (int i = 0; i < count && i < capacity && i < maxListedDevices; ++i) {
    pci_dev* device = devices[i];
    // Only the low 16 bits of the base address register are read; they hold the I/O space bit and
    // a 16-bit port base.
    found[i] = PciDevice{pciSlotOf(device), pciLocationOf(device),
                         readPciConfigWord(device, pciBaseAddressRegister0, settings_.notice),
                         readPciConfigByte(device, pciInterruptLineRegister, settings_.notice),
                         readPciConfigByte(device, pciBaseClassRegister, settings_.notice)};
  }
  return count;
}

// The card's ports are those of its base address register 0 when that is an I/O one
// (a memory one gives the card no ports at all); they become usable here, before the
// first access: no kernel driver bound, ioperm granted, I/O decoding on.
int LinuxPlatform::openCard(const PciDevice& card, char* message, std::size_t size) {
  card_ = pciDeviceInSlot(bus(), card.slot);
  // Cleared before any return, so that nothing of a card opened earlier, its ports or its refusal,
  // applies to this one.
  cardIoBase_ = 0;
  cardPortCount_ = 0;
  portState_ = PortState::untouched;
  if (card_ == nullptr) return 0;  // the first port access refuses
  uint16_t bar0 = readPciConfigWord(card_, pciBaseAddressRegister0, settings_.notice);
  // Still returns 0, with card_ set and no ports: portUsable refuses at the first access and names
  // the register as the cause.
  if ((bar0 & pciIoSpaceIndicator) == 0) return 0;
  // The bit that marks I/O space is not part of the address: D001h gives the base D000h.
  cardIoBase_ = static_cast<uint16_t>(bar0 & ~pciIoSpaceIndicator);
  cardPortCount_ = cardPortsFor(pciBar0Size(card_, settings_.notice));

  char deviceName[pciSlotTextSize];
  pciDeviceName(card_, deviceName, sizeof deviceName);
  // The request points to the local deviceName and to this object, so it is good for this call
  // only. card_ must be set by now, because readCardCommand reads through it.
  CardAccessRequest request{settings_.sysfsRoot, deviceName,      cardIoBase_,
                            cardPortCount_,      settings_.portIo.ioperm,
                            readCardCommand,     this,
                            settings_.notice};
  int status = prepareCardAccess(request, message, size);
  // The refusal hook is not called here: the caller gets the status and the message. The state
  // makes later port accesses fail without a second message.
  portState_ = status == 0 ? PortState::open : PortState::refused;
  return status;
}

// Why `device`, one with the searched IDs, is not the card: the reasons joined by "; ",
// or nothing when it has none.
void LinuxPlatform::describeRefusal(pci_dev* device, const CardNotFound& search, char* text,
                                    std::size_t size) {
  text[0] = '\0';
  // A device in another slot was not asked for, so this is its whole explanation; the other
  // reasons add up.
  if (search.slot.given && !samePciSlot(pciSlotOf(device), search.slot)) {
    appendReason(text, size, "outside the slot");
    return;
  }
  if (!search.slot.given && pciSlotOf(device).domain != 0) {
    appendReason(text, size,
                 "outside PCI domain 0, where a PCI BIOS searches (name it with --slot)");
  }
  char reason[messageSize];
  uint8_t baseClass = readPciConfigByte(device, pciBaseClassRegister, settings_.notice);
  if (baseClass != networkControllerClass) {
    std::snprintf(reason, sizeof reason, "not a network controller (PCI base class %02Xh)",
                  static_cast<unsigned>(baseClass));
    appendReason(text, size, reason);
  }
  uint16_t bar0 = readPciConfigWord(device, pciBaseAddressRegister0, settings_.notice);
  // A memory register and an I/O base of 0 are told apart, since both leave the card without a
  // usable port range.
  if ((bar0 & pciIoSpaceIndicator) == 0) {
    appendReason(text, size, "base address register 0 is a memory one: the card has no ports");
  } else if ((bar0 & ~pciIoSpaceIndicator) == 0) {
    appendReason(text, size, "base address register 0 gives I/O base 0");
  }
  char name[pciSlotTextSize];
  pciDeviceName(device, name, sizeof name);
  // Half the size of `reason`, so that the sentence around the driver's name fits too.
  char driver[messageSize / 2];
  if (boundDriver(settings_.sysfsRoot, name, driver, sizeof driver)) {
    std::snprintf(reason, sizeof reason, "the kernel driver %s is bound", driver);
    appendReason(text, size, reason);
  }
  // The search says which I/O base stayed silent but not which device; that is the card opened
  // last, so the reason is given to that one alone.
  if (search.refusal == CardRefusal::noController && device == card_) {
    std::snprintf(reason, sizeof reason, "no controller answered at its I/O base %04Xh",
                  static_cast<unsigned>(search.ioBase));
    appendReason(text, size, reason);
  }
}

void LinuxPlatform::explainNoCard(const CardNotFound& search) {
  if (portState_ == PortState::refused) return;  // the refusal has said why
  char where[pciSlotTextSize + 16] = "in PCI domain 0";
  if (search.slot.given) {
    char slot[pciSlotTextSize];
    formatPciSlot(search.slot, slot, sizeof slot);
    std::snprintf(where, sizeof where, "at the slot %s", slot);
  }
  pci_dev* found[maxListedDevices];
  // Searches with an empty slot even when one was named, so that cards with the right IDs in other
  // slots are listed with the reason "outside the slot".
  int count = findPciDevices(bus(), search.vendorId, search.deviceId, PciSlot{}, found,
                             maxListedDevices, settings_.notice);
  // Room for a full list of reasons, a slot name and the fixed words of the device line, which
  // take 14 characters.
  char text[messageSize + pciSlotTextSize + 16];
  std::snprintf(text, sizeof text, "prog9346: searched for the IDs %04X:%04X %s: %s",
                static_cast<unsigned>(search.vendorId), static_cast<unsigned>(search.deviceId),
                where, count == 0 ? "no PCI device has them" : "no card taken");
  settings_.notice(text);
  for (int i = 0; i < count && i < maxListedDevices; ++i) {
    char name[pciSlotTextSize];
    pciDeviceName(found[i], name, sizeof name);
    char reasons[messageSize];
    describeRefusal(found[i], search, reasons, sizeof reasons);
    // A device none of the checks objects to still gets its line, as "not taken".
    std::snprintf(text, sizeof text, "prog9346:   %s: %s", name,
                  reasons[0] != '\0' ? reasons : "not taken");
    settings_.notice(text);
  }
}

uint32_t LinuxPlatform::readTickCount() { return readLocalBiosTicks(); }

void LinuxPlatform::refuse(int status, const char* message) {
  // Set before the hook is called: if the hook returns, the next access stops at the first test of
  // portUsable and the hook is not called again for it.
  portState_ = PortState::refused;
  settings_.refuse(status, message, settings_.refuseContext);
}

// Static because the request takes a plain function pointer; `context` is the platform that
// openCard put there. It asks for the register on each call, which ensureIoDecoding relies on to
// see the effect of its write.
uint16_t LinuxPlatform::readCardCommand(void* context) {
  LinuxPlatform& platform = *static_cast<LinuxPlatform*>(context);
  return readPciConfigWord(platform.card_, commandRegister, platform.settings_.notice);
}

// The tests run from the general to the particular: an earlier refusal, no card, a card without
// ports, then the range. The later messages need the card and its range, which the earlier tests
// have established. Each failure but the first goes through refuse.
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
  // With base D000h and 32 ports, D01Fh is 31 above the base and passes; D020h is 32 above it and
  // does not. The first comparison keeps lower ports from giving a negative difference that would
  // pass.
  bool cardPort = port >= cardIoBase_ && port - cardIoBase_ < cardPortCount_;
  if (!cardPort && port != delayPort) {
    std::snprintf(message, sizeof message,
                  "prog9346: port %04Xh is not one of the card's ports %04Xh-%04Xh.\n",
                  static_cast<unsigned>(port), static_cast<unsigned>(cardIoBase_),
                  static_cast<unsigned>(cardIoBase_ + cardPortCount_ - 1));
    refuse(exitPortOutsideCard, message);
    return false;
  }
  return true;
}

void LinuxPlatform::writePortByte(uint16_t port, uint8_t value) {
  // A refused write is dropped when the hook returns.
  if (portUsable(port)) settings_.portIo.writeByte(port, value);
}

uint8_t LinuxPlatform::readPortByte(uint16_t port) {
  if (!portUsable(port)) return 0xFF;  // reached only when a test's refusal hook returns
  return settings_.portIo.readByte(port);
}

void LinuxPlatform::ioDelay() {
  // The pause port is checked like the others, so a pause before a card is open is refused as
  // well. One check serves all the reads that follow.
  if (!portUsable(delayPort)) return;
  // The values read do not matter; the time the accesses take is the pause.
  for (int i = 0; i < delayReads; ++i) (void)settings_.portIo.readByte(delayPort);
}
