// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/card_search.h"

#include "base/console.h"
#include "config/parse_hex.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

constexpr int consoleLineSize = 256;

// One typed ID. A console whose input ended before a line could be read gives an empty
// line, which converts to 0.
uint16_t readTypedId(const char* prompt) {
  char line[consoleLineSize];
  consolePuts(prompt);
  consoleReadLine(line, sizeof line);
  return static_cast<uint16_t>(parseHex(line));
}

}  // namespace

MessageCode findCardOfRun(Platform& platform, bool askIds, uint16_t vendorId,
                          uint16_t deviceId, uint16_t& ioBase, RunRecord* record) {
  ioBase = 0;
  PciMechanism mechanism = checkPciBios(platform);
  if (mechanism == PciMechanism::none) return MessageCode::pciSystemNotFound;
  if (mechanism == PciMechanism::mechanismOne) consolePuts(textMechanismOne);
  if (mechanism == PciMechanism::mechanismTwo) consolePuts(textMechanismTwo);

  if (askIds) {
    vendorId = readTypedId(textPromptVendorId);
    deviceId = readTypedId(textPromptDeviceId);
  }

  CardLocation card = findCard(platform, vendorId, deviceId);
  if (card.found) {
    consolePrintf(textIoBase, static_cast<unsigned>(card.ioBase));
    consolePrintf(textIrq, static_cast<int>(card.interruptLine));
  }
  if (record != nullptr) {
    record->vendorId = vendorId;
    record->deviceId = deviceId;
    record->pciLocation = card.pciLocation;
  }
  CardNotFound search{vendorId, deviceId, CardRefusal::noDevice, card.ioBase, PciSlot{}};
  if (card.ioBase == 0) {
    if (card.found) search.refusal = CardRefusal::noIoBase;
    platform.explainNoCard(search);
    return MessageCode::noCardFound;
  }
  if (!probeController(platform, card.ioBase)) {
    search.refusal = CardRefusal::noController;
    platform.explainNoCard(search);
    return MessageCode::noCardFound;
  }
  ioBase = card.ioBase;
  if (record != nullptr) record->cardFound = true;
  return MessageCode::none;
}
