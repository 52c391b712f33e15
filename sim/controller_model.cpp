// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/controller_model.h"

namespace {
// Answers register accesses by offset and by the page in bits 7-6 of the command register, and
// plays the controller's own read of the EEPROM as a series of timed steps. A write to the EEPROM
// control register either puts the host's bits on the chip's pins or starts or stops AutoLoad. The
// steps run only when catchUp is called with a later time, so time must keep moving for a load to
// finish. A finished load copies words 1 to 3 into the station-address registers and tells the
// observer.
constexpr unsigned commandOffset = 0x00;
constexpr unsigned firstStationOffset = 0x01;   // register page 1, PAR0 to PAR5
constexpr unsigned idOffset0 = 0x0A;            // register page 0
constexpr unsigned idOffset1 = 0x0B;
constexpr unsigned dataPortOffset = 0x10;
constexpr unsigned resetOffset = 0x1F;
constexpr uint8_t commandStopped = 0x21;

constexpr uint8_t controlCs = 0x08;
constexpr uint8_t controlSk = 0x04;
constexpr uint8_t controlDi = 0x02;

// AutoLoad: the controller clocks the EEPROM itself with a 2 us SK period, sends one
// READ of word 0 and reads all 64 words in sequence.
constexpr uint64_t autoLoadStepNs = 1000;
constexpr unsigned autoLoadHeaderBits = 9;  // start bit, opcode 10, address 000000
constexpr uint16_t autoLoadHeader = 0x180;  // 1 10 000000
constexpr uint32_t autoLoadDataBits = 16 * chipWordCount;
// Steps: 0 select; 1..18 the header, each bit SK low then SK high; then for k = 0..1024
// SK low and sample DO (k = 0 is the dummy bit) and, but for the last, SK high; then
// deselect.
constexpr uint32_t autoLoadFirstDataStep = 1 + 2 * autoLoadHeaderBits;
// 19 + 2048 + 1 = 2068: step 2067 samples the last data bit (k = 1024) and step 2068 deselects,
// 2068 us after the load began.
constexpr uint32_t autoLoadLastStep = autoLoadFirstDataStep + 2 * autoLoadDataBits + 1;
}  // namespace

ControllerModel::ControllerModel(const uint8_t* idBytes, int commandReadback, EepromChip& chip,
                                 ControllerObserver* observer)
    : idBytes_{idBytes[0], idBytes[1]},
      commandReadback_(commandReadback),
      chip_(chip),
      observer_(observer) {}

// Puts only the command register back, which also selects page 0. The EEPROM control register, the
// station address and a running AutoLoad carry on as they were.
void ControllerModel::reset() {
  command_ = commandStopped;
  updateShowsDo();
  ++resets_;
}

void ControllerModel::updateShowsDo() {
  showsDo_ = page() == eepromControlPage && eepromMode() == EepromMode::programming;
}

uint8_t ControllerModel::readRegister(unsigned offset) {
  if (offset == commandOffset) {
    // A negative commandReadback_ shows the real register; any other value replaces it on reads
    // only, and page() still follows command_.
    return commandReadback_ >= 0 ? static_cast<uint8_t>(commandReadback_) : command_;
  }
  // The reset port acts on a read as well as on a write, whatever the page.
  if (offset == resetOffset) {
    reset();
    return 0x00;
  }
  // Besides answering the data port range, this keeps the offset inside the 16 registers a page
  // has.
  if (offset >= dataPortOffset) return 0x00;
  // While it shows DO read() answers this register itself.
  if (page() == eepromControlPage && offset == eepromControlOffset) return eepromControl_;
  if (page() == 1 && offset >= firstStationOffset &&
      offset < firstStationOffset + stationAddressLength) {
    return stationAddress_[offset - firstStationOffset];
  }
  if (page() == 0 && offset == idOffset0) return idBytes_[0];
  if (page() == 0 && offset == idOffset1) return idBytes_[1];
  return pageRegisters_[page()][offset];
}

void ControllerModel::write(unsigned offset, uint8_t value, uint64_t nowNs) {
  if (offset == commandOffset) {
    command_ = value;
    updateShowsDo();
    return;
  }
  if (offset == resetOffset) {
    reset();
    return;
  }
  if (offset >= dataPortOffset) return;
  if (page() == eepromControlPage && offset == eepromControlOffset) {
    writeEepromControl(value, nowNs);
    return;
  }
  if (page() == 1 && offset >= firstStationOffset &&
      offset < firstStationOffset + stationAddressLength) {
    stationAddress_[offset - firstStationOffset] = value;
    return;
  }
  pageRegisters_[page()][offset] = value;
}

void ControllerModel::writeEepromControl(uint8_t value, uint64_t nowNs) {
  // Steps already due belong to the old mode, so they run before the register changes.
  catchUp(nowNs);
  EepromMode before = eepromMode();
  eepromControl_ = value;
  updateShowsDo();
  EepromMode after = eepromMode();
  if (after == EepromMode::autoLoad) {
    // Only entering the mode starts a load. Writing it again, during a load or after one, does not
    // restart it; the host has to leave the mode first.
    if (before != EepromMode::autoLoad) {
      autoLoading_ = true;
      autoLoadStep_ = 0;
      // The first step is due at once, so the catchUp below selects the chip at nowNs.
      autoLoadNextNs_ = nowNs;
      for (uint16_t& w : loadedWords_) w = 0;
      if (observer_ != nullptr) observer_->autoLoadStarted(nowNs);
      catchUp(nowNs);
    }
  } else {
    // A load broken off here leaves the station address untouched, since only the last step copies
    // into it.
    if (autoLoading_) {
      autoLoading_ = false;
      if (observer_ != nullptr) observer_->autoLoadEnded(false, stationAddress_, nowNs);
    }
    if (after == EepromMode::programming) {
      chip_.setPins((value & controlCs) != 0, (value & controlSk) != 0,
                    (value & controlDi) != 0, nowNs);
    } else {
      // Outside programming mode the host's pin bits are ignored and the lines go low, which also
      // ends an instruction the host had under way.
      chip_.setPins(false, false, false, nowNs);
    }
  }
  if (observer_ != nullptr) observer_->eepromModeSet(after, nowNs);
}

void ControllerModel::runAutoLoad(uint64_t nowNs) {
  while (autoLoading_ && autoLoadNextNs_ <= nowNs) {
    // Each step gets the time it was due, not the time of the call, so a late call gives the chip
    // the same pin timing. The last step clears autoLoading_ and so ends the loop.
    autoLoadStep(autoLoadNextNs_);
    autoLoadNextNs_ += autoLoadStepNs;
  }
}

void ControllerModel::autoLoadStep(uint64_t stepNs) {
  uint32_t step = autoLoadStep_++;
  if (step == 0) {
    chip_.setPins(true, false, false, stepNs);
    return;
  }
  if (step < autoLoadFirstDataStep) {
    uint32_t bit = (step - 1) / 2;
    // Highest bit first: bit 0 shifts 0x180 right by 8 and gives the start bit. Steps 1 and 2 both
    // send it, with SK low and then high.
    bool di = ((autoLoadHeader >> (autoLoadHeaderBits - 1 - bit)) & 1) != 0;
    bool sk = (step - 1) % 2 == 1;
    chip_.setPins(true, sk, di, stepNs);
    return;
  }
  if (step < autoLoadLastStep) {
    uint32_t k = (step - autoLoadFirstDataStep) / 2;
    bool low = (step - autoLoadFirstDataStep) % 2 == 0;
    chip_.setPins(true, !low, false, stepNs);
    // The low half samples what the rising edge before it put out: step 20 clocks out the top bit
    // of word 0 and step 21 (k = 1) stores it.
    if (low && k > 0) {  // k = 0 samples the dummy bit, which the controller does not keep
      uint32_t bit = k - 1;
      uint16_t& w = loadedWords_[bit / 16];
      w = static_cast<uint16_t>((w << 1) | (chip_.doPin() ? 1 : 0));
    }
    return;
  }
  chip_.setPins(false, false, false, stepNs);
  autoLoading_ = false;
  for (unsigned n = 0; n < 3; ++n) {  // words 1-3, low byte first
    // A word 1 of 0x1234 gives PAR0 = 0x34 and PAR1 = 0x12.
    stationAddress_[2 * n] = static_cast<uint8_t>(loadedWords_[1 + n] & 0xFF);
    stationAddress_[2 * n + 1] = static_cast<uint8_t>(loadedWords_[1 + n] >> 8);
  }
  if (observer_ != nullptr) observer_->autoLoadEnded(true, stationAddress_, stepNs);
}
