// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/dos_platform.h"

#include "dos/dos_registers.h"
#include "dos/dos_ticks.h"

namespace {

// The PCI BIOS functions of int 1Ah (AX).
constexpr uint16_t pciBiosPresentFunction = 0xB101;
constexpr uint16_t pciFindDeviceFunction = 0xB102;
constexpr uint16_t pciReadByteFunction = 0xB108;
constexpr uint16_t pciReadWordFunction = 0xB109;

constexpr uint16_t systemControlPort = 0x61;
constexpr int delayReads = 10;

uint8_t inByte(uint16_t port) {
  uint8_t value;
  // The port goes in as an immediate when it is a constant below 256, otherwise in DX; volatile
  // keeps reads whose value is dropped.
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

}  // namespace

void DosPlatform::writePortByte(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

uint8_t DosPlatform::readPortByte(uint16_t port) { return inByte(port); }

void DosPlatform::ioDelay() {
  // The values read are thrown away; the pause is the time the ten bus reads take.
  for (int i = 0; i < delayReads; ++i) (void)inByte(systemControlPort);
}

uint32_t DosPlatform::readTickCount() { return dosTickCount(); }

// This object is handed over as the PciBios, whose int 1Ah calls are the overrides below.
PciMechanism DosPlatform::pciMechanism() { return pciBiosMechanism(*this); }

PciBiosPresence DosPlatform::pciBiosPresent() {
  DosRegisters registers;
  registers.ax = pciBiosPresentFunction;
  callInt1A(&registers);
  return PciBiosPresence{registers.carry, lowByte(registers.ax)};
}

int DosPlatform::listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) {
  return listPciBiosDevices(*this, filter, found, capacity);
}

// index picks among several cards with the same identifiers, 0 being the first. BX is copied
// whatever the carry says, so check the carry before using the location.
PciDeviceSearch DosPlatform::pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) {
  DosRegisters registers;
  registers.ax = pciFindDeviceFunction;
  registers.cx = deviceId;
  registers.dx = vendorId;
  registers.si = index;
  callInt1A(&registers);
  return PciDeviceSearch{registers.carry, registers.bx};
}

// pciLocation is in the BX form that pciFindDevice gives: bus in the high byte, device in bits
// 7-3, function in bits 2-0. 0x0158 is bus 1, device 11, function 0.
uint16_t DosPlatform::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  DosRegisters registers;
  registers.ax = pciReadWordFunction;
  registers.bx = pciLocation;
  registers.di = registerNumber;
  callInt1A(&registers);
  return registers.cx;
}

uint8_t DosPlatform::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  DosRegisters registers;
  registers.ax = pciReadByteFunction;
  registers.bx = pciLocation;
  registers.di = registerNumber;
  callInt1A(&registers);
  // The BIOS returns the byte in CL, so CH is dropped.
  return lowByte(registers.cx);
}
