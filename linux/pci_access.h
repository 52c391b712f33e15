// SPDX-License-Identifier: GPL-2.0-or-later
// The PCI bus through libpci: opening it, searching a device by its IDs, and reading
// configuration registers, with every libpci failure turned into a plain result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/platform.h"

struct pci_access;
struct pci_dev;

// Where diagnostics go (libpci's error and warning texts); one line, no line end.
using DiagnosticHook = void (*)(const char* text);

struct LibpciBus {
  pci_access* access = nullptr;
  bool present = false;
  unsigned method = 0;   // the libpci access method in use once present
};

// Opens the bus with libpci access method `method` (0: let libpci pick the first that
// works on this machine) and scans it. `dumpFile` is the file of the dump access method,
// null for the others; `sysfsRoot` is where the kernel's sysfs is mounted, for the sysfs
// access method. Returns bus.present; when false, `report` has been given libpci's
// reason.
bool openPciBus(LibpciBus& bus, unsigned method, const char* dumpFile, const char* sysfsRoot,
                DiagnosticHook report);
void closePciBus(LibpciBus& bus);

// The configuration mechanism reported for an access method.
PciMechanism mechanismOfMethod(unsigned method);

// The devices with the given IDs, and at `slot` when one is given, in every domain,
// in ascending domain, bus, device and function order. Stores the first `capacity` of
// them in `found` and returns how many there are.
int findPciDevices(const LibpciBus& bus, uint16_t vendorId, uint16_t deviceId,
                   const PciSlot& slot, pci_dev** found, int capacity,
                   DiagnosticHook report);

// The scanned device at `slot`, or null.
pci_dev* pciDeviceInSlot(const LibpciBus& bus, const PciSlot& slot);

// bus << 8 | device << 3 | function.
uint16_t pciLocationOf(const pci_dev* device);

PciSlot pciSlotOf(const pci_dev* device);

// The kernel's name of the device, such as "0000:03:00.0".
void pciDeviceName(const pci_dev* device, char* name, std::size_t size);

// The size in bytes of the device's base address register 0 as the kernel reports it,
// or 0 when it is not known (libpci's dump access method, for one, does not know it).
uint64_t pciBar0Size(pci_dev* device, DiagnosticHook report);

// Configuration reads; all bits set when libpci cannot read the register.
uint16_t readPciConfigWord(pci_dev* device, int registerNumber, DiagnosticHook report);
uint8_t readPciConfigByte(pci_dev* device, int registerNumber, DiagnosticHook report);
