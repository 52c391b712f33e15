// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/card_search_report.h"

#include <cstdio>

namespace {

// Builds the text that explains a card search without a result. describeNoCard goes through the
// simulated devices, keeps those with both searched IDs and gives each one a line with its slot
// and a reason. refusalOf words the reason for the one device the search actually examined; the
// others were outside the slot or came later. A headline is put in front.
constexpr uint32_t ioSpaceIndicator = 0x1;  // bit 0 of an I/O base address register
constexpr std::size_t lineSize = 160;
const char* const prefix = "prog9346-sim: ";

PciSlot slotOf(const SimPciDevice& device) {
  // The location packs three numbers: 0153h gives 1 from the high byte, 0Ah from bits 3 to 7 and 3
  // from the low three bits.
  return PciSlot{true, 0, device.pciLocation >> 8, (device.pciLocation >> 3) & 0x1F,
                 device.pciLocation & 0x7};
}

// Why the device that the PCI BIOS gave the run was not taken.
std::string refusalOf(const SimPciDevice& device, const CardNotFound& search) {
  char text[lineSize];
  if (search.refusal == CardRefusal::noController) {
    std::snprintf(text, sizeof text, "no controller answered at its I/O base %04Xh",
                  static_cast<unsigned>(search.ioBase));
  } else if ((device.bar0 & ioSpaceIndicator) == 0) {
    std::snprintf(text, sizeof text,
                  "its base address register 0 (%08X) is a memory one: the card has no ports",
                  static_cast<unsigned>(device.bar0));
  } else {
    std::snprintf(text, sizeof text, "its base address register 0 (%08X) gives I/O base 0",
                  static_cast<unsigned>(device.bar0));
  }
  return text;
}

}  // namespace

std::string describeNoCard(const SimPciDevices& devices, const CardNotFound& search) {
  char where[lineSize] = "on every slot";
  if (search.slot.given) {
    char slot[pciSlotTextSize];
    formatPciSlot(search.slot, slot, sizeof slot);
    std::snprintf(where, sizeof where, "at the slot %s", slot);
  }
  std::string lines;
  bool taken = false;  // the device the PCI BIOS gave the run has been listed
  for (const SimPciDevice& device : devices) {
    if (device.vendorId != search.vendorId || device.deviceId != search.deviceId) continue;
    PciSlot slot = slotOf(device);
    std::string reason;
    if (search.slot.given && !samePciSlot(slot, search.slot)) {
      reason = "outside the slot";
    } else if (!taken && search.refusal != CardRefusal::noDevice) {
      // Only the first match inside the searched slot gets the search's refusal, because `search`
      // holds a single one. Matches outside the slot leave `taken` unset.
      reason = refusalOf(device, search);
      taken = true;
    } else {
      reason = "not looked at: the PCI BIOS gives the first device with the IDs";
    }
    char name[pciSlotTextSize];
    formatPciSlot(slot, name, sizeof name);
    lines += std::string(prefix) + "  " + name + ": " + reason + "\n";
  }
  // Made after the loop, since its ending depends on whether any device was listed.
  char headline[lineSize * 2];
  std::snprintf(headline, sizeof headline, "%ssearched for the IDs %04X:%04X %s: %s\n", prefix,
                static_cast<unsigned>(search.vendorId), static_cast<unsigned>(search.deviceId),
                where, lines.empty() ? "no PCI device has them" : "no card taken");
  return headline + lines;
}
