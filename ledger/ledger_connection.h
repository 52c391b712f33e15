// SPDX-License-Identifier: GPL-2.0-or-later
// One connection to the ledger's PostgreSQL database, opened from any libpq connection
// string or URI (the PG* environment and ~/.pgpass apply as for every libpq client),
// and the statements sent over it. Every wait is bounded on the client: a statement
// whose answer has not come within the connection's bound is cancelled on the server
// (and the connection dropped when the server does not even take the cancel), so that
// a paused or unreachable server never holds a run longer than its bound; the server's
// statement_timeout backs it up. Each statement outside an explicit transaction is a
// transaction of its own, at the ledger's own isolation level (read committed), never
// the session's default. Nothing here prints: a failure leaves its reason, libpq's own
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

// How long the client waits for the server to take a cancel, and then for the cancelled
// statement's answer, before it drops the connection.
constexpr unsigned ledgerCancelSeconds = 2;

// The SQLSTATEs after which a transaction is tried again: the server rolled it back
// because of another transaction, not because of what it asked.
constexpr const char* ledgerSerializationFailure = "40001";
constexpr const char* ledgerDeadlockDetected = "40P01";
// How many times a statement refused so is sent again.
constexpr int ledgerRetries = 5;

struct LedgerConnection {
  PGconn* handle = nullptr;
  std::string conninfo;  // as opened, to connect again
  unsigned statementSeconds = 0;  // the server's statement_timeout as opened (0: default)
  // The client's bound on the wait for each answer of the server, in seconds.
  unsigned boundSeconds = ledgerStatementSeconds;
  std::string reason;  // why the last call failed, libpq's or the server's words
  // The SQLSTATE of the last error the server sent ("23P01" an exclusion violation);
  // empty when the connection itself failed.
  std::string sqlState;
};

// Whether libpq, which the ledger loads on first use, is loaded; false with the reason
// (the library's name and the loader's words) when it cannot be.
bool ledgerClientLoaded(std::string& reason);

// Opens the connection and sets the session: synchronous_commit on, the isolation level
// read committed, statement_timeout `statementSeconds` (0: ledgerStatementSeconds), and
// an idle transaction ended by the server after ledgerStatementSeconds. `connectSeconds`,
// when not 0, bounds the connection whatever the connection string says. False with the
// reason.
bool openLedger(LedgerConnection& ledger, const char* conninfo, unsigned statementSeconds = 0,
                unsigned connectSeconds = 0);
void closeLedger(LedgerConnection& ledger);

// Connects again with the same parameters within `connectSeconds`; false with the reason.
bool reconnectLedger(LedgerConnection& ledger, unsigned connectSeconds);

// Whether the last failure is one after which the same statement may simply be sent
// again (a serialization failure or a deadlock).
bool ledgerFailureRetryable(const LedgerConnection& ledger);

// The result of one statement: its rows as texts (a NULL is an empty text with
// `isNull`), or the failure.
struct LedgerRows {
  bool ok = false;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> isNull;
};

// Sends one statement with its parameters as texts ($1, $2, ...) and waits for its
// result, each answer at most the connection's bound. A statement that fails leaves its reason and
// SQLSTATE in `ledger`; one whose answer did not come in time an empty SQLSTATE, as a
// lost connection does.
LedgerRows ledgerQuery(LedgerConnection& ledger, const char* sql,
                       const std::vector<std::string>& parameters = {});

// Sends statements without parameters (several separated by ";" are allowed); false
// with the reason.
bool ledgerExecute(LedgerConnection& ledger, const char* sql);

// Sends one statement and hands each row to `row` as it arrives (libpq's single-row
// mode), so that a result of any size is never held whole; `row` returns false to stop
// (its own failure). The bound applies to the wait for each row. False with the reason.
bool ledgerStream(LedgerConnection& ledger, const char* sql,
                  bool (*row)(void* context, const char* const* values, int count),
                  void* context);

// Whether libpq can read `conninfo` as a connection string or URI (false when libpq
// cannot be loaded: ledgerClientLoaded() tells that apart). Its own words for
// one it cannot read quote the string, password and all, so they are never shown.
bool conninfoReadable(const char* conninfo);
extern const char* const unreadableConninfo;  // the one line that refuses it

// The connection string or URI as the ledger may show it: its parameters as key=value
// pairs with any password left out, so that it can be written into a record or a
// message. Empty when libpq cannot read it or cannot be loaded.
std::string conninfoWithoutPassword(const char* conninfo);
