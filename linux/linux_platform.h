// SPDX-License-Identifier: GPL-2.0-or-later
// The Platform on Linux for x86 PCs: PCI through libpci, the card's ports through
// ioperm, and the tick count from the local wall clock.
#pragma once

#include <cstdint>

#include "hw/pci_slot.h"
#include "hw/platform.h"
#include "linux/card_checks.h"
#include "linux/pci_access.h"
#include "linux/port_io.h"

struct LinuxPlatformSettings {
  unsigned pciMethod;      // libpci access method; 0 lets libpci pick one
  const char* dumpFile;    // file of libpci's dump access method, or null
  const char* sysfsRoot;   // where the kernel's sysfs is mounted (libpci's too)
  PortIo portIo;
  RefusalHook refuse;
  NoticeHook notice;       // also receives libpci's diagnostics
  PciSlot slot{};          // when given, the card is searched at this slot only
};

// The settings of a real run: libpci's own choice of access method, /sys, the
// process's port instructions, refusals that end the process, notices on standard error.
LinuxPlatformSettings defaultLinuxPlatformSettings();

// Prints the refusal on standard error (after what the console has written so far)
// and ends the process with `status`.
[[noreturn]] void refuseAndExit(int status, const char* message);
void printNotice(const char* text);

// The bus is opened at the first PCI call. pciFindDevice finds the card: the one device
// with the IDs (at the slot of the settings, when one is given), which must be a network
// controller. Several devices with the IDs and no slot are refused before any port is
// touched; without a slot only a device in PCI domain 0 is taken, as a PC's PCI BIOS
// sees no other. The card is the device of the last successful pciFindDevice; the
// first port access checks and opens exactly the card's ports (those of its I/O base
// address register 0, see cardPortsFor) and port 61h (see prepareCardAccess). Refusals
// go to the refusal hook, notices to the notice hook; a device with the IDs that is not
// taken is named only when the run ends without a card (explainNoCard).
class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(const LinuxPlatformSettings& settings);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  void writePortByte(uint16_t port, uint8_t value) override;
  uint8_t readPortByte(uint16_t port) override;
  void ioDelay() override;
  uint32_t readTickCount() override;
  PciBiosPresence pciBiosPresent() override;
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                uint16_t index) override;
  uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) override;
  uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) override;
  // Through the notice hook: the IDs and the slot searched, then every device with the
  // IDs in any domain with why it was not taken (outside the slot or domain 0, not a
  // network controller, a memory base address register 0, a kernel driver bound, no
  // controller at its I/O base).
  void explainNoCard(const CardNotFound& search) override;

 private:
  enum class PortState { untouched, open, refused };

  const PciBus& bus();
  pci_dev* deviceAt(uint16_t pciLocation);
  void selectCard(pci_dev* device);
  void describeRefusal(pci_dev* device, const CardNotFound& search, char* text, std::size_t size);
  bool portUsable(uint16_t port);
  void refuse(int status, const char* message);
  static uint16_t readCardCommand(void* context);

  LinuxPlatformSettings settings_;
  PciBus bus_;
  bool busOpened_ = false;
  pci_dev* card_ = nullptr;
  uint16_t cardIoBase_ = 0;
  uint16_t cardPortCount_ = 0;   // 0: base address register 0 is not an I/O one
  PortState portState_ = PortState::untouched;
};
