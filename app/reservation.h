// SPDX-License-Identifier: GPL-2.0-or-later
// The reservation of the station address: the write-back of the next address planned and
// applied before the card gets this one, and undone where no EEPROM instruction was sent.
#pragma once

#include "app/run_state.h"
#include "base/messages.h"
#include "base/station_address.h"

// Plans the write-back of the next address, writing nothing. MessageCode::none when the
// plan rewrites the line that gave this card its address.
MessageCode planReservation(RunState& state);

// What the run says on standard error about the reservation it makes (and --check about
// the one it would make): a block used up, or ending soon.
void warnAboutReservation(const RunState& state);

// The address the plan writes into the line that gave this card its address; further
// lines whose keyword begins with NodeID advance the address again for their own.
StationAddress nextNodeIdOf(const RunState& state);

// Writes the next address into the file and puts it on disk before the card gets this
// one, so that no later run offers it again, whatever happens to this one.
MessageCode reserveNodeId(RunState& state);

// Before the file's lock goes: the line that gave this card its address read again as
// it is on disk. When it no longer holds the reservation (a program rewrote the file in
// place without its lock) and the file's NodeID now offers an address at or below this
// card's, with the same first three bytes, the reservation is written again and put on
// disk; an address above it (moved ahead on purpose) is left. Either way standard error
// says that the file was rewritten while the run held it.
void keepReservation(RunState& state);

// No EEPROM instruction was sent (the run could not be recorded): the reserved address
// goes back to the file for the next card.
// When the give-back fails, standard error says what the file's NodeID line holds now.
void giveBackNodeId(RunState& state);

// The run could not be recorded, yet its `reserved` record may stand in the run log: a
// reader of the log takes the address as given, so it stays taken (6B51.cfg keeps the
// advance), named on standard error. Nothing was programmed.
void retireLoggedNodeId(RunState& state);

// The card failed after its programming began: any of its words, the NodeID among
// them, may be in its EEPROM, so its address stays taken (6B51.cfg keeps the advance)
// and goes with the card.
void retireNodeId(RunState& state);
