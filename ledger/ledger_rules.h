// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's rules in the database, version 2 of its schema: what the ledger promises
// holds for every role, the tables' owner included, because the tables refuse the rest
// (checks and triggers):
//   - a block's name and range never change; its next address only moves forward and
//     stays within the block's first three bytes, at most one advance past its last;
//   - an address lies inside its block, below the block's next address, belongs to a run
//     of the same block and station, and is no group or zero address; its state goes
//     from reserved to programmed or retired once and never back;
//   - a run's reservation never changes, its result is written once;
//   - schema_version holds one row, its versions never lowered;
//   - nothing is deleted (an unused block excepted), no table emptied.
// A station does its work through two functions, the only rights its role needs besides
// reading (prog9346-ledger grant ROLE station):
//   prog9346.reserve(...)        locks the block, advances it, inserts the run and its
//                                address: one call, one transaction, committed by the
//                                server before it answers
//   prog9346.record_result(...)  the run's result, written once
// A later version adds its own step after this one (ledger_schema.cpp).
#pragma once

// The statements that take the schema from version 1 to 2.
extern const char* const ledgerRulesUpgrade;

// The SQLSTATE prog9346.reserve raises for a station whose schema version the ledger's
// tables cannot serve.
constexpr const char* ledgerIncompatibleState = "P9346";
