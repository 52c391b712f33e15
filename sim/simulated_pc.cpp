#include "sim/simulated_pc.h"

#include <cstdio>

#include "sim/chip_file.h"

namespace {
constexpr uint16_t ioBarMask = 0xFFFC;  // bits 1-0 of an I/O base address register are not address
constexpr uint32_t ioBarFlag = 0x1;
constexpr uint64_t refreshToggleNs = 15085;  // port 61h bit 4 toggles with the DRAM refresh
constexpr uint8_t refreshBit = 0x10;
constexpr uint8_t systemControlWritable = 0x0F;
}  // namespace

SimulatedPc::SimulatedPc(const SimConfig& config)
    : config_(config),
      bios_(makePciBios(config)),
      chip_(config.chipFaults, config.chipCycleNs, this),
      controller_(config.idBytes, config.commandReadback, chip_, this) {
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
  if (!config_.eepromPath.empty() &&
      !openChipFile(chipFile_, config_.eepromPath, chip_.words(), error_)) {
    return;
  }
  if (!openTrace(trace_, config_.tracePath, config_.tracePorts, error_)) return;
  openVcd(vcd_, config_.vcdPath, error_);
}

SimulatedPc::~SimulatedPc() {
  finish();
  closeChipFile(chipFile_);
}

void SimulatedPc::finish() {
  if (finished_) return;
  finished_ = true;
  uint64_t endNs = clock_.nowNs;
  if (powered_ && chip_.cycleRunning()) {
    if (chip_.cycleEndNs() > endNs) endNs = chip_.cycleEndNs();
    chip_.advanceTo(endNs);
  }
  closeVcd(vcd_, endNs);
  closeTrace(trace_);
}

void SimulatedPc::flushOutput() {
  if (trace_.file != nullptr) std::fflush(trace_.file);
  if (vcd_.file != nullptr) std::fflush(vcd_.file);
}

void SimulatedPc::setChipWord(unsigned address, uint16_t value) {
  chip_.setWord(address, value);
  std::string error;
  if (chipFile_.descriptor >= 0) storeChipFile(chipFile_, chip_.words(), error);
}

SimCounters SimulatedPc::counters() const {
  SimCounters counters = counters_;
  // Time in programming mode before the first instruction is not shown until it is
  // known whether it was write or read-back.
  if (programmingResolved_) {
    counters.phaseNs[static_cast<unsigned>(phase_)] += clock_.nowNs - phaseStartNs_;
  }
  return counters;
}

void SimulatedPc::bookPhaseTime() {
  uint64_t ns = clock_.nowNs - phaseStartNs_;
  phaseStartNs_ = clock_.nowNs;
  if (programmingResolved_) {
    counters_.phaseNs[static_cast<unsigned>(phase_)] += ns;
  } else {
    unresolvedNs_ += ns;
  }
}

bool SimulatedPc::accessAtPowerFail() {
  if (powered_) losePower();
  clock_.nowNs += config_.busCycleNs;
  return false;
}

void SimulatedPc::losePower() {
  powered_ = false;
  char text[64];
  std::snprintf(text, sizeof text, "power lost after %llu port accesses",
                static_cast<unsigned long long>(portAccessCount_));
  traceLine(trace_, clock_.nowNs, text);
  if (config_.powerFailHook != nullptr) config_.powerFailHook(config_.powerFailContext);
}

void SimulatedPc::setPhase(SimPhase phase) {
  bookPhaseTime();
  if (!programmingResolved_) {
    counters_.phaseNs[static_cast<unsigned>(SimPhase::other)] += unresolvedNs_;
    unresolvedNs_ = 0;
    programmingResolved_ = true;
  }
  phase_ = phase;
}

void SimulatedPc::noteEepromControlWrite(uint8_t value) {
  switch (static_cast<EepromMode>(value >> 6)) {
    case EepromMode::programming:
      if (phase_ != SimPhase::write && phase_ != SimPhase::readBack) {
        setPhase(SimPhase::write);
        programmingResolved_ = false;  // write or read-back: the first instruction tells
        unresolvedNs_ = 0;
      }
      break;
    case EepromMode::autoLoad:
      setPhase(SimPhase::autoLoad);
      break;
    default:
      setPhase(SimPhase::other);
      break;
  }
}

void SimulatedPc::writePortByte(uint16_t port, uint8_t value) {
  if (!beginPortAccess()) [[unlikely]] return;
  ++counters_.portWrites;
  if (recording_ || trace_.ports) [[unlikely]] noteAccess(port, value, true);
  if (claimsPort(port)) {
    if (phase_ == SimPhase::discovery) [[unlikely]] setPhase(SimPhase::probe);
    unsigned offset = unsigned{port} - cardBase_;
    bool eepromControl = offset == eepromControlOffset &&
                         (controller_.commandRegister() >> 6) == eepromControlPage;
    controller_.write(offset, value, clock_.nowNs);
    if (eepromControl) noteEepromControlWrite(value);
  } else if (port == systemControlPort) {
    systemControl_ = static_cast<uint8_t>(value & systemControlWritable);
  }
}

uint8_t SimulatedPc::readPortByte(uint16_t port) {
  // Most reads of a run are the ready wait's polls of the EEPROM control register while
  // the chip's self-timed cycle runs. A poll with nothing else to do in it (no power
  // failure due, no cycle ending, nothing recorded or traced; and as the register shows
  // DO, no AutoLoad runs and discovery is over) only moves the clock on, is counted and
  // shows DO. Such a poll is answered here, with no call; every other read takes the
  // whole way in readPort.
  uint64_t nowNs = clock_.nowNs + config_.busCycleNs;
  bool plainPoll = port == doPort_ && controller_.showsDo() && nowNs < chip_.cycleEndNs() &&
                   portAccessCount_ != powerFailAt_ && !recording_ && !trace_.ports;
  if (plainPoll) [[likely]] {
    clock_.nowNs = nowNs;
    ++portAccessCount_;
    ++counters_.portReads;
    return controller_.read(eepromControlOffset);
  }
  return readPort(port);
}

uint8_t SimulatedPc::readPort(uint16_t port) {
  if (!beginPortAccess()) [[unlikely]] return 0xFF;
  uint8_t value = 0xFF;  // no device answers: the bus floats high
  if (claimsPort(port)) {
    if (phase_ == SimPhase::discovery) [[unlikely]] setPhase(SimPhase::probe);
    value = controller_.read(unsigned{port} - cardBase_);
  } else if (port == systemControlPort) {
    bool refresh = (clock_.nowNs / refreshToggleNs) % 2 != 0;
    value = static_cast<uint8_t>(systemControl_ | (refresh ? refreshBit : 0));
  }
  ++counters_.portReads;
  if (recording_ || trace_.ports) [[unlikely]] noteAccess(port, value, false);
  return value;
}

void SimulatedPc::noteAccess(uint16_t port, uint8_t value, bool isWrite) {
  if (recording_) accesses_.push_back({port, value, isWrite});
  if (isWrite) {
    tracePortWrite(trace_, clock_.nowNs, port, value);
  } else {
    tracePortRead(trace_, clock_.nowNs, port, value);
  }
}

void SimulatedPc::ioDelay() {
  ++counters_.pauses;
  // A pause is ten reads of port 61h whose values nobody looks at, thousands of times a
  // run. When nothing else happens in them (no power failure due, no cycle ending, no
  // AutoLoad, nothing recorded or traced, port 61h not the card's) they are done at once:
  // the clock moves on by ten bus cycles and ten reads are counted.
  uint64_t endNs = clock_.nowNs + ioDelayReads * config_.busCycleNs;
  bool plainPause = endNs < chip_.cycleEndNs() && !controller_.autoLoading() &&
                    powerFailAt_ - portAccessCount_ >= ioDelayReads && !recording_ &&
                    !trace_.ports && !claimsPort(systemControlPort);
  if (plainPause) {
    clock_.nowNs = endNs;
    portAccessCount_ += ioDelayReads;
    counters_.portReads += ioDelayReads;
    return;
  }
  for (unsigned i = 0; i < ioDelayReads; ++i) readPort(systemControlPort);
}

uint32_t SimulatedPc::readTickCount() {
  advance(config_.busCycleNs);
  ++counters_.tickReads;
  return biosTickCount(clock_);
}

PciBiosPresence SimulatedPc::pciBiosPresent() {
  advance(config_.busCycleNs);
  ++counters_.pciBiosCalls;
  PciBiosPresence result = powered_ ? pciBiosPresence(bios_) : PciBiosPresence{true, 0};
  if (trace_.ports) {
    char text[64];
    std::snprintf(text, sizeof text, "PCI BIOS B101h -> carry %d AL %02X", result.carry ? 1 : 0,
                  static_cast<unsigned>(result.al));
    traceLine(trace_, clock_.nowNs, text);
  }
  return result;
}

PciDeviceSearch SimulatedPc::pciFindDevice(uint16_t deviceId, uint16_t vendorId,
                                           uint16_t index) {
  advance(config_.busCycleNs);
  ++counters_.pciBiosCalls;
  PciDeviceSearch result =
      powered_ ? pciSearch(bios_, deviceId, vendorId, index) : PciDeviceSearch{true, 0};
  if (trace_.ports) {
    char text[96];
    std::snprintf(text, sizeof text, "PCI BIOS B102h %04X:%04X index %u -> carry %d BX %04X",
                  static_cast<unsigned>(vendorId), static_cast<unsigned>(deviceId),
                  static_cast<unsigned>(index), result.carry ? 1 : 0,
                  static_cast<unsigned>(result.pciLocation));
    traceLine(trace_, clock_.nowNs, text);
  }
  return result;
}

uint16_t SimulatedPc::pciReadConfigWord(uint16_t pciLocation, uint16_t registerNumber) {
  advance(config_.busCycleNs);
  ++counters_.pciBiosCalls;
  uint16_t value = powered_ ? pciConfigWord(bios_, pciLocation, registerNumber) : 0xFFFF;
  if (trace_.ports) {
    char text[64];
    std::snprintf(text, sizeof text, "PCI BIOS B109h %04X reg %02X -> %04X",
                  static_cast<unsigned>(pciLocation), static_cast<unsigned>(registerNumber),
                  static_cast<unsigned>(value));
    traceLine(trace_, clock_.nowNs, text);
  }
  return value;
}

uint8_t SimulatedPc::pciReadConfigByte(uint16_t pciLocation, uint16_t registerNumber) {
  advance(config_.busCycleNs);
  ++counters_.pciBiosCalls;
  uint8_t value = powered_ ? pciConfigByte(bios_, pciLocation, registerNumber) : 0xFF;
  if (trace_.ports) {
    char text[64];
    std::snprintf(text, sizeof text, "PCI BIOS B108h %04X reg %02X -> %02X",
                  static_cast<unsigned>(pciLocation), static_cast<unsigned>(registerNumber),
                  static_cast<unsigned>(value));
    traceLine(trace_, clock_.nowNs, text);
  }
  return value;
}

void SimulatedPc::chipInstruction(const ChipInstruction& instruction) {
  instructions_.push_back(instruction);
  switch (instruction.outcome) {
    case ChipOutcome::accepted:
      ++counters_.instructions[static_cast<unsigned>(instruction.opcode)];
      break;
    case ChipOutcome::sequential:
      break;
    case ChipOutcome::notEnabled:
    case ChipOutcome::busy:
      ++counters_.ignored;
      break;
    case ChipOutcome::cutShort:
      ++counters_.cutShort;
      break;
  }
  if (!programmingResolved_) {
    bookPhaseTime();
    SimPhase resolved =
        instruction.opcode == ChipOpcode::read ? SimPhase::readBack : SimPhase::write;
    counters_.phaseNs[static_cast<unsigned>(resolved)] += unresolvedNs_;
    unresolvedNs_ = 0;
    programmingResolved_ = true;
    phase_ = resolved;
  }
  traceLine(trace_, instruction.timeNs, describeInstruction(instruction).c_str());
}

void SimulatedPc::chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) {
  ++counters_.cyclesCompleted;
  char text[48];
  if (opcode == ChipOpcode::erase || opcode == ChipOpcode::write) {
    std::snprintf(text, sizeof text, "%s %02X done", opcodeName(opcode),
                  static_cast<unsigned>(address));
  } else {
    std::snprintf(text, sizeof text, "%s done", opcodeName(opcode));
  }
  traceLine(trace_, timeNs, text);
  if (chipFile_.descriptor < 0) return;
  std::string error;
  if (!storeChipFile(chipFile_, chip_.words(), error) && !chipFileErrorReported_) {
    chipFileErrorReported_ = true;
    std::fprintf(stderr, "prog9346-sim: %s\n", error.c_str());
  }
}

void SimulatedPc::chipDoChanged(bool level, uint64_t timeNs) {
  if (vcd_.file == nullptr) return;  // no waveform: nothing to note
  vcdChange(vcd_, VcdWire::dout, level, timeNs);
}

void SimulatedPc::chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) {
  if (vcd_.file == nullptr) return;
  vcdChange(vcd_, VcdWire::cs, cs, timeNs);
  vcdChange(vcd_, VcdWire::sk, sk, timeNs);
  vcdChange(vcd_, VcdWire::di, di, timeNs);
}

void SimulatedPc::autoLoadStarted(uint64_t timeNs) { traceLine(trace_, timeNs, "AutoLoad"); }

void SimulatedPc::autoLoadEnded(bool completed, uint64_t timeNs) {
  if (!completed) {
    traceLine(trace_, timeNs, "AutoLoad stopped before the end");
    return;
  }
  const uint8_t* a = controller_.stationAddress();
  char text[80];
  std::snprintf(text, sizeof text, "AutoLoad done: station address %02X %02X %02X %02X %02X %02X",
                a[0], a[1], a[2], a[3], a[4], a[5]);
  traceLine(trace_, timeNs, text);
}
