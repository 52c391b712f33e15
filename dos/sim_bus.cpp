// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos/sim_bus.h"

namespace {
constexpr uint16_t ioBarMask = 0xFFFC;  // bits 1-0 of an I/O base address register are not address
constexpr uint32_t ioBarFlag = 0x1;
constexpr uint16_t systemControlPort = 0x61;
constexpr unsigned ioDelayReads = 10;
constexpr uint64_t refreshToggleNs = 15085;  // port 61h bit 4 toggles with the DRAM refresh
constexpr uint8_t refreshBit = 0x10;
constexpr uint8_t systemControlWritable = 0x0F;
constexpr uint8_t floatingBus = 0xFF;
}  // namespace

// The chip gets this object as its observer, so a finished cycle comes back through chipCycleDone.
// `chipFile` is kept by reference and must outlive the simulated PC.
DosSimulatedPc::DosSimulatedPc(const SimConfig& config, SimChipFile& chipFile,
                               const uint16_t* chipWords)
    : busCycleNs_(config.busCycleNs),
      bios_(makePciBios(config)),
      chip_(config.chipFaults, config.chipCycleNs, this),
      controller_(config.idBytes, config.commandReadback, chip_, nullptr),
      chipFile_(chipFile) {
  clock_.startOfDayUs = config.startOfDayUs;
  for (unsigned n = 0; n < chipWordCount; ++n) chip_.setWord(n, chipWords[n]);
  if (!bios_.devices.empty()) {
    uint32_t bar0 = bios_.devices[0].bar0;
    cardBase_ = static_cast<uint16_t>(bar0 & ioBarMask);
    // Bit 0 marks an I/O base: E001h gives ports from E000h on. Otherwise the count stays 0, and
    // claimsPort then refuses each port.
    if ((bar0 & ioBarFlag) != 0 && cardBase_ != 0) cardPortCount_ = controllerPortCount;
  }
}

// Runs before the access itself, so a read or write meets a controller and chip already at the new
// time.
void DosSimulatedPc::busCycle() {
  clock_.nowNs += busCycleNs_;
  controller_.catchUp(clock_.nowNs);
  chip_.advanceTo(clock_.nowNs);
}

void DosSimulatedPc::writePortByte(uint16_t port, uint8_t value) {
  busCycle();
  if (claimsPort(port)) {
    controller_.write(unsigned{port} - cardBase_, value, clock_.nowNs);
  } else if (port == systemControlPort) {
    // FFh is kept as 0Fh; bit 4 is made from the clock on each read.
    systemControl_ = static_cast<uint8_t>(value & systemControlWritable);
  }
}

uint8_t DosSimulatedPc::readPortByte(uint16_t port) {
  busCycle();
  if (claimsPort(port)) return controller_.read(unsigned{port} - cardBase_);
  if (port == systemControlPort) {
    // Even intervals read 0 and odd ones 1: the bit is set from 15085 ns to 30169 ns and clear
    // again at 30170.
    bool refresh = (clock_.nowNs / refreshToggleNs) % 2 != 0;
    return static_cast<uint8_t>(systemControl_ | (refresh ? refreshBit : 0));
  }
  return floatingBus;
}

void DosSimulatedPc::ioDelay() {
  for (unsigned i = 0; i < ioDelayReads; ++i) (void)readPortByte(systemControlPort);
}

// The clock moves only in busCycle, so without it a loop polling the count would never see time
// pass.
uint32_t DosSimulatedPc::readTickCount() {
  busCycle();
  return biosTickCount(clock_);
}

PciBiosPresence DosSimulatedPc::pciBiosPresent() {
  busCycle();
  return pciBiosPresence(bios_);
}

int DosSimulatedPc::listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) {
  // No cycle is counted here: the search gets this object, whose BIOS methods count their own.
  return listPciBiosDevices(*this, filter, found, capacity);
}

PciDeviceSearch DosSimulatedPc::pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                              uint16_t index) {
  busCycle();
  return pciSearch(bios_, deviceId, vendorId, index);
}

uint16_t DosSimulatedPc::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  busCycle();
  return pciConfigWord(bios_, pciLocation, registerNumber);
}

uint8_t DosSimulatedPc::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  busCycle();
  return pciConfigByte(bios_, pciLocation, registerNumber);
}

void DosSimulatedPc::finish() {
  // Advances the chip alone, to the end of its running cycle. This must come before the chip file
  // is closed, as the completion stores the words.
  if (chip_.cycleRunning()) chip_.advanceTo(chip_.cycleEndNs());
}

void DosSimulatedPc::chipInstruction(const ChipInstruction&) {}

void DosSimulatedPc::chipCycleDone(ChipOpcode, uint8_t, uint64_t) {
  // The whole chip is written, not just the changed word; a failure is kept in `writeFailed`.
  storeSimChipFile(chipFile_, chip_.words());
}

void DosSimulatedPc::chipDoChanged(bool, uint64_t) {}

void DosSimulatedPc::chipPinsChanged(bool, bool, bool, uint64_t) {}
