// SPDX-License-Identifier: GPL-2.0-or-later
// The 93C46 model against pin sequences built from the part's timing diagrams: DI is
// taken on rising SK edges while CS is high; DO changes after a rising edge and is
// sampled here with SK low.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/chip_file.h"
#include "sim/eeprom_chip.h"

namespace {

constexpr uint64_t pinStepNs = 1000;
constexpr uint64_t cycleNs = 5000000;

enum class Op { read, write, erase, ewen, ewds, eral, wral };

// A bench that wiggles the chip's pins one level at a time, as a test fixture.
class Bench : public ChipObserver {
 public:
  explicit Bench(const ChipFaults& faults = {}) : chip(faults, cycleNs, this) {}

  void pins(bool cs, bool sk, bool di) {
    now += pinStepNs;
    chip.setPins(cs, sk, di, now);
  }
  void select() { pins(true, false, false); }
  void deselect() { pins(false, false, false); }
  void clockBit(bool b) {
    pins(true, false, b);
    pins(true, true, b);
    pins(true, false, b);
  }
  void clockBits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) clockBit(((value >> i) & 1) != 0);
  }
  // One rising edge, then DO sampled with SK low.
  bool clockOut() {
    pins(true, true, false);
    pins(true, false, false);
    return chip.doPin();
  }
  uint16_t clockOutWord() {
    uint16_t w = 0;
    for (int i = 0; i < 16; ++i) w = static_cast<uint16_t>((w << 1) | (clockOut() ? 1 : 0));
    return w;
  }
  // Start bit, opcode and address (data for WRITE/WRAL), CS left high.
  void sendHeader(Op op, unsigned address = 0, uint16_t data = 0) {
    select();
    clockBit(true);
    switch (op) {
      case Op::read: clockBits(2, 2); clockBits(address, 6); break;
      case Op::write: clockBits(1, 2); clockBits(address, 6); clockBits(data, 16); break;
      case Op::erase: clockBits(3, 2); clockBits(address, 6); break;
      case Op::ewen: clockBits(0, 2); clockBits(0x30, 6); break;
      case Op::ewds: clockBits(0, 2); clockBits(0x00, 6); break;
      case Op::eral: clockBits(0, 2); clockBits(0x20, 6); break;
      case Op::wral: clockBits(0, 2); clockBits(0x10, 6); clockBits(data, 16); break;
    }
  }
  // A whole instruction, deselected at the end, and time for a cycle to finish.
  void run(Op op, unsigned address = 0, uint16_t data = 0) {
    sendHeader(op, address, data);
    deselect();
    wait(cycleNs);
  }
  void wait(uint64_t ns) {
    now += ns;
    chip.advanceTo(now);
  }

  void chipInstruction(const ChipInstruction& i) override { seen.push_back(i); }
  void chipCycleDone(ChipOpcode, uint8_t, uint64_t) override { ++cyclesDone; }
  void chipDoChanged(bool, uint64_t) override {}
  void chipPinsChanged(bool, bool, bool, uint64_t) override {}

  EepromChip chip;
  uint64_t now = 0;
  std::vector<ChipInstruction> seen;
  int cyclesDone = 0;
};

TEST(EepromChip, ReadGivesDummyZeroThenWordsMsbFirstRunningOnIntoTheNextWord) {
  Bench bench;
  bench.chip.setWord(5, 0x1234);
  bench.chip.setWord(6, 0xABCD);
  bench.chip.setWord(63, 0x0F0F);
  bench.chip.setWord(0, 0x8001);
  EXPECT_TRUE(bench.chip.doPin()) << "deselected DO floats to the pull-up";
  bench.select();
  bench.clockBits(0, 3);  // leading zeros before the start bit are ignored
  bench.clockBit(true);
  bench.clockBits(2, 2);
  bench.clockBits(2, 5);  // address 00010 and then its last bit 1
  EXPECT_TRUE(bench.chip.doPin()) << "DO is not driven while the address comes in";
  bench.clockBit(true);  // last address bit: address 5
  EXPECT_FALSE(bench.chip.doPin()) << "dummy 0 driven as the last address bit is clocked in";
  EXPECT_EQ(bench.clockOutWord(), 0x1234);
  EXPECT_EQ(bench.clockOutWord(), 0xABCD);
  bench.deselect();
  EXPECT_TRUE(bench.chip.doPin());

  bench.sendHeader(Op::read, 63);
  EXPECT_EQ(bench.clockOutWord(), 0x0F0F);
  EXPECT_EQ(bench.clockOutWord(), 0x8001) << "the address wraps from 63 to 0";
  bench.deselect();
  ASSERT_GE(bench.seen.size(), 2u);
  EXPECT_EQ(bench.seen[0].opcode, ChipOpcode::read);
  EXPECT_EQ(bench.seen[0].address, 5);
  EXPECT_EQ(bench.seen[0].data, 0x1234);
  EXPECT_EQ(bench.seen[1].outcome, ChipOutcome::sequential);
  EXPECT_EQ(bench.seen[1].address, 6);
}

struct Step {
  Op op;
  unsigned address;
  uint16_t data;
};

struct ProgrammingCase {
  const char* name;
  ChipFaults faults;
  std::vector<Step> steps;
  uint16_t expected5;
  uint16_t expected6;
};

TEST(EepromChip, ProgrammingInstructions) {
  ChipFaults none;
  ChipFaults noErase;
  noErase.noEraseWrite = true;
  ChipFaults fails5;
  fails5.writeFailsAddress = 5;
  const ProgrammingCase cases[] = {
      {"WRITE without EWEN is ignored", none, {{Op::write, 5, 0x1234}}, 0xF0F0, 0x0F0F},
      {"EWEN then WRITE", none, {{Op::ewen, 0, 0}, {Op::write, 5, 0x1234}}, 0x1234, 0x0F0F},
      {"EWEN then ERASE", none, {{Op::ewen, 0, 0}, {Op::erase, 5, 0}}, 0xFFFF, 0x0F0F},
      {"EWDS disables again", none,
       {{Op::ewen, 0, 0}, {Op::ewds, 0, 0}, {Op::write, 5, 0x1234}, {Op::erase, 6, 0}},
       0xF0F0, 0x0F0F},
      {"ERAL erases every word", none, {{Op::ewen, 0, 0}, {Op::eral, 0, 0}}, 0xFFFF, 0xFFFF},
      {"WRAL writes every word", none, {{Op::ewen, 0, 0}, {Op::wral, 0, 0x5A5A}}, 0x5A5A, 0x5A5A},
      {"ERAL without EWEN is ignored", none, {{Op::eral, 0, 0}}, 0xF0F0, 0x0F0F},
      {"no-erase WRITE gives old AND data", noErase,
       {{Op::ewen, 0, 0}, {Op::write, 5, 0x3C3C}, {Op::write, 6, 0xFFFF}}, 0x3030, 0x0F0F},
      {"no-erase WRITE after ERASE gives the data", noErase,
       {{Op::ewen, 0, 0}, {Op::erase, 5, 0}, {Op::write, 5, 0x3C3C}}, 0x3C3C, 0x0F0F},
      {"write-fails word keeps its contents", fails5,
       {{Op::ewen, 0, 0}, {Op::erase, 5, 0}, {Op::write, 5, 0x1234}, {Op::write, 6, 0x1234}},
       0xF0F0, 0x1234},
      {"write-fails word survives ERAL", fails5, {{Op::ewen, 0, 0}, {Op::eral, 0, 0}}, 0xF0F0,
       0xFFFF},
  };
  for (const ProgrammingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.faults);
    bench.chip.setWord(5, 0xF0F0);
    bench.chip.setWord(6, 0x0F0F);
    for (const Step& s : c.steps) bench.run(s.op, s.address, s.data);
    EXPECT_EQ(bench.chip.word(5), c.expected5);
    EXPECT_EQ(bench.chip.word(6), c.expected6);
  }
}

TEST(EepromChip, EnableLatchIsOffAtPowerUpAndIgnoredProgrammingIsReported) {
  Bench bench;
  EXPECT_FALSE(bench.chip.writeEnabled());
  bench.run(Op::write, 5, 0x1234);
  ASSERT_EQ(bench.seen.size(), 1u);
  EXPECT_EQ(bench.seen[0].outcome, ChipOutcome::notEnabled);
  EXPECT_EQ(bench.cyclesDone, 0);
}

TEST(EepromChip, SelfTimedCycleStartsWhenCsFallsAndDoShowsBusyThenReady) {
  Bench bench;
  bench.run(Op::ewen);
  bench.sendHeader(Op::write, 5, 0x1234);
  bench.wait(cycleNs);  // CS still high: nothing starts
  EXPECT_FALSE(bench.chip.cycleRunning());
  bench.deselect();
  EXPECT_TRUE(bench.chip.cycleRunning());
  bench.select();
  EXPECT_FALSE(bench.chip.doPin()) << "busy";
  bench.wait(cycleNs - 3 * pinStepNs);
  EXPECT_FALSE(bench.chip.doPin()) << "still busy just before the end";
  EXPECT_EQ(bench.chip.word(5), 0xFFFF) << "an unfinished cycle does not change the word";
  bench.wait(2 * pinStepNs);
  EXPECT_TRUE(bench.chip.doPin()) << "ready";
  EXPECT_EQ(bench.chip.word(5), 0x1234);
  EXPECT_EQ(bench.cyclesDone, 1);
}

TEST(EepromChip, InstructionDuringBusyCycleIsIgnored) {
  Bench bench;
  bench.run(Op::ewen);
  bench.sendHeader(Op::erase, 5);
  bench.deselect();
  bench.sendHeader(Op::write, 6, 0x1234);  // while the erase runs
  bench.deselect();
  bench.sendHeader(Op::read, 5);
  EXPECT_TRUE(bench.chip.doPin()) << "a READ during the cycle sends no dummy bit";
  bench.deselect();
  bench.wait(cycleNs);
  EXPECT_EQ(bench.chip.word(5), 0xFFFF);
  EXPECT_EQ(bench.chip.word(6), 0xFFFF);
  ASSERT_EQ(bench.seen.size(), 4u);
  EXPECT_EQ(bench.seen[2].outcome, ChipOutcome::busy);
  EXPECT_EQ(bench.seen[3].outcome, ChipOutcome::busy);
  EXPECT_EQ(bench.cyclesDone, 1);
}

TEST(EepromChip, InstructionCutShortByCsFallingIsDropped) {
  Bench bench;
  bench.chip.setWord(5, 0x0000);
  // EWEN with only 5 of its 8 bits.
  bench.select();
  bench.clockBit(true);
  bench.clockBits(0x03, 5);
  bench.deselect();
  EXPECT_FALSE(bench.chip.writeEnabled());
  bench.run(Op::ewen);
  // WRITE with 8 of its 16 data bits.
  bench.select();
  bench.clockBit(true);
  bench.clockBits(1, 2);
  bench.clockBits(5, 6);
  bench.clockBits(0x12, 8);
  bench.deselect();
  EXPECT_FALSE(bench.chip.cycleRunning());
  bench.wait(cycleNs);
  EXPECT_EQ(bench.chip.word(5), 0x0000);
  ASSERT_EQ(bench.seen.size(), 3u);
  EXPECT_EQ(bench.seen[0].outcome, ChipOutcome::cutShort);
  EXPECT_EQ(bench.seen[2].outcome, ChipOutcome::cutShort);
  EXPECT_EQ(bench.seen[2].opcode, ChipOpcode::write);
}

TEST(EepromChip, DummyOneFaultHitsOnlyItsAddress) {
  ChipFaults faults;
  faults.dummyOneAddress = 5;
  Bench bench(faults);
  bench.chip.setWord(5, 0x1234);
  bench.sendHeader(Op::read, 5);
  EXPECT_TRUE(bench.chip.doPin());
  EXPECT_EQ(bench.clockOutWord(), 0x1234);
  bench.deselect();
  bench.sendHeader(Op::read, 4);
  EXPECT_FALSE(bench.chip.doPin());
}

TEST(EepromChip, StuckDoReadsItsLevelEverywhere) {
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    ChipFaults faults;
    faults.stuckDo = level;
    Bench bench(faults);
    bench.chip.setWord(5, 0x5A5A);
    EXPECT_EQ(bench.chip.doPin(), level != 0);
    bench.sendHeader(Op::read, 5);
    EXPECT_EQ(bench.chip.doPin(), level != 0);
    EXPECT_EQ(bench.clockOutWord(), level != 0 ? 0xFFFF : 0x0000);
  }
}

TEST(EepromChip, NeverReadyKeepsDoLowButTheCycleCompletes) {
  ChipFaults faults;
  faults.neverReady = true;
  Bench bench(faults);
  bench.run(Op::ewen);
  bench.sendHeader(Op::write, 5, 0x1234);
  bench.deselect();
  bench.select();
  bench.wait(10 * cycleNs);
  EXPECT_FALSE(bench.chip.doPin());
  EXPECT_EQ(bench.chip.word(5), 0x1234);
}

class ChipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "chip_file_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(ChipFileTest, MissingFileIsAnErasedChipAndIsCreated) {
  uint16_t words[chipWordCount] = {};
  std::string error;
  ChipFile file;
  ASSERT_TRUE(openChipFile(file, path, words, error)) << error;
  closeChipFile(file);
  for (uint16_t w : words) EXPECT_EQ(w, 0xFFFF);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char bytes[200];
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  EXPECT_EQ(n, 128u);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(bytes[i], 0xFF);
}

TEST_F(ChipFileTest, WordNIsAtBytes2NLowAnd2NPlus1High) {
  uint16_t words[chipWordCount];
  for (unsigned n = 0; n < chipWordCount; ++n) words[n] = static_cast<uint16_t>(0x0100 * n + 0xA0);
  std::string error;
  uint16_t before[chipWordCount];
  ChipFile file;
  ASSERT_TRUE(openChipFile(file, path, before, error));
  ASSERT_TRUE(storeChipFile(file, words, error));
  closeChipFile(file);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char bytes[128];
  ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, f), 128u);
  std::fclose(f);
  EXPECT_EQ(bytes[2 * 3], 0xA0);
  EXPECT_EQ(bytes[2 * 3 + 1], 0x03);
  uint16_t back[chipWordCount] = {};
  ASSERT_TRUE(openChipFile(file, path, back, error));
  closeChipFile(file);
  for (unsigned n = 0; n < chipWordCount; ++n) EXPECT_EQ(back[n], words[n]);
}

TEST_F(ChipFileTest, FileOfAnotherSizeIsRefused) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("short", f);
  std::fclose(f);
  uint16_t words[chipWordCount];
  std::string error;
  ChipFile file;
  EXPECT_FALSE(openChipFile(file, path, words, error));
  EXPECT_EQ(file.file.handle, -1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
