// SPDX-License-Identifier: GPL-2.0-or-later
// The file part of a programming run up to the decision to program: 6B51.cfg opened and
// locked, read into the working image, and the checks of the address the card would get.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "app/run_state.h"
#include "base/messages.h"
#include "base/station_address.h"
#include "config/commands.h"
#include "config/eeprom_image.h"

// Open and lock, read the commands, then the checks of the NodeID (6), of the defaults
// (10), of the address (16) and of the address block (18). With `ownNodeId` (not null)
// the card gets that address instead of the file's: the file needs no NodeID, the
// address must be free of 42h and 57h unless /I (13), and no block applies. `fileRead`
// tells whether the reading went to the end of the file.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const StationAddress* ownNodeId = nullptr);

// The line a final message names: the NodeID command's for the two NodeID checks that
// come after the reading, the reader's for every other.
int64_t lineOfMessage(const RunState& state, MessageCode code);

// The addresses of the block (LastNodeID) the advance still gives after the NodeID of
// `image`; 0 without LastNodeID.
uint32_t addressesLeft(const EepromImage& image, const CommandState& commands);
