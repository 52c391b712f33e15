// SPDX-License-Identifier: GPL-2.0-or-later
// The PCI discovery against the simulated PC: the card found under the IDs, the PCI
// BIOS calls the listing makes, and what a run without a card leaves on standard error.
#include "hw/pci_discovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/console.h"
#include "host/console_stream.h"
#include "host/host_driver.h"
#include "hw/pci_bios.h"
#include "hw/pci_slot.h"
#include "sim/recorded_pc.h"
#include "tests/support/simulated_card.h"
#include "tests/support/test_support.h"

namespace {

// The card the run would take under the IDs, no slot named.
CardLocation findCardIn(PciBus& bus, uint16_t vendorId, uint16_t deviceId) {
  PciDevice listed[maxListedDevices];
  return findCard(bus, PciDeviceFilter{vendorId, deviceId, PciSlot{}}, listed);
}

// The host driver with a PC of the test's.
class PcProgram final : public HostProgram {
 public:
  explicit PcProgram(Platform& pc) : pc_(pc) {}
  const char* logName() const override { return "prog9346-sim"; }
  Platform* openPlatform(HostRun&, int&) override { return &pc_; }

 private:
  Platform& pc_;
};

// Discovery reports through its results and prints nothing; the run prints the lines.
TEST(Discovery, MechanismResults) {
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
    EXPECT_EQ(card.result, CardSearch::found) << std::hex << row.bar0;
    EXPECT_EQ(card.ioBase, row.ioBase) << std::hex << row.bar0;
    EXPECT_EQ(card.interruptLine, row.irq) << std::hex << row.bar0;
    EXPECT_EQ(console.text(), "");
    EXPECT_TRUE(pc.portAccesses().empty());
  }
}

// A PCI BIOS of three devices with the card's IDs that writes down every call made to it.
class LoggingBios final : public PciBios {
 public:
  std::string calls;

  PciBiosPresence pciBiosPresent() override {
    calls += "present; ";
    return PciBiosPresence{false, 1};
  }
  PciDeviceSearch pciFindDevice(uint16_t, uint16_t, uint16_t index) override {
    calls += "find " + std::to_string(index) + "; ";
    if (index >= 3) return PciDeviceSearch{true, 0};
    return PciDeviceSearch{false, locations[index]};
  }
  uint16_t pciReadConfigWord(uint16_t location, uint16_t reg) override {
    calls += "word " + std::to_string(reg) + "; ";
    return static_cast<uint16_t>(0xC001 + location);
  }
  uint8_t pciReadConfigByte(uint16_t location, uint16_t reg) override {
    calls += "byte " + std::to_string(reg) + "; ";
    return static_cast<uint8_t>(location);
  }

 private:
  static constexpr uint16_t locations[3] = {0x0050, 0x0108, 0x0300};
};

// The index loop asks the PCI BIOS only what the listing needs: the first device in
// PCI BIOS order reads as the plain search did, a slot passes over the devices before
// it unread, and a slot outside domain 0 asks nothing.
TEST(Discovery, ListingOverThePciBiosAsksOnlyWhatItNeeds) {
  struct Case {
    const char* slot;  // null: none named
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
    if (c.listed == 0) continue;
    EXPECT_EQ(found[0].pciLocation, c.firstLocation);
    EXPECT_EQ(found[0].bar0, 0xC001 + c.firstLocation);
    EXPECT_EQ(found[0].interruptLine, c.firstLocation & 0xFF);
    EXPECT_EQ(found[0].baseClass, -1);
    PciSlot expected{true, 0, c.firstLocation >> 8, (c.firstLocation >> 3) & 0x1F,
                     c.firstLocation & 7};
    EXPECT_TRUE(samePciSlot(found[0].slot, expected));
  }
}

TEST(Discovery, FirstOfTwoCardsAndNoMatch) {
  SimConfig config;
  SimPciDevice second;
  second.bar0 = 0xD001;
  second.pciLocation = 0x0100;
  config.devices.push_back(second);
  RecordedPc pc(config);
  ConsoleCapture console;
  EXPECT_EQ(findCardIn(pc, 0x7E5A, 0x6B51).ioBase, 0xE000);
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
    std::vector<const char*> arguments(c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(runHostProgram(program, "prog9346-sim", static_cast<int>(arguments.size()),
                             arguments.data()),
              c.status);
    EXPECT_EQ(pc.noCardReport(), c.report);
  }
}

}  // namespace
