// SPDX-License-Identifier: GPL-2.0-or-later
// The card's NE2000-class controller as far as this utility meets it: 32 ports at the
// card's I/O base with the paged command register, the identification bytes, the
// station-address registers, the reset port and the EEPROM control register, which
// either hands the EEPROM's lines to the host (programming mode) or lets the controller
// read the EEPROM itself (AutoLoad). The register layout is written out here from the
// controller's data sheet, apart from hw/ on purpose, so that the model tests the card
// access code rather than repeating it.
#pragma once

#include <cstdint>

#include "sim/eeprom_chip.h"

constexpr unsigned controllerPortCount = 32;
constexpr unsigned stationAddressLength = 6;

// The EEPROM control register: offset 01h in register page 3; bit 0 shows DO.
constexpr unsigned eepromControlOffset = 0x01;
constexpr unsigned eepromControlPage = 3;
constexpr uint8_t controlDo = 0x01;

// EEPROM control register, bits 7-6.
enum class EepromMode : uint8_t { normal = 0, autoLoad = 1, programming = 2, reserved = 3 };

// What the controller reports to the PC around it.
class ControllerObserver {
 public:
  virtual void autoLoadStarted(uint64_t timeNs) = 0;
  // `stationAddress` is what AutoLoad loaded into PAR0-PAR5 (when it completed).
  virtual void autoLoadEnded(bool completed, const uint8_t* stationAddress, uint64_t timeNs) = 0;
  // The host wrote the EEPROM control register: the mode it set (also when unchanged),
  // reported after the EEPROM's lines have followed.
  virtual void eepromModeSet(EepromMode mode, uint64_t timeNs) = 0;

 protected:
  ~ControllerObserver() = default;
};

class ControllerModel {
 public:
  ControllerModel(const uint8_t* idBytes, int commandReadback, EepromChip& chip,
                  ControllerObserver* observer);

  // A read of one of the 32 ports. The chip must have been brought up to the time of the
  // read (the PC does so at every bus cycle). The ready wait reads the EEPROM control
  // register in programming mode hundreds of thousands of times a run; that read is
  // answered inline, every other one by readRegister.
  uint8_t read(unsigned offset) {
    if (offset == eepromControlOffset && showsDo_) {
      return static_cast<uint8_t>((eepromControl_ & ~controlDo) | (chip_.doPin() ? controlDo : 0));
    }
    return readRegister(offset);
  }
  void write(unsigned offset, uint8_t value, uint64_t nowNs);
  // Runs the AutoLoad steps that are due by nowNs. Called on every bus cycle; inline
  // because AutoLoad runs only in a few of them.
  void catchUp(uint64_t nowNs) {
    if (autoLoading_ && autoLoadNextNs_ <= nowNs) [[unlikely]] runAutoLoad(nowNs);
  }

  uint8_t commandRegister() const { return command_; }
  uint8_t eepromControlRegister() const { return eepromControl_; }
  // The EEPROM control register shows DO (register page 3, programming mode).
  bool showsDo() const { return showsDo_; }
  EepromMode eepromMode() const { return static_cast<EepromMode>(eepromControl_ >> 6); }
  const uint8_t* stationAddress() const { return stationAddress_; }
  bool autoLoading() const { return autoLoading_; }
  unsigned resetCount() const { return resets_; }

 private:
  unsigned page() const { return command_ >> 6; }
  uint8_t readRegister(unsigned offset);
  void runAutoLoad(uint64_t nowNs);
  void reset();
  void updateShowsDo();
  void writeEepromControl(uint8_t value, uint64_t nowNs);
  void autoLoadStep(uint64_t stepNs);

  uint8_t idBytes_[2];
  int commandReadback_;
  EepromChip& chip_;
  ControllerObserver* observer_;

  uint8_t command_ = 0x21;  // stopped, register page 0
  uint8_t eepromControl_ = 0x00;
  // Register page 3 is selected and the EEPROM is in programming mode: the EEPROM control
  // register shows DO. Kept up to date by every change of either register.
  bool showsDo_ = false;
  uint8_t stationAddress_[stationAddressLength] = {};
  uint8_t pageRegisters_[4][16] = {};
  unsigned resets_ = 0;

  bool autoLoading_ = false;
  uint32_t autoLoadStep_ = 0;
  uint64_t autoLoadNextNs_ = 0;
  uint16_t loadedWords_[chipWordCount] = {};
};
