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
// tells whether the reading went to the end of the file. With `state.sourceNodeId` an
// address source gives the address after these checks: the file is opened to read under
// a shared lock and closed (its lock let go) once read, it needs no NodeID, and neither
// the NodeID checks nor the block apply.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const StationAddress* ownNodeId = nullptr);

// An address given from elsewhere, checked against what 6B51.cfg (its NodeID `fileNodeId`,
// as `commands` read it) will still hand out: exitDataError, with one line on standard
// error that names the address, where it came from (`source`: "from the command line",
// "from the card", "from the image of FILE") and the file's range, when a later run
// of the file would give it to a card; 0 otherwise, with a warning when it is past
// LastNodeID. 0 without an accepted NodeID: the file hands nothing out.
int refuseAddressOfFile(const StationAddress& address, const char* source,
                        const StationAddress& fileNodeId, const CommandState& commands,
                        const char* program);

// The same check for the run's own address (--nodeid, --keep-nodeid), if it has one.
int refuseOwnAddress(const RunState& state);

// The same check for an address of a card file on the bench: 6B51.cfg, when there is one,
// read without its notices. 0 when there is none.
int refuseRestoredAddress(const StationAddress& address, const char* source,
                          const char* program);

// The line a final message names: the NodeID command's for the two NodeID checks that
// come after the reading, the reader's for every other.
int64_t lineOfMessage(const RunState& state, MessageCode code);

// The addresses of the block (LastNodeID) the advance still gives after the NodeID of
// `image`; 0 without LastNodeID.
uint32_t addressesLeft(const EepromImage& image, const CommandState& commands);
