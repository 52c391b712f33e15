// PCI discovery on Linux through libpci, over dumps in the form `lspci -x` prints.
#include <gtest/gtest.h>

#ifdef PROG9346_HAVE_LINUX

#include <cstdio>
#include <string>

extern "C" {
#include <pci/pci.h>
}

#include "base/console.h"
#include "posix/console_stream.h"
#include "base/messages.h"
#include "hw/pci_discovery.h"
#include "linux/linux_platform.h"
#include "linux/pci_access.h"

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
void failRefuse(int status, const char*) { ADD_FAILURE() << "refused with " << status; }

LinuxPlatformSettings dumpSettings(const std::string& dumpFile) {
  static std::string file;
  file = dumpFile;
  diagnostics.clear();
  return LinuxPlatformSettings{PCI_ACCESS_DUMP, file.c_str(), "/nonexistent",
                               PortIo{failIoperm, failRead, failWrite}, failRefuse,
                               recordNotice};
}

TEST(LinuxPciBus, IsPresentWhenLibpciReadsTheBus) {
  LinuxPlatform platform(dumpSettings(fixtures + "one_card.txt"));
  PciBiosPresence presence = platform.pciBiosPresent();
  EXPECT_FALSE(presence.carry);
  EXPECT_EQ(presence.al, 0x01);
  EXPECT_EQ(diagnostics, "");
}

// libpci reports the missing file through its error handler, which must not end the
// process: the bus is then absent, and the search finds nothing.
TEST(LinuxPciBus, IsAbsentWhenLibpciFailsAndSaysWhy) {
  std::string missing = fixtures + "no_such_dump.txt";
  LinuxPlatform platform(dumpSettings(missing));
  EXPECT_TRUE(platform.pciBiosPresent().carry);
  EXPECT_NE(diagnostics.find(missing), std::string::npos) << diagnostics;
  EXPECT_TRUE(platform.pciFindDevice(0x6B51, 0x7E5A, 0).carry);
  EXPECT_TRUE(platform.pciBiosPresent().carry);
}

// The kernel's sysfs reached through the sysfs root, here one without a PCI bus: the
// scan fails after the method was set up.
TEST(LinuxPciBus, IsAbsentWhenTheSysfsBusCannotBeRead) {
  LinuxPlatformSettings settings = dumpSettings("");
  settings.pciMethod = PCI_ACCESS_SYS_BUS_PCI;
  settings.dumpFile = nullptr;
  LinuxPlatform platform(settings);
  EXPECT_TRUE(platform.pciBiosPresent().carry);
  EXPECT_NE(diagnostics.find("/nonexistent/bus/pci/devices"), std::string::npos)
      << diagnostics;
}

TEST(LinuxPciBus, ReportsMechanismTwoOnlyForTypeTwoPortAccess) {
  EXPECT_EQ(mechanismBitsForMethod(PCI_ACCESS_I386_TYPE2), 0x02);
  for (unsigned method : {PCI_ACCESS_AUTO, PCI_ACCESS_SYS_BUS_PCI, PCI_ACCESS_PROC_BUS_PCI,
                          PCI_ACCESS_I386_TYPE1, PCI_ACCESS_DUMP}) {
    EXPECT_EQ(mechanismBitsForMethod(method), 0x01) << "method " << method;
  }
}

struct SearchCase {
  const char* dump;
  uint16_t vendorId;
  uint16_t deviceId;
  uint16_t index;
  bool found;
  uint16_t pciLocation;
  uint16_t bar0;           // configuration word 10h
  uint8_t interruptLine;   // configuration byte 3Ch
};

const SearchCase searchCases[] = {
    // Only vendor 7E5Ah with another device, and the two IDs the other way round.
    {"no_card.txt", 0x7E5A, 0x6B51, 0, false, 0, 0, 0},
    {"no_card.txt", 0x7E5A, 0x6B52, 0, true, 0x0018, 0xB001, 10},
    {"no_card.txt", 0x6B51, 0x7E5A, 0, true, 0x0020, 0xB101, 11},
    // Bit 0 of the base address register and interrupt line 255 come as they stand.
    {"one_card.txt", 0x7E5A, 0x6B51, 0, true, 0x0228, 0xE001, 255},
    {"one_card.txt", 0x7E5A, 0x6B51, 1, false, 0, 0, 0},
    // Listed in descending order, with one more card in domain 1 that is passed over.
    {"several_cards.txt", 0x7E5A, 0x6B51, 0, true, 0x0110, 0xC101, 5},
    {"several_cards.txt", 0x7E5A, 0x6B51, 1, true, 0x0111, 0xC121, 9},
    {"several_cards.txt", 0x7E5A, 0x6B51, 2, true, 0x01F8, 0xC1F1, 9},
    {"several_cards.txt", 0x7E5A, 0x6B51, 3, true, 0x0300, 0xC301, 9},
    {"several_cards.txt", 0x7E5A, 0x6B51, 4, false, 0, 0, 0},
    {"other_domain.txt", 0x7E5A, 0x6B51, 0, false, 0, 0, 0},
};

TEST(LinuxPciSearch, TakesTheIndexInAddressOrderWithinDomainZero) {
  for (const SearchCase& c : searchCases) {
    SCOPED_TRACE(std::string(c.dump) + " index " + std::to_string(c.index) + " device " +
                 std::to_string(c.deviceId));
    LinuxPlatform platform(dumpSettings(fixtures + c.dump));
    PciDeviceSearch search = platform.pciFindDevice(c.deviceId, c.vendorId, c.index);
    EXPECT_EQ(search.carry, !c.found);
    if (!c.found) continue;
    EXPECT_EQ(search.pciLocation, c.pciLocation);
    EXPECT_EQ(platform.pciReadConfigWord(search.pciLocation, 0x10), c.bar0);
    EXPECT_EQ(platform.pciReadConfigByte(search.pciLocation, 0x3C), c.interruptLine);
  }
}

TEST(LinuxPciSearch, ReadsAtALocationWithoutADeviceGiveAllOnes) {
  LinuxPlatform platform(dumpSettings(fixtures + "one_card.txt"));
  EXPECT_EQ(platform.pciReadConfigWord(0x0229, 0x10), 0xFFFF);
  EXPECT_EQ(platform.pciReadConfigByte(0x0300, 0x3C), 0xFF);
}

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(LinuxPciSearch, GivesTheCoreTheCardsIoBaseAndInterruptLine) {
  LinuxPlatform platform(dumpSettings(fixtures + "one_card.txt"));
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  setConsoleOutput(console);
  uint16_t mechanism = checkPciBios(platform);
  uint16_t ioBase = findCard(platform, 0x7E5A, 0x6B51);
  setConsoleOutput(nullptr);
  EXPECT_EQ(mechanism, 1);
  EXPECT_EQ(ioBase, 0xE000);
  char ioBaseLine[64];
  char irqLine[64];
  std::snprintf(ioBaseLine, sizeof ioBaseLine, textIoBase, 0xE000u);
  std::snprintf(irqLine, sizeof irqLine, textIrq, 255);
  EXPECT_EQ(readAll(console), std::string(textMechanismOne) + ioBaseLine + irqLine);
  std::fclose(console);
}

}  // namespace

#else

TEST(LinuxPci, NotBuiltHere) { GTEST_SKIP() << "the Linux platform is not built"; }

#endif
