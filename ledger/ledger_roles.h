// SPDX-License-Identifier: GPL-2.0-or-later
// The rights a role of the database is given on the ledger (prog9346-ledger grant):
//   station     connect, read the tables, call prog9346.reserve and
//               prog9346.record_result; it writes nothing else, since the tables take
//               no write of any role but their owner's, and the owner's only within
//               the ledger's rules
//   supervisor  connect and read the tables (status, export-log)
// Run by the tables' owner; granting again changes nothing.
#pragma once

#include <string>

#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// 65 with the reason when the role does not exist or is the tables' owner; 69 when the
// server cannot do it (not the owner, say).
LedgerOutcome grantLedgerRole(LedgerConnection& ledger, const std::string& role, bool supervisor);
