// SPDX-License-Identifier: GPL-2.0-or-later
// A card's station address taken from a block of the ledger in one call of the
// database's prog9346.reserve, which locks the block's row (other stations wait their
// turn, up to the lock wait), advances its next address as 6B51.cfg's NodeID is
// advanced, inserts the run and its address and commits before it answers: no
// transaction stays open across the station's round trips, so a station frozen or cut
// off mid-run never holds the block. The station names the address it expects (the
// block's next as last read), so that the run's record, which carries the address, is
// the one stored; when another station took it first, the call reserves nothing and
// answers the block's new next address, and the station tries again. Then the run's
// result, which marks the address programmed or retired. Every run, also one that
// reserved nothing, leaves its records in the run log's format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/messages.h"
#include "base/station_address.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// How long a call of the ledger may take on top of the wait for the block's lock, and
// how long the result of a run may take over all, reconnections included.
constexpr unsigned ledgerCallSeconds = 5;
constexpr unsigned ledgerResultSeconds = 10;

// What the block gives this card.
struct LedgerTake {
  LedgerOutcome outcome;                 // 0: `code` says the rest
  MessageCode code = MessageCode::none;  // none: `nodeId` is reserved; else 13, 16, 18
  StationAddress nodeId;
  StationAddress next;  // what the block gives after it
  StationAddress last;
  uint32_t addressesLeft = 0;            // the block's addresses the advance gives after it
};

// Who reserves: the run's id, station and host, and its record (one JSON object, the
// run log's record without its line end).
struct LedgerRunRow {
  std::string runId;
  std::string station;
  std::string host;
  std::string record;
};

// The `reserved` record of the run for the address in `take`.
using LedgerRecordOf = std::function<std::string(const LedgerTake&)>;

// Reserves the next address of `block` for the run, waiting up to `lockWaitSeconds` for
// the block (0: not at all), every call bounded on the client. Refused with message 18
// when the next address is past the block's end, 13 when it holds 42h or 57h without
// `ignore42Or57`, 16 when it is no card's address: nothing reserved. 65 when the block
// does not exist; 69 when the server cannot be reached or does not answer in time,
// another station held the block for the whole wait, or the schema does not serve this
// build. A call whose answer was lost may have reserved the address: it is never given
// to another card either way.
LedgerTake reserveLedgerAddress(LedgerConnection& ledger, const std::string& block,
                                bool ignore42Or57, unsigned lockWaitSeconds,
                                const LedgerRunRow& run, const LedgerRecordOf& recordOf);

// The `result` of a run: its status and record; the address it reserved, if any, is
// programmed with `programmed`, retired otherwise. A run that reserved nothing is
// inserted with its result alone (`block` names the block it asked for). Written once:
// the same result again changes nothing.
LedgerOutcome recordLedgerResult(LedgerConnection& ledger, const std::string& block,
                                 const LedgerRunRow& run, int status, bool programmed);

// Every record of the ledger's runs, in the order they were made, as the run log holds
// them: one JSON object per line, written to `out` as the rows arrive (the ledger is
// never held whole). 74 when `out` cannot be written.
LedgerOutcome exportLedgerLog(LedgerConnection& ledger, std::FILE* out);
