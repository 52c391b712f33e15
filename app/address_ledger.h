// SPDX-License-Identifier: GPL-2.0-or-later
// A ledger of station addresses shared by the stations of many lines, from which a
// programming run takes its card's address instead of advancing 6B51.cfg's NodeID: on
// the host, a database (ledger/). The run knows only this hook; the host opens the
// ledger before the run and records the run's result in it after.
#pragma once

#include <cstdint>

#include "base/messages.h"
#include "base/station_address.h"

struct AddressLedger {
  // Takes the next address of the run's block for this card, after 6B51.cfg has passed
  // its checks, and returns once its reservation is durable in the ledger, before the
  // first EEPROM instruction. 0 with the address in `nodeId` and the block's addresses
  // the advance gives after it in `addressesLeft`; 0 with a final message in `code`
  // (the block's end 18, 13 for 42h or 57h without /I, 16) when nothing was reserved;
  // any other status ends the run, nothing reserved or programmed, the reason said on
  // standard error.
  int (*reserve)(void* context, bool ignore42Or57, StationAddress& nodeId,
                 uint32_t& addressesLeft, MessageCode& code) = nullptr;
  void* context = nullptr;
};
