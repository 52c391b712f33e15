// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/pci_access.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <pci/pci.h>
}

namespace {

constexpr int locationBusShift = 8;
constexpr int locationDeviceShift = 3;
constexpr int messageSize = 256;
constexpr std::size_t pathSize = 512;

// libpci's error handler must not return: libpci carries on after it as if the process
// had ended. Every call into libpci therefore runs under callGuarded, and the handler
// jumps back to it. libpci is C code, so nothing is skipped on the way but the rest of
// the libpci call that failed.
std::jmp_buf* recoveryPoint = nullptr;
char libpciMessage[messageSize];

// libpci's text, marked as coming from the utility's use of libpci.
void formatMessage(const char* format, va_list arguments) {
  static const char prefix[] = "prog9346: libpci: ";
  std::snprintf(libpciMessage, sizeof libpciMessage, "%s", prefix);
  std::vsnprintf(libpciMessage + sizeof prefix - 1, sizeof libpciMessage - (sizeof prefix - 1),
                 format, arguments);
}

[[noreturn]] void onLibpciError(char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  formatMessage(format, arguments);
  va_end(arguments);
  if (recoveryPoint == nullptr) {  // not reached: every libpci call is guarded
    std::fprintf(stderr, "%s\n", libpciMessage);
    std::abort();
  }
  std::longjmp(*recoveryPoint, 1);
}

DiagnosticHook warningReport = nullptr;

void onLibpciWarning(char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  formatMessage(format, arguments);
  va_end(arguments);
  if (warningReport != nullptr) warningReport(libpciMessage);
}

// Runs call(context) and returns true, or returns false when libpci reported an error
// on the way; `report` then receives libpci's text. Warnings go to `report` as well.
bool callGuarded(void (*call)(void* context), void* context, DiagnosticHook report) {
  std::jmp_buf recovery;
  warningReport = report;
  recoveryPoint = &recovery;
  if (setjmp(recovery) != 0) {
    recoveryPoint = nullptr;
    if (report != nullptr) report(libpciMessage);
    return false;
  }
  call(context);
  recoveryPoint = nullptr;
  return true;
}

void initAndScan(void* context) {
  pci_access* access = static_cast<pci_access*>(context);
  pci_init(access);
  pci_scan_bus(access);
}

struct DeviceSearch {
  pci_access* access;
  uint16_t vendorId;
  uint16_t deviceId;
  PciSlot slot;
  pci_dev** found;
  int capacity;
  int count;
};

bool comesBefore(const pci_dev* a, const pci_dev* b) {
  if (a->domain != b->domain) return a->domain < b->domain;
  if (a->bus != b->bus) return a->bus < b->bus;
  if (a->dev != b->dev) return a->dev < b->dev;
  return a->func < b->func;
}

bool matches(pci_dev* device, const DeviceSearch& search) {
  const PciSlot& slot = search.slot;
  if (slot.given && (device->domain != slot.domain || device->bus != slot.bus ||
                     device->dev != slot.device || device->func != slot.function)) {
    return false;
  }
  pci_fill_info(device, PCI_FILL_IDENT);
  return device->vendor_id == search.vendorId && device->device_id == search.deviceId;
}

// Every match is counted; the first `capacity` in address order are kept, sorted by
// insertion as they are met in libpci's list.
void searchDevices(void* context) {
  DeviceSearch& search = *static_cast<DeviceSearch*>(context);
  search.count = 0;
  for (pci_dev* device = search.access->devices; device != nullptr; device = device->next) {
    if (!matches(device, search)) continue;
    int kept = search.count < search.capacity ? search.count : search.capacity;
    int at = kept;
    while (at > 0 && comesBefore(device, search.found[at - 1])) --at;
    if (at < search.capacity) {
      int last = kept < search.capacity ? kept : search.capacity - 1;
      for (int i = last; i > at; --i) search.found[i] = search.found[i - 1];
      search.found[at] = device;
    }
    ++search.count;
  }
}

struct SizeRead {
  pci_dev* device;
  uint64_t size;
};

void readBar0Size(void* context) {
  SizeRead& read = *static_cast<SizeRead*>(context);
  pci_fill_info(read.device, PCI_FILL_SIZES);
  read.size = static_cast<uint64_t>(read.device->size[0]);
}

struct ConfigRead {
  pci_dev* device;
  int registerNumber;
  uint16_t word;
  uint8_t byte;
};

void readWord(void* context) {
  ConfigRead& read = *static_cast<ConfigRead*>(context);
  read.word = pci_read_word(read.device, read.registerNumber);
}

void readByte(void* context) {
  ConfigRead& read = *static_cast<ConfigRead*>(context);
  read.byte = pci_read_byte(read.device, read.registerNumber);
}

}  // namespace

bool openPciBus(LibpciBus& bus, unsigned method, const char* dumpFile, const char* sysfsRoot,
                DiagnosticHook report) {
  bus = LibpciBus{};
  pci_access* access = pci_alloc();
  if (access == nullptr) return false;
  access->error = onLibpciError;
  access->warning = onLibpciWarning;
  access->method = method;
  if (dumpFile != nullptr) {
    pci_set_param(access, const_cast<char*>("dump.name"), const_cast<char*>(dumpFile));
  }
  if (sysfsRoot != nullptr) {
    char sysfsPath[pathSize];
    std::snprintf(sysfsPath, sizeof sysfsPath, "%s/bus/pci", sysfsRoot);
    pci_set_param(access, const_cast<char*>("sysfs.path"), sysfsPath);
  }
  // With method 0 libpci tries its methods in turn (the kernel's sysfs and proc files
  // first) and reports an error only when none of them works; with a given method its
  // initialisation reports an error when that method cannot be used, and a scan that
  // cannot read the bus reports one too. Any of these leaves the bus absent, and the
  // pci_access goes to libpci's clean-up, which frees what was set up before the error
  // (the device list and the parameters are whole after every step).
  if (!callGuarded(initAndScan, access, report)) {
    pci_cleanup(access);
    return false;
  }
  bus.access = access;
  bus.present = true;
  bus.method = access->method;
  return true;
}

void closePciBus(LibpciBus& bus) {
  if (bus.access != nullptr) pci_cleanup(bus.access);
  bus = LibpciBus{};
}

PciMechanism mechanismOfMethod(unsigned method) {
  // The mechanism reported only informs the operator. Type 2 port access is the one
  // way libpci reaches the bus through configuration mechanism #2; every other way,
  // the kernel's sysfs and proc files included, ends up at mechanism #1 hardware on
  // any PC that runs Linux today, so that is what is reported for them.
  return method == PCI_ACCESS_I386_TYPE2 ? PciMechanism::mechanismTwo : PciMechanism::mechanismOne;
}

int findPciDevices(const LibpciBus& bus, uint16_t vendorId, uint16_t deviceId,
                   const PciSlot& slot, pci_dev** found, int capacity,
                   DiagnosticHook report) {
  if (!bus.present) return 0;
  DeviceSearch search{bus.access, vendorId, deviceId, slot, found, capacity, 0};
  if (!callGuarded(searchDevices, &search, report)) return 0;
  return search.count;
}

pci_dev* pciDeviceInSlot(const LibpciBus& bus, const PciSlot& slot) {
  if (!bus.present) return nullptr;
  for (pci_dev* device = bus.access->devices; device != nullptr; device = device->next) {
    if (samePciSlot(pciSlotOf(device), slot)) return device;
  }
  return nullptr;
}

uint16_t pciLocationOf(const pci_dev* device) {
  return static_cast<uint16_t>(device->bus << locationBusShift |
                               device->dev << locationDeviceShift | device->func);
}

PciSlot pciSlotOf(const pci_dev* device) {
  return PciSlot{true, device->domain, device->bus, device->dev, device->func};
}

void pciDeviceName(const pci_dev* device, char* name, std::size_t size) {
  formatPciSlot(pciSlotOf(device), name, size);
}

uint64_t pciBar0Size(pci_dev* device, DiagnosticHook report) {
  SizeRead read{device, 0};
  if (!callGuarded(readBar0Size, &read, report)) return 0;
  return read.size;
}

uint16_t readPciConfigWord(pci_dev* device, int registerNumber, DiagnosticHook report) {
  ConfigRead read{device, registerNumber, 0xFFFF, 0xFF};
  if (!callGuarded(readWord, &read, report)) return 0xFFFF;
  return read.word;
}

uint8_t readPciConfigByte(pci_dev* device, int registerNumber, DiagnosticHook report) {
  ConfigRead read{device, registerNumber, 0xFFFF, 0xFF};
  if (!callGuarded(readByte, &read, report)) return 0xFF;
  return read.byte;
}
