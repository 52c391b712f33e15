// SPDX-License-Identifier: GPL-2.0-or-later
// The checks before the first access to the card's ports: a bound kernel driver, port
// permission, I/O decoding; and that the platform makes them at the first port access,
// over a sysfs tree made for each test.
#include <gtest/gtest.h>

#ifdef PROG9346_HAVE_LINUX

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <pci/pci.h>
}

#include "app/run.h"
#include "hw/pci_discovery.h"
#include "linux/card_checks.h"
#include "linux/linux_platform.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string fixtures = PROG9346_SOURCE_DIR "/tests/fixtures/linux/";
const char* const cardName = "0000:02:05.0";   // the card of one_card.txt and decoding_off.txt
constexpr uint16_t cardIoBase = 0xE000;
constexpr std::size_t messageSize = 1024;

// The stand-in machine: what was asked of it, and what ioperm answers.
struct IopermCall {
  unsigned long from;
  unsigned long count;
  int turnOn;
  bool operator==(const IopermCall&) const = default;
};
struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

std::vector<IopermCall> iopermCalls;
int iopermFailsAtCall = -1;   // index of the call that fails, -1 for none
int iopermErrno = EPERM;
std::vector<PortAccess> portAccesses;
std::vector<int> refusalStatuses;
std::string refusalMessage;
std::string notices;

int fakeIoperm(unsigned long from, unsigned long count, int turnOn) {
  iopermCalls.push_back(IopermCall{from, count, turnOn});
  if (static_cast<int>(iopermCalls.size()) - 1 == iopermFailsAtCall) {
    errno = iopermErrno;
    return -1;
  }
  return 0;
}
uint8_t fakeRead(uint16_t port) {
  portAccesses.push_back(PortAccess{false, port, 0});
  return 0x21;
}
void fakeWrite(uint16_t port, uint8_t value) {
  portAccesses.push_back(PortAccess{true, port, value});
}
void recordRefusal(int status, const char* message, void* = nullptr) {
  refusalStatuses.push_back(status);
  refusalMessage = message;
}
void recordNotice(const char* text) { notices += text; notices += '\n'; }

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sysfs tree with the card's device directory and its `enable` file reading 0.
class CardChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/prog9346-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    device_ = root_ / "bus/pci/devices" / cardName;
    makeTree();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A fresh tree and a fresh stand-in machine.
  void makeTree() {
    fs::remove_all(root_ / "bus");
    fs::create_directories(device_);
    std::ofstream(device_ / "enable") << "0\n";
    iopermCalls.clear();
    iopermFailsAtCall = -1;
    iopermErrno = EPERM;
    portAccesses.clear();
    refusalStatuses.clear();
    refusalMessage.clear();
    notices.clear();
  }

  // The kernel's layout: the device's `driver` link points at the driver's directory.
  void bindDriver(const char* driver) {
    fs::create_directories(root_ / "bus/pci/drivers" / driver);
    fs::create_symlink(fs::path("../../drivers") / driver, device_ / "driver");
  }

  LinuxPlatformSettings settings(const char* dump) {
    dumpFile_ = fixtures + dump;
    rootText_ = root_.string();
    return LinuxPlatformSettings{PCI_ACCESS_DUMP, dumpFile_.c_str(), rootText_.c_str(),
                                 PortIo{fakeIoperm, fakeRead, fakeWrite}, recordRefusal,
                                 nullptr, recordNotice};
  }

  fs::path root_;
  fs::path device_;
  std::string dumpFile_;
  std::string rootText_;
};

// --- the checks one by one

TEST_F(CardChecks, ABoundDriverIsNamedWithItsUnbindCommand) {
  char message[messageSize] = "";
  EXPECT_EQ(checkNoDriverBound(root_.c_str(), cardName, message, sizeof message), 0);
  bindDriver("examplenet");
  EXPECT_EQ(checkNoDriverBound(root_.c_str(), cardName, message, sizeof message), 69);
  std::string text = message;
  EXPECT_NE(text.find("kernel driver examplenet is bound"), std::string::npos) << text;
  EXPECT_NE(text.find("echo 0000:02:05.0 > " + root_.string() +
                      "/bus/pci/drivers/examplenet/unbind\n"),
            std::string::npos)
      << text;
}

TEST_F(CardChecks, OpensExactlyTheCardsPortsAndPort61h) {
  char message[messageSize] = "";
  EXPECT_EQ(requestPortAccess(fakeIoperm, 0xC100, 32, message, sizeof message), 0);
  EXPECT_EQ(iopermCalls, (std::vector<IopermCall>{{0xC100, 32, 1}, {0x61, 1, 1}}));
  iopermCalls.clear();
  EXPECT_EQ(requestPortAccess(fakeIoperm, 0xC100, 16, message, sizeof message), 0);
  EXPECT_EQ(iopermCalls, (std::vector<IopermCall>{{0xC100, 16, 1}, {0x61, 1, 1}}));
}

// The card's ports stay within its own base address register 0 when the kernel knows
// its size; 32, the controller's window, when it does not.
TEST_F(CardChecks, CardPortsAreTheControllersWindowWithinItsBar) {
  const uint64_t sizes[] = {0, 8, 16, 31, 32, 64, 0x10000};
  const uint16_t ports[] = {32, 8, 16, 31, 32, 32, 32};
  for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(cardPortsFor(sizes[i]), ports[i]);
}

TEST_F(CardChecks, RefusesWhenEitherIopermFails) {
  struct Case {
    int failingCall;
    int error;
    const char* advice;
  };
  const Case cases[] = {
      {0, EPERM, "run prog9346 as root or with the CAP_SYS_RAWIO capability"},
      {1, EPERM, "run prog9346 as root or with the CAP_SYS_RAWIO capability"},
      {0, EINVAL, "Invalid argument"},
  };
  for (const Case& c : cases) {
    iopermCalls.clear();
    iopermFailsAtCall = c.failingCall;
    iopermErrno = c.error;
    char message[messageSize] = "";
    EXPECT_EQ(requestPortAccess(fakeIoperm, 0xC100, 32, message, sizeof message), 77);
    EXPECT_NE(std::string(message).find(c.advice), std::string::npos) << message;
    EXPECT_NE(std::string(message).find("C100h-C11Fh"), std::string::npos) << message;
  }
}

// The command register as the kernel would show it after the enable file was written.
uint16_t commandFromEnableFile(void* context) {
  const fs::path& device = *static_cast<const fs::path*>(context);
  return fileText(device / "enable").starts_with("1") ? 0x0001 : 0x0000;
}
uint16_t commandAlwaysOff(void*) { return 0x0000; }
uint16_t commandIoOn(void*) { return 0x0007; }

TEST_F(CardChecks, TurnsIoDecodingOnThroughTheEnableFileAndSaysSo) {
  std::string root = root_.string();
  CardAccessRequest request{root.c_str(), cardName, cardIoBase, 32, fakeIoperm,
                            commandFromEnableFile, &device_, recordNotice};
  char message[messageSize] = "";
  EXPECT_EQ(ensureIoDecoding(request, message, sizeof message), 0) << message;
  EXPECT_EQ(fileText(device_ / "enable"), "1");
  EXPECT_EQ(notices, "prog9346: the card's I/O decoding was off; turned it on through " +
                         (device_ / "enable").string() + "\n");
}

TEST_F(CardChecks, LeavesIoDecodingAloneWhenItIsOn) {
  std::string root = root_.string();
  CardAccessRequest request{root.c_str(), cardName, cardIoBase, 32, fakeIoperm, commandIoOn,
                            nullptr, recordNotice};
  char message[messageSize] = "";
  EXPECT_EQ(ensureIoDecoding(request, message, sizeof message), 0);
  EXPECT_EQ(fileText(device_ / "enable"), "0\n");
  EXPECT_EQ(notices, "");
}

TEST_F(CardChecks, RefusesWhenIoDecodingCannotBeTurnedOn) {
  std::string root = root_.string();
  CardAccessRequest request{root.c_str(), cardName, cardIoBase, 32, fakeIoperm,
                            commandAlwaysOff, nullptr, recordNotice};
  char message[messageSize] = "";
  EXPECT_EQ(ensureIoDecoding(request, message, sizeof message), 74);
  EXPECT_NE(std::string(message).find("still off"), std::string::npos) << message;

  fs::remove_all(device_);   // no enable file to write
  EXPECT_EQ(ensureIoDecoding(request, message, sizeof message), 74);
  EXPECT_NE(std::string(message).find((device_ / "enable").string() + " failed"),
            std::string::npos)
      << message;
  EXPECT_EQ(notices, "");
}

// --- the platform makes them when the run opens the card

// The card the run takes on `platform`, opened as the run opens it: openCard's status,
// a refusal recorded as the refusal hook records one. -1 when no card is taken.
int openTheCard(LinuxPlatform& platform) {
  PciDevice listed[maxListedDevices];
  CardLocation card = findCard(platform, PciDeviceFilter{0x7E5A, 0x6B51, PciSlot{}}, listed);
  if (card.result != CardSearch::found) return -1;
  char message[messageSize] = "";
  int status = platform.openCard(card.device, message, sizeof message);
  if (status != 0) recordRefusal(status, message);
  return status;
}

TEST_F(CardChecks, PlatformOpensTheCardWhenTheRunOpensIt) {
  LinuxPlatform platform(settings("one_card.txt"));
  PciDevice listed[maxListedDevices];
  ASSERT_EQ(findCard(platform, PciDeviceFilter{0x7E5A, 0x6B51, PciSlot{}}, listed).result,
            CardSearch::found);
  EXPECT_TRUE(iopermCalls.empty());
  ASSERT_EQ(openTheCard(platform), 0);

  platform.writePortByte(0xE01F, 0x00);
  EXPECT_EQ(platform.readPortByte(0xE000), 0x21);
  platform.ioDelay();

  EXPECT_EQ(iopermCalls, (std::vector<IopermCall>{{0xE000, 32, 1}, {0x61, 1, 1}}));
  std::vector<PortAccess> expected{{true, 0xE01F, 0x00}, {false, 0xE000, 0}};
  expected.insert(expected.end(), 10, PortAccess{false, 0x61, 0});
  EXPECT_EQ(portAccesses, expected);
  EXPECT_TRUE(refusalStatuses.empty()) << refusalMessage;
  EXPECT_EQ(notices, "");
}

struct RefusalCase {
  const char* what;
  const char* dump;
  const char* driver;       // bound to the card, or null
  int iopermFailsAtCall;
  int status;
  const char* inMessage;
  size_t iopermCallsMade;
};

const RefusalCase refusalCases[] = {
    {"not permitted", "one_card.txt", nullptr, 0, 77, "CAP_SYS_RAWIO", 1},
    {"driver bound", "one_card.txt", "examplenet", -1, 69,
     "/bus/pci/drivers/examplenet/unbind", 0},
    // The dump keeps showing decoding off after the enable file was written.
    {"decoding stays off", "decoding_off.txt", nullptr, -1, 74, "still off", 2},
    // A card with a memory base address register 0 has no ports to open.
    {"memory BAR", "memory_bar.txt", nullptr, -1, 70, "is not an I/O one", 0},
};

TEST_F(CardChecks, PlatformRefusesOnceAndLeavesThePortsAlone) {
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(c.what);
    makeTree();
    if (c.driver != nullptr) bindDriver(c.driver);
    iopermFailsAtCall = c.iopermFailsAtCall;
    LinuxPlatform platform(settings(c.dump));
    ASSERT_NE(openTheCard(platform), -1);

    platform.writePortByte(0xE01F, 0x00);
    EXPECT_EQ(platform.readPortByte(0xE000), 0xFF);
    platform.ioDelay();

    EXPECT_EQ(refusalStatuses, std::vector<int>{c.status});
    EXPECT_NE(refusalMessage.find(c.inMessage), std::string::npos) << refusalMessage;
    EXPECT_EQ(iopermCalls.size(), c.iopermCallsMade);
    EXPECT_TRUE(portAccesses.empty());
  }
}

TEST_F(CardChecks, PlatformWritesTheEnableFileWhenDecodingIsOff) {
  LinuxPlatform platform(settings("decoding_off.txt"));
  ASSERT_NE(openTheCard(platform), -1);
  EXPECT_EQ(fileText(device_ / "enable"), "1");
}

TEST_F(CardChecks, PlatformRefusesPortsThatAreNotTheCards) {
  struct Case {
    bool findCard;
    uint16_t port;
  };
  const Case cases[] = {{false, 0xE000}, {true, 0xDFFF}, {true, 0xE020}, {true, 0x0080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    refusalStatuses.clear();
    LinuxPlatform platform(settings("one_card.txt"));
    if (c.findCard) {
      ASSERT_EQ(openTheCard(platform), 0);
    }
    platform.writePortByte(c.port, 0x00);
    EXPECT_EQ(refusalStatuses, std::vector<int>{70});
  }
  EXPECT_TRUE(portAccesses.empty());
}

// A real run ends with the refusal's status and its text on standard error, before
// the probe's first port access.
TEST_F(CardChecks, ARealRunEndsWithTheRefusalsStatus) {
  iopermFailsAtCall = 0;
  LinuxPlatform platform(settings("one_card.txt"));
  ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runUtility(utilityRequest(nullptr), platform), 77);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("CAP_SYS_RAWIO"), std::string::npos);
  EXPECT_TRUE(refusalStatuses.empty()) << refusalMessage;
  EXPECT_TRUE(portAccesses.empty());
}

// A device with the card's IDs that is not a network controller is never the card:
// the explanation of the search names its class and its driver, but gives no unbind
// advice, and no port is opened.
TEST_F(CardChecks, ADeviceThatIsNoNetworkControllerIsLeftAlone) {
  bindDriver("exampleusb");
  LinuxPlatform platform(settings("non_network.txt"));
  EXPECT_EQ(openTheCard(platform), -1);
  EXPECT_EQ(notices, "");
  platform.explainNoCard(CardNotFound{0x7E5A, 0x6B51, CardRefusal::noDevice, 0, PciSlot{}});
  EXPECT_EQ(notices,
            "prog9346: searched for the IDs 7E5A:6B51 in PCI domain 0: no card taken\n"
            "prog9346:   0000:02:05.0: not a network controller (PCI base class 0Ch); "
            "the kernel driver exampleusb is bound\n");
  platform.writePortByte(0xE01F, 0x00);
  EXPECT_EQ(refusalStatuses, std::vector<int>{70});   // no card had been found
  EXPECT_EQ(refusalMessage.find("unbind"), std::string::npos) << refusalMessage;
  EXPECT_EQ(notices.find("unbind"), std::string::npos) << notices;
  EXPECT_TRUE(iopermCalls.empty());
  EXPECT_TRUE(portAccesses.empty());
}

}  // namespace

#else

TEST(LinuxCardChecks, NotBuiltHere) {
  GTEST_SKIP() << "the Linux platform is not built: it needs an x86 Linux target and "
                  "libpci-dev (sh scripts/install-deps.sh, then build again)";
}

#endif
