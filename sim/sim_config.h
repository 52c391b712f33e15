// SPDX-License-Identifier: GPL-2.0-or-later
// Everything that sets up one simulated PC: the PCI BIOS and its devices, the card's
// controller, the serial EEPROM and its faults, the virtual clock and the power
// failure; a plain description that every build can hold (the host's output files are
// apart, in sim/sim_outputs.h). prog9346-sim fills it from its command line; tests fill
// it directly.
#pragma once

#include <cstddef>
#include <cstdint>

// A device as the PCI BIOS reports it. The first device of the list is the card: the
// controller answers in the I/O window of its base address register 0. Further devices
// exist only for the PCI BIOS (to be found or not by a search).
struct SimPciDevice {
  uint16_t vendorId = 0x7E5A;
  uint16_t deviceId = 0x6B51;
  uint32_t bar0 = 0x0000E001;
  uint8_t interruptLine = 11;
  uint16_t pciLocation = 0x0050;  // bus 0, device 10, function 0
};

// The devices of the PCI BIOS, in the order it reports them: a table of fixed size, so
// that the simulated PC needs no allocation on any build.
constexpr std::size_t maxSimPciDevices = 8;

struct SimPciDevices {
  SimPciDevice table[maxSimPciDevices] = {SimPciDevice{}};
  std::size_t count = 1;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  void clear() { count = 0; }
  // False, and the table left as it is, when it is full.
  bool push_back(const SimPciDevice& device) {
    if (count == maxSimPciDevices) return false;
    table[count++] = device;
    return true;
  }
  SimPciDevice& operator[](std::size_t index) { return table[index]; }
  const SimPciDevice& operator[](std::size_t index) const { return table[index]; }
  const SimPciDevice* begin() const { return table; }
  const SimPciDevice* end() const { return table + count; }
};

// Defects of the serial EEPROM.
struct ChipFaults {
  int stuckDo = -1;            // 0 or 1: DO always reads that level; -1: no fault
  int writeFailsAddress = -1;  // programming this word (0 to 63) has no effect; -1: none
  int dummyOneAddress = -1;    // a READ of this word gives a dummy bit 1; -1: none
  bool neverReady = false;     // DO never shows ready; the cycle still completes
  bool noEraseWrite = false;   // WRITE does not erase first: new = old AND data
};

// Called when the PC loses power. prog9346-sim's hook ends the process; an in-process
// hook may return, and the PC then stays dead: ports read FFh, writes have no effect,
// the chip keeps what it holds.
using PowerFailHook = void (*)(void* context);

constexpr uint32_t secondsPerDay = 86400;
constexpr uint32_t defaultStartSecond = 12 * 3600;  // 12:00:00

struct SimConfig {
  bool pciBiosPresent = true;
  uint8_t mechanism = 1;  // PCI BIOS AL: bit 0 mechanism #1, bit 1 mechanism #2
  SimPciDevices devices;  // one card at the start

  uint8_t idBytes[2] = {0x50, 0x43};  // page 0 registers 0Ah and 0Bh
  int commandReadback = -1;           // 0 to 255: the command register always reads this

  ChipFaults chipFaults;

  uint64_t busCycleNs = 1000;      // one port access, PCI BIOS call or tick-count read
  uint64_t chipCycleNs = 5000000;  // self-timed erase or write
  uint64_t startOfDayUs = uint64_t{defaultStartSecond} * 1000000;  // BIOS time of day

  int64_t powerFailAfter = -1;  // lose power after this many port accesses; -1: never
  PowerFailHook powerFailHook = nullptr;
  void* powerFailContext = nullptr;
};
