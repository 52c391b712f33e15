// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/file_address_source.h"

#include "app/file_checks.h"
#include "app/reservation.h"

namespace {

// What the checks decided the card gets.
void recordNodeId(RunState& state) {
  state.record->nodeId = nodeIdOf(state.workingImage);
  state.record->nodeIdKnown = true;
  // LastNodeID bounds the file's own addresses. A run with its own address has no place in that
  // block, so no remaining count is recorded for it.
  state.record->blockGiven = !state.ownNodeId && state.commands.lastNodeIdGiven;
  if (state.record->blockGiven) {
    state.record->addressesLeft = addressesLeft(state.workingImage, state.commands);
  }
}

}  // namespace

int FileAddressSource::take(RunState& state, MessageCode& code) {
  // Recorded before the reservation, so the record names the address even when reserving it fails.
  recordNodeId(state);
  code = reserveNodeId(state);
  if (code != MessageCode::none) return 0;
  // The address the reservation wrote into the card's own NodeID line.
  state.record->nextNodeId = nextNodeIdOf(state);
  state.record->nextNodeIdWritten = true;
  return 0;
}

void FileAddressSource::unused(RunState& state) {
  // An address already logged as reserved is retired instead of given back. The advanced NodeID
  // then stays recorded as written; the flag is cleared on the other path alone.
  if (state.record->reservationLogged) {
    retireLoggedNodeId(state);
    return;
  }
  giveBackNodeId(state);
  state.record->nextNodeIdWritten = false;
}

void FileAddressSource::cardVerified(RunState& state) { keepReservation(state); }

void FileAddressSource::cardFailed(RunState& state) {
  retireNodeId(state);
  keepReservation(state);
}

int OwnAddressSource::take(RunState& state, MessageCode&) {
  recordNodeId(state);
  return 0;
}
