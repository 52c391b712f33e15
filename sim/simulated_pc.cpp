// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/simulated_pc.h"

namespace {
constexpr uint16_t ioBarMask = 0xFFFC;  // bits 1-0 of an I/O base address register are not address
constexpr uint32_t ioBarFlag = 0x1;
constexpr uint64_t refreshToggleNs = 15085;  // port 61h bit 4 toggles with the DRAM refresh
constexpr uint8_t refreshBit = 0x10;
constexpr uint8_t systemControlWritable = 0x0F;
}  // namespace

SimulatedPc::SimulatedPc(const SimConfig& config, SimPcObserver* observer)
    : config_(config),
      observer_(observer),
      bios_(makePciBios(config)),
      chip_(config.chipFaults, config.chipCycleNs, observer),
      controller_(config.idBytes, config.commandReadback, chip_, observer) {
  clock_.startOfDayUs = config.startOfDayUs;
  if (config.powerFailAfter >= 0) powerFailAt_ = static_cast<uint64_t>(config.powerFailAfter);
  if (!bios_.devices.empty()) {
    uint32_t bar0 = bios_.devices[0].bar0;
    cardBase_ = static_cast<uint16_t>(bar0 & ioBarMask);
    if ((bar0 & ioBarFlag) != 0 && cardBase_ != 0) {
      cardPortCount_ = controllerPortCount;
      doPort_ = static_cast<uint16_t>(cardBase_ + eepromControlOffset);
    }
  }
}

SimulatedPc::~SimulatedPc() { finish(); }

void SimulatedPc::finish() {
  if (finished_) return;
  finished_ = true;
  uint64_t endNs = clock_.nowNs;
  if (powered_ && chip_.cycleRunning()) {
    if (chip_.cycleEndNs() > endNs) endNs = chip_.cycleEndNs();
    chip_.advanceTo(endNs);
  }
  if (observer_ != nullptr) observer_->runFinished(endNs);
}

void SimulatedPc::setChipWord(unsigned address, uint16_t value) {
  chip_.setWord(address, value);
  if (observer_ != nullptr) observer_->chipWordsSet();
}

bool SimulatedPc::accessAtPowerFail() {
  if (powered_) losePower();
  clock_.nowNs += config_.busCycleNs;
  return false;
}

void SimulatedPc::losePower() {
  powered_ = false;
  if (observer_ != nullptr) observer_->powerLost(portAccessCount_);
  if (config_.powerFailHook != nullptr) config_.powerFailHook(config_.powerFailContext);
}

void SimulatedPc::writePortByte(uint16_t port, uint8_t value) {
  if (!beginPortAccess()) [[unlikely]] return;
  ++counts_.portWrites;
  watchedAccess(port, value, true);
  if (claimsPort(port)) {
    cardAccess();
    controller_.write(unsigned{port} - cardBase_, value, clock_.nowNs);
  } else if (port == systemControlPort) {
    systemControl_ = static_cast<uint8_t>(value & systemControlWritable);
  }
}

uint8_t SimulatedPc::readPortByte(uint16_t port) {
  // Most reads of a run are the ready wait's polls of the EEPROM control register while
  // the chip's self-timed cycle runs. A poll with nothing else to do in it (no power
  // failure due, no cycle ending, no port watched; and as the register shows DO, no
  // AutoLoad runs and discovery is over) only moves the clock on, is counted and shows
  // DO. Such a poll is answered here, with no call; every other read takes the whole way
  // in readPort. A test runs the same programming with and without the port trace
  // (which turns the shortcut off) and compares the summary and the chip.
  uint64_t nowNs = clock_.nowNs + config_.busCycleNs;
  bool plainPoll = port == doPort_ && controller_.showsDo() && nowNs < chip_.cycleEndNs() &&
                   portAccessCount_ != powerFailAt_ && !watchesPorts_;
  if (plainPoll) [[likely]] {
    clock_.nowNs = nowNs;
    ++portAccessCount_;
    ++counts_.portReads;
    return controller_.read(eepromControlOffset);
  }
  return readPort(port);
}

uint8_t SimulatedPc::readPort(uint16_t port) {
  if (!beginPortAccess()) [[unlikely]] return 0xFF;
  uint8_t value = 0xFF;  // no device answers: the bus floats high
  if (claimsPort(port)) {
    cardAccess();
    value = controller_.read(unsigned{port} - cardBase_);
  } else if (port == systemControlPort) {
    bool refresh = (clock_.nowNs / refreshToggleNs) % 2 != 0;
    value = static_cast<uint8_t>(systemControl_ | (refresh ? refreshBit : 0));
  }
  ++counts_.portReads;
  watchedAccess(port, value, false);
  return value;
}

void SimulatedPc::ioDelay() {
  ++counts_.pauses;
  // A pause is ten reads of port 61h whose values nobody looks at, thousands of times a
  // run. When nothing else happens in them (no power failure due, no cycle ending, no
  // AutoLoad, no port watched, port 61h not the card's) they are done at once: the
  // clock moves on by ten bus cycles and ten reads are counted.
  uint64_t endNs = clock_.nowNs + ioDelayReads * config_.busCycleNs;
  bool plainPause = endNs < chip_.cycleEndNs() && !controller_.autoLoading() &&
                    powerFailAt_ - portAccessCount_ >= ioDelayReads && !watchesPorts_ &&
                    !claimsPort(systemControlPort);
  if (plainPause) {
    clock_.nowNs = endNs;
    portAccessCount_ += ioDelayReads;
    counts_.portReads += ioDelayReads;
    return;
  }
  for (unsigned i = 0; i < ioDelayReads; ++i) readPort(systemControlPort);
}

uint32_t SimulatedPc::readTickCount() {
  advance(config_.busCycleNs);
  ++counts_.tickReads;
  return biosTickCount(clock_);
}

PciMechanism SimulatedPc::pciMechanism() { return pciBiosMechanism(*this); }

// A PCI BIOS call takes one bus cycle; without power the BIOS answers nothing (carry set,
// all ones).
PciBiosPresence SimulatedPc::pciBiosPresent() {
  advance(config_.busCycleNs);
  PciBiosPresence result = powered_ ? pciBiosPresence(bios_) : PciBiosPresence{true, 0};
  if (observer_ != nullptr) {
    observer_->pciBiosCall("B101h -> carry %d AL %02X", result.carry ? 1 : 0,
                           static_cast<unsigned>(result.al));
  }
  return result;
}

int SimulatedPc::listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) {
  return listPciBiosDevices(*this, filter, found, capacity);
}

PciDeviceSearch SimulatedPc::pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                           uint16_t index) {
  advance(config_.busCycleNs);
  PciDeviceSearch result =
      powered_ ? pciSearch(bios_, deviceId, vendorId, index) : PciDeviceSearch{true, 0};
  if (observer_ != nullptr) {
    observer_->pciBiosCall("B102h %04X:%04X index %u -> carry %d BX %04X",
                           static_cast<unsigned>(vendorId), static_cast<unsigned>(deviceId),
                           static_cast<unsigned>(index), result.carry ? 1 : 0,
                           static_cast<unsigned>(result.pciLocation));
  }
  return result;
}

uint16_t SimulatedPc::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  advance(config_.busCycleNs);
  uint16_t value = powered_ ? pciConfigWord(bios_, pciLocation, registerNumber) : 0xFFFF;
  if (observer_ != nullptr) {
    observer_->pciBiosCall("B109h %04X reg %02X -> %04X", static_cast<unsigned>(pciLocation),
                           static_cast<unsigned>(registerNumber), static_cast<unsigned>(value));
  }
  return value;
}

uint8_t SimulatedPc::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  advance(config_.busCycleNs);
  uint8_t value = powered_ ? pciConfigByte(bios_, pciLocation, registerNumber) : 0xFF;
  if (observer_ != nullptr) {
    observer_->pciBiosCall("B108h %04X reg %02X -> %02X", static_cast<unsigned>(pciLocation),
                           static_cast<unsigned>(registerNumber), static_cast<unsigned>(value));
  }
  return value;
}
