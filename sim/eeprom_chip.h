// SPDX-License-Identifier: GPL-2.0-or-later
// A 93C46 serial EEPROM in its 16-bit organisation: 64 words, reached over CS, SK, DI
// and DO. The model follows the part's published behaviour as a state machine: the bit
// stream is decoded on rising SK edges while CS is high, erase and write run as
// self-timed cycles measured on the virtual clock, and DO shows read data and the
// ready/busy status. It decodes the bit stream on its own, sharing nothing with hw/ on
// purpose: it is the bench the EEPROM protocol code is tested against.
#pragma once

#include <cstdint>

#include "sim/sim_config.h"

constexpr unsigned chipWordCount = 64;
constexpr uint16_t erasedWord = 0xFFFF;

enum class ChipOpcode : uint8_t { read, write, erase, ewen, ewds, eral, wral, unknown };
constexpr unsigned chipOpcodeCount = 8;

enum class ChipOutcome : uint8_t {
  accepted,    // READ shifting out, EWEN/EWDS done, or a self-timed cycle started
  sequential,  // a READ running on into the next word
  notEnabled,  // ERASE, WRITE, ERAL or WRAL with the erase/write enable latch off
  busy,        // the start bit came during a self-timed cycle
  cutShort,    // CS fell before the instruction was complete
};

struct ChipInstruction {
  ChipOpcode opcode;
  uint8_t address;   // 0 to 63 where the instruction has one
  uint16_t data;     // WRITE/WRAL: the data clocked in; READ: the word shifted out
  ChipOutcome outcome;
  uint8_t bitCount;  // bits received after the start bit (tells how far a cut-short one got)
  uint64_t timeNs;
};

// What the chip reports to the PC around it.
class ChipObserver {
 public:
  virtual void chipInstruction(const ChipInstruction& instruction) = 0;
  virtual void chipCycleDone(ChipOpcode opcode, uint8_t address, uint64_t timeNs) = 0;
  virtual void chipDoChanged(bool level, uint64_t timeNs) = 0;
  virtual void chipPinsChanged(bool cs, bool sk, bool di, uint64_t timeNs) = 0;

 protected:
  ~ChipObserver() = default;
};

class EepromChip {
 public:
  EepromChip(const ChipFaults& faults, uint64_t cycleNs, ChipObserver* observer);

  // Lets time pass up to nowNs: completes a self-timed cycle that is due. It runs on
  // every bus cycle and almost always has nothing to do, so the check is inline.
  void advanceTo(uint64_t nowNs) {
    if (nowNs >= cycleEndNs_) [[unlikely]] completeCycle();
  }
  // New levels on the input pins at nowNs.
  void setPins(bool cs, bool sk, bool di, uint64_t nowNs);
  // The level the controller sees on DO. The ready wait reads it on every poll, so it is
  // worked out once whenever the pins change or a cycle ends, and read here.
  bool doPin() const { return doLevel_; }

  uint16_t word(unsigned address) const { return words_[address % chipWordCount]; }
  void setWord(unsigned address, uint16_t value) { words_[address % chipWordCount] = value; }
  const uint16_t* words() const { return words_; }
  uint16_t* words() { return words_; }

  bool writeEnabled() const { return enableLatch_; }
  bool cycleRunning() const { return cycleEndNs_ != noCycleNs; }
  uint64_t cycleEndNs() const { return cycleEndNs_; }
  bool cs() const { return cs_; }
  bool sk() const { return sk_; }
  bool di() const { return di_; }

 private:
  enum class State : uint8_t {
    standby,     // CS low
    awaitStart,  // selected; leading zeros are ignored until the start bit
    header,      // 2 opcode bits and 6 address bits
    dataIn,      // 16 data bits of WRITE or WRAL
    dataOut,     // READ: shifting words out on DO
    complete,    // all bits in; waiting for CS to fall (extra bits ignored)
  };

  void clockIn(bool di, uint64_t nowNs);
  void decodeHeader(uint64_t nowNs);
  void deselect(uint64_t nowNs);
  void startCycle(uint64_t nowNs);
  void completeCycle();
  void finishCycle(uint64_t endNs);
  void program(unsigned address, uint16_t value);
  void report(ChipOutcome outcome, uint64_t nowNs);
  bool levelOnDo() const;
  void reportDo(uint64_t nowNs);

  ChipFaults faults_;
  uint64_t cycleNs_;
  ChipObserver* observer_;

  uint16_t words_[chipWordCount];
  bool enableLatch_ = false;  // off at power-up

  bool cs_ = false;
  bool sk_ = false;
  bool di_ = false;

  State state_ = State::standby;
  uint8_t headerBits_ = 0;
  uint8_t headerValue_ = 0;
  uint8_t dataBits_ = 0;
  uint16_t dataValue_ = 0;
  ChipOpcode opcode_ = ChipOpcode::unknown;
  uint8_t address_ = 0;
  bool startedWhileBusy_ = false;

  uint16_t outShift_ = 0;
  uint8_t outBitsLeft_ = 0;
  bool outLevel_ = true;

  bool statusShown_ = false;  // after a cycle starts, until the next start bit

  // The end of the running self-timed cycle; noCycleNs while none runs, so that
  // advanceTo needs a single compare.
  static constexpr uint64_t noCycleNs = UINT64_MAX;
  uint64_t cycleEndNs_ = noCycleNs;
  ChipOpcode cycleOpcode_ = ChipOpcode::unknown;
  uint8_t cycleAddress_ = 0;
  uint16_t cycleData_ = 0;

  bool doLevel_ = true;  // levelOnDo() as of the last pin change or cycle end
  bool lastDo_ = true;   // the level last reported to the observer
};
