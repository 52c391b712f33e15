// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's address blocks: adding one, and what each holds and has given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/station_address.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// The ledger stores a station address as its 48-bit number (stationAddressValue).

// The addresses of the block the advance (with the 42h/57h stepping) still gives from
// `next` on, `next` itself included when it is clean; 0 once `next` is past `last`.
uint32_t blockAddressesLeft(const StationAddress& next, const StationAddress& last);

// Adds the block NAME from FIRST to LAST, its next address FIRST. 65 with the reason
// when the name is taken, the range is empty, its addresses differ in their first three
// bytes (the advance never carries into them), FIRST is no card's address, or it
// overlaps another block (named in the reason); 69 when the server cannot do it.
LedgerOutcome addLedgerBlock(LedgerConnection& ledger, const std::string& name,
                             const StationAddress& first, const StationAddress& last);

struct LedgerBlock {
  std::string name;
  StationAddress first;
  StationAddress last;
  StationAddress next;
  uint32_t left = 0;          // blockAddressesLeft(next, last)
  uint64_t programmed = 0;    // addresses on cards that passed their verification
  uint64_t retired = 0;       // addresses kept out of use: a failed card, a run cut short
  uint64_t reserved = 0;      // addresses of runs with no result yet (killed, cut off)
};

// Every block, in the order of its first address.
LedgerOutcome listLedgerBlocks(LedgerConnection& ledger, std::vector<LedgerBlock>& blocks);
