// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's tables in the database's schema "prog9346", created and upgraded by
// `prog9346-ledger init`, and the version a program of this build works with.
//
//   schema_version  one row: the version of the tables below
//   blocks          name, first, last, next: the block's addresses as 48-bit numbers
//                   (byte 0 highest); no two blocks overlap (an exclusion constraint
//                   over their ranges)
//   runs            one row per run that reserved an address: its run id, block,
//                   station, host, times, status, and its two records in the run log's
//                   format
//   addresses       one row per address ever given to a card: reserved, programmed or
//                   retired, with the run, the station and the times; the address is
//                   the primary key, so no address is given to two cards
//   leases          the ranges of addresses that stations hold in their lease files
//                   (ledger/ledger_leases.h)
//
// Version 2 adds the rules the database enforces and the station's functions
// (ledger_rules.h); each version is one step of ledger_schema.cpp, applied in order, and
// schema_version's compatible_from names the oldest program version the tables serve.
// docs/ledger.md describes them for the database's administrator.
#pragma once

#include <string>

#include "ledger/ledger_connection.h"

constexpr int ledgerSchemaVersion = 3;

// What a ledger call ends with: 0, or the status of sysexits with the reason.
struct LedgerOutcome {
  int status = 0;
  std::string reason;
};

// Creates the schema or upgrades it to ledgerSchemaVersion, in one transaction under a
// lock of its own so that two stations may run it at once; running it again changes
// nothing. `fromVersion` is the version found (0: none).
LedgerOutcome initLedgerSchema(LedgerConnection& ledger, int& fromVersion);

// Whether the tables of schema `version`, which serve programs from `compatibleFrom` on,
// serve this build: its own version, or a newer one that says this build can live with
// it (a later step that older stations can run against).
bool ledgerSchemaServes(int version, int compatibleFrom);

// Whether the database holds a schema this build works with: 69 with the reason when it
// holds none, an older one, a newer one this build cannot live with (both versions
// named), or cannot be asked.
LedgerOutcome checkLedgerSchema(LedgerConnection& ledger);

// The outcome of a failed statement: 69 when the connection is lost or the server
// could not do it (a timeout, a shutdown), with libpq's reason after `what`.
LedgerOutcome ledgerFailure(const LedgerConnection& ledger, const std::string& what);
