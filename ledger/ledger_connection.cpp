// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_connection.h"

#include <cstdlib>
#include <string>

namespace {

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
  ledger.reason = oneLine(result != nullptr ? PQresultErrorMessage(result)
                                            : PQerrorMessage(ledger.handle));
  if (ledger.reason == "unknown failure") ledger.reason = oneLine(PQerrorMessage(ledger.handle));
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  ledger.sqlState = state != nullptr ? state : "";
  PQclear(result);
  return false;
}

// Every statement bounded; every commit waits for the server's disk whatever the
// server's default, since a reservation acknowledged and then lost with the server
// would give its address again.
// The server's notices (a shutdown's warning) are not the program's to print: what
// fails is said through the reasons.
void dropNotice(void*, const char*) {}

bool setStatementTimeout(LedgerConnection& ledger) {
  PQsetNoticeProcessor(ledger.handle, dropNotice, nullptr);
  std::string sql = "SET synchronous_commit = on; SET statement_timeout = '" +
                    std::to_string(ledgerStatementSeconds) + "s'";
  return ledgerExecute(ledger, sql.c_str());
}

}  // namespace

bool openLedger(LedgerConnection& ledger, const char* conninfo) {
  closeLedger(ledger);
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
  ledger.handle = PQconnectdbParams(keywords, values, 1);
  if (ledger.handle == nullptr) {
    ledger.reason = "out of memory";
    return false;
  }
  if (PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(PQerrorMessage(ledger.handle));
    ledger.sqlState.clear();
    return false;
  }
  return setStatementTimeout(ledger);
}

void closeLedger(LedgerConnection& ledger) {
  if (ledger.handle != nullptr) PQfinish(ledger.handle);
  ledger.handle = nullptr;
}

bool reconnectLedger(LedgerConnection& ledger) {
  if (ledger.handle == nullptr) return false;
  PQreset(ledger.handle);
  ledger.sqlState.clear();
  if (PQstatus(ledger.handle) != CONNECTION_OK) {
    ledger.reason = oneLine(PQerrorMessage(ledger.handle));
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
  PGresult* result = PQexecParams(ledger.handle, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    failed(ledger, result);
    return rows;
  }
  int rowCount = PQntuples(result);
  int columnCount = PQnfields(result);
  for (int r = 0; r < rowCount; ++r) {
    std::vector<std::string> row;
    std::vector<bool> nulls;
    for (int c = 0; c < columnCount; ++c) {
      row.emplace_back(PQgetvalue(result, r, c));
      nulls.push_back(PQgetisnull(result, r, c) != 0);
    }
    rows.rows.push_back(std::move(row));
    rows.isNull.push_back(std::move(nulls));
  }
  PQclear(result);
  rows.ok = true;
  return rows;
}

bool ledgerExecute(LedgerConnection& ledger, const char* sql) {
  if (ledger.handle == nullptr) {
    ledger.reason = "not connected";
    return false;
  }
  PGresult* result = PQexec(ledger.handle, sql);
  ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failed(ledger, result);
  PQclear(result);
  return true;
}

const char* const unreadableConninfo =
    "--ledger: the connection string or URI cannot be read (key=value pairs, or "
    "postgresql://...)";

bool conninfoReadable(const char* conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo, &error);
  PQfreemem(error);
  if (options == nullptr) return false;
  PQconninfoFree(options);
  return true;
}

std::string conninfoWithoutPassword(const char* conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo, &error);
  if (options == nullptr) {
    PQfreemem(error);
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
  PQconninfoFree(options);
  return shown;
}
