// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_roles.h"

#include "base/exit_status.h"
#include "ledger/ledger_leases.h"

namespace {

constexpr const char* stationFunctions =
    "prog9346.reserve(text, bigint, boolean, text, text, text, text, integer, integer), "
    "prog9346.record_result(text, text, text, text, integer, text, boolean)";

}  // namespace

LedgerOutcome grantLedgerRole(LedgerConnection& ledger, const std::string& role, bool supervisor) {
  // The names quoted by the server, as GRANT takes no parameters.
  LedgerRows names = ledgerQuery(
      ledger,
      "SELECT quote_ident($1), quote_ident(current_database()),"
      "  EXISTS (SELECT FROM pg_roles WHERE rolname = $1),"
      "  $1 = (SELECT tableowner FROM pg_tables"
      "        WHERE schemaname = 'prog9346' AND tablename = 'blocks')",
      {role});
  if (!names.ok) return ledgerFailure(ledger, "the role's rights cannot be set");
  const std::vector<std::string>& row = names.rows[0];
  if (row[2] != "t") {
    return LedgerOutcome{exitDataError, "the database has no role named " + role +
                                            " (CREATE ROLE ... LOGIN creates it)"};
  }
  if (row[3] == "t") {
    return LedgerOutcome{exitDataError, "the role " + role + " owns the ledger's tables: give "
                                        "the stations a role of their own"};
  }
  const std::string& name = row[0];
  std::string sql = "BEGIN; GRANT CONNECT ON DATABASE " + row[1] + " TO " + name +
                    "; GRANT USAGE ON SCHEMA prog9346 TO " + name +
                    "; GRANT SELECT ON ALL TABLES IN SCHEMA prog9346 TO " + name;
  sql += std::string(supervisor ? "; REVOKE" : "; GRANT") + " EXECUTE ON FUNCTION " +
         stationFunctions + ", " + leaseStationFunctions + (supervisor ? " FROM " : " TO ") + name;
  sql += "; COMMIT";
  if (!ledgerExecute(ledger, sql.c_str())) {
    LedgerOutcome outcome = ledgerFailure(ledger, "the role's rights cannot be set");
    ledgerExecute(ledger, "ROLLBACK");
    return outcome;
  }
  return LedgerOutcome{};
}
