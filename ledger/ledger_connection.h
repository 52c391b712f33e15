// SPDX-License-Identifier: GPL-2.0-or-later
// One connection to the ledger's PostgreSQL database, opened from any libpq connection
// string or URI (the PG* environment and ~/.pgpass apply as for every libpq client),
// and the statements sent over it. Every statement is bounded by the server's
// statement_timeout; nothing here prints: a failure leaves its reason, libpq's own
// words, in the connection.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

// How long one statement may take at most, on top of the wait for a row lock.
constexpr unsigned ledgerStatementSeconds = 30;
// How long the connection may take when neither the connection string nor
// PGCONNECT_TIMEOUT says.
constexpr unsigned ledgerConnectSeconds = 10;

struct LedgerConnection {
  PGconn* handle = nullptr;
  std::string reason;  // why the last call failed, libpq's or the server's words
  // The SQLSTATE of the last error the server sent ("23P01" an exclusion violation);
  // empty when the connection itself failed.
  std::string sqlState;
};

// Whether libpq, which the ledger loads on first use, is loaded; false with the reason
// (the library's name and the loader's words) when it cannot be.
bool ledgerClientLoaded(std::string& reason);

// Opens the connection and sets its statement_timeout, and synchronous_commit on. False
// with the reason.
bool openLedger(LedgerConnection& ledger, const char* conninfo);
void closeLedger(LedgerConnection& ledger);

// Tries to connect again with the same parameters; false with the reason.
bool reconnectLedger(LedgerConnection& ledger);

// The result of one statement: its rows as texts (a NULL is an empty text with
// `isNull`), or the failure.
struct LedgerRows {
  bool ok = false;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> isNull;
};

// Sends one statement with its parameters as texts ($1, $2, ...) and waits for its
// result. A statement that fails leaves its reason and SQLSTATE in `ledger`.
LedgerRows ledgerQuery(LedgerConnection& ledger, const char* sql,
                       const std::vector<std::string>& parameters = {});

// Sends statements without parameters (several separated by ";" are allowed); false
// with the reason.
bool ledgerExecute(LedgerConnection& ledger, const char* sql);

// Whether libpq can read `conninfo` as a connection string or URI (false when libpq
// cannot be loaded: ledgerClientLoaded() tells that apart). Its own words for
// one it cannot read quote the string, password and all, so they are never shown.
bool conninfoReadable(const char* conninfo);
extern const char* const unreadableConninfo;  // the one line that refuses it

// The connection string or URI as the ledger may show it: its parameters as key=value
// pairs with any password left out, so that it can be written into a record or a
// message. Empty when libpq cannot read it or cannot be loaded.
std::string conninfoWithoutPassword(const char* conninfo);
