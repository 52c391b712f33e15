// SPDX-License-Identifier: GPL-2.0-or-later
// The card-access code (discovery, probe, AutoLoad, tick wait, EEPROM protocol) against
// the simulated PC: the exact accesses it makes and what it leaves on the card.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/programming.h"
#include "app/run.h"
#include "base/console.h"
#include "host/console_stream.h"
#include "config/eeprom_image.h"
#include "hw/card_eeprom.h"
#include "hw/controller.h"
#include "hw/eeprom_protocol.h"
#include "hw/pci_bios.h"
#include "hw/pci_discovery.h"
#include "hw/pci_slot.h"
#include "hw/wait_ticks.h"
#include "host/host_driver.h"
#include "sim/recorded_pc.h"
#include "tests/support/test_support.h"

namespace {

// The card the run would take under the IDs, no slot named.
CardLocation findCardIn(PciBus& bus, uint16_t vendorId, uint16_t deviceId) {
  // The listing stays behind when the function returns; the tests need only the CardLocation that
  // findCard hands back by value.
  PciDevice listed[maxListedDevices];
  return findCard(bus, PciDeviceFilter{vendorId, deviceId, PciSlot{}}, listed);
}

// The host driver with a PC of the test's.
class PcProgram final : public HostProgram {
 public:
  // Keeps a reference, so the PC has to outlive this object.
  explicit PcProgram(Platform& pc) : pc_(pc) {}
  const char* logName() const override { return "prog9346-sim"; }
  // Hands the driver the test's own PC and leaves the status argument as it was. Because the PC
  // belongs to the test, its state and reports can still be read once runHostProgram has returned.
  Platform* openPlatform(HostRun&, int&) override { return &pc_; }

 private:
  Platform& pc_;
};

// The I/O base of the simulated card in a default SimConfig, as FirstOfTwoCardsAndNoMatch checks.
// Tests that call the probe or the EEPROM code directly pass it without a search first.
constexpr uint16_t ioBase = 0xE000;
constexpr uint16_t commandPort = ioBase;
constexpr uint16_t controlPort = ioBase + 1;
constexpr uint16_t resetPortAddress = ioBase + 0x1F;
// 1573040 ticks, after which the BIOS count starts again from 0. The low word of this number, B0h,
// matters to the midnight test.
constexpr uint32_t ticksPerDay = 0x1800B0;

// The start of the day at which the BIOS count reads `ticks`.
uint64_t startAtTick(uint64_t ticks) {
  // Rounds up to the first whole microsecond inside the tick. One tick lasts about 54925.49 us, so
  // tick 1 gives 54926; rounding down would give 54925, which still belongs to tick 0. The product
  // stays far within 64 bits for a tick of one day.
  return (ticks * 86400ull * 1000000ull + ticksPerDay - 1) / ticksPerDay;
}

// Keeps the accesses to the 32 ports from ioBase up, in their order, so a test can index the
// card's own sequence without the pause reads of port 61h in between.
std::vector<PortAccess> cardAccesses(const RecordedPc& pc) {
  std::vector<PortAccess> card;
  for (const PortAccess& access : pc.portAccesses()) {
    if (access.port >= ioBase && access.port < ioBase + 0x20) card.push_back(access);
  }
  return card;
}

// Discovery reports through its results and prints nothing; the run prints the lines.
TEST(Discovery, MechanismResults) {
  // The first row has a mechanism bit set but no BIOS present: the presence answer has to outrank
  // the mechanism byte. With the BIOS there and neither bit set the result is a separate value,
  // not none.
  struct Row {
    bool present;
    uint8_t mechanism;
    PciMechanism result;
  } rows[] = {
      {false, 1, PciMechanism::none},
      {true, 0, PciMechanism::neither},
      {true, 1, PciMechanism::mechanismOne},
      {true, 2, PciMechanism::mechanismTwo},
      {true, 3, PciMechanism::mechanismOne},   // bit 0 wins
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.pciBiosPresent = row.present;
    config.mechanism = row.mechanism;
    RecordedPc pc(config);
    ConsoleCapture console;
    EXPECT_EQ(pc.pciMechanism(), row.result) << int(row.mechanism);
    EXPECT_EQ(console.text(), "");
  }
}

TEST(Discovery, FindCardReadsBarAndInterruptLine) {
  struct Row {
    // Only bit 0 is taken off the low word: E003h gives E002h, and ABCD0301h gives 0300h. Bit 0
    // also decides whether there is an I/O base at all, which is why E001h gives E000h and E000h
    // gives 0.
    uint32_t bar0;
    uint8_t irq;
    uint16_t ioBase;
  } rows[] = {
      {0x0000E001, 11, 0xE000},
      {0x0000E003, 5, 0xE002},    // bit 1 stays
      {0xABCD0301, 255, 0x0300},  // high word unread
      {0x00000001, 9, 0},         // an I/O base of 0
      // Memory base address registers (bit 0 clear) give no I/O base, whatever their
      // low word holds: a 32-bit one, a 64-bit prefetchable one, one below 1 MB.
      {0x0000E000, 10, 0},
      {0xFEBF000C, 10, 0},
      {0x000C8002, 3, 0},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.devices[0].bar0 = row.bar0;
    config.devices[0].interruptLine = row.irq;
    RecordedPc pc(config);
    pc.recordPortAccesses(true);
    ConsoleCapture console;
    CardLocation card = findCardIn(pc, 0x7E5A, 0x6B51);
    // The search says found even when the I/O base comes out as 0. Turning that into "No card
    // found" is the run's work, as RunWithAMemoryBarTouchesNoPort shows.
    EXPECT_EQ(card.result, CardSearch::found) << std::hex << row.bar0;
    EXPECT_EQ(card.ioBase, row.ioBase) << std::hex << row.bar0;
    EXPECT_EQ(card.interruptLine, row.irq) << std::hex << row.bar0;
    EXPECT_EQ(console.text(), "");
    // The search works through PCI BIOS calls alone, so a recording that is switched on must stay
    // empty.
    EXPECT_TRUE(pc.portAccesses().empty());
  }
}

// A PCI BIOS of three devices with the card's IDs that writes down every call made to it.
class LoggingBios final : public PciBios {
 public:
  std::string calls;

  // None of the expected call texts contains "present; ", so a listing that asked for the BIOS's
  // presence would fail the comparison.
  PciBiosPresence pciBiosPresent() override {
    calls += "present; ";
    return PciBiosPresence{false, 1};
  }
  // The IDs are ignored and each index below 3 gives a device. A true first field means that no
  // device has this index, which is how the listing learns that it has reached the end.
  PciDeviceSearch pciFindDevice(uint16_t, uint16_t, uint16_t index) override {
    calls += "find " + std::to_string(index) + "; ";
    if (index >= 3) return PciDeviceSearch{true, 0};
    return PciDeviceSearch{false, locations[index]};
  }
  // The value depends on the location, so a word read from the wrong device shows up in bar0. The
  // three locations are even, which keeps bit 0 set and makes each register an I/O one: 0108h
  // gives C109h.
  uint16_t pciReadConfigWord(uint16_t location, uint16_t reg) override {
    calls += "word " + std::to_string(reg) + "; ";
    return static_cast<uint16_t>(0xC001 + location);
  }
  // The low byte of the location, again to tell the devices apart: 50h, 08h and 00h.
  uint8_t pciReadConfigByte(uint16_t location, uint16_t reg) override {
    calls += "byte " + std::to_string(reg) + "; ";
    return static_cast<uint8_t>(location);
  }

 private:
  // The bus is in the high byte, the device in bits 7-3 and the function in bits 2-0. These are
  // 00:0a.0, 01:01.0 and 03:00.0, the slots that the cases name.
  static constexpr uint16_t locations[3] = {0x0050, 0x0108, 0x0300};
};

// The index loop asks the PCI BIOS only what the listing needs: the first device in
// PCI BIOS order reads as the plain search did, a slot passes over the devices before
// it unread, and a slot outside domain 0 asks nothing.
TEST(Discovery, ListingOverThePciBiosAsksOnlyWhatItNeeds) {
  struct Case {
    const char* slot;  // null: none named
    // The listing ends when the array is full or when a find fails, whichever comes first. With
    // capacity 1 it stops after index 0 and does not ask for index 1; with capacity 8 it goes on
    // to the failing index 3, even when a named slot has already matched. Register 16 is base
    // address register 0 and register 60 the interrupt line.
    int capacity;
    int listed;
    uint16_t firstLocation;
    const char* calls;
  };
  const Case cases[] = {
      {nullptr, 1, 1, 0x0050, "find 0; word 16; byte 60; "},
      {nullptr, 8, 3, 0x0050,
       "find 0; word 16; byte 60; find 1; word 16; byte 60; find 2; word 16; byte 60; find 3; "},
      {"01:01.0", 1, 1, 0x0108, "find 0; find 1; word 16; byte 60; "},
      {"03:00.0", 8, 1, 0x0300, "find 0; find 1; find 2; word 16; byte 60; find 3; "},
      {"02:00.0", 1, 0, 0, "find 0; find 1; find 2; find 3; "},
      {"1:00:0a.0", 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slot != nullptr ? c.slot : "no slot") + " capacity " +
                 std::to_string(c.capacity));
    PciDeviceFilter filter{0x7E5A, 0x6B51, PciSlot{}};
    if (c.slot != nullptr) {
      ASSERT_TRUE(parsePciSlot(c.slot, filter.slot));
    }
    LoggingBios bios;
    PciDevice found[8];
    ASSERT_EQ(listPciBiosDevices(bios, filter, found, c.capacity), c.listed);
    EXPECT_EQ(bios.calls, c.calls);
    // With nothing listed, found[0] holds no device to compare.
    if (c.listed == 0) continue;
    EXPECT_EQ(found[0].pciLocation, c.firstLocation);
    EXPECT_EQ(found[0].bar0, 0xC001 + c.firstLocation);
    EXPECT_EQ(found[0].interruptLine, c.firstLocation & 0xFF);
    // No class register is among the expected calls, so the class stays at -1, not known.
    EXPECT_EQ(found[0].baseClass, -1);
    // Takes the location apart into a slot in domain 0: 0108h gives bus 1, device (0108h >> 3) &
    // 1Fh = 1 and function 0.
    PciSlot expected{true, 0, c.firstLocation >> 8, (c.firstLocation >> 3) & 0x1F,
                     c.firstLocation & 7};
    EXPECT_TRUE(samePciSlot(found[0].slot, expected));
  }
}

// The second device keeps the default IDs, so both match and the order in the list decides: the
// card at E000h wins over the one at D000h.
TEST(Discovery, FirstOfTwoCardsAndNoMatch) {
  SimConfig config;
  SimPciDevice second;
  second.bar0 = 0xD001;
  second.pciLocation = 0x0100;
  config.devices.push_back(second);
  RecordedPc pc(config);
  ConsoleCapture console;
  EXPECT_EQ(findCardIn(pc, 0x7E5A, 0x6B51).ioBase, 0xE000);
  // FFFFh is what a configuration read gives where no device is, so it must not pass for a match
  // either.
  for (uint16_t id : {uint16_t{0x1234}, uint16_t{0xFFFF}}) {
    CardLocation none = findCardIn(pc, id, id);
    EXPECT_EQ(none.result, CardSearch::noDevice);
    EXPECT_EQ(none.ioBase, 0);
  }
  EXPECT_EQ(console.text(), "");
}

// A card whose base address register 0 is a memory one: the run prints the card lines
// as for an I/O base of 0 and ends with "No card found" without touching a port.
TEST(Discovery, RunWithAMemoryBarTouchesNoPort) {
  // The low word of the first value would pass for the usual I/O base E000h if bit 0 were not
  // looked at; the low word of the second is 0 in any case.
  for (uint32_t bar0 : {0x0000E000u, 0xFEBF0000u}) {
    SimConfig config;
    config.devices[0].bar0 = bar0;
    config.devices[0].interruptLine = 11;
    RecordedPc pc(config);
    ConsoleCapture console;
    EXPECT_EQ(runUtility(utilityRequest(nullptr), pc), 1);
    EXPECT_EQ(console.text(),
              " \n\nThis is Mechanism One PCI system. \n\n"
              "\a\a\a IOBASE = 00,   \a\a\a IRQ = 11  \n "
              "\a\a\a No card found !");
    // Touching ports here would mean poking at base 0, where the PC's own devices are, so not even
    // the probe's reset may go out.
    EXPECT_EQ(pc.counters().portReads, 0u);
    EXPECT_EQ(pc.counters().portWrites, 0u);
    EXPECT_EQ(pc.resetCount(), 0u);
  }
}

// A run that finds no card leaves for standard error the IDs and the slot searched and
// why each device with the IDs was not taken; a run that finds the card leaves nothing.
TEST(Discovery, ARunWithoutACardSaysWhatWasSearched) {
  const std::string anySlot = "prog9346-sim: searched for the IDs 7E5A:6B51 on every slot: ";
  SimPciDevice second;
  second.bar0 = 0xD001;
  second.pciLocation = 0x0100;
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas capture nothing, so the second card has to come in as
    // an argument.
    void (*setUp)(SimConfig& config, const SimPciDevice& second);
    std::vector<const char*> arguments;
    int status;
    std::string report;
  } cases[] = {
      {"no card", [](SimConfig& c, const SimPciDevice&) { c.devices.clear(); }, {}, 1,
       anySlot + "no PCI device has them\n"},
      {"memory bar, a second card never looked at",
       [](SimConfig& c, const SimPciDevice& s) {
         c.devices[0].bar0 = 0x0000E000;
         c.devices.push_back(s);
       },
       {}, 1,
       anySlot + "no card taken\n"
                 "prog9346-sim:   0000:00:0a.0: its base address register 0 (0000E000) is a "
                 "memory one: the card has no ports\n"
                 "prog9346-sim:   0000:01:00.0: not looked at: the PCI BIOS gives the first "
                 "device with the IDs\n"},
      {"I/O base 0", [](SimConfig& c, const SimPciDevice&) { c.devices[0].bar0 = 0x00000001; },
       {}, 1,
       anySlot + "no card taken\n"
                 "prog9346-sim:   0000:00:0a.0: its base address register 0 (00000001) gives "
                 "I/O base 0\n"},
      {"no controller",
       [](SimConfig& c, const SimPciDevice&) { c.idBytes[1] = 0x44; }, {}, 1,
       anySlot + "no card taken\n"
                 "prog9346-sim:   0000:00:0a.0: no controller answered at its I/O base E000h\n"},
      {"outside the slot", [](SimConfig&, const SimPciDevice&) {}, {"--slot", "0b.0"}, 1,
       "prog9346-sim: searched for the IDs 7E5A:6B51 at the slot 0000:00:0b.0: no card "
       "taken\n"
       "prog9346-sim:   0000:00:0a.0: outside the slot\n"},
      {"other IDs", [](SimConfig&, const SimPciDevice&) {}, {"--id", "1234:5678"}, 1,
       "prog9346-sim: searched for the IDs 1234:5678 on every slot: no PCI device has them\n"},
      {"found", [](SimConfig&, const SimPciDevice&) {}, {"/A"}, 0, ""},
      {"found at its slot", [](SimConfig&, const SimPciDevice&) {}, {"--slot", "0a.0", "/A"}, 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config;
    c.setUp(config, second);
    RecordedPc pc(config);
    ConsoleCapture console;
    PcProgram program(pc);
    // A copy, because the case is const and its own vector would give only pointers to const
    // elements. The program name is not in it; it goes to the driver as a separate argument.
    std::vector<const char*> arguments(c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(runHostProgram(program, "prog9346-sim", static_cast<int>(arguments.size()),
                             arguments.data()),
              c.status);
    // Compared whole, so the successful cases also prove that nothing is reported when the card
    // was taken.
    EXPECT_EQ(pc.noCardReport(), c.report);
  }
}

TEST(Probe, ExactAccessesOfAnAnsweringController) {
  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  EXPECT_TRUE(probeController(pc, ioBase));

  std::vector<PortAccess> expected;
  // Eight writes to the reset port come before its one read. The value of that read is copied from
  // the recording, so the test fixes its port, direction and place but not what the port returned.
  for (int i = 0; i < 8; ++i) expected.push_back({resetPortAddress, 0x00, true});
  expected.push_back({resetPortAddress, pc.portAccesses()[8].value, false});
  // The command register is written and read back before the two identification bytes are read;
  // with the nine reset accesses that makes 13 in all.
  expected.push_back({commandPort, 0x21, true});
  expected.push_back({commandPort, 0x21, false});
  expected.push_back({ioBase + 0x0A, 0x50, false});
  expected.push_back({ioBase + 0x0B, 0x43, false});
  EXPECT_EQ(pc.portAccesses(), expected);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(Probe, CommandReadbackAndIdentificationBytes) {
  struct Row {
    // With -1 the register reads back what was written, 21h. 23h differs from that only in bit 1
    // and is accepted; 22h lacks bit 0 and is refused.
    int readback;
    uint8_t first, second;
    bool answered;
    // The probe gives up at the first wrong answer: 11 accesses after a bad command readback (9
    // for the reset, 2 for the register), 12 after a wrong first byte and 13 once both bytes were
    // read.
    size_t accesses;  // how far the probe read
  } rows[] = {
      {-1, 0x50, 0x43, true, 13},   {0x23, 0x50, 0x43, true, 13}, {0x22, 0x50, 0x43, false, 11},
      {-1, 0x50, 0x44, false, 13}, {-1, 0x51, 0x43, false, 12}, {-1, 0x51, 0x44, false, 12},
  };
  for (const Row& row : rows) {
    SimConfig config;
    config.commandReadback = row.readback;
    config.idBytes[0] = row.first;
    config.idBytes[1] = row.second;
    RecordedPc pc(config);
    pc.recordPortAccesses(true);
    EXPECT_EQ(probeController(pc, ioBase), row.answered);
    EXPECT_EQ(pc.portAccesses().size(), row.accesses);
  }
}

TEST(AutoLoad, KeepsTheLowBitsAndLoadsTheStationAddress) {
  RecordedPc pc(SimConfig{});
  pc.setChipWord(1, 0x1100);
  pc.setChipWord(2, 0x3322);
  pc.setChipWord(3, 0x5544);
  pc.writePortByte(commandPort, 0xE1);
  // The low bits hold a pattern that is not zero, so a load that cleared them would be noticed.
  // Both register writes come before the recording starts and are not among the six accesses
  // checked below.
  pc.writePortByte(controlPort, 0x35);
  pc.recordPortAccesses(true);

  autoLoad(pc, ioBase);

  std::vector<PortAccess> card = cardAccesses(pc);
  ASSERT_EQ(card.size(), 6u);
  EXPECT_EQ(card[0], (PortAccess{commandPort, 0xE1, true}));
  EXPECT_EQ(card[1], (PortAccess{controlPort, 0x35, false}));
  // 35h with bit 6 set: bits 7-6 become 01, which starts the load, and the other six bits stay.
  EXPECT_EQ(card[2], (PortAccess{controlPort, 0x75, true}));
  EXPECT_EQ(card[3].port, controlPort);
  EXPECT_FALSE(card[3].isWrite);
  // The value written back comes from a fresh read with bits 7-6 cleared, not from the value read
  // before the load. The next check fixes the result at the original 35h.
  EXPECT_EQ(card[4], (PortAccess{controlPort, static_cast<uint8_t>(card[3].value & 0x3F), true}));
  EXPECT_EQ(card[4].value, 0x35);
  EXPECT_EQ(card[5], (PortAccess{commandPort, 0x21, true}));

  // Each chip word gives its low byte first: 1100h becomes 00 11, then 3322h becomes 22 33.
  const uint8_t loaded[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::vector<uint8_t>(pc.stationAddress(), pc.stationAddress() + 6),
            std::vector<uint8_t>(loaded, loaded + 6));
  // A tick wait lies within the load: one timer read for its start and at least one to see that it
  // is over.
  EXPECT_GE(pc.counters().tickReads, 2u);
}

TEST(WaitTicks, ZeroReadsNoTimer) {
  RecordedPc pc(SimConfig{});
  // A wait of zero has to return before the timer is read at all; with the strict comparison the
  // other waits use, it would otherwise last until the next tick.
  waitTicks(pc, 0);
  EXPECT_EQ(pc.counters().tickReads, 0u);
}

TEST(WaitTicks, TwoTicksEndAtTheThirdTick) {
  SimConfig config;
  config.startOfDayUs = startAtTick(1000);
  RecordedPc pc(config);
  // The wait ends when the count has gone past start + 2 = 1002, not when it reaches it. It starts
  // at the very beginning of tick 1000 here, so it takes almost three whole ticks.
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 1003u);
}

TEST(WaitTicks, LowWordThatWrapsEndsAtOnce) {
  for (uint64_t low : {0xFFFEull, 0xFFFFull}) {
    SimConfig config;
    // Only the low word of the count takes part. FFFEh + 2 wraps to 0 and FFFFh + 2 to 1, so the
    // first comparison already finds the count past the target: one read for the start and one to
    // compare. The 10000h keeps the high word from being 0.
    config.startOfDayUs = startAtTick(0x10000 + low);
    RecordedPc pc(config);
    waitTicks(pc, 2);
    EXPECT_EQ(pc.counters().tickReads, 2u) << std::hex << low;
  }
}

TEST(WaitTicks, AcrossMidnightEndsOnTheNewDaysLowWord) {
  SimConfig config;
  // The start has the low word AEh, so the target is B0h = 176. The two ticks left of the day, AEh
  // and AFh, do not pass it, and at midnight the count falls back to 0. The wait therefore runs
  // through 177 more ticks, nearly ten seconds of simulated time.
  config.startOfDayUs = startAtTick(ticksPerDay - 2);
  RecordedPc pc(config);
  waitTicks(pc, 2);
  EXPECT_EQ(pc.tickCount(), 177u);   // T = 1800B0h: low word B0h, passed at 177
}

// Sets words at both ends of the image to values of their own, so that a word put at the wrong
// address or with its bytes swapped makes a difference.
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

// Leaves out instructions with another outcome, so the counts below are those of instructions the
// chip took.
std::vector<ChipInstruction> accepted(const RecordedPc& pc) {
  std::vector<ChipInstruction> list;
  for (const ChipInstruction& i : pc.instructions()) {
    if (i.outcome == ChipOutcome::accepted) list.push_back(i);
  }
  return list;
}

TEST(EepromProtocol, WholeImageWriteIsFourInstructionsPerWordInAddressOrder) {
  RecordedPc pc(SimConfig{});
  // Gives each address its own value, so that a word the write should not touch can be checked
  // later.
  for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, static_cast<uint16_t>(0xA500 + a));
  EepromImage image = sampleImage();
  writeImageToEeprom(image, pc, ioBase);

  std::vector<ChipInstruction> sent = accepted(pc);
  ASSERT_EQ(sent.size(), 68u);
  // Each word is enabled, erased, written and disabled by itself, 4 x 17 = 68 instructions. The
  // chip is open for writing during one word at a time, so a run that ends between two words
  // leaves it protected.
  const ChipOpcode order[4] = {ChipOpcode::ewen, ChipOpcode::erase, ChipOpcode::write, ChipOpcode::ewds};
  for (int w = 0; w < 17; ++w) {
    int address = eepromAddressOf(w);
    for (int k = 0; k < 4; ++k) {
      const ChipInstruction& i = sent[static_cast<size_t>(4 * w + k)];
      EXPECT_EQ(i.opcode, order[k]) << "word " << w;
      // EWEN and EWDS have no address: the address bits are part of their code, so only ERASE and
      // WRITE are compared.
      if (k == 1 || k == 2) {
        EXPECT_EQ(i.address, address);
      }
    }
    EXPECT_EQ(sent[static_cast<size_t>(4 * w + 2)].data, image.words[w]);
    EXPECT_EQ(pc.chipWord(static_cast<unsigned>(address)), image.words[w]);
  }
  // The 17 image words lie at addresses 0-11 and 59-63. The 47 words between belong to no image
  // word and must keep what they had.
  for (unsigned a = 12; a < 59; ++a) EXPECT_EQ(pc.chipWord(a), 0xA500 + a);
  EXPECT_FALSE(pc.chipWriteEnabled());
  // Programming mode has to be left in both registers, or the card would go on driving the EEPROM
  // lines from the control register.
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(EepromProtocol, WordGoesOutMostSignificantBitFirst) {
  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  enterEepromProgramming(pc, ioBase);
  ControllerEepromLines lines(pc, ioBase);
  eepromWriteWord(SerialEeprom{lines, eepromAddressBits}, 7, 0x1234);

  // DI on each rising SK edge, as the chip sees the bits.
  std::string bits;
  // The idle state in programming mode, with CS, SK and DI low, so that the first clock pulse
  // counts as an edge.
  uint8_t previous = 0x80;
  for (const PortAccess& a : pc.portAccesses()) {
    if (!a.isWrite || a.port != controlPort) continue;
    // Takes a bit only when CS is high and SK goes from low to high: 88h to 8Ch gives 0, 8Ah to
    // 8Eh gives 1. The second write of a full bit's low level adds nothing.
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
  RecordedPc pc(SimConfig{});
  EepromImage image = sampleImage();
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  EXPECT_TRUE(readImageFromEeprom(readBack, pc, ioBase));
  EXPECT_FALSE(imagesDiffer(readBack, image));

  std::vector<ChipInstruction> sent = accepted(pc);
  // The read covers the whole chip, though the image uses 17 words of it, and sends neither EWEN
  // nor EWDS.
  ASSERT_EQ(sent.size(), 64u);
  for (unsigned a = 0; a < 64; ++a) {
    EXPECT_EQ(sent[a].opcode, ChipOpcode::read);
    EXPECT_EQ(sent[a].address, a);
  }
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

TEST(EepromProtocol, DummyOneStopsTheReadAtItsAddress) {
  SimConfig config;
  // A read is preceded by a dummy bit that should be 0. A 1 in its place at address 5 means that
  // the chip did not answer the read properly.
  config.chipFaults.dummyOneAddress = 5;
  RecordedPc pc(config);
  EepromImage image = sampleImage();
  for (int w = 0; w < 17; ++w) pc.setChipWord(static_cast<unsigned>(eepromAddressOf(w)), image.words[w]);
  EepromImage readBack{};
  for (uint16_t& word : readBack.words) word = 0x7777;

  EXPECT_FALSE(readImageFromEeprom(readBack, pc, ioBase));
  // Words 0-4 were stored before the failure; the others, including those from the top addresses,
  // keep the marker. A caller therefore cannot use the image after a false result.
  for (int w = 0; w < 17; ++w) EXPECT_EQ(readBack.words[w], w < 5 ? image.words[w] : 0x7777) << w;
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// Faults that the protocol cannot see end each wait at its bound; only the read-back
// tells a good card from a bad one.
TEST(EepromProtocol, FaultsAreCaughtByTheReadBack) {
  struct Row {
    const char* name;
    // In the first three fields -1 means no fault. DO stuck at 0 looks like a good dummy bit, so
    // the read completes with wrong words; stuck at 1 fails on the first dummy bit. A chip that is
    // never ready still stores its words, so it verifies once the waits have run out.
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
    RecordedPc pc(config);
    // Old contents with cleared bits show why ERASE comes first: a chip whose write can only clear
    // bits would turn 0F0Fh and 1100h into 0100h.
    for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, 0x0F0F);
    EepromImage image = sampleImage();
    writeImageToEeprom(image, pc, ioBase);
    EepromImage readBack{};
    bool complete = readImageFromEeprom(readBack, pc, ioBase);
    EXPECT_EQ(complete, row.readComplete) << row.name;
    // The comparison counts only after a complete read, since a read that stopped leaves part of
    // the image at its initial zeros.
    EXPECT_EQ(complete && !imagesDiffer(readBack, image), row.verifies) << row.name;
    EXPECT_EQ(pc.eepromControlRegister(), 0x00) << row.name;
    EXPECT_EQ(pc.commandRegister(), 0x21) << row.name;
  }
}

// The controller's lines with a count of the line changes, as a platform that reaches
// the card's EEPROM its own way would give them.
class CountedLines final : public EepromLines {
 public:
  // Passes each call on to the wrapped lines, which it does not own. Only setLines is counted, not
  // reads of DO or pauses.
  explicit CountedLines(EepromLines& lines) : lines_(lines) {}
  void setLines(bool chipSelect, bool clock, bool dataIn) override {
    ++changes;
    lines_.setLines(chipSelect, clock, dataIn);
  }
  bool readDataOut() override { return lines_.readDataOut(); }
  void pause() override { lines_.pause(); }
  long changes = 0;

 private:
  EepromLines& lines_;
};

class PcWithItsOwnLines final : public SimulatedPc {
 public:
  PcWithItsOwnLines() : SimulatedPc(SimConfig{}, nullptr) {}
  // Wraps the controller's lines anew on each call. The wrappers are held by pointer, so
  // references given out earlier stay valid when the vector grows.
  EepromLines& eepromLines(uint16_t, EepromLines& controllerLines) override {
    own_.emplace_back(std::make_unique<CountedLines>(controllerLines));
    return *own_.back();
  }
  // Adds up the wrappers of all calls, as the write and the read may each have asked for lines of
  // their own.
  long changes() const {
    long sum = 0;
    for (const auto& lines : own_) sum += lines->changes;
    return sum;
  }

 private:
  std::vector<std::unique_ptr<CountedLines>> own_;
};

// The card's EEPROM is written and read through the lines its platform gives.
TEST(EepromLines, APlatformGivesItsOwnLines) {
  PcWithItsOwnLines pc;
  const EepromWordWrite writes[] = {{3, 0xBEEF}, {60, 0x1234}};
  writeEepromWords(pc, ioBase, writes, 2);
  // Kept so that the read can be shown to add changes of its own; a total above 0 at the end would
  // prove the write alone.
  long afterWrite = pc.changes();
  EXPECT_GT(afterWrite, 0);
  uint16_t words[eepromWordCount] = {};
  int wordsRead = 0;
  EXPECT_TRUE(readEepromWords(pc, ioBase, words, lastEepromAddress, wordsRead));
  EXPECT_EQ(wordsRead, eepromWordCount);
  EXPECT_GT(pc.changes(), afterWrite);
  EXPECT_EQ(words[3], 0xBEEF);
  EXPECT_EQ(words[60], 0x1234);
}

// The controller carries the lines in its EEPROM control register, in programming mode
// (bits 7-6 = 10), with CS, SK and DI in bits 3-1 and DO read in bit 0 alone.
TEST(EepromLines, ControllerRegisterValues) {
  // The value is 80h plus 8 for CS, 4 for SK and 2 for DI, so with all three high it is 8Eh.
  struct Row {
    bool cs, sk, di;
    uint8_t value;
  } rows[] = {
      {false, false, false, 0x80}, {true, false, false, 0x88}, {true, false, true, 0x8A},
      {true, true, false, 0x8C},   {true, true, true, 0x8E},
  };
  RecordedPc pc(SimConfig{});
  enterEepromProgramming(pc, ioBase);
  EXPECT_EQ(pc.commandRegister(), 0xE1);
  EXPECT_EQ(pc.eepromControlRegister(), 0x80);
  ControllerEepromLines lines(pc, ioBase);
  pc.recordPortAccesses(true);
  for (const Row& row : rows) {
    lines.setLines(row.cs, row.sk, row.di);
    EXPECT_EQ(pc.eepromControlRegister(), row.value);
  }
  lines.pause();
  ASSERT_EQ(pc.portAccesses().size(), 5u + 10u);   // one write each, then ten reads of 61h
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pc.portAccesses()[i], (PortAccess{controlPort, rows[i].value, true}));
  }
  for (size_t i = 5; i < 15; ++i) EXPECT_EQ(pc.portAccesses()[i].port, 0x61);
  leaveEepromProgramming(pc, ioBase);
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// The card's accesses as text: "E1" a command register write, "80" a control register
// write, "p" a pause (ten reads of port 61h), "r" one or more control register reads in
// a row, as the ready wait makes as many as the chip needs.
std::string accessText(const RecordedPc& pc) {
  std::string text;
  size_t pauseReads = 0;
  for (const PortAccess& a : pc.portAccesses()) {
    char value[4];
    std::snprintf(value, sizeof value, "%02X", a.value);
    if (a.port == 0x61) {
      // Counts over the whole recording and writes one "p" for each tenth read, which works
      // because port 61h is read only in pauses.
      if (++pauseReads % 10 == 0) text += "p ";
    } else if (!a.isWrite) {
      // Joins only reads that follow each other directly; after a pause a new "r" starts, so the
      // samples of a data word stay apart.
      if (!text.ends_with("r ")) text += "r ";
    } else {
      // The value alone is written, without its port; the order of the values tells the command
      // register from the control register.
      text += std::string(value) + ' ';
    }
  }
  return text;
}

// The documented sequences, written out step by step.
std::string fullBit(bool bit) { return bit ? "8A p 8E p 8A p " : "88 p 8C p 88 p "; }
// Leaves the clock high. The next bit's first write lowers it and sets the new DI at once, which
// saves the third write of a full bit.
std::string halfBit(bool bit) { return bit ? "8A p 8E p " : "88 p 8C p "; }
// Ten bits: 0, the start bit 1 and the field from bit 7 down, with the opcode in bits 7-6 and the
// address in bits 5-0. ERASE at 45 is C0h | 2Dh = EDh. The caller picks the way a bit is clocked,
// full for writes and half for reads.
std::string header(uint8_t field, std::string (*clockBit)(bool)) {
  std::string text = clockBit(false) + clockBit(true);
  for (int bit = 7; bit >= 0; --bit) text += clockBit(((field >> bit) & 1) != 0);
  return text;
}
std::string dataBits(uint16_t value) {
  std::string text;
  for (int bit = 15; bit >= 0; --bit) text += fullBit(((value >> bit) & 1) != 0);
  return text;
}

TEST(EepromProtocol, ExactAccessesOfOneWordWriteAndRead) {
  const std::string select = "88 p ";
  const std::string cycle = "88 p 80 p 88 p r 80 p ";   // deselect starts it; ready wait
  // EWEN and EWDS start no programming cycle, so they end with a deselect and no ready wait.
  const std::string enableEnd = "p 88 p 80 p ";
  // WRITE and EWDS have no select step of their own: after the deselect that ends a cycle, the 88h
  // of their leading 0 bit raises CS again.
  std::string write = "E1 80 p " + select + header(0x30, fullBit) + enableEnd +      // EWEN
                      select + header(0xC0 | 45, fullBit) + cycle +                  // ERASE
                      header(0x40 | 45, fullBit) + dataBits(0xA55A) + cycle +        // WRITE
                      header(0x00, fullBit) + enableEnd + "00 21 ";                  // EWDS
  // After the last address bit the clock is still high: 8Ch lowers DI, 88h lowers SK, and the
  // first "r" takes the dummy bit.
  std::string read = "E1 80 p " + select + header(0x80 | 45, halfBit) + "8C p 88 p r ";
  // One clock pulse for each data bit, sampled after SK has fallen; with the dummy bit that is 17
  // samples in a read.
  for (int bit = 0; bit < 16; ++bit) read += "8C p 88 p r ";
  read += "80 p 00 21 ";

  RecordedPc pc(SimConfig{});
  pc.recordPortAccesses(true);
  EepromWordWrite word{45, 0xA55A};
  writeEepromWords(pc, ioBase, &word, 1);
  EXPECT_EQ(accessText(pc), write);

  pc.clearPortAccesses();
  uint16_t words[64] = {};
  int wordsRead = 0;
  // The address is the last one to read, inclusive, so 45 gives 46 words.
  EXPECT_TRUE(readEepromWords(pc, ioBase, words, 45, wordsRead));
  EXPECT_EQ(wordsRead, 46);
  EXPECT_EQ(words[45], 0xA55A);
  std::string text = accessText(pc);
  // Forty-five reads before address 45, each ending where the next begins.
  size_t last = text.rfind("88 p " + header(0x80 | 45, halfBit));
  ASSERT_NE(last, std::string::npos);
  // All reads share one stay in programming mode, so its entry stands only before address 0 and is
  // put in front of the last read here for the comparison.
  EXPECT_EQ("E1 80 p " + text.substr(last), read);
}

TEST(EepromProtocol, WordReadStopsAtTheFailedReadAndSaysHowFar) {
  SimConfig config;
  config.chipFaults.dummyOneAddress = 5;
  RecordedPc pc(config);
  for (unsigned a = 0; a < 64; ++a) pc.setChipWord(a, static_cast<uint16_t>(0x1000 + a));
  uint16_t words[64];
  for (uint16_t& word : words) word = 0x7777;
  // Starts at -1 so that the count must come from the function. After a failure it is both the
  // number of good words and the address that failed.
  int wordsRead = -1;
  EXPECT_FALSE(readEepromWords(pc, ioBase, words, lastEepromAddress, wordsRead));
  EXPECT_EQ(wordsRead, 5);
  for (int a = 0; a < 64; ++a) EXPECT_EQ(words[a], a < 5 ? 0x1000 + a : 0x7777) << a;
  EXPECT_EQ(pc.eepromControlRegister(), 0x00);
  EXPECT_EQ(pc.commandRegister(), 0x21);
}

// Slots in lspci's form [[domain:]bus:]device.function, hexadecimal fields within
// lspci's ranges, and their kernel form.
TEST(PciSlot, ParsesLspciSlotsAndFormatsTheKernelsName) {
  // Ranges go by value and not by the number of digits, so a long run of leading zeros is
  // accepted. The formatted name pads the domain to at least four digits and uses lower case.
  struct Row {
    const char* text;
    bool valid;
    const char* formatted;
  } rows[] = {
      {"3.0", true, "0000:00:03.0"},
      {"00:1f.7", true, "0000:00:1f.7"},
      {"03:00.0", true, "0000:03:00.0"},
      {"0000:03:00.0", true, "0000:03:00.0"},
      {"1:2:3.4", true, "0001:02:03.4"},
      {"FF:1F.7", true, "0000:ff:1f.7"},
      {"7fffffff:ff:1f.7", true, "7fffffff:ff:1f.7"},
      {"10000:0:0.0", true, "10000:00:00.0"},
      {"0000000000001:0:0.0", true, "0001:00:00.0"},
      {"80000000:0:0.0", false, nullptr},   // domain past 7FFFFFFFh
      {"100:00.0", false, nullptr},         // bus past FFh
      {"00:20.0", false, nullptr},          // device past 1Fh
      {"00:1f.8", false, nullptr},          // function past 7
      {"", false, nullptr},
      {"03:00", false, nullptr},            // no function
      {"03:00.", false, nullptr},
      {"03:.0", false, nullptr},
      {":00.0", false, nullptr},
      {"0::00.0", false, nullptr},
      {"0:0:0:0.0", false, nullptr},
      {"00.0.0", false, nullptr},
      {"0x3.0", false, nullptr},
      {" 3.0", false, nullptr},
      {"+3.0", false, nullptr},
      {"3.0 ", false, nullptr},
      {"g.0", false, nullptr},
      {"*:*.*", false, nullptr},
  };
  for (const Row& row : rows) {
    // Values that no parse could give, so that a refused text which still changed the slot is
    // noticed.
    PciSlot slot{false, -1, -1, -1, -1};
    EXPECT_EQ(parsePciSlot(row.text, slot), row.valid) << '"' << row.text << '"';
    if (!row.valid) {
      EXPECT_FALSE(slot.given) << row.text;   // left alone
      EXPECT_EQ(slot.domain, -1) << row.text;
      continue;
    }
    EXPECT_TRUE(slot.given);
    // The longest name, 7fffffff:ff:1f.7, needs 16 characters and the terminating null.
    char text[pciSlotTextSize];
    formatPciSlot(slot, text, sizeof text);
    EXPECT_STREQ(text, row.formatted) << row.text;
  }
}

}  // namespace
