// The card-access code (discovery, probe, AutoLoad, tick wait, EEPROM protocol) against
// the simulated PC: the exact accesses it makes and what it leaves on the card.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "posix/console_stream.h"
#include "config/eeprom_image.h"
#include "hw/controller.h"
#include "hw/eeprom_protocol.h"
#include "hw/pci_discovery.h"
#include "hw/wait_ticks.h"
#include "sim/simulated_pc.h"

namespace {

constexpr uint16_t ioBase = 0xE000;
constexpr uint16_t commandPort = ioBase;
constexpr uint16_t controlPort = ioBase + 1;
constexpr uint16_t resetPortAddress = ioBase + 0x1F;
constexpr uint32_t ticksPerDay = 0x1800B0;

// Console output of one piece of code, captured.
class Console {
 public:
  Console() : file_(std::tmpfile()) { setConsoleOutput(file_); }
  ~Console() {
    // The output is detached before the stream is closed, so that nothing printed later goes to a
    // closed FILE.
    setConsoleOutput(nullptr);
    std::fclose(file_);
  }
  std::string text() {
    // The stream was being written until now, and C requires a flush or a repositioning before it
    // may be read.
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) bytes += static_cast<char>(c);
    return bytes;
  }

 private:
  std::FILE* file_;
};

// The start of the day at which the BIOS count reads `ticks`.
uint64_t startAtTick(uint64_t ticks) {
  // Rounds up because biosTickCount rounds down. One tick is about 54925.49 microseconds, so tick
  // 1000 begins at 54925494.58 and the result is 54925495; one microsecond less would still count
  // as tick 999. The wait tests thus begin with almost a whole tick ahead of them.
  return (ticks * 86400ull * 1000000ull + ticksPerDay - 1) / ticksPerDay;
}

std::vector<PortAccess> cardAccesses(const SimulatedPc& pc) {
  std::vector<PortAccess> card;
  for (const PortAccess& access : pc.portAccesses()) {
    if (access.port >= ioBase && access.port < ioBase + 0x20) card.push_back(access);
  }
  return card;
}

TEST(Discovery, MechanismLinesAndResults) {
  struct Row {
    bool present;
    uint8_t mechanism;
    uint16_t result;
    const char* printed;
  } rows[] = {
      {false, 1, 0, ""},
      {true, 0, 3, ""},
      {true, 1, 1, " \n\nThis is Mechanism One PCI system. \n\n"},
      {true, 2, 2, " \n\nThis is Mechanism Two PCI system. \n\n"},
      {true, 3, 1, " \n\nThis is Mechanism One PCI system. \n\n"},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.pciBiosPresent = row.present;
    config.mechanism = row.mechanism;
    SimulatedPc pc(config);
    Console console;
    EXPECT_EQ(checkPciBios(pc), row.result);
    EXPECT_EQ(console.text(), row.printed);
  }
}

// Bit 0 of the register's low word is masked off and bit 1 is kept: E001h gives E000h, but E003h
// gives E002h. The base prints in hex and the interrupt line in decimal, both padded to two
// digits, hence 00 and 05.
TEST(Discovery, FindCardReadsBarAndInterruptLine) {
  struct Row {
    uint32_t bar0;
    uint8_t irq;
    uint16_t ioBase;
    const char* printed;
  } rows[] = {
      {0x0000E001, 11, 0xE000, "\a\a\a IOBASE = E000,   \a\a\a IRQ = 11  \n "},
      {0x0000E003, 5, 0xE002, "\a\a\a IOBASE = E002,   \a\a\a IRQ = 05  \n "},   // bit 1 stays
      {0xABCD0301, 255, 0x0300, "\a\a\a IOBASE = 300,   \a\a\a IRQ = 255  \n "},  // high word unread
      {0x00000001, 9, 0, "\a\a\a IOBASE = 00,   \a\a\a IRQ = 09  \n "},           // no usable base
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.devices[0].bar0 = row.bar0;
    config.devices[0].interruptLine = row.irq;
    SimulatedPc pc(config);
    Console console;
    EXPECT_EQ(findCard(pc, 0x7E5A, 0x6B51), row.ioBase);
    EXPECT_EQ(console.text(), row.printed);
  }
}

TEST(Discovery, FirstOfTwoCardsAndNoMatch) {
  SimConfig config;
  SimPciDevice second;
  second.bar0 = 0xD001;
  second.pciLocation = 0x0100;
  config.devices.push_back(second);
  SimulatedPc pc(config);
  Console console;
  EXPECT_EQ(findCard(pc, 0x7E5A, 0x6B51), 0xE000);
  EXPECT_EQ(findCard(pc, 0x1234, 0x5678), 0);
  // On PCI an absent device reads as FFFFh, so a search for this pair must not take an empty slot
  // for a card.
  EXPECT_EQ(findCard(pc, 0xFFFF, 0xFFFF), 0);
}

// Eight writes of 0 and one read at the reset port, the command register written and read back,
// then two identification bytes: 13 accesses. The log is compared unfiltered, so a stray access at
// another port also fails.
TEST(Probe, ExactAccessesOfAnAnsweringController) {
  SimulatedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  EXPECT_EQ(probeController(pc, ioBase), 0);

  std::vector<PortAccess> expected;
  for (int i = 0; i < 8; ++i) expected.push_back({resetPortAddress, 0x00, true});
  // This value is copied from the log itself, so the entry checks the place, port and direction of
  // the ninth access and leaves its value open.
  expected.push_back({resetPortAddress, pc.portAccesses()[8].value, false});
  expected.push_back({commandPort, 0x21, true});
  expected.push_back({commandPort, 0x21, false});
  expected.push_back({ioBase + 0x0A, 0x50, false});
  expected.push_back({ioBase + 0x0B, 0x43, false});
  EXPECT_EQ(pc.portAccesses(), expected);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// The access count shows where the probe gives up. The reset takes nine accesses and the command
// register two, so a refused read-back ends at 11, a wrong first byte at 12 with the second
// unread, and a full probe at 13. Read-back 23h passes and 22h fails; they differ in bit 0.
TEST(Probe, CommandReadbackAndIdentificationBytes) {
  struct Row {
    int readback;
    uint8_t first, second;
    uint8_t result;
    size_t accesses;  // how far the probe read
  } rows[] = {
      {-1, 0x50, 0x43, 0, 13},  {0x23, 0x50, 0x43, 0, 13}, {0x22, 0x50, 0x43, 255, 11},
      {-1, 0x50, 0x44, 255, 13}, {-1, 0x51, 0x43, 255, 12}, {-1, 0x51, 0x44, 255, 12},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.commandReadback = row.readback;
    config.idBytes[0] = row.first;
    config.idBytes[1] = row.second;
    SimulatedPc pc(config);
    pc.recordPortAccesses(true);
    EXPECT_EQ(probeController(pc, ioBase), row.result);
    EXPECT_EQ(pc.portAccesses().size(), row.accesses);
  }
}

TEST(AutoLoad, KeepsTheLowBitsAndLoadsTheStationAddress) {
  SimulatedPc pc(SimConfig{});
  pc.setChipWord(1, 0x1100);
  pc.setChipWord(2, 0x3322);
  pc.setChipWord(3, 0x5544);
  pc.writePortByte(commandPort, 0xE1);
  pc.writePortByte(controlPort, 0x35);
  pc.recordPortAccesses(true);

  autoLoad(pc, ioBase);

  std::vector<PortAccess> card = cardAccesses(pc);
  ASSERT_EQ(card.size(), 6u);
  EXPECT_EQ(card[0], (PortAccess{commandPort, 0xE1, true}));
  EXPECT_EQ(card[1], (PortAccess{controlPort, 0x35, false}));
  EXPECT_EQ(card[2], (PortAccess{controlPort, 0x75, true}));
  EXPECT_EQ(card[3].port, controlPort);
  EXPECT_FALSE(card[3].isWrite);
  // The value read back is left open. Whatever it is, the write must be that value with the top
  // two bits cleared, and this has to bring back the original 35h.
  EXPECT_EQ(card[4], (PortAccess{controlPort, static_cast<uint8_t>(card[3].value & 0x3F), true}));
  EXPECT_EQ(card[4].value, 0x35);
  EXPECT_EQ(card[5], (PortAccess{commandPort, 0x21, true}));

  const uint8_t loaded[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::vector<uint8_t>(pc.stationAddress(), pc.stationAddress() + 6),
            std::vector<uint8_t>(loaded, loaded + 6));
  EXPECT_GE(pc.counters().tickReads, 2u);
}

TEST(WaitTicks, ZeroReadsNoTimer) {
  SimulatedPc pc(SimConfig{});
  waitTicks(pc, 0);
  EXPECT_EQ(pc.counters().tickReads, 0u);
}

// The start may fall anywhere within a tick, so the wait runs until the count has passed 1000 + 2
// = 1002. Ending at 1002 itself could make it almost a tick short.
TEST(WaitTicks, TwoTicksEndAtTheThirdTick) {
  SimConfig config;
  config.startOfDayUs = startAtTick(1000);
  SimulatedPc pc(config);
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 1003u);
}

// The end is computed in 16 bits: FFFEh + 2 wraps to 0 and FFFFh + 2 to 1, and the starting low
// word is already beyond either. The two reads are the start and the first comparison. Compared as
// full counts, 1FFFEh would still have to pass 20000h.
TEST(WaitTicks, LowWordThatWrapsEndsAtOnce) {
  for (uint64_t low : {0xFFFEull, 0xFFFFull}) {
    SimConfig config;
    config.startOfDayUs = startAtTick(0x10000 + low);
    SimulatedPc pc(config);
    waitTicks(pc, 2);
    EXPECT_EQ(pc.counters().tickReads, 2u) << std::hex << low;
  }
}

// From 1800AEh the low word has to pass AEh + 2 = B0h. The count restarts at 0 after 1800AFh,
// before that happens, so the wait runs on through tick 176 of the new day.
TEST(WaitTicks, AcrossMidnightEndsOnTheNewDaysLowWord) {
  SimConfig config;
  config.startOfDayUs = startAtTick(ticksPerDay - 2);
  SimulatedPc pc(config);
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 177u);   // T = 1800B0h: low word B0h, passed at 177
}

EepromImage sampleImage() {
  EepromImage image = defaultImage;
  image.words[0] = 0x0040;
  image.words[1] = 0x1100;
  image.words[2] = 0x3322;
  image.words[3] = 0x5544;
  image.words[13] = 0x1234;
  image.words[16] = 0xBEEF;
  return image;
}

std::vector<ChipInstruction> accepted(const SimulatedPc& pc) {
  std::vector<ChipInstruction> list;
  for (const ChipInstruction& i : pc.instructions()) {
    if (i.outcome == ChipOutcome::accepted) list.push_back(i);
  }
  return list;
}

TEST(EepromProtocol, WholeImageWriteIsFourInstructionsPerWordInAddressOrder) {
  SimulatedPc pc(SimConfig{});
  for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, static_cast<uint16_t>(0xA500 + a));
  EepromImage image = sampleImage();
  writeEeprom(image, pc, ioBase, lastEepromAddress);

  std::vector<ChipInstruction> sent = accepted(pc);
  ASSERT_EQ(sent.size(), 68u);
  const ChipOpcode order[4] = {ChipOpcode::ewen, ChipOpcode::erase, ChipOpcode::write, ChipOpcode::ewds};
  for (int w = 0; w < 17; ++w) {
    int address = eepromAddressOf(w);
    for (int k = 0; k < 4; ++k) {
      const ChipInstruction& i = sent[static_cast<size_t>(4 * w + k)];
      EXPECT_EQ(i.opcode, order[k]) << "word " << w;
      // EWEN and EWDS use the address bits as part of their code, so a word address is compared
      // for ERASE and WRITE alone.
      if (k == 1 || k == 2) {
        EXPECT_EQ(i.address, address);
      }
    }
    EXPECT_EQ(sent[static_cast<size_t>(4 * w + 2)].data, image.words[w]);
    EXPECT_EQ(pc.chipWord(static_cast<unsigned>(address)), image.words[w]);
  }
  for (unsigned a = 12; a < 59; ++a) EXPECT_EQ(pc.chipWord(a), 0xA500 + a);
  EXPECT_FALSE(pc.chipWriteEnabled());
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// An instruction goes out as a leading 0, the start bit 1, two opcode bits and six address bits;
// WRITE adds 16 data bits. Address 7 is 000111, so WRITE is 0 1 01 000111, and 1234h follows as
// 0001 0010 0011 0100.
TEST(EepromProtocol, WordGoesOutMostSignificantBitFirst) {
  SimulatedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  pc.writePortByte(commandPort, 0xE1);
  pc.writePortByte(controlPort, 0x80);
  writeEepromWord(pc, ioBase, 7, 0x1234);

  // DI on each rising SK edge, as the chip sees the bits.
  std::string bits;
  uint8_t previous = 0x80;
  for (const PortAccess& a : pc.portAccesses()) {
    if (!a.isWrite || a.port != controlPort) continue;
    // A bit counts when 04h goes from 0 to 1 while 08h is set, and 02h is then the data: 8Ah
    // followed by 8Eh adds a 1, 88h followed by 8Ch a 0.
    if ((a.value & 0x08) && (a.value & 0x04) && !(previous & 0x04)) bits += (a.value & 0x02) ? '1' : '0';
    previous = a.value;
  }
  // EWEN, ERASE 07, WRITE 07 1234, EWDS
  EXPECT_EQ(bits,
            "0100110000"
            "0111000111"
            "0101000111" "0001001000110100"
            "0100000000");
  EXPECT_EQ(pc.chipWord(7), 0x1234);
}

TEST(EepromProtocol, WholeImageReadIsSixtyFourReads) {
  SimulatedPc pc(SimConfig{});
  EepromImage image = sampleImage();
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  EXPECT_TRUE(readEeprom(readBack, pc, ioBase, lastEepromAddress));
  EXPECT_FALSE(imagesDiffer(readBack, image));

  std::vector<ChipInstruction> sent = accepted(pc);
  ASSERT_EQ(sent.size(), 64u);
  for (unsigned a = 0; a < 64; ++a) {
    EXPECT_EQ(sent[a].opcode, ChipOpcode::read);
    EXPECT_EQ(sent[a].address, a);
  }
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// The chip puts out a 0 ahead of a word's data bits. A 1 in its place means no valid answer, so
// the read stops: words 0 to 4 are stored and the rest keep the filler 7777h.
TEST(EepromProtocol, DummyOneStopsTheReadAtItsAddress) {
  SimConfig config;
  config.chipFaults.dummyOneAddress = 5;
  SimulatedPc pc(config);
  EepromImage image = sampleImage();
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  for (uint16_t& word : readBack.words) word = 0x7777;

  EXPECT_FALSE(readEeprom(readBack, pc, ioBase, lastEepromAddress));
  for (int w = 0; w < 17; ++w) EXPECT_EQ(readBack.words[w], w < 5 ? image.words[w] : 0x7777) << w;
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// Faults that the protocol cannot see end each wait at its bound; only the read-back
// tells a good card from a bad one.
TEST(EepromProtocol, FaultsAreCaughtByTheReadBack) {
  // A data line stuck at 0 passes for a good dummy bit, so the read completes but yields zeros;
  // stuck at 1 it fails the dummy bit. A chip that does not report ready is still programmed once
  // the waits run out, so it verifies.
  struct Row {
    const char* name;
    ChipFaults faults;
    bool readComplete;
    bool verifies;
  } rows[] = {
      {"stuck DO 0", {0, -1, -1, false, false}, true, false},
      {"stuck DO 1", {1, -1, -1, false, false}, false, false},
      {"never ready", {-1, -1, -1, true, false}, true, true},
      {"write fails at 61", {-1, 61, -1, false, false}, true, false},
      {"write does not erase", {-1, -1, -1, false, true}, true, true},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.chipFaults = row.faults;
    SimulatedPc pc(config);
    // Old contents make a missing erase matter: if WRITE could just clear bits, 1100h over 0F0Fh
    // would leave 0100h. The separate ERASE before it lets the last row verify.
    for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, 0x0F0F);
    EepromImage image = sampleImage();
    writeEeprom(image, pc, ioBase, lastEepromAddress);
    EepromImage readBack{};
    bool complete = readEeprom(readBack, pc, ioBase, lastEepromAddress);
    EXPECT_EQ(complete, row.readComplete) << row.name;
    EXPECT_EQ(complete && !imagesDiffer(readBack, image), row.verifies) << row.name;
    EXPECT_EQ(pc.eepromControlRegister(), 0x00) << row.name;
    EXPECT_EQ(pc.commandRegister(), 0x21) << row.name;
  }
}

}  // namespace
