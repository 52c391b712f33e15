// SPDX-License-Identifier: GPL-2.0-or-later
// The card search of a run and of the service functions: the PCI BIOS check, the IDs
// typed after /U, the search under the IDs and the controller's probe.
#pragma once

#include <cstdint>

#include "app/run_record.h"
#include "base/messages.h"
#include "hw/platform.h"

// The first steps of a run: the PCI BIOS check, the /U prompts when `askIds`, the card
// search under the IDs and the probe, each with its console lines. MessageCode::none
// with `ioBase` set, or the final message that ends the run there (pciSystemNotFound,
// noCardFound), not yet printed.
// `record`, where given, learns the IDs searched and where the card was found.
MessageCode findCardOfRun(Platform& platform, bool askIds, uint16_t vendorId,
                          uint16_t deviceId, uint16_t& ioBase, RunRecord* record = nullptr);
