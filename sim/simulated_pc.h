// The simulated PC: the default platform of the utility. It answers the Platform
// operations with a PCI BIOS, a port space holding the card's controller and the PC's
// system control port 61h, and a BIOS tick count, all on a virtual clock. The card's
// 93C46 keeps its contents in a file (or in memory). Around the run it writes a trace
// and a waveform, counts what happened and can lose power after a number of port
// accesses. For tests it shows its inner state.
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
#include "sim/sim_trace.h"
#include "sim/vcd_writer.h"
#include "sim/virtual_clock.h"

constexpr uint16_t systemControlPort = 0x61;
constexpr unsigned ioDelayReads = 10;

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool isWrite;
  bool operator==(const PortAccess&) const = default;
};

class SimulatedPc final : public Platform, private ChipObserver, private ControllerObserver {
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

  // Port accesses in order, while recording is on (off at the start).
  void recordPortAccesses(bool on) { recording_ = on; }
  const std::vector<PortAccess>& portAccesses() const { return accesses_; }
  void clearPortAccesses() { accesses_.clear(); }

  // The chip's words; setting one also updates the chip file.
  uint16_t chipWord(unsigned address) const { return chip_.word(address); }
  void setChipWord(unsigned address, uint16_t value);
  const uint16_t* chipWords() const { return chip_.words(); }
  bool chipWriteEnabled() const { return chip_.writeEnabled(); }
  // Every instruction the chip decoded (sent by the host or by AutoLoad), in order.
  const std::vector<ChipInstruction>& instructions() const { return instructions_; }

  // The controller's registers as they stand (no bus cycle, no side effect).
  uint8_t commandRegister() const { return controller_.commandRegister(); }
  uint8_t eepromControlRegister() const { return controller_.eepromControlRegister(); }
  const uint8_t* stationAddress() const { return controller_.stationAddress(); }
  unsigned resetCount() const { return controller_.resetCount(); }
  uint16_t cardIoBase() const { return cardBase_; }

  uint64_t nowNs() const { return clock_.nowNs; }
  // The BIOS tick count at this moment (no bus cycle).
  uint32_t tickCount() const { return biosTickCount(clock_); }
  const SimCounters& counters() const { return counters_; }
  bool poweredOn() const { return powered_; }

  // The end of the run: lets a self-timed cycle that has started complete (the chip
  // stays powered), ends the waveform and closes the trace. Safe to call twice.
  void finish();
  // Pushes the trace and the waveform out (before the process ends abruptly).
  void flushOutput();

 private:
  // ChipObserver
  void chipInstruction(const ChipInstruction& instruction) override;
  void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) override;
  void chipDoChanged(bool level, uint64_t timeNs) override;
  void chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) override;
  // ControllerObserver
  void autoLoadStarted(uint64_t timeNs) override;
  void autoLoadEnded(bool completed, uint64_t timeNs) override;

  void advance(uint64_t ns);
  bool beginPortAccess();
  void losePower();
  bool claimsPort(uint16_t port) const;
  void noteEepromControlWrite(uint8_t value);
  void setPhase(SimPhase phase);

  SimConfig config_;
  std::string error_;
  VirtualClock clock_;
  PciBiosModel bios_;
  EepromChip chip_;
  ControllerModel controller_;
  bool hasCard_ = false;
  uint16_t cardBase_ = 0;
  uint8_t systemControl_ = 0;

  SimTrace trace_;
  VcdWriter vcd_;
  SimCounters counters_;
  SimPhase phase_ = SimPhase::discovery;
  bool programmingResolved_ = true;  // in programming mode: known to be write or read-back
  uint64_t unresolvedNs_ = 0;

  bool powered_ = true;
  bool finished_ = false;
  uint64_t portAccessCount_ = 0;
  bool recording_ = false;
  std::vector<PortAccess> accesses_;
  std::vector<ChipInstruction> instructions_;
  bool chipFileErrorReported_ = false;
};
