// SPDX-License-Identifier: GPL-2.0-or-later
// PCI discovery on Linux through libpci, over dumps in the form `lspci -x` prints.
#include <gtest/gtest.h>

#ifdef PROG9346_HAVE_LINUX

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <pci/pci.h>
}

#include "app/card_search.h"
#include "app/run.h"
#include "base/console.h"
#include "host/console_stream.h"
#include "hw/pci_discovery.h"
#include "hw/pci_slot.h"
#include "linux/linux_platform.h"
#include "linux/pci_access.h"
#include "tests/support/test_support.h"

namespace {

const std::string fixtures = PROG9346_SOURCE_DIR "/tests/fixtures/linux/";

std::string diagnostics;
void recordNotice(const char* text) { diagnostics += text; diagnostics += '\n'; }

// Discovery never touches a port.
int failIoperm(unsigned long, unsigned long, int) {
  ADD_FAILURE() << "ioperm called";
  return -1;
}
uint8_t failRead(uint16_t) {
  ADD_FAILURE() << "port read";
  return 0;
}
void failWrite(uint16_t, uint8_t) { ADD_FAILURE() << "port write"; }
void failRefuse(int status, const char*, void*) { ADD_FAILURE() << "refused with " << status; }

LinuxPlatformSettings dumpSettings(const std::string& dumpFile) {
  static std::string file;
  file = dumpFile;
  diagnostics.clear();
  return LinuxPlatformSettings{PCI_ACCESS_DUMP, file.c_str(), "/nonexistent",
                               PortIo{failIoperm, failRead, failWrite}, failRefuse,
                               nullptr, recordNotice};
}

TEST(LinuxPciBus, IsPresentWhenLibpciReadsTheBus) {
  LinuxPlatform platform(dumpSettings(fixtures + "one_card.txt"));
  EXPECT_EQ(platform.pciMechanism(), PciMechanism::mechanismOne);
  EXPECT_EQ(diagnostics, "");
}

// libpci reports the missing file through its error handler, which must not end the
// process: the bus is then absent, and the search finds nothing.
TEST(LinuxPciBus, IsAbsentWhenLibpciFailsAndSaysWhy) {
  std::string missing = fixtures + "no_such_dump.txt";
  LinuxPlatform platform(dumpSettings(missing));
  EXPECT_EQ(platform.pciMechanism(), PciMechanism::none);
  EXPECT_NE(diagnostics.find(missing), std::string::npos) << diagnostics;
  PciDevice listed[maxListedDevices];
  EXPECT_EQ(platform.listPciDevices(PciDeviceFilter{0x7E5A, 0x6B51, PciSlot{}}, listed,
                                    maxListedDevices), 0);
  EXPECT_EQ(platform.pciMechanism(), PciMechanism::none);
}

// The kernel's sysfs reached through the sysfs root, here one without a PCI bus: the
// scan fails after the method was set up.
TEST(LinuxPciBus, IsAbsentWhenTheSysfsBusCannotBeRead) {
  LinuxPlatformSettings settings = dumpSettings("");
  settings.pciMethod = PCI_ACCESS_SYS_BUS_PCI;
  settings.dumpFile = nullptr;
  LinuxPlatform platform(settings);
  EXPECT_EQ(platform.pciMechanism(), PciMechanism::none);
  EXPECT_NE(diagnostics.find("/nonexistent/bus/pci/devices"), std::string::npos)
      << diagnostics;
}

TEST(LinuxPciBus, ReportsMechanismTwoOnlyForTypeTwoPortAccess) {
  EXPECT_EQ(mechanismOfMethod(PCI_ACCESS_I386_TYPE2), PciMechanism::mechanismTwo);
  for (unsigned method : {PCI_ACCESS_AUTO, PCI_ACCESS_SYS_BUS_PCI, PCI_ACCESS_PROC_BUS_PCI,
                          PCI_ACCESS_I386_TYPE1, PCI_ACCESS_DUMP}) {
    EXPECT_EQ(mechanismOfMethod(method), PciMechanism::mechanismOne) << "method " << method;
  }
}

std::vector<int> refusals;
std::string refusalText;
void recordRefusal(int status, const char* message, void*) {
  refusals.push_back(status);
  refusalText = message;
}

// The slot of `slotText`, or none when it is null.
PciSlot slotOf(const char* slotText) {
  PciSlot slot{};
  if (slotText != nullptr) {
    EXPECT_TRUE(parsePciSlot(slotText, slot)) << slotText;
  }
  return slot;
}

// The settings of a search; refusals are recorded rather than ending the test.
LinuxPlatformSettings searchSettings(const char* dump) {
  LinuxPlatformSettings settings = dumpSettings(fixtures + dump);
  settings.refuse = recordRefusal;
  refusals.clear();
  refusalText.clear();
  return settings;
}

// A plain run of the utility, its card searched at `slotText` when it is not null.
int runAtSlot(LinuxPlatform& platform, const char* slotText) {
  Request request = utilityRequest(nullptr);
  request.slot = slotOf(slotText);
  return runUtility(request, platform);
}

struct SearchCase {
  const char* dump;
  const char* slot;        // null: no slot named
  uint16_t vendorId;
  uint16_t deviceId;
  bool found;
  uint16_t pciLocation;
  uint16_t bar0;           // configuration word 10h
  uint8_t interruptLine;   // configuration byte 3Ch
};

const SearchCase searchCases[] = {
    // Only vendor 7E5Ah with another device, and the two IDs the other way round.
    {"no_card.txt", nullptr, 0x7E5A, 0x6B51, false, 0, 0, 0},
    {"no_card.txt", nullptr, 0x7E5A, 0x6B52, true, 0x0018, 0xB001, 10},
    {"no_card.txt", nullptr, 0x6B51, 0x7E5A, true, 0x0020, 0xB101, 11},
    // Bit 0 of the base address register and interrupt line 255 come as they stand.
    {"one_card.txt", nullptr, 0x7E5A, 0x6B51, true, 0x0228, 0xE001, 255},
    {"one_card.txt", "02:05.0", 0x7E5A, 0x6B51, true, 0x0228, 0xE001, 255},
    {"one_card.txt", "0000:02:05.0", 0x7E5A, 0x6B51, true, 0x0228, 0xE001, 255},
    {"one_card.txt", "02:05.1", 0x7E5A, 0x6B51, false, 0, 0, 0},
    {"one_card.txt", "1:02:05.0", 0x7E5A, 0x6B51, false, 0, 0, 0},
    // A slot names a device with other IDs: not the card.
    {"no_card.txt", "00:03.0", 0x7E5A, 0x6B51, false, 0, 0, 0},
    // A slot picks one of several cards: the second in address order, the last, and
    // the one in domain 1, whose pciLocation 0000h is the host bridge's in domain 0.
    {"several_cards.txt", "01:02.1", 0x7E5A, 0x6B51, true, 0x0111, 0xC121, 9},
    {"several_cards.txt", "3:0.0", 0x7E5A, 0x6B51, true, 0x0300, 0xC301, 9},
    {"several_cards.txt", "0001:00:00.0", 0x7E5A, 0x6B51, true, 0x0000, 0xD001, 9},
    // Without a slot only domain 0 is searched, as by a PC's PCI BIOS.
    {"other_domain.txt", nullptr, 0x7E5A, 0x6B51, false, 0, 0, 0},
    {"other_domain.txt", "1:0:1.0", 0x7E5A, 0x6B51, true, 0x0008, 0xD101, 5},
    // A device with the IDs that is not a network controller is not the card.
    {"non_network.txt", nullptr, 0x7E5A, 0x6B51, false, 0, 0, 0},
    {"non_network.txt", "02:05.0", 0x7E5A, 0x6B51, false, 0, 0, 0},
    // A memory base address register 0 is found; the core sees bit 0 clear.
    {"memory_bar.txt", nullptr, 0x7E5A, 0x6B51, true, 0x0228, 0xE000, 11},
};

TEST(LinuxPciSearch, FindsTheOneNetworkCardWithTheIdsAtTheSlot) {
  for (const SearchCase& c : searchCases) {
    SCOPED_TRACE(std::string(c.dump) + " slot " + (c.slot != nullptr ? c.slot : "none") +
                 " device " + std::to_string(c.deviceId));
    LinuxPlatform platform(searchSettings(c.dump));
    PciDevice listed[maxListedDevices];
    CardLocation card =
        findCard(platform, PciDeviceFilter{c.vendorId, c.deviceId, slotOf(c.slot)}, listed);
    EXPECT_EQ(card.result == CardSearch::found, c.found);
    EXPECT_TRUE(refusals.empty()) << refusalText;
    // The search itself says nothing: a device not taken is named when the run ends.
    EXPECT_EQ(diagnostics, "");
    if (!c.found) continue;
    EXPECT_EQ(card.pciLocation, c.pciLocation);
    EXPECT_EQ(card.device.bar0, c.bar0);
    EXPECT_EQ(card.interruptLine, c.interruptLine);
  }
}

// Several cards and no slot: refused before any port is touched (which would fail this
// test's port stand-ins), with every matching device named by its slot in address
// order, domain 1 included, and the status of a usage error.
TEST(LinuxPciSearch, SeveralCardsWithoutASlotAreRefusedWithTheirSlots) {
  LinuxPlatform platform(searchSettings("several_cards.txt"));
  ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runAtSlot(platform, nullptr), 64);
  EXPECT_TRUE(refusals.empty()) << refusalText;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "prog9346: 5 PCI devices have the IDs 7E5A:6B51; name the card by its slot:\n"
            "  0000:01:02.0\n"
            "  0000:01:02.1\n"
            "  0000:01:1f.0\n"
            "  0000:03:00.0\n"
            "  0001:00:00.0\n");
  EXPECT_EQ(console.text(), " \n\nThis is Mechanism One PCI system. \n\n");
}

// The list is kept in address order also when it holds fewer than there are.
TEST(LinuxPciSearch, ListsMatchesInAddressOrderAndCountsThemAll) {
  LibpciBus bus;
  std::string dump = fixtures + "several_cards.txt";
  ASSERT_TRUE(openPciBus(bus, PCI_ACCESS_DUMP, dump.c_str(), nullptr, recordNotice));
  const char* const order[] = {"0000:01:02.0", "0000:01:02.1", "0000:01:1f.0",
                               "0000:03:00.0", "0001:00:00.0"};
  for (int capacity : {0, 1, 2, 5, 8}) {
    pci_dev* found[8] = {};
    PciSlot anySlot{};
    EXPECT_EQ(findPciDevices(bus, 0x7E5A, 0x6B51, anySlot, found, capacity, recordNotice), 5);
    for (int i = 0; i < capacity && i < 5; ++i) {
      char name[pciSlotTextSize];
      pciDeviceName(found[i], name, sizeof name);
      EXPECT_STREQ(name, order[i]) << "capacity " << capacity;
    }
  }
  closePciBus(bus);
}

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// Whole runs that end before any port is touched: the console as on a PC with a PCI
// BIOS, and on standard error the IDs and slot searched and why each device with the
// IDs was not taken.
TEST(LinuxPciRun, EndsWithNoCardFoundBeforeAnyPortAndSaysWhy) {
  const std::string mechanismOne = " \n\nThis is Mechanism One PCI system. \n\n";
  const std::string noCard = "\a\a\a No card found !";
  const std::string domain0 = "prog9346: searched for the IDs 7E5A:6B51 in PCI domain 0: ";
  struct Case {
    const char* dump;
    const char* slot;  // null: no slot named
    std::string console;
    std::string diagnostics;
  } cases[] = {
      // The low word E000h of the memory base address register is no I/O base.
      {"memory_bar.txt", nullptr,
       mechanismOne + "\a\a\a IOBASE = 00,   \a\a\a IRQ = 11  \n " + noCard,
       domain0 + "no card taken\n"
                 "prog9346:   0000:02:05.0: base address register 0 is a memory one: the card "
                 "has no ports\n"},
      {"non_network.txt", nullptr, mechanismOne + noCard,
       domain0 + "no card taken\n"
                 "prog9346:   0000:02:05.0: not a network controller (PCI base class 0Ch)\n"},
      {"other_domain.txt", nullptr, mechanismOne + noCard,
       domain0 + "no card taken\n"
                 "prog9346:   0001:00:01.0: outside PCI domain 0, where a PCI BIOS searches "
                 "(name it with --slot)\n"},
      {"no_card.txt", nullptr, mechanismOne + noCard, domain0 + "no PCI device has them\n"},
      {"one_card.txt", "02:05.1", mechanismOne + noCard,
       "prog9346: searched for the IDs 7E5A:6B51 at the slot 0000:02:05.1: no card taken\n"
       "prog9346:   0000:02:05.0: outside the slot\n"},
      // At its slot a device of another domain may be taken; at another it is outside.
      {"several_cards.txt", "01:1e.0", mechanismOne + noCard,
       "prog9346: searched for the IDs 7E5A:6B51 at the slot 0000:01:1e.0: no card taken\n"
       "prog9346:   0000:01:02.0: outside the slot\n"
       "prog9346:   0000:01:02.1: outside the slot\n"
       "prog9346:   0000:01:1f.0: outside the slot\n"
       "prog9346:   0000:03:00.0: outside the slot\n"
       "prog9346:   0001:00:00.0: outside the slot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dump) + " slot " + (c.slot != nullptr ? c.slot : "none"));
    LinuxPlatformSettings settings = searchSettings(c.dump);
    settings.refuse = failRefuse;
    LinuxPlatform platform(settings);
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    setConsoleOutput(console);
    int status = runAtSlot(platform, c.slot);
    setConsoleOutput(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readAll(console), c.console);
    EXPECT_EQ(diagnostics, c.diagnostics);
    std::fclose(console);
  }
}

// The run's record names the card's slot in its own PCI domain, as --slot chose it.
TEST(LinuxPciSearch, TheRunsRecordKeepsTheDomainOfTheCardsSlot) {
  // The card's ports are refused here: the record is made before they are opened.
  LinuxPlatformSettings settings = searchSettings("other_domain.txt");
  settings.portIo.ioperm = [](unsigned long, unsigned long, int) { return -1; };
  LinuxPlatform platform(settings);
  RunRecord record;
  std::FILE* console = std::tmpfile();
  setConsoleOutput(console);
  findCardOfRun(platform, false, PciDeviceFilter{0x7E5A, 0x6B51, slotOf("1:0:1.0")}, &record);
  setConsoleOutput(nullptr);
  std::fclose(console);
  EXPECT_TRUE(samePciSlot(record.slot, slotOf("1:0:1.0")));
}

TEST(LinuxPciSearch, GivesTheCoreTheCardsIoBaseAndInterruptLine) {
  LinuxPlatform platform(dumpSettings(fixtures + "one_card.txt"));
  EXPECT_EQ(platform.pciMechanism(), PciMechanism::mechanismOne);
  PciDevice listed[maxListedDevices];
  CardLocation card = findCard(platform, PciDeviceFilter{0x7E5A, 0x6B51, PciSlot{}}, listed);
  EXPECT_EQ(card.result, CardSearch::found);
  EXPECT_EQ(card.ioBase, 0xE000);
  EXPECT_EQ(card.interruptLine, 255);
}

}  // namespace

#else

TEST(LinuxPci, NotBuiltHere) {
  GTEST_SKIP() << "the Linux platform is not built: it needs an x86 Linux target and "
                  "libpci-dev (sh scripts/install-deps.sh, then build again)";
}

#endif
