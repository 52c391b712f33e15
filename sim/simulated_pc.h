// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC, the same bus on every build: it answers the Platform operations
// with a PCI BIOS, a port space holding the card's controller and the PC's system
// control port 61h, and a BIOS tick count, all on a virtual clock, and it can lose
// power after a number of port accesses. The card's 93C46 and its controller are models
// of their own. What the run leaves behind (the trace, the waveform, the chip file on
// the host; the chip file on DOS) is kept by an observer, when there is one: it hears
// of the models' events and of the bus's. Nothing here allocates or reaches the system.
#pragma once

#include <cstdint>

#include "hw/pci_bios.h"
#include "hw/platform.h"
#include "sim/controller_model.h"
#include "sim/eeprom_chip.h"
#include "sim/pci_bios_model.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"
#include "sim/virtual_clock.h"

constexpr uint16_t systemControlPort = 0x61;
constexpr unsigned ioDelayReads = 10;
constexpr uint64_t noPowerFail = UINT64_MAX;

// What the simulated PC tells its observer besides the models' events. Every event has
// a default that does nothing.
class SimPcObserver : public ChipObserver, public ControllerObserver {
 public:
  // The first access to the card's ports.
  virtual void cardAccessed() {}
  // A port access, reported only while the PC watches its ports (watchPorts).
  virtual void portAccess(uint16_t port, uint8_t value, bool isWrite) {
    (void)port;
    (void)value;
    (void)isWrite;
  }
  // A PCI BIOS call: the text made from `format` says what it was asked and answered.
  virtual void pciBiosCall(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    (void)format;
  }
  virtual void powerLost(uint64_t portAccessCount) { (void)portAccessCount; }
  // The chip's words were set from outside the run.
  virtual void chipWordsSet() {}
  // The end of the run, at endNs of the virtual clock.
  virtual void runFinished(uint64_t endNs) { (void)endNs; }

  void chipInstruction(const ChipInstruction& instruction) override { (void)instruction; }
  void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) override {
    (void)opcode;
    (void)address;
    (void)timeNs;
  }
  void chipDoChanged(bool level, uint64_t timeNs) override {
    (void)level;
    (void)timeNs;
  }
  void chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) override {
    (void)cs;
    (void)sk;
    (void)di;
    (void)timeNs;
  }
  void autoLoadStarted(uint64_t timeNs) override { (void)timeNs; }
  void autoLoadEnded(bool completed, const uint8_t* stationAddress, uint64_t timeNs) override {
    (void)completed;
    (void)stationAddress;
    (void)timeNs;
  }
  void eepromModeSet(EepromMode mode, uint64_t timeNs) override {
    (void)mode;
    (void)timeNs;
  }

 protected:
  ~SimPcObserver() = default;
};

class SimulatedPc : public Platform, public PciBios {
 public:
  SimulatedPc(const SimConfig& config, SimPcObserver* observer);
  ~SimulatedPc() override;
  SimulatedPc(const SimulatedPc&) = delete;
  SimulatedPc& operator=(const SimulatedPc&) = delete;

  // Platform
  void writePortByte(uint16_t port, uint8_t value) override;
  uint8_t readPortByte(uint16_t port) override;
  void ioDelay() override;
  uint32_t readTickCount() override;
  PciMechanism pciMechanism() override;
  int listPciDevices(const PciDeviceFilter& filter, PciDevice* found, int capacity) override;
  // PciBios
  PciBiosPresence pciBiosPresent() override;
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) override;
  uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) override;
  uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) override;

  // Every port access goes to the observer, and the bus takes none of its shortcuts.
  void watchPorts(bool on) { watchesPorts_ = on; }

  // The chip's words; setting one tells the observer.
  uint16_t chipWord(unsigned address) const { return chip_.word(address); }
  void setChipWord(unsigned address, uint16_t value);
  const uint16_t* chipWords() const { return chip_.words(); }
  bool chipWriteEnabled() const { return chip_.writeEnabled(); }

  // The controller's registers as they stand (no bus cycle, no side effect).
  uint8_t commandRegister() const { return controller_.commandRegister(); }
  uint8_t eepromControlRegister() const { return controller_.eepromControlRegister(); }
  const uint8_t* stationAddress() const { return controller_.stationAddress(); }
  unsigned resetCount() const { return controller_.resetCount(); }
  uint16_t cardIoBase() const { return cardBase_; }
  const SimPciDevices& pciDevices() const { return bios_.devices; }

  uint64_t nowNs() const { return clock_.nowNs; }
  const VirtualClock& clock() const { return clock_; }
  // The BIOS tick count at this moment (no bus cycle).
  uint32_t tickCount() const { return biosTickCount(clock_); }
  // The bus's own counts so far: port reads and writes, pauses, tick-count reads.
  const SimCounters& busCounts() const { return counts_; }
  bool poweredOn() const { return powered_; }

  // The end of the run: lets a self-timed cycle that has started complete (the chip
  // stays powered) and tells the observer. Safe to call twice.
  void finish();

 protected:
  // The chip's words as the chip holds them, for an observer that keeps them.
  uint16_t* liveChipWords() { return chip_.words(); }

 private:
  // Every port access, PCI BIOS call and tick-count read moves the clock on by one bus
  // cycle. These run hundreds of thousands of times a run, so they are inline and the
  // common case is a few compares.
  void advance(uint64_t ns) {
    clock_.nowNs += ns;
    if (powered_) catchUpModels();
  }
  void catchUpModels() {
    controller_.catchUp(clock_.nowNs);
    chip_.advanceTo(clock_.nowNs);
  }
  // False when the PC has no power (it may lose it now). The access count stops when the
  // power goes, so it stays at powerFailAt_ from then on: one compare covers both.
  bool beginPortAccess() {
    if (portAccessCount_ == powerFailAt_) [[unlikely]] return accessAtPowerFail();
    clock_.nowNs += config_.busCycleNs;
    catchUpModels();
    ++portAccessCount_;
    return true;
  }
  // An access to the card's ports: the first one is the observer's news.
  void cardAccess() {
    if (!cardAccessed_) [[unlikely]] {
      cardAccessed_ = true;
      if (observer_ != nullptr) observer_->cardAccessed();
    }
  }
  bool accessAtPowerFail();
  void losePower();
  // The card's controller answers in its 32 ports (none without a card).
  bool claimsPort(uint16_t port) const { return unsigned{port} - cardBase_ < cardPortCount_; }
  // A port read in full: readPortByte less its shortcut for the ready wait.
  uint8_t readPort(uint16_t port);
  void watchedAccess(uint16_t port, uint8_t value, bool isWrite) {
    if (watchesPorts_ && observer_ != nullptr) [[unlikely]] {
      observer_->portAccess(port, value, isWrite);
    }
  }

  SimConfig config_;
  SimPcObserver* observer_;
  VirtualClock clock_;
  PciBiosModel bios_;
  EepromChip chip_;
  ControllerModel controller_;
  SimCounters counts_;
  uint16_t cardBase_ = 0;
  unsigned cardPortCount_ = 0;
  uint16_t doPort_ = 0;  // the EEPROM control register's port; 0 without a card
  uint8_t systemControl_ = 0;

  bool watchesPorts_ = false;
  bool cardAccessed_ = false;
  bool powered_ = true;
  bool finished_ = false;
  uint64_t portAccessCount_ = 0;
  uint64_t powerFailAt_ = noPowerFail;  // the access count at which power goes
};
