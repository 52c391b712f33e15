// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_connection.h"

#include <errno.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ledger/libpq_calls.h"

namespace {

// libpq's calls where libpq is known to be loaded: a connection exists, or the caller
// has just loaded it.
const LibpqCalls& pq() {
  std::string unused;
  return *libpq(unused);
}

// libpq's messages end with a line end; the ledger's reasons are one line each.
std::string oneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  for (char& c : line) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return line.empty() ? "unknown failure" : line;
}

bool failed(LedgerConnection& ledger, PGresult* result) {
  ledger.reason = oneLine(result != nullptr ? pq().PQresultErrorMessage(result)
                                            : pq().PQerrorMessage(ledger.handle));
  if (ledger.reason == "unknown failure") ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
  const char* state = result != nullptr ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  ledger.sqlState = state != nullptr ? state : "";
  pq().PQclear(result);
  return false;
}

// The server's notices (a shutdown's warning) are not the program's to print: what
// fails is said through the reasons.
void dropNotice(void*, const char*) {}

// Every commit waits for the server's disk whatever the server's default, since a
// reservation acknowledged and then lost with the server would give its address again.
// The isolation level is the ledger's own: a database whose default is serializable or
// repeatable read would otherwise fail reservations that merely wait for each other. A
// transaction left open (a client frozen mid-transaction) is ended by the server.
// Given as the connection's options, so that the server sets them as it starts the
// session, without a round trip of their own; set with SET instead when the connection
// string or PGOPTIONS gives options of its own.
std::string sessionSettings(unsigned statementSeconds, bool asOptions) {
  const std::string statement =
      std::to_string(statementSeconds != 0 ? statementSeconds : ledgerStatementSeconds) + "s";
  const std::string idle = std::to_string(ledgerStatementSeconds) + "s";
  if (asOptions) {
    return "-c synchronous_commit=on -c default_transaction_isolation=read\\ committed"
           " -c statement_timeout=" + statement + " -c idle_in_transaction_session_timeout=" +
           idle;
  }
  return "SET synchronous_commit = on; SET default_transaction_isolation = 'read committed';"
         "SET statement_timeout = '" + statement + "'; SET idle_in_transaction_session_timeout = '" +
         idle + "'";
}

// Whether the connection string (or PGOPTIONS) gives the session's options itself.
bool optionsGiven(const std::string& conninfo) {
  const char* environment = std::getenv("PGOPTIONS");
  if (environment != nullptr && *environment != '\0') return true;
  char* error = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(conninfo.c_str(), &error);
  pq().PQfreemem(error);
  if (options == nullptr) return true;
  bool given = false;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    std::string keyword = option->keyword;
    std::string value = option->val != nullptr ? option->val : "";
    // A dbname that is a connection string or URI of its own may give them too.
    if ((keyword == "options" && !value.empty()) ||
        (keyword == "dbname" && value.find_first_of("=:") != std::string::npos)) {
      given = true;
    }
  }
  pq().PQconninfoFree(options);
  return given;
}

using Clock = std::chrono::steady_clock;

// Sends the cancel of the statement in progress and waits for the server to take it,
// at most ledgerCancelSeconds: a paused server takes the cancel's connection but never
// answers it, so the cancel runs on a thread of its own that is left behind.
void cancelStatement(PGconn* handle) {
  PGcancel* cancel = pq().PQgetCancel(handle);
  if (cancel == nullptr) return;
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  std::thread([cancel, taken] {
    char error[256];
    pq().PQcancel(cancel, error, sizeof error);
    pq().PQfreeCancel(cancel);
    taken->set_value();
  }).detach();
  done.wait_for(std::chrono::seconds(ledgerCancelSeconds));
}

// Waits until libpq holds the next result, or `deadline` passes: false then.
bool awaitInput(PGconn* handle, Clock::time_point deadline) {
  while (pq().PQisBusy(handle) != 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd socket{pq().PQsocket(handle), POLLIN, 0};
    if (socket.fd < 0) return true;  // no connection left: PQgetResult says why
    int ready = poll(&socket, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && pq().PQconsumeInput(handle) == 0) return true;  // lost: PQgetResult says
  }
  return true;
}

// The connection's answer did not come in time: the statement is cancelled on the
// server; when even the cancelled statement's answer does not come, the connection is
// dropped (a later statement fails at once; reconnectLedger opens it again).
void answerLate(LedgerConnection& ledger, unsigned seconds) {
  cancelStatement(ledger.handle);
  Clock::time_point grace = Clock::now() + std::chrono::seconds(ledgerCancelSeconds);
  bool drained = true;
  while (drained) {
    drained = awaitInput(ledger.handle, grace);
    if (!drained) break;
    PGresult* result = pq().PQgetResult(ledger.handle);
    if (result == nullptr) break;
    pq().PQclear(result);
  }
  if (!drained) {
    pq().PQfinish(ledger.handle);
    ledger.handle = nullptr;
  }
  ledger.reason = "the server did not answer within " + std::to_string(seconds) + " s";
  ledger.sqlState.clear();
}

// The results of the statements sent, each handed to `each`, up to the last; false with
// the reason at the first that failed, or when an answer did not come within the bound.
bool collectResults(LedgerConnection& ledger, const std::function<bool(PGresult*)>& each) {
  unsigned seconds = ledger.boundSeconds;
  bool ok = true;
  for (;;) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    if (!awaitInput(ledger.handle, deadline)) {
      answerLate(ledger, seconds);
      return false;
    }
    PGresult* result = pq().PQgetResult(ledger.handle);
    if (result == nullptr) break;
    ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
        status != PGRES_SINGLE_TUPLE) {
      if (ok) failed(ledger, result);
      else pq().PQclear(result);
      ok = false;
      continue;
    }
    if (ok && !each(result)) ok = false;
    pq().PQclear(result);
  }
  if (ok && pq().PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
    ledger.sqlState.clear();
    return false;
  }
  return ok;
}

bool notConnected(LedgerConnection& ledger) {
  if (ledger.handle != nullptr) return false;
  if (ledger.reason.empty()) ledger.reason = "not connected";
  ledger.sqlState.clear();
  return true;
}

bool sendFailed(LedgerConnection& ledger) {
  ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
  ledger.sqlState.clear();
  return false;
}

// Connects with the default bounds, and `connectSeconds` over all when not 0.
bool connectLedger(LedgerConnection& ledger, unsigned statementSeconds, unsigned connectSeconds) {
  // The connection string is expanded in the place of dbname, after the defaults, so
  // that what it gives (or PGCONNECT_TIMEOUT) wins. Over TCP a server that vanishes
  // mid-statement is noticed within half a minute (keepalives, tcp_user_timeout)
  // instead of the system's retransmission timeout.
  std::string timeout = std::to_string(ledgerConnectSeconds);
  const char* environmentTimeout = std::getenv("PGCONNECT_TIMEOUT");
  bool timeoutGiven = environmentTimeout != nullptr && *environmentTimeout != '\0';
  std::string bound = std::to_string(connectSeconds);
  bool setLater = optionsGiven(ledger.conninfo);
  std::string options = sessionSettings(statementSeconds, true);
  const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", "options", "dbname",
                            "connect_timeout", nullptr};
  const char* values[] = {timeoutGiven ? environmentTimeout : timeout.c_str(), "10", "5", "3",
                          "30000", setLater ? "" : options.c_str(), ledger.conninfo.c_str(),
                          connectSeconds != 0 ? bound.c_str() : nullptr, nullptr};
  if (connectSeconds == 0) keywords[7] = nullptr;
  ledger.handle = pq().PQconnectdbParams(keywords, values, 1);
  if (ledger.handle == nullptr) {
    ledger.reason = "out of memory";
    return false;
  }
  if (pq().PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
    ledger.sqlState.clear();
    closeLedger(ledger);
    return false;
  }
  pq().PQsetNoticeProcessor(ledger.handle, dropNotice, nullptr);
  return !setLater || ledgerExecute(ledger, sessionSettings(statementSeconds, false).c_str());
}

}  // namespace

bool ledgerClientLoaded(std::string& reason) { return libpq(reason) != nullptr; }

bool openLedger(LedgerConnection& ledger, const char* conninfo, unsigned statementSeconds,
                unsigned connectSeconds) {
  closeLedger(ledger);
  if (!ledgerClientLoaded(ledger.reason)) {
    ledger.sqlState.clear();
    return false;
  }
  ledger.conninfo = conninfo;
  ledger.statementSeconds = statementSeconds;
  return connectLedger(ledger, statementSeconds, connectSeconds);
}

void closeLedger(LedgerConnection& ledger) {
  if (ledger.handle != nullptr) pq().PQfinish(ledger.handle);
  ledger.handle = nullptr;
}

bool reconnectLedger(LedgerConnection& ledger, unsigned connectSeconds) {
  std::string unloaded;
  if (ledger.conninfo.empty() || !ledgerClientLoaded(unloaded)) return false;
  closeLedger(ledger);
  ledger.sqlState.clear();
  return connectLedger(ledger, ledger.statementSeconds, connectSeconds);
}

bool ledgerFailureRetryable(const LedgerConnection& ledger) {
  return ledger.sqlState == ledgerSerializationFailure || ledger.sqlState == ledgerDeadlockDetected;
}

LedgerRows ledgerQuery(LedgerConnection& ledger, const char* sql,
                       const std::vector<std::string>& parameters) {
  LedgerRows rows;
  if (notConnected(ledger)) return rows;
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  if (pq().PQsendQueryParams(ledger.handle, sql, static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0) == 0) {
    sendFailed(ledger);
    return rows;
  }
  rows.ok = collectResults(ledger, [&rows](PGresult* result) {
    int rowCount = pq().PQntuples(result);
    int columnCount = pq().PQnfields(result);
    for (int r = 0; r < rowCount; ++r) {
      std::vector<std::string> row;
      std::vector<bool> nulls;
      for (int c = 0; c < columnCount; ++c) {
        row.emplace_back(pq().PQgetvalue(result, r, c));
        nulls.push_back(pq().PQgetisnull(result, r, c) != 0);
      }
      rows.rows.push_back(std::move(row));
      rows.isNull.push_back(std::move(nulls));
    }
    return true;
  });
  return rows;
}

bool ledgerExecute(LedgerConnection& ledger, const char* sql) {
  if (notConnected(ledger)) return false;
  if (pq().PQsendQuery(ledger.handle, sql) == 0) return sendFailed(ledger);
  return collectResults(ledger, [](PGresult*) { return true; });
}

bool ledgerStream(LedgerConnection& ledger, const char* sql,
                  bool (*row)(void* context, const char* const* values, int count),
                  void* context) {
  if (notConnected(ledger)) return false;
  if (pq().PQsendQuery(ledger.handle, sql) == 0) return sendFailed(ledger);
  pq().PQsetSingleRowMode(ledger.handle);
  std::vector<const char*> values;
  bool stopped = false;
  bool ok = collectResults(ledger, [&](PGresult* result) {
    if (stopped) return true;
    int columnCount = pq().PQnfields(result);
    for (int r = 0; r < pq().PQntuples(result); ++r) {
      values.clear();
      for (int c = 0; c < columnCount; ++c) values.push_back(pq().PQgetvalue(result, r, c));
      if (!row(context, values.data(), columnCount)) {
        stopped = true;
        return true;
      }
    }
    return true;
  });
  return ok && !stopped;
}

namespace {

// Whether libpq reads a dbname value as a connection string or URI of its own.
bool dbnameExpands(const std::string& value) {
  return value.find('=') != std::string::npos || value.rfind("postgresql://", 0) == 0 ||
         value.rfind("postgres://", 0) == 0;
}

}  // namespace

const char* const unreadableConninfo =
    "--ledger: the connection string or URI cannot be read (key=value pairs, or "
    "postgresql://...)";

bool conninfoReadable(const char* conninfo) {
  std::string unloaded;
  if (!ledgerClientLoaded(unloaded)) return false;
  char* error = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(conninfo, &error);
  pq().PQfreemem(error);
  if (options == nullptr) return false;
  pq().PQconninfoFree(options);
  return true;
}

std::string conninfoWithoutPassword(const char* conninfo) {
  std::string unloaded;
  if (!ledgerClientLoaded(unloaded)) return "";
  char* error = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(conninfo, &error);
  if (options == nullptr) {
    pq().PQfreemem(error);
    return "";
  }
  std::string shown;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    std::string keyword = option->keyword;
    if (option->val == nullptr || keyword == "password" || keyword == "sslpassword") continue;
    std::string value = option->val;
    // A dbname that is itself a connection string or URI is read as one when the ledger
    // connects (and may carry a password): its own parameters are shown in its place.
    if (keyword == "dbname" && dbnameExpands(value)) {
      std::string inner = conninfoWithoutPassword(value.c_str());
      if (!inner.empty()) {
        if (!shown.empty()) shown += ' ';
        shown += inner;
      }
      continue;
    }
    if (!shown.empty()) shown += ' ';
    shown += keyword;
    shown += '=';
    // Quoted as libpq reads it back when the value is empty or holds a space, a quote
    // or a backslash.
    bool quote = value.empty() || value.find_first_of(" '\\") != std::string::npos;
    if (quote) shown += '\'';
    for (char c : value) {
      if (c == '\'' || c == '\\') shown += '\\';
      shown += c;
    }
    if (quote) shown += '\'';
  }
  pq().PQconninfoFree(options);
  return shown;
}
