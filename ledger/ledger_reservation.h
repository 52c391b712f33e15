// SPDX-License-Identifier: GPL-2.0-or-later
// A card's station address taken from a block of the ledger, in one transaction: the
// block's row locked (other stations wait their turn, up to the lock wait), its next
// address taken and advanced as 6B51.cfg's NodeID is, the reservation inserted and
// committed before the run sends its first EEPROM instruction. Then the run's result,
// which marks the address programmed or retired. Every run, also one that reserved
// nothing, leaves its records in the run log's format.
#pragma once

#include <cstdint>
#include <string>

#include "base/messages.h"
#include "base/station_address.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// The transaction open, the block's row locked: what it gives this card.
struct LedgerTake {
  LedgerOutcome outcome;                 // 0: the row is locked and `code` says the rest
  MessageCode code = MessageCode::none;  // none: `nodeId` may go to the card; else 13, 16, 18
  StationAddress nodeId;
  StationAddress next;  // what the block gives after it
  StationAddress last;
  uint32_t addressesLeft = 0;            // the block's addresses the advance gives after it
};

// Begins the transaction, locks the row of `block` (waiting up to `lockWaitSeconds`,
// 0: not at all) and reads its next address: refused with message 18 when it is past
// the block's end, 13 when it holds 42h or 57h without `ignore42Or57`, 16 when it is no
// card's address. On any refusal or failure the transaction is rolled back; 65 when
// the block does not exist, 69 when the server cannot be reached, the schema is not
// this build's or another station held the block for the whole wait.
LedgerTake takeLedgerAddress(LedgerConnection& ledger, const std::string& block,
                             bool ignore42Or57, unsigned lockWaitSeconds);

// Who reserves: the run's id, station and host, and its `reserved` record.
struct LedgerRunRow {
  std::string runId;
  std::string station;
  std::string host;
  std::string record;  // one JSON object, the run log's record without its line end
};

// Inserts the run and its address, advances the block's next address and commits. 0
// once the commit is acknowledged; 69 otherwise (the transaction rolled back, or its
// fate unknown when the connection went during the commit: the address is then never
// given again either way).
LedgerOutcome commitLedgerReservation(LedgerConnection& ledger, const std::string& block,
                                      const LedgerTake& take, const LedgerRunRow& run);

// The `result` of a run: its status and record; the address it reserved, if any, is
// programmed with `programmed`, retired otherwise. A run that reserved nothing is
// inserted with its result alone (`block` names the block it asked for).
LedgerOutcome recordLedgerResult(LedgerConnection& ledger, const std::string& block,
                                 const LedgerRunRow& run, int status, bool programmed);

// Every record of the ledger's runs, in the order they were made, as the run log holds
// them: one JSON object per line, each with its line end.
LedgerOutcome exportLedgerLog(LedgerConnection& ledger, std::string& lines);
