// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC: the default platform of the utility. This is its bus: it answers
// the Platform operations with a PCI BIOS, a port space holding the card's controller
// and the PC's system control port 61h, and a BIOS tick count, all on a virtual clock,
// and it can lose power after a number of port accesses. The card's 93C46 and its
// controller are models of their own; what the run leaves behind (counts, phases, the
// trace, the waveform, the chip file) is kept by a recorder that observes the models
// and the bus. For tests it shows its inner state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/platform.h"
#include "sim/controller_model.h"
#include "sim/eeprom_chip.h"
#include "sim/pci_bios_model.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"
#include "sim/sim_recorder.h"
#include "sim/virtual_clock.h"

constexpr uint16_t systemControlPort = 0x61;
constexpr unsigned ioDelayReads = 10;
constexpr uint64_t noPowerFail = UINT64_MAX;

class SimulatedPc final : public Platform {
 public:
  explicit SimulatedPc(const SimConfig& config);
  ~SimulatedPc() override;
  SimulatedPc(const SimulatedPc&) = delete;
  SimulatedPc& operator=(const SimulatedPc&) = delete;

  // False when the chip file, the trace or the waveform could not be set up; error()
  // tells why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Platform
  void writePortByte(uint16_t port, uint8_t value) override;
  uint8_t readPortByte(uint16_t port) override;
  void ioDelay() override;
  uint32_t readTickCount() override;
  PciBiosPresence pciBiosPresent() override;
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) override;
  uint16_t pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) override;
  uint8_t pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) override;
  // Keeps the explanation of the failed search (sim/card_search_report) for the main.
  void explainNoCard(const CardNotFound& search) override;

  // What explainNoCard made of the last search that found no card; empty otherwise.
  const std::string& noCardReport() const { return noCardReport_; }

  // Port accesses in order, while recording is on (off at the start).
  void recordPortAccesses(bool on) { recorder_.recordPortAccesses(on); }
  const std::vector<PortAccess>& portAccesses() const { return recorder_.portAccesses(); }
  void clearPortAccesses() { recorder_.clearPortAccesses(); }

  // The chip's words; setting one also updates the chip file.
  uint16_t chipWord(unsigned address) const { return chip_.word(address); }
  void setChipWord(unsigned address, uint16_t value);
  const uint16_t* chipWords() const { return chip_.words(); }
  bool chipWriteEnabled() const { return chip_.writeEnabled(); }
  // Every instruction the chip decoded (sent by the host or by AutoLoad), in order.
  const std::vector<ChipInstruction>& instructions() const { return recorder_.instructions(); }

  // The controller's registers as they stand (no bus cycle, no side effect).
  uint8_t commandRegister() const { return controller_.commandRegister(); }
  uint8_t eepromControlRegister() const { return controller_.eepromControlRegister(); }
  const uint8_t* stationAddress() const { return controller_.stationAddress(); }
  unsigned resetCount() const { return controller_.resetCount(); }
  uint16_t cardIoBase() const { return cardBase_; }

  uint64_t nowNs() const { return clock_.nowNs; }
  // The BIOS tick count at this moment (no bus cycle).
  uint32_t tickCount() const { return biosTickCount(clock_); }
  // The counts so far, with the time of the current phase up to now.
  SimCounters counters() const { return recorder_.counters(); }
  bool poweredOn() const { return powered_; }

  // The end of the run: lets a self-timed cycle that has started complete (the chip
  // stays powered), ends the waveform and closes the trace and the chip file. Safe to
  // call twice.
  void finish();
  // Pushes the trace and the waveform out (before the process ends abruptly).
  void flushOutput() { recorder_.flushOutput(); }
  // The trace, the waveform or the chip file could not be written in full: one line
  // each, complete once finish() or flushOutput() has run.
  const std::vector<std::string>& writeErrors() const { return recorder_.writeErrors(); }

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
  bool accessAtPowerFail();
  void losePower();
  // The card's controller answers in its 32 ports (none without a card).
  bool claimsPort(uint16_t port) const { return unsigned{port} - cardBase_ < cardPortCount_; }
  // A port read in full: readPortByte less its shortcut for the ready wait.
  uint8_t readPort(uint16_t port);

  SimConfig config_;
  std::string error_;
  std::string noCardReport_;
  VirtualClock clock_;
  // Declared before the models, which report to it: it outlives them.
  SimRecorder recorder_;
  PciBiosModel bios_;
  EepromChip chip_;
  ControllerModel controller_;
  uint16_t cardBase_ = 0;
  unsigned cardPortCount_ = 0;
  uint16_t doPort_ = 0;  // the EEPROM control register's port; 0 without a card
  uint8_t systemControl_ = 0;

  bool powered_ = true;
  bool finished_ = false;
  uint64_t portAccessCount_ = 0;
  uint64_t powerFailAt_ = noPowerFail;  // the access count at which power goes
};
