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
  void* refuseContext;     // handed to `refuse`
  NoticeHook notice;       // also receives libpci's diagnostics
};

// The settings of a real run: libpci's own choice of access method, /sys, the
// process's port instructions, refusals that end the process, notices on standard error.
LinuxPlatformSettings defaultLinuxPlatformSettings();

// Prints the refusal on standard error (after what the console has written so far)
// and ends the process with `status`.
[[noreturn]] void refuseAndExit(int status, const char* message, void* context);
void printNotice(const char* text);

// The bus is opened at the first PCI call. listPciDevices lists the devices with the
// IDs in every PCI domain, in ascending domain, bus, device and function order, which
// is no PCI BIOS's: several of them need a slot to choose the card. openCard checks and
// opens exactly the card's ports (those of its I/O base address register 0, see
// cardPortsFor) and port 61h (see prepareCardAccess); a port access outside them goes
// to the refusal hook, notices to the notice hook; a device with the IDs that is not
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
  PciMechanism pciMechanism() override;
  int listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) override;
  bool listsInBiosOrder() const override { return false; }
  int openCard(const PciDevice& card, char* message, std::size_t size) override;
  // Through the notice hook: the IDs and the slot searched, then every device with the
  // IDs in any domain with why it was not taken (outside the slot or domain 0, not a
  // network controller, a memory base address register 0, a kernel driver bound, no
  // controller at its I/O base).
  void explainNoCard(const CardNotFound& search) override;

 private:
  enum class PortState { untouched, open, refused };

  const LibpciBus& bus();
  void describeRefusal(pci_dev* device, const CardNotFound& search, char* text, std::size_t size);
  bool portUsable(uint16_t port);
  void refuse(int status, const char* message);
  static uint16_t readCardCommand(void* context);

  LinuxPlatformSettings settings_;
  LibpciBus bus_;
  bool busOpened_ = false;
  pci_dev* card_ = nullptr;      // the card openCard was given
  uint16_t cardIoBase_ = 0;
  uint16_t cardPortCount_ = 0;   // 0: base address register 0 is not an I/O one
  PortState portState_ = PortState::untouched;
};
