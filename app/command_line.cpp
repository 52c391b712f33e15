// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/command_line.h"

#include "app/request_parser.h"
#include "app/service.h"
#include "base/console.h"
#include "base/messages.h"

namespace {

void printUsageError(const char* program, const char* error) {
  diagnosticPrintf("%s: %s\nTry '%s --help' for more information.\n", program, error, program);
}

// A platform whose PCI BIOS finds only the device at one slot.
class SlotPlatform final : public Platform {
 public:
  SlotPlatform(Platform& inner, const PciSlot& slot) : inner_(inner), slot_(slot) {}

  void writePortByte(uint16_t port, uint8_t value) override { inner_.writePortByte(port, value); }
  uint8_t readPortByte(uint16_t port) override { return inner_.readPortByte(port); }
  void ioDelay() override { inner_.ioDelay(); }
  uint32_t readTickCount() override { return inner_.readTickCount(); }
  PciBiosPresence pciBiosPresent() override { return inner_.pciBiosPresent(); }
  uint16_t pciReadConfigWord(uint16_t location, uint16_t reg) override {
    return inner_.pciReadConfigWord(location, reg);
  }
  uint8_t pciReadConfigByte(uint16_t location, uint16_t reg) override {
    return inner_.pciReadConfigByte(location, reg);
  }

  void explainNoCard(const CardNotFound& search) override {
    CardNotFound atSlot = search;
    atSlot.slot = slot_;
    inner_.explainNoCard(atSlot);
  }

  // The index-th device with the IDs among those at the slot.
  PciDeviceSearch pciFindDevice(uint16_t deviceId, uint16_t vendorId, uint16_t index) override {
    constexpr PciDeviceSearch notFound{true, 0};
    if (slot_.domain != 0) return notFound;  // a PCI BIOS reaches domain 0 only
    uint16_t wanted = static_cast<uint16_t>(slot_.bus << 8 | slot_.device << 3 | slot_.function);
    uint16_t matches = 0;
    for (uint16_t n = 0; n < maxSearches; ++n) {
      PciDeviceSearch search = inner_.pciFindDevice(deviceId, vendorId, n);
      if (search.carry) break;
      if (search.pciLocation != wanted) continue;
      if (matches++ == index) return search;
    }
    return notFound;
  }

 private:
  static constexpr uint16_t maxSearches = 256;
  Platform& inner_;
  PciSlot slot_;
};

// The settings of the run with what the request changes in them.
RunSettings settingsOf(const Request& request, RunSettings settings) {
  if (request.lockWaitSeconds >= 0) {
    settings.lockWaitSeconds = static_cast<unsigned>(request.lockWaitSeconds);
  }
  return settings;
}

// --backup, before the station address is reserved.
int backUpBeforeProgramming(Platform& platform, uint16_t ioBase, const Request& request) {
  return backUpCard(platform, ioBase, request.backupFile, request.program);
}

}  // namespace

int refuseCommandLine(const char* program, const char* error) {
  printUsageError(program, error);
  return exitUsage;
}

bool answerWithoutCard(const Request& request, const RunSettings& settings, int& status) {
  status = 0;
  if (request.help) {
    consolePrintf(textUsage, request.program);
    return true;
  }
  if (request.version) {
    consolePrintf(textVersion, request.program, programVersion);
    return true;
  }
  if (request.action != ServiceAction::check) return false;
  status = runCheck(request, settingsOf(request, settings));
  return true;
}

int runRequest(const Request& request, Platform& platform, const RunSettings& settings) {
  if (request.slot.given) {
    Request rest = request;
    rest.slot.given = false;
    SlotPlatform atSlot(platform, request.slot);
    return runRequest(rest, atSlot, settings);
  }
  switch (request.action) {
    case ServiceAction::read:
    case ServiceAction::show:
    case ServiceAction::verify:
    case ServiceAction::restore:
      return runService(request, platform, settings);
    case ServiceAction::check:
      return runCheck(request, settingsOf(request, settings));
    case ServiceAction::programmingRun:
      break;
  }
  RunSettings runSettings = settingsOf(request, settings);
  if (request.backupFile != nullptr) runSettings.beforeProgramming = backUpBeforeProgramming;
  return runUtility(request, platform, runSettings);
}

int runCommandLine(int argc, const char* const* argv, Platform& platform,
                   const RunSettings& settings) {
  const char* program = argc > 0 ? argv[0] : "";
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* arguments = argc > 0 ? argv + 1 : argv;
  Request request;
  char error[requestErrorSize];
  if (!parseRequest(program, count, arguments, request, error, sizeof error)) {
    return refuseCommandLine(request.program, error);
  }
  int status = 0;
  if (answerWithoutCard(request, settings, status)) return status;
  return runRequest(request, platform, settings);
}
