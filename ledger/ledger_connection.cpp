// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_connection.h"

#include <cstdlib>
#include <string>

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

// Every statement bounded; every commit waits for the server's disk whatever the
// server's default, since a reservation acknowledged and then lost with the server
// would give its address again.
// The server's notices (a shutdown's warning) are not the program's to print: what
// fails is said through the reasons.
void dropNotice(void*, const char*) {}

bool setStatementTimeout(LedgerConnection& ledger) {
  pq().PQsetNoticeProcessor(ledger.handle, dropNotice, nullptr);
  std::string sql = "SET synchronous_commit = on; SET statement_timeout = '" +
                    std::to_string(ledgerStatementSeconds) + "s'";
  return ledgerExecute(ledger, sql.c_str());
}

}  // namespace

bool ledgerClientLoaded(std::string& reason) { return libpq(reason) != nullptr; }

bool openLedger(LedgerConnection& ledger, const char* conninfo) {
  closeLedger(ledger);
  if (!ledgerClientLoaded(ledger.reason)) {
    ledger.sqlState.clear();
    return false;
  }
  // The connection string is expanded in the place of dbname, after the defaults, so
  // that what it gives (or PGCONNECT_TIMEOUT) wins. Over TCP a server that vanishes
  // mid-statement is noticed within half a minute (keepalives, tcp_user_timeout)
  // instead of the system's retransmission timeout.
  std::string timeout = std::to_string(ledgerConnectSeconds);
  const char* environmentTimeout = std::getenv("PGCONNECT_TIMEOUT");
  bool timeoutGiven = environmentTimeout != nullptr && *environmentTimeout != '\0';
  const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
  const char* values[] = {timeoutGiven ? environmentTimeout : timeout.c_str(), "10", "5", "3",
                          "30000", conninfo, nullptr};
  ledger.handle = pq().PQconnectdbParams(keywords, values, 1);
  if (ledger.handle == nullptr) {
    ledger.reason = "out of memory";
    return false;
  }
  if (pq().PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
    ledger.sqlState.clear();
    return false;
  }
  return setStatementTimeout(ledger);
}

void closeLedger(LedgerConnection& ledger) {
  if (ledger.handle != nullptr) pq().PQfinish(ledger.handle);
  ledger.handle = nullptr;
}

bool reconnectLedger(LedgerConnection& ledger) {
  if (ledger.handle == nullptr) return false;
  pq().PQreset(ledger.handle);
  ledger.sqlState.clear();
  if (pq().PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(pq().PQerrorMessage(ledger.handle));
    ledger.sqlState.clear();
    return false;
  }
  return setStatementTimeout(ledger);
}

LedgerRows ledgerQuery(LedgerConnection& ledger, const char* sql,
                       const std::vector<std::string>& parameters) {
  LedgerRows rows;
  if (ledger.handle == nullptr) {
    ledger.reason = "not connected";
    return rows;
  }
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  PGresult* result = pq().PQexecParams(ledger.handle, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  ExecStatusType status = pq().PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    failed(ledger, result);
    return rows;
  }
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
  pq().PQclear(result);
  rows.ok = true;
  return rows;
}

bool ledgerExecute(LedgerConnection& ledger, const char* sql) {
  if (ledger.handle == nullptr) {
    ledger.reason = "not connected";
    return false;
  }
  PGresult* result = pq().PQexec(ledger.handle, sql);
  ExecStatusType status = pq().PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failed(ledger, result);
  pq().PQclear(result);
  return true;
}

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
    if (!shown.empty()) shown += ' ';
    shown += keyword;
    shown += '=';
    // Quoted as libpq reads it back when the value is empty or holds a space, a quote
    // or a backslash.
    std::string value = option->val;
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
