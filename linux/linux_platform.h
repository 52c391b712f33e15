// The Platform on Linux for x86 PCs: PCI through libpci, the card's ports through
// ioperm, and the tick count from the local wall clock.
#pragma once

#include <cstdint>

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
};

// The settings of a real run: libpci's own choice of access method, /sys, the
// process's port instructions, refusals that end the process, notices on standard error.
LinuxPlatformSettings defaultLinuxPlatformSettings();

// Prints the refusal on standard error (after what the console has written so far)
// and ends the process with `status`.
[[noreturn]] void refuseAndExit(int status, const char* message);
void printNotice(const char* text);

// The bus is opened at the first PCI call. The card is the device of the last
// successful pciFindDevice; the first port access checks and opens exactly the card's
// 32 ports and port 61h (see prepareCardAccess), and a refusal goes to the refusal hook.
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

 private:
  enum class PortState { untouched, open, refused };

  const PciBus& bus();
  bool portUsable(uint16_t port);
  void refuse(int status, const char* message);
  static uint16_t readCardCommand(void* context);

  LinuxPlatformSettings settings_;
  PciBus bus_;
  bool busOpened_ = false;
  pci_dev* card_ = nullptr;
  uint16_t cardIoBase_ = 0;
  PortState portState_ = PortState::untouched;
};
