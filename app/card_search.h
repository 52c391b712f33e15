// SPDX-License-Identifier: GPL-2.0-or-later
// The card search of a run and of the service functions: the PCI BIOS check, the IDs
// typed after /U, the search under the IDs (and the slot), the card's ports opened and
// the controller's probe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run_record.h"
#include "base/messages.h"
#include "hw/platform.h"

// Room for the refusal of a card's ports.
constexpr std::size_t cardRefusalSize = 1024;

struct CardOfRun {
  MessageCode code = MessageCode::none;  // the final message that ends the run there
  int refusal = 0;       // not 0: the bus refused the card, said so on standard error,
                         // and the run ends with this status
  uint16_t ioBase = 0;   // the card's, when neither ends the run
};

// The first steps of a run: the PCI BIOS check, the /U prompts when `askIds` (they
// replace the key's IDs), the card search under the key (at its slot only, when one is
// given), the card's ports made usable and the probe, each with its console lines.
// Several devices with the IDs on a bus whose order is no PCI BIOS's, and no slot, are
// refused with exitUsage. The final messages that end the run there (pciSystemNotFound,
// noCardFound) are not yet printed.
// `record`, where given, learns the IDs searched and where the card was found.
CardOfRun findCardOfRun(Platform& platform, bool askIds, const PciDeviceFilter& key,
                        RunRecord* record = nullptr);
