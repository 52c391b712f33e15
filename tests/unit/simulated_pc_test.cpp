// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC: PCI BIOS, port space, tick count, the controller's AutoLoad, the chip
// file updated per completed cycle, power failure, trace and waveform.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chip_file.h"
#include "sim/recorded_pc.h"

namespace {

// The words the chip file holds now.
bool loadWords(const std::string& path, uint16_t* words, std::string& error) {
  // Opens the file anew at each call, so the words come from the file and not from the simulated
  // chip's memory. It is closed after a failed opening too.
  ChipFile file;
  bool loaded = openChipFile(file, path, words, error);
  closeChipFile(file);
  return loaded;
}

// The default card's base address E001h without its I/O flag in bit 0.
constexpr uint16_t base = 0xE000;
constexpr uint16_t commandPort = base + 0x00;
constexpr uint16_t eepromControlPort = base + 0x01;

// The running test's name keeps tests from sharing a file, and the stem separates the files of one
// test. Call it only inside a test: elsewhere there is no current test to ask for its name.
std::string tempPath(const char* stem) {
  return ::testing::TempDir() + "simulated_pc_test_" + stem + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A file that cannot be opened gives an empty text, so the searches in it fail as ordinary test
// failures.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drives the EEPROM lines through the EEPROM control register in programming mode.
struct PortBench {
  // Keeps a reference, so the PC must outlive the bench.
  explicit PortBench(RecordedPc& p) : pc(p) {}
  // 80h selects programming mode and must be in every write. Below it 08h is CS, 04h is SK and 02h
  // is DI. Each call is one port access and so takes one bus cycle, on which the access counts and
  // times in the tests rest.
  void lines(uint8_t csSkDi) { pc.writePortByte(eepromControlPort, static_cast<uint8_t>(0x80 | csSkDi)); }
  void enter() {
    // The top two bits of the command select the register page, here page 3, where the EEPROM
    // control register is written. It has to come before the first change of the lines.
    pc.writePortByte(commandPort, 0xE1);
    lines(0x00);
  }
  // DI is set while SK is low and held until SK has fallen again, so the chip sees a steady bit at
  // the rising edge. A one is written as 8Ah, 8Eh, 8Ah.
  void bit(bool b) {
    uint8_t di = b ? 0x02 : 0x00;
    lines(0x08 | di);
    lines(0x0C | di);
    lines(0x08 | di);
  }
  // Sends the highest bit first; 45h in 8 bits goes out as 0, 1, 0, 0, 0, 1, 0, 1. A count of zero
  // sends nothing, which serves instructions without data.
  void bits(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) bit(((value >> i) & 1) != 0);
  }
  // A start bit, two opcode bits with six address bits, then the data. 45h is 01 000101, WRITE to
  // word 5; 30h is 00 110000, EWEN. The final write drops CS, without which no write cycle would
  // start. EWEN takes 9 * 3 + 1 = 28 accesses, WRITE with its 16 data bits 25 * 3 + 1 = 76.
  void instruction(unsigned field8, int dataBits = 0, unsigned data = 0) {
    bit(true);
    bits(field8, 8);
    bits(data, dataBits);
    lines(0x00);
  }
  // Reading the line costs a bus cycle, so polling it is what moves the simulated time on.
  bool doLine() { return (pc.readPortByte(eepromControlPort) & 0x01) != 0; }
  RecordedPc& pc;
};

SimConfig memoryOnly() { return SimConfig{}; }

TEST(SimulatedPc, PciBiosPresenceAndMechanismBits) {
  for (uint8_t mechanism : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    SimConfig config = memoryOnly();
    config.mechanism = mechanism;
    RecordedPc pc(config);
    PciBiosPresence p = pc.pciBiosPresent();
    EXPECT_FALSE(p.carry);
    EXPECT_EQ(p.al, mechanism);
  }
  SimConfig config = memoryOnly();
  config.pciBiosPresent = false;
  RecordedPc pc(config);
  EXPECT_TRUE(pc.pciBiosPresent().carry);
}

TEST(SimulatedPc, PciSearchByIndexSetsCarryWhenNothingMatches) {
  SimConfig config = memoryOnly();
  // Keeps the default identifiers, so it is a second match for the same search, on another bus:
  // the high byte of the location is the bus, 01h.
  SimPciDevice second;
  second.pciLocation = 0x0158;
  second.bar0 = 0xD001;
  SimPciDevice other;
  other.vendorId = 0x1111;
  other.pciLocation = 0x0060;
  // The foreign device goes between the two matching ones. Index 1 must therefore find the third
  // device, as the index counts matches and not devices.
  config.devices.push_back(other);
  config.devices.push_back(second);
  RecordedPc pc(config);
  struct Case {
    uint16_t vendorId, deviceId, index;
    bool carry;
    uint16_t location;
  };
  const Case cases[] = {
      {0x7E5A, 0x6B51, 0, false, 0x0050}, {0x7E5A, 0x6B51, 1, false, 0x0158},
      {0x7E5A, 0x6B51, 2, true, 0},       {0x1111, 0x6B51, 0, false, 0x0060},
      {0x7E5A, 0x6B52, 0, true, 0},       {0xFFFF, 0x6B51, 0, true, 0},
      {0xFFFF, 0xFFFF, 0, true, 0},
  };
  for (const Case& c : cases) {
    // Packs the case into one number for the message. The index is added to the top byte, so index
    // 1 of 7E5A:6B51 shows as the decimal value of 7F5A6B51h.
    SCOPED_TRACE(c.vendorId * 0x10000u + c.deviceId + c.index * 0x1000000u);
    PciDeviceSearch s = pc.pciFindDevice(c.deviceId, c.vendorId, c.index);
    EXPECT_EQ(s.carry, c.carry);
    // The location means something only when carry is clear.
    if (!c.carry) {
      EXPECT_EQ(s.pciLocation, c.location);
    }
  }
  // A word read at 10h gives the low half of the base address, I/O flag included.
  EXPECT_EQ(pc.pciReadConfigWord(0x0050, 0x10), 0xE001);
  EXPECT_EQ(pc.pciReadConfigWord(0x0158, 0x10), 0xD001);
  EXPECT_EQ(pc.pciReadConfigByte(0x0050, 0x3C), 11);
  EXPECT_EQ(pc.pciReadConfigWord(0x0050, 0x00), 0x7E5A);
  EXPECT_EQ(pc.pciReadConfigWord(0x0050, 0x02), 0x6B51);
  EXPECT_EQ(pc.pciReadConfigWord(0x0700, 0x10), 0xFFFF) << "no device there";
}

TEST(SimulatedPc, UnclaimedPortsReadFFAndIgnoreWrites) {
  RecordedPc pc(memoryOnly());
  // DFFFh is the last port below the card and base + 20h the first above its 32 ports.
  for (uint16_t port : {uint16_t{0x0300}, uint16_t{0xDFFF}, uint16_t{base + 0x20}, uint16_t{0x0000}}) {
    pc.writePortByte(port, 0x12);
    EXPECT_EQ(pc.readPortByte(port), 0xFF) << port;
  }
  SimConfig config = memoryOnly();
  config.devices.clear();
  RecordedPc noCard(config);
  // The same port gives an identification byte when the card is there, so FFh shows that it went
  // with the device.
  EXPECT_EQ(noCard.readPortByte(base + 0x0A), 0xFF);
}

TEST(SimulatedPc, IoDelayIsTenCountedReadsOfPort61) {
  RecordedPc pc(memoryOnly());
  // Recording is switched on before the delay, so that its reads are in the list.
  pc.recordPortAccesses(true);
  uint64_t before = pc.nowNs();
  pc.ioDelay();
  ASSERT_EQ(pc.portAccesses().size(), 10u);
  for (const PortAccess& a : pc.portAccesses()) {
    EXPECT_EQ(a.port, 0x61);
    EXPECT_FALSE(a.isWrite);
  }
  // The delay is made of bus cycles: ten reads at 1000 ns each, counted as one pause and ten port
  // reads.
  EXPECT_EQ(pc.nowNs() - before, 10u * 1000u);
  EXPECT_EQ(pc.counters().pauses, 1u);
  EXPECT_EQ(pc.counters().portReads, 10u);
}

TEST(SimulatedPc, ControllerRegistersAndIdentification) {
  SimConfig config = memoryOnly();
  RecordedPc pc(config);
  pc.writePortByte(commandPort, 0x21);
  EXPECT_EQ(pc.readPortByte(commandPort), 0x21);
  EXPECT_EQ(pc.readPortByte(base + 0x0A), 0x50);
  EXPECT_EQ(pc.readPortByte(base + 0x0B), 0x43);
  pc.writePortByte(commandPort, 0xE1);
  EXPECT_NE(pc.readPortByte(base + 0x0A), 0x50) << "identification is on page 0 only";
  // The value read is of no interest; the reading itself resets the controller and brings the
  // command register from E1h back to 21h.
  pc.readPortByte(base + 0x1F);
  EXPECT_EQ(pc.commandRegister(), 0x21) << "the reset port stops the controller in page 0";

  // From here on the configuration describes a faulty card: what is written to the command
  // register does not come back, and the first identification byte is wrong.
  config.commandReadback = 0x22;
  config.idBytes[0] = 0x51;
  RecordedPc faulty(config);
  faulty.writePortByte(commandPort, 0x21);
  EXPECT_EQ(faulty.readPortByte(commandPort), 0x22);
  EXPECT_EQ(faulty.readPortByte(base + 0x0A), 0x51);
}

TEST(SimulatedPc, TickCountFollowsTheTimeOfDayAndRestartsAtMidnight) {
  struct Case {
    uint64_t startUs;
    uint32_t ticks;
  };
  // A day has 1800B0h = 1573040 ticks, and fractions are dropped. At 23:59:59 that is 86399 *
  // 1573040 / 86400 = 1573021.8, hence 18009Dh.
  const Case cases[] = {
      {0, 0},
      {12ull * 3600 * 1000000, 0x0C0058},  // noon: half of 1800B0h
      {86399ull * 1000000, 0x18009D},
      {1000000, 18},  // about 18.2 a second
  };
  for (const Case& c : cases) {
    SimConfig config = memoryOnly();
    config.startOfDayUs = c.startUs;
    RecordedPc pc(config);
    EXPECT_EQ(pc.tickCount(), c.ticks) << c.startUs;
  }
  SimConfig config = memoryOnly();
  config.startOfDayUs = 86399ull * 1000000;  // 23:59:59
  config.busCycleNs = 1000000000;            // one second per reading
  RecordedPc pc(config);
  // The bus cycle passes before the count is taken: the first reading moves 23:59:59 on to
  // midnight and gives 0, the second is one second later and gives 18.
  EXPECT_EQ(pc.readTickCount(), 0u) << "midnight";
  EXPECT_EQ(pc.readTickCount(), 18u);
  EXPECT_EQ(pc.counters().tickReads, 2u);
}

TEST(SimulatedPc, AutoLoadFillsTheStationAddressFromWords1To3) {
  RecordedPc pc(memoryOnly());
  // The low byte of a word comes first in the address, so 1100h supplies the bytes 00h and 11h.
  pc.setChipWord(1, 0x1100);
  pc.setChipWord(2, 0x3322);
  pc.setChipWord(3, 0x5544);
  pc.writePortByte(commandPort, 0xE1);
  pc.writePortByte(eepromControlPort, 0x75);  // mode 01, bits 5-0 = 35h
  EXPECT_EQ(pc.readPortByte(eepromControlPort), 0x75);
  // Tick readings serve as a clock here, 1 us each, and leave the controller's registers alone.
  for (int i = 0; i < 200; ++i) pc.readTickCount();  // 0.2 ms: not done yet
  EXPECT_EQ(pc.stationAddress()[0], 0x00);
  EXPECT_EQ(pc.stationAddress()[1], 0x00);
  for (int i = 0; i < 5000; ++i) pc.readTickCount();
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (unsigned n = 0; n < 6; ++n) EXPECT_EQ(pc.stationAddress()[n], expected[n]) << n;
  ASSERT_FALSE(pc.instructions().empty());
  EXPECT_EQ(pc.instructions()[0].opcode, ChipOpcode::read);
  // The load begins reading at word 0, although the address is taken from words 1 to 3.
  EXPECT_EQ(pc.instructions()[0].address, 0);
  // Puts the mode bits back to 00 and leaves the lower six as they were, before the address is
  // read through page 1.
  pc.writePortByte(eepromControlPort, 0x35);
  pc.writePortByte(commandPort, 0x21);
  pc.writePortByte(commandPort, 0x61);  // page 1: PAR0-5 at 01h-06h
  EXPECT_EQ(pc.readPortByte(base + 0x02), 0x11);
}

TEST(SimulatedPc, AutoLoadStoppedEarlyLoadsNothing) {
  RecordedPc pc(memoryOnly());
  pc.setChipWord(1, 0x1100);
  pc.writePortByte(commandPort, 0xE1);
  pc.writePortByte(eepromControlPort, 0x40);
  // Mode 00 follows one access after the load was started, long before it can finish.
  pc.writePortByte(eepromControlPort, 0x00);
  for (int i = 0; i < 5000; ++i) pc.readTickCount();
  // Byte 1 is the telling one: a completed load would have made it 11h, while byte 0 would be 00h
  // either way.
  EXPECT_EQ(pc.stationAddress()[1], 0x00);
}

TEST(SimulatedPc, ProgrammingThroughPortsUpdatesTheFileAsEachCycleCompletes) {
  std::string path = tempPath("eeprom");
  // A file left by an earlier run would hold 1234h already. Its absence is no error, so the result
  // is ignored.
  std::remove(path.c_str());
  SimOutputs outputs;
  outputs.eepromPath = path;
  RecordedPc pc(memoryOnly(), outputs);
  ASSERT_TRUE(pc.ok()) << pc.error();
  PortBench bench(pc);
  bench.enter();
  bench.instruction(0x30);                 // EWEN
  bench.instruction(0x45, 16, 0x1234);     // WRITE 05 1234: cycle starts as CS falls
  // CS must be raised again for the chip to show busy or ready on DO.
  bench.lines(0x08);
  EXPECT_FALSE(bench.doLine()) << "busy";
  uint16_t words[chipWordCount];
  std::string error;
  ASSERT_TRUE(loadWords(path, words, error));
  EXPECT_EQ(words[5], 0xFFFF) << "not before the cycle completes";
  // The limit on the polls ends the loop if the chip never gets ready, and the upper bound below
  // then fails.
  int polls = 0;
  while (!bench.doLine() && polls < 100000) ++polls;
  EXPECT_GT(polls, 4000);  // 5 ms at 1 us a read
  EXPECT_LT(polls, 5100);
  ASSERT_TRUE(loadWords(path, words, error));
  EXPECT_EQ(words[5], 0x1234);
  EXPECT_EQ(pc.chipWord(5), 0x1234);

  ASSERT_GE(pc.instructions().size(), 2u);
  // Entry 0 is the EWEN, which is recorded like any other instruction.
  EXPECT_EQ(pc.instructions()[1].opcode, ChipOpcode::write);
  EXPECT_EQ(pc.instructions()[1].data, 0x1234);
  std::remove(path.c_str());
}

// The hook is a plain function with a context pointer, hence static; the pointer leads back to the
// counter. The probe must live as long as the PC that holds its address.
struct PowerFailProbe {
  int calls = 0;
  static void hook(void* context) { ++static_cast<PowerFailProbe*>(context)->calls; }
};

TEST(SimulatedPc, PowerFailsAfterNAccessesAndTheUnfinishedCycleChangesNothing) {
  std::string path = tempPath("eeprom");
  std::remove(path.c_str());
  // Count the accesses up to the start of the write cycle first.
  uint64_t toCycleStart;
  {
    RecordedPc pc(memoryOnly());
    PortBench bench(pc);
    bench.enter();
    bench.instruction(0x30);
    bench.instruction(0x45, 16, 0x1234);
    // Comes to 2 accesses for enter(), 28 for EWEN and 76 for WRITE, 106 in all. Counting them in
    // a trial run keeps the test right if the bench changes.
    toCycleStart = pc.counters().portReads + pc.counters().portWrites;
  }
  PowerFailProbe probe;
  SimOutputs outputs;
  outputs.eepromPath = path;
  SimConfig config = memoryOnly();
  // With 106 accesses up to the cycle's start the power fails after access 206.
  config.powerFailAfter = static_cast<int64_t>(toCycleStart + 100);  // 0.1 ms into the cycle
  config.powerFailHook = PowerFailProbe::hook;
  config.powerFailContext = &probe;
  RecordedPc pc(config, outputs);
  PortBench bench(pc);
  bench.enter();
  bench.instruction(0x30);
  bench.instruction(0x45, 16, 0x1234);
  // Brings the count to 205, one short of the limit.
  for (int i = 0; i < 99; ++i) pc.readPortByte(0x61);
  EXPECT_EQ(probe.calls, 0);
  pc.readPortByte(0x61);  // access N: still done
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(pc.readPortByte(commandPort), 0xFF) << "the next one finds the PC dead";
  EXPECT_EQ(probe.calls, 1);
  // 10000 reads would be 10 ms, twice the length of the write cycle. If time still ran for a dead
  // PC, the word would be written after all.
  for (int i = 0; i < 10000; ++i) pc.readPortByte(0x61);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_FALSE(pc.poweredOn());
  // Finishing must not complete the interrupted cycle, neither in the chip nor in the file.
  pc.finish();
  EXPECT_EQ(pc.chipWord(5), 0xFFFF);
  uint16_t words[chipWordCount];
  std::string error;
  ASSERT_TRUE(loadWords(path, words, error));
  EXPECT_EQ(words[5], 0xFFFF);
  std::remove(path.c_str());
}

TEST(SimulatedPc, TraceAndWaveform) {
  std::string tracePath = tempPath("trace");
  std::string vcdPath = tempPath("vcd");
  SimOutputs outputs;
  outputs.tracePath = tracePath;
  outputs.vcdPath = vcdPath;
  {
    RecordedPc pc(memoryOnly(), outputs);
    ASSERT_TRUE(pc.ok()) << pc.error();
    pc.setChipWord(5, 0xBEEF);
    PortBench bench(pc);
    bench.enter();
    bench.instruction(0x30);
    bench.instruction(0x45, 16, 0x1234);
    // 6 ms of reads outlast the 5 ms cycle, so the line saying that it is done is in the trace
    // before EWDS.
    for (int i = 0; i < 6000; ++i) pc.readPortByte(0x61);
    bench.instruction(0x00);
    // 7Bh is 01 111011, WRITE to word 3Bh. The chip gets the complete instruction and must still
    // ignore it, since EWDS came first.
    bench.instruction(0x7B, 16, 0x0000);  // WRITE 3B after EWDS
    pc.finish();
  }
  std::string trace = readText(tracePath);
  EXPECT_NE(trace.find(" ms  EWEN\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ms  WRITE 05 1234\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ms  WRITE 05 done\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ms  EWDS\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("WRITE 3B 0000 (ignored: erase/write disabled)"), std::string::npos);
  std::string vcd = readText(vcdPath);
  for (const char* wire : {"$var wire 1 c cs $end", "$var wire 1 k sk $end",
                           "$var wire 1 i di $end", "$var wire 1 o do $end"}) {
    EXPECT_NE(vcd.find(wire), std::string::npos) << wire;
  }
  EXPECT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
  // One bus cycle is 1 us: the start bit's CS and DI rise at the third access, SK at the
  // fourth.
  EXPECT_NE(vcd.find("\n#3\n1c\n1i\n#4\n1k\n#5\n0k\n"), std::string::npos) << vcd.substr(0, 400);
  std::remove(tracePath.c_str());
  std::remove(vcdPath.c_str());
}

}  // namespace
