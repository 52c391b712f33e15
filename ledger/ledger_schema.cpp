// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_schema.h"

#include <string>

#include "base/exit_status.h"
#include "ledger/ledger_leases.h"
#include "ledger/ledger_rules.h"

namespace {

// The key of the advisory lock that makes two inits take turns.
constexpr const char* initLockKey = "934601";

// The statements that take the schema from version n - 1 to n, at index n - 1.
const char* const upgrades[] = {
    // 1: the blocks, the runs and the addresses.
    "CREATE SCHEMA IF NOT EXISTS prog9346;"
    "CREATE TABLE prog9346.schema_version (version integer NOT NULL);"
    "CREATE TABLE prog9346.blocks ("
    "  name text PRIMARY KEY CHECK (name <> ''),"
    "  first_address bigint NOT NULL,"
    "  last_address bigint NOT NULL,"
    "  next_address bigint NOT NULL,"
    "  created_at timestamptz NOT NULL DEFAULT now(),"
    "  CHECK (0 <= first_address AND first_address <= last_address"
    "         AND last_address < 281474976710656),"
    "  CHECK (first_address >> 24 = last_address >> 24),"
    "  CHECK (first_address <= next_address),"
    "  EXCLUDE USING gist (int8range(first_address, last_address, '[]') WITH &&));"
    "CREATE TABLE prog9346.runs ("
    "  run_id text PRIMARY KEY,"
    "  block text NOT NULL REFERENCES prog9346.blocks (name),"
    "  station text NOT NULL,"
    "  host text NOT NULL,"
    "  reserved_at timestamptz,"
    "  reserved_record json,"
    "  result_at timestamptz,"
    "  status integer,"
    "  result_record json);"
    "CREATE TABLE prog9346.addresses ("
    "  address bigint PRIMARY KEY,"
    "  block text NOT NULL REFERENCES prog9346.blocks (name),"
    "  state text NOT NULL CHECK (state IN ('reserved', 'programmed', 'retired')),"
    "  run_id text NOT NULL UNIQUE REFERENCES prog9346.runs (run_id),"
    "  station text NOT NULL,"
    "  reserved_at timestamptz NOT NULL DEFAULT now(),"
    "  done_at timestamptz);"
    "CREATE INDEX ON prog9346.addresses (block, state);"
    "INSERT INTO prog9346.schema_version VALUES (0);",
    // 2: the rules in the database, the station's two functions.
    ledgerRulesUpgrade,
    // 3: the leases of the stations that program while the server cannot be reached;
    // the stations of version 2 work on beside them.
    leaseSchemaStep,
};
constexpr int upgradeCount = sizeof upgrades / sizeof upgrades[0];
// initLedgerSchema reads upgrades[version - 1] for versions up to ledgerSchemaVersion, so a
// version raised without its own entry would read past the array; this stops such a build.
static_assert(upgradeCount == ledgerSchemaVersion, "one upgrade per schema version");

// The versions the database holds.
struct VersionFound {
  int version = -1;         // 0 without the table, -1 when it cannot be asked
  int compatibleFrom = 0;   // the oldest program version its tables serve
};

VersionFound versionFound(LedgerConnection& ledger) {
  VersionFound found;
  LedgerRows present = ledgerQuery(
      ledger, "SELECT to_regclass('prog9346.schema_version') IS NOT NULL");
  if (!present.ok || present.rows.empty()) return found;
  if (present.rows[0][0] != "t") {
    found.version = 0;
    return found;
  }
  // Read as JSON, so that the first version's table, which has no compatible_from, is
  // read by the same statement.
  LedgerRows version = ledgerQuery(
      ledger, "SELECT (to_jsonb(s) ->> 'version')::integer,"
              "  coalesce((to_jsonb(s) ->> 'compatible_from')::integer,"
              "           (to_jsonb(s) ->> 'version')::integer) "
              "FROM prog9346.schema_version s ORDER BY 1 DESC LIMIT 1");
  if (!version.ok) return found;
  if (version.rows.empty()) {
    ledger.reason = "the table prog9346.schema_version holds no row: put back the row of the "
                    "version the tables are at";
    return found;
  }
  found.version = std::stoi(version.rows[0][0]);
  found.compatibleFrom = std::stoi(version.rows[0][1]);
  return found;
}

}  // namespace

// The text is taken from the connection at the moment of the call. Callers build the outcome
// before they send ROLLBACK, so that the reason is that of the statement that failed.
LedgerOutcome ledgerFailure(const LedgerConnection& ledger, const std::string& what) {
  return LedgerOutcome{exitUnavailable, what + ": " + ledger.reason};
}

bool ledgerSchemaServes(int version, int compatibleFrom) {
  return version == ledgerSchemaVersion ||
         (version > ledgerSchemaVersion && compatibleFrom <= ledgerSchemaVersion);
}

LedgerOutcome initLedgerSchema(LedgerConnection& ledger, int& fromVersion) {
  fromVersion = 0;
  std::string begin = std::string("BEGIN; SELECT pg_advisory_xact_lock(") + initLockKey + ")";
  if (!ledgerExecute(ledger, begin.c_str())) return ledgerFailure(ledger, "the ledger cannot be set up");
  int found = versionFound(ledger).version;
  if (found < 0) {
    LedgerOutcome outcome = ledgerFailure(ledger, "the ledger's schema cannot be read");
    ledgerExecute(ledger, "ROLLBACK");
    return outcome;
  }
  fromVersion = found;
  if (found > ledgerSchemaVersion) {
    ledgerExecute(ledger, "ROLLBACK");
    return LedgerOutcome{exitDataError, "the ledger's schema is version " +
                                            std::to_string(found) + ", newer than this program's (" +
                                            std::to_string(ledgerSchemaVersion) + ")"};
  }
  for (int version = found + 1; version <= ledgerSchemaVersion; ++version) {
    if (!ledgerExecute(ledger, upgrades[version - 1])) {
      LedgerOutcome outcome = ledgerFailure(
          ledger, "the ledger's schema cannot be brought to version " + std::to_string(version));
      ledgerExecute(ledger, "ROLLBACK");
      return outcome;
    }
  }
  std::string set = "UPDATE prog9346.schema_version SET version = " +
                    std::to_string(ledgerSchemaVersion) + "; COMMIT";
  if (!ledgerExecute(ledger, set.c_str())) {
    LedgerOutcome outcome = ledgerFailure(ledger, "the ledger's schema cannot be saved");
    ledgerExecute(ledger, "ROLLBACK");
    return outcome;
  }
  return LedgerOutcome{};
}

LedgerOutcome checkLedgerSchema(LedgerConnection& ledger) {
  VersionFound held = versionFound(ledger);
  int found = held.version;
  if (found < 0) return ledgerFailure(ledger, "the ledger's schema cannot be read");
  if (ledgerSchemaServes(found, held.compatibleFrom)) return LedgerOutcome{};
  std::string reason =
      found == 0 ? std::string("the ledger has no schema yet")
                 : "the ledger's schema is version " + std::to_string(found) +
                       ", this program's " + std::to_string(ledgerSchemaVersion);
  if (found > ledgerSchemaVersion) {
    reason += " (its tables serve programs of version " +
              std::to_string(held.compatibleFrom) + " and later)";
  }
  if (found < ledgerSchemaVersion) reason += ": run 'prog9346-ledger --ledger CONNINFO init'";
  return LedgerOutcome{exitUnavailable, reason};
}
