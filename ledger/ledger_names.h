// SPDX-License-Identifier: GPL-2.0-or-later
// The names a run or prog9346-ledger gives the ledger (a block's, a station's): what
// the database takes as text, and how a name is shown on one line of text.
#pragma once

#include <string>

// The longest name, in bytes.
constexpr std::size_t ledgerNameMaxBytes = 200;

// Whether `name` may name a block or a station: 1 to ledgerNameMaxBytes bytes of UTF-8
// without control characters. False with the reason (no subject: "is not UTF-8", ...).
bool ledgerNameAcceptable(const std::string& name, std::string& why);

// The name with its control characters and any byte that is not UTF-8 escaped as
// \xHH (and a backslash as \\), so that it never breaks or forges a line of text.
std::string shownLedgerName(const std::string& name);
