// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/eeprom_chip.h"

namespace {
// Turns pin levels into instructions and carries them out on the word array. setPins first lets a
// due cycle end, then handles a change of CS, then clocks in a bit on a rising SK, and last works
// out DO again. READ, EWEN and EWDS act on the last header bit, while erases and writes wait for
// CS to fall and then run as a timed cycle. The array changes only when that cycle ends, which
// advanceTo or the next setPins brings about.
constexpr uint8_t headerLength = 8;  // 2 opcode bits, 6 address bits
constexpr uint8_t dataLength = 16;
constexpr uint8_t addressMask = 0x3F;
}  // namespace

EepromChip::EepromChip(const ChipFaults& faults, uint64_t cycleNs, ChipObserver* observer)
    : faults_(faults), cycleNs_(cycleNs), observer_(observer) {
  for (uint16_t& w : words_) w = erasedWord;
  // A stuck-at-0 fault has to show before the first pin change. The observer hears of it at the
  // first reportDo, because lastDo_ still holds 1.
  doLevel_ = levelOnDo();
}

void EepromChip::completeCycle() {
  // finishCycle clears cycleEndNs_, so the time is copied first. Events then carry the moment the
  // cycle ended, not the later one at which it was noticed.
  uint64_t endNs = cycleEndNs_;
  finishCycle(endNs);
  reportDo(endNs);
}

void EepromChip::setPins(bool cs, bool sk, bool di, uint64_t nowNs) {
  // A cycle ending exactly at nowNs is over before the edge is looked at, so a start bit at that
  // moment does not count as busy.
  advanceTo(nowNs);
  bool rising = sk && !sk_;
  bool changed = cs != cs_ || sk != sk_ || di != di_;
  if (cs_ && !cs) deselect(nowNs);
  if (!cs_ && cs) {
    state_ = State::awaitStart;
  }
  cs_ = cs;
  sk_ = sk;
  di_ = di;
  if (changed && observer_ != nullptr) observer_->chipPinsChanged(cs, sk, di, nowNs);
  // Tested against the new CS: an SK edge arriving together with CS rising is clocked in, and one
  // arriving as CS falls is not.
  if (cs_ && rising) clockIn(di, nowNs);
  reportDo(nowNs);
}

bool EepromChip::levelOnDo() const {
  if (faults_.stuckDo >= 0) return faults_.stuckDo != 0;
  // DO is high impedance while the chip is deselected and while it takes in an
  // instruction; the board's pull-up then makes it read 1.
  if (!cs_) return true;
  if (state_ == State::dataOut) return outLevel_;
  // The status outlives deselection: it shows again each time the chip is selected, until a start
  // bit clears statusShown_.
  if (state_ == State::awaitStart && statusShown_) {
    if (faults_.neverReady) return false;
    return !cycleRunning();  // 0 busy, 1 ready
  }
  return true;
}

void EepromChip::clockIn(bool di, uint64_t nowNs) {
  switch (state_) {
    case State::standby:
      break;
    case State::awaitStart:
      if (!di) break;  // leading zeros
      statusShown_ = false;
      // Settled at the start bit: the instruction stays refused even if the cycle ends while its
      // remaining bits come in.
      startedWhileBusy_ = cycleRunning();
      headerBits_ = 0;
      headerValue_ = 0;
      dataBits_ = 0;
      dataValue_ = 0;
      opcode_ = ChipOpcode::unknown;
      state_ = State::header;
      break;
    case State::header:
      headerValue_ = static_cast<uint8_t>((headerValue_ << 1) | (di ? 1 : 0));
      ++headerBits_;
      if (headerBits_ == headerLength) decodeHeader(nowNs);
      break;
    case State::dataIn:
      dataValue_ = static_cast<uint16_t>((dataValue_ << 1) | (di ? 1 : 0));
      ++dataBits_;
      if (dataBits_ == dataLength) state_ = State::complete;
      break;
    case State::dataOut:
      // The address wraps from 63 to 0. The report comes with the first bit of each further word,
      // so reading all 64 words gives one accepted and 63 sequential reports.
      if (outBitsLeft_ == 0) {  // on into the next word, as the part does
        address_ = static_cast<uint8_t>((address_ + 1) & addressMask);
        outShift_ = words_[address_];
        outBitsLeft_ = dataLength;
        dataValue_ = outShift_;
        report(ChipOutcome::sequential, nowNs);
      }
      outLevel_ = (outShift_ & 0x8000) != 0;
      outShift_ = static_cast<uint16_t>(outShift_ << 1);
      --outBitsLeft_;
      break;
    case State::complete:
      break;
  }
}

void EepromChip::decodeHeader(uint64_t nowNs) {
  // READ of word 5 arrives as 10 000101, or 0x85: opcode bits 2, address 5.
  unsigned opcodeBits = headerValue_ >> 6;
  address_ = headerValue_ & addressMask;
  switch (opcodeBits) {
    case 2:
      opcode_ = ChipOpcode::read;
      break;
    case 1:
      opcode_ = ChipOpcode::write;
      break;
    case 3:
      opcode_ = ChipOpcode::erase;
      break;
    default:  // 00: the two high address bits select the instruction
      // EWEN arrives as 00 11xxxx, so the address field holds 0x30 or more and its top two bits
      // are 3.
      switch (address_ >> 4) {
        case 3: opcode_ = ChipOpcode::ewen; break;
        case 0: opcode_ = ChipOpcode::ewds; break;
        case 2: opcode_ = ChipOpcode::eral; break;
        default: opcode_ = ChipOpcode::wral; break;
      }
      break;
  }

  switch (opcode_) {
    case ChipOpcode::read:
      if (startedWhileBusy_) {
        // Never reaching dataOut, a refused READ leaves DO at 1 unless a fault holds it.
        state_ = State::complete;
        report(ChipOutcome::busy, nowNs);
        return;
      }
      // The dummy bit goes out as the last address bit is clocked in.
      state_ = State::dataOut;
      outShift_ = words_[address_];
      outBitsLeft_ = dataLength;
      // The dummy bit is 0 unless the fault names this address; the first data bit follows on the
      // next rising edge.
      outLevel_ = faults_.dummyOneAddress == address_;
      dataValue_ = outShift_;
      report(ChipOutcome::accepted, nowNs);
      return;
    case ChipOpcode::ewen:
    case ChipOpcode::ewds:
      state_ = State::complete;
      if (startedWhileBusy_) {
        report(ChipOutcome::busy, nowNs);
        return;
      }
      // The latch changes here, on the last header bit, without waiting for CS to fall.
      enableLatch_ = opcode_ == ChipOpcode::ewen;
      report(ChipOutcome::accepted, nowNs);
      return;
    case ChipOpcode::write:
    case ChipOpcode::wral:
      state_ = State::dataIn;
      return;
    default:  // ERASE, ERAL: complete; the cycle starts when CS falls
      state_ = State::complete;
      return;
  }
}

void EepromChip::deselect(uint64_t nowNs) {
  State was = state_;
  state_ = State::standby;
  if (was == State::header || was == State::dataIn) {
    report(ChipOutcome::cutShort, nowNs);
    return;
  }
  // A READ that was shifting out, or a selection without a start bit, ends with nothing to report.
  if (was != State::complete) return;
  bool programming = opcode_ == ChipOpcode::erase || opcode_ == ChipOpcode::write ||
                     opcode_ == ChipOpcode::eral || opcode_ == ChipOpcode::wral;
  // The other instructions were reported when their header was decoded.
  if (!programming) return;
  if (startedWhileBusy_) {
    report(ChipOutcome::busy, nowNs);
  } else if (!enableLatch_) {
    report(ChipOutcome::notEnabled, nowNs);
  } else {
    startCycle(nowNs);
    report(ChipOutcome::accepted, nowNs);
  }
}

void EepromChip::startCycle(uint64_t nowNs) {
  // Opcode, address and data are copied because the next instruction may overwrite them while this
  // cycle runs.
  cycleEndNs_ = nowNs + cycleNs_;
  cycleOpcode_ = opcode_;
  cycleAddress_ = address_;
  cycleData_ = dataValue_;
  statusShown_ = true;
}

void EepromChip::program(unsigned address, uint16_t value) {
  if (faults_.writeFailsAddress == static_cast<int>(address)) return;
  // Without the erase, a write can only clear bits: 0x0F0F written over 0x00FF leaves 0x000F.
  words_[address] = faults_.noEraseWrite ? static_cast<uint16_t>(words_[address] & value) : value;
}

void EepromChip::finishCycle(uint64_t endNs) {
  // Cleared first, so that cycleRunning() is already false when the observer is called.
  cycleEndNs_ = noCycleNs;
  switch (cycleOpcode_) {
    case ChipOpcode::erase:
      if (faults_.writeFailsAddress != cycleAddress_) words_[cycleAddress_] = erasedWord;
      break;
    case ChipOpcode::write:
      program(cycleAddress_, cycleData_);
      break;
    case ChipOpcode::eral:
      for (unsigned a = 0; a < chipWordCount; ++a) {
        if (faults_.writeFailsAddress != static_cast<int>(a)) words_[a] = erasedWord;
      }
      break;
    case ChipOpcode::wral:
      for (unsigned a = 0; a < chipWordCount; ++a) program(a, cycleData_);
      break;
    default:
      break;
  }
  if (observer_ != nullptr) observer_->chipCycleDone(cycleOpcode_, cycleAddress_, endNs);
}

void EepromChip::report(ChipOutcome outcome, uint64_t nowNs) {
  if (observer_ == nullptr) return;
  ChipInstruction instruction{};
  instruction.opcode = opcode_;
  instruction.address = address_;
  instruction.data = dataValue_;
  instruction.outcome = outcome;
  // The start bit is not counted: a whole WRITE gives 8 + 16 = 24, a READ 8.
  instruction.bitCount = static_cast<uint8_t>(headerBits_ + dataBits_);
  instruction.timeNs = nowNs;
  if (opcode_ == ChipOpcode::unknown) instruction.address = 0;  // cut short in the header
  observer_->chipInstruction(instruction);
}

void EepromChip::reportDo(uint64_t nowNs) {
  bool level = levelOnDo();
  // The level is stored on every call, but the observer hears only of changes.
  doLevel_ = level;
  if (level == lastDo_) return;
  lastDo_ = level;
  if (observer_ != nullptr) observer_->chipDoChanged(level, nowNs);
}
