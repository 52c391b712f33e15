// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated serial EEPROM fed arbitrary sequences of line levels. The contents may
// change only when the self-timed cycle of a complete, enabled ERASE, WRITE, ERAL or
// WRAL ends, and then exactly as that instruction says. Whether an instruction is such
// is judged here from the DI bits recorded on the rising SK edges since CS rose, and
// from the EWEN and EWDS instructions seen before it.
//
// Input: the first byte sets the length of a self-timed cycle (1 to 256 ns); every
// further byte is one step: bit 0 CS, bit 1 SK, bit 2 DI, bits 7-3 the time in ns that
// passes before the new levels are applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/eeprom_chip.h"
#include "sim/sim_config.h"

namespace {

constexpr std::size_t headerBits = 8;  // 2 opcode bits, 6 address bits
constexpr std::size_t dataBits = 16;
constexpr uint16_t erased = 0xFFFF;
constexpr uint8_t csLine = 0x01;
constexpr uint8_t skLine = 0x02;
constexpr uint8_t diLine = 0x04;
constexpr int stepShift = 3;

enum class Kind { none, read, ewen, ewds, erase, write, eral, wral };

struct Instruction {
  Kind kind = Kind::none;
  unsigned address = 0;
  uint16_t data = 0;
};

// The instruction in `bits` (DI on each rising SK edge since CS rose): leading zeros,
// the start bit, the header and, for WRITE and WRAL, the data. Kind::none when the bits
// end before the instruction does.
Instruction decodeBits(const std::vector<bool>& bits) {
  Instruction found;
  std::size_t start = 0;
  while (start < bits.size() && !bits[start]) ++start;
  std::size_t header = start + 1;
  if (header + headerBits > bits.size()) return found;
  unsigned field = 0;
  for (std::size_t k = 0; k < headerBits; ++k) field = (field << 1) | (bits[header + k] ? 1u : 0u);
  unsigned opcode = field >> 6;
  found.address = field & 0x3F;
  if (opcode == 2) {
    found.kind = Kind::read;
  } else if (opcode == 3) {
    found.kind = Kind::erase;
  } else if (opcode == 1) {
    found.kind = Kind::write;
  } else {
    const Kind byHighAddressBits[] = {Kind::ewds, Kind::wral, Kind::eral, Kind::ewen};
    found.kind = byHighAddressBits[found.address >> 4];
  }
  if (found.kind == Kind::write || found.kind == Kind::wral) {
    std::size_t data = header + headerBits;
    if (data + dataBits > bits.size()) {
      found.kind = Kind::none;
      return found;
    }
    for (std::size_t k = 0; k < dataBits; ++k) {
      found.data = static_cast<uint16_t>((found.data << 1) | (bits[data + k] ? 1 : 0));
    }
  }
  return found;
}

// The contents after the self-timed cycle of `instruction`.
void applyCycle(const Instruction& instruction, uint16_t* words) {
  switch (instruction.kind) {
    case Kind::erase: words[instruction.address] = erased; break;
    case Kind::write: words[instruction.address] = instruction.data; break;
    case Kind::eral:
      for (unsigned a = 0; a < chipWordCount; ++a) words[a] = erased;
      break;
    case Kind::wral:
      for (unsigned a = 0; a < chipWordCount; ++a) words[a] = instruction.data;
      break;
    default: break;
  }
}

bool programs(Kind kind) {
  return kind == Kind::erase || kind == Kind::write || kind == Kind::eral || kind == Kind::wral;
}

// Checks what the chip reports against its own bounds and counts the cycles it ends.
struct CountingObserver : ChipObserver {
  unsigned cyclesDone = 0;
  void chipInstruction(const ChipInstruction& instruction) override {
    if (instruction.address >= chipWordCount) std::abort();
  }
  void chipCycleDone(ChipOpcode, uint8_t address, uint64_t) override {
    if (address >= chipWordCount) std::abort();
    ++cyclesDone;
  }
  void chipDoChanged(bool, uint64_t) override {}
  void chipPinsChanged(bool, bool, bool, uint64_t) override {}
};

// What this checker knows of the chip, from the lines alone.
struct Expectation {
  std::vector<bool> bits;    // DI on rising SK edges since CS rose
  bool startBitWhileBusy = false;
  bool startBitSeen = false;
  bool enabled = false;      // an EWEN came, and no EWDS after it
  bool cycleRunning = false;
  uint64_t cycleEndNs = 0;
  Instruction cycle;
  unsigned cyclesDone = 0;
  bool cs = false;
  bool sk = false;
};

struct Contents {
  uint16_t words[chipWordCount];
};

// What the contents must be after a call on the chip at nowNs: as they are, or changed
// exactly by the cycle that is due by then, which is then over.
Contents contentsAfter(const EepromChip& chip, Expectation& expect, uint64_t nowNs) {
  Contents wanted;
  std::memcpy(wanted.words, chip.words(), sizeof wanted.words);
  if (expect.cycleRunning && nowNs >= expect.cycleEndNs) {
    applyCycle(expect.cycle, wanted.words);
    expect.cycleRunning = false;
    ++expect.cyclesDone;
  }
  return wanted;
}

void checkContents(const EepromChip& chip, const Contents& wanted) {
  if (std::memcmp(wanted.words, chip.words(), sizeof wanted.words) != 0) std::abort();
}

void step(EepromChip& chip, Expectation& expect, bool cs, bool sk, bool di, uint64_t nowNs,
          uint64_t cycleNs) {
  Contents wanted = contentsAfter(chip, expect, nowNs);
  chip.setPins(cs, sk, di, nowNs);
  checkContents(chip, wanted);

  if (expect.cs && !cs) {
    Instruction ended = decodeBits(expect.bits);
    if (!expect.startBitWhileBusy) {
      if (ended.kind == Kind::ewen) expect.enabled = true;
      if (ended.kind == Kind::ewds) expect.enabled = false;
      if (programs(ended.kind) && expect.enabled) {
        expect.cycleRunning = true;
        expect.cycleEndNs = nowNs + cycleNs;
        expect.cycle = ended;
      }
    }
  }
  if (!expect.cs && cs) {
    expect.bits.clear();
    expect.startBitSeen = false;
    expect.startBitWhileBusy = false;
  }
  if (cs && sk && !expect.sk) {
    if (di && !expect.startBitSeen) {
      expect.startBitSeen = true;
      expect.startBitWhileBusy = expect.cycleRunning;
    }
    expect.bits.push_back(di);
  }
  expect.cs = cs;
  expect.sk = sk;

  // Deselected, DO is not driven and the pull-up makes it read 1.
  if (!cs && !chip.doPin()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  uint64_t cycleNs = uint64_t{data[0]} + 1;

  CountingObserver observer;
  EepromChip chip(ChipFaults{}, cycleNs, &observer);
  for (unsigned a = 0; a < chipWordCount; ++a) {
    chip.setWord(a, static_cast<uint16_t>(0x1111u * (a & 0xF) ^ (a << 10)));  // none erased
  }

  Expectation expect;
  uint64_t nowNs = 0;
  for (std::size_t i = 1; i < size; ++i) {
    uint8_t levels = data[i];
    nowNs += static_cast<uint64_t>(levels >> stepShift);
    step(chip, expect, (levels & csLine) != 0, (levels & skLine) != 0, (levels & diLine) != 0,
         nowNs, cycleNs);
  }
  // Let a cycle still running end.
  nowNs += cycleNs;
  Contents wanted = contentsAfter(chip, expect, nowNs);
  chip.advanceTo(nowNs);
  checkContents(chip, wanted);
  if (chip.cycleRunning() || observer.cyclesDone != expect.cyclesDone) std::abort();
  return 0;
}
