// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/card_search.h"

#include "base/console.h"
#include "base/exit_status.h"
#include "config/parse_hex.h"
#include "hw/controller.h"
#include "hw/pci_discovery.h"

namespace {

// Carries out the opening steps with a card and stops at the first one that fails. findCardOfRun
// reports the PCI mechanism, settles the IDs to look for, searches the bus, opens the card's ports
// and probes the controller, in that order, since each step works on what the one before found. A
// failure comes back either as a message code still to be printed or as an exit status whose
// reason has been given. The I/O base is filled in after the probe has succeeded, so a caller
// looks at the code and the refusal first.
constexpr int consoleLineSize = 256;

// One typed ID. A console whose input ended before a line could be read gives an empty
// line, which converts to 0.
uint16_t readTypedId(const char* prompt) {
  char line[consoleLineSize];
  consolePuts(prompt);
  consoleReadLine(line, sizeof line);
  return static_cast<uint16_t>(parseHex(line));
}

// Several devices have the IDs on a bus whose order tells none of them apart: the
// refusal names the slot of each one looked at.
void refuseSeveralCards(const PciDeviceFilter& filter, const PciDevice* listed, int count) {
  programDiagnostic("%d PCI devices have the IDs %04X:%04X; name the card by its "
                   "slot:\n", count, static_cast<unsigned>(filter.vendorId),
                   static_cast<unsigned>(filter.deviceId));
  // The count can exceed the room in the list, so both bounds are needed: the heading gives the
  // full number, the lines below it at most maxListedDevices slots.
  for (int i = 0; i < count && i < maxListedDevices; ++i) {
    char slot[pciSlotTextSize];
    formatPciSlot(listed[i].slot, slot, sizeof slot);
    diagnosticPrintf("  %s\n", slot);
  }
}

}  // namespace

CardOfRun findCardOfRun(Platform& platform, bool askIds, const PciDeviceFilter& key,
                        RunRecord* record) {
  CardOfRun card;
  PciMechanism mechanism = platform.pciMechanism();
  if (mechanism == PciMechanism::none) {
    card.code = MessageCode::pciSystemNotFound;
    return card;
  }
  if (mechanism == PciMechanism::mechanismOne) consolePuts(textMechanismOne);
  if (mechanism == PciMechanism::mechanismTwo) consolePuts(textMechanismTwo);

  // Works on a copy: typed IDs replace the key's IDs, while a slot given in the key still
  // restricts the search.
  PciDeviceFilter filter = key;
  if (askIds) {
    filter.vendorId = readTypedId(textPromptVendorId);
    filter.deviceId = readTypedId(textPromptDeviceId);
  }

  PciDevice listed[maxListedDevices];
  CardLocation found = findCard(platform, filter, listed);
  if (found.result == CardSearch::severalDevices) {
    refuseSeveralCards(filter, listed, found.deviceCount);
    card.refusal = exitUsage;
    return card;
  }
  bool taken = found.result == CardSearch::found;
  if (taken) {
    consolePrintf(textIoBase, static_cast<unsigned>(found.ioBase));
    consolePrintf(textIrq, static_cast<int>(found.interruptLine));
  }
  // Recorded before the checks below, so a run that ends without a usable card still shows which
  // IDs it searched for. A slot with cardFound still false means that a device was seen but
  // refused later.
  if (record != nullptr) {
    record->vendorId = filter.vendorId;
    record->deviceId = filter.deviceId;
    if (taken) record->slot = found.device.slot;
  }
  CardNotFound search{filter.vendorId, filter.deviceId, CardRefusal::noDevice, found.ioBase,
                      filter.slot};
  // A base of 0 covers two cases, told apart by `taken`: no device has the IDs, or one has them
  // but no I/O base. Both end with the same message; the explanation differs.
  if (found.ioBase == 0) {
    if (taken) search.refusal = CardRefusal::noIoBase;
    platform.explainNoCard(search);
    card.code = MessageCode::noCardFound;
    return card;
  }
  char refusal[cardRefusalSize];
  // The ports must be opened before the probe, which uses them. A refusal here leaves `code` at
  // none, so the status alone ends the run.
  card.refusal = platform.openCard(found.device, refusal, sizeof refusal);
  if (card.refusal != 0) {
    diagnosticPrintf("%s", refusal);
    return card;
  }
  if (!probeController(platform, found.ioBase)) {
    search.refusal = CardRefusal::noController;
    platform.explainNoCard(search);
    card.code = MessageCode::noCardFound;
    return card;
  }
  card.ioBase = found.ioBase;
  if (record != nullptr) record->cardFound = true;
  return card;
}
