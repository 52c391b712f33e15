// SPDX-License-Identifier: GPL-2.0-or-later
// Where a programming run's card address comes from: 6B51.cfg's NodeID, advanced under
// the file's lock (app/file_address_source), or a source of the host's (the PostgreSQL
// ledger, a lease), which a guard may wrap (the run log's look-up of an address given
// before). The run calls its source at the points below, in this order, and knows
// nothing else of it; an address once taken is never handed out again, whatever the
// run's end.
#pragma once

#include "app/run_record.h"
#include "app/run_state.h"
#include "base/messages.h"

class AddressSource {
 public:
  // Where the address comes from, for the run's record. Any source but the file gives
  // its address after 6B51.cfg's checks: the file's NodeID and LastNodeID are neither
  // used nor advanced, and the file is read under a shared lock held only while it is
  // read, never opened for writing.
  virtual NodeIdSource origin() const = 0;
  // The file's checks passed, nothing written yet (6B51.cfg's NodeID is in the working
  // image when the file gives the address). `code` set to a final message ends the run
  // with it; a status other than 0 ends it with that status, the reason said on
  // standard error. Either way nothing is taken or programmed.
  virtual int chosen(RunState&, MessageCode&) { return 0; }
  // Takes the card's address, durably, before the first EEPROM instruction: 0 with it
  // in the working image and in the run's record; `code` set to a final message (the
  // reason said) or another status ends the run, nothing programmed. What was taken
  // before such an end is the source's to keep out of use (`unused`).
  virtual int take(RunState& state, MessageCode& code) = 0;
  // The address was taken but nothing was sent to the card (the run could not be
  // recorded): it goes back where the source can give it back safely, else it is
  // retired.
  virtual void unused(RunState& state) = 0;
  // The card read back as programmed.
  virtual void cardVerified(RunState&) {}
  // The card failed after its programming began: its address may be on it, and is
  // retired with it.
  virtual void cardFailed(RunState& state) = 0;
  // The run ended with `status`, after its record was complete (`endRecord`: the
  // record's text as the host keeps it, one JSON object; empty where none is kept).
  // What cannot be recorded is said on standard error.
  virtual void runEnded(const RunRecord&, int, const char*) {}

 protected:
  ~AddressSource() = default;
};
