// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_reservation.h"

#include <string>

#include "base/exit_status.h"
#include "config/address_block.h"
#include "ledger/ledger_blocks.h"
#include "host/record_text.h"

namespace {

constexpr const char* lockNotAvailable = "55P03";  // lock_timeout or NOWAIT
constexpr const char* undefinedTable = "42P01";    // no schema yet

LedgerTake takeFailed(LedgerConnection& ledger, LedgerOutcome outcome) {
  ledgerExecute(ledger, "ROLLBACK");
  LedgerTake take;
  take.outcome = std::move(outcome);
  return take;
}

// A schema that is not this build's: the transaction rolled back first, since a failed
// statement leaves it unable to answer anything else.
LedgerTake schemaRefused(LedgerConnection& ledger) {
  ledgerExecute(ledger, "ROLLBACK");
  LedgerTake take;
  take.outcome = checkLedgerSchema(ledger);
  return take;
}

// The transaction begun, with its timeouts: the row lock waits `lockWaitSeconds`, every
// statement in it at most that and ledgerStatementSeconds more.
bool beginReservation(LedgerConnection& ledger, unsigned lockWaitSeconds) {
  std::string sql = "BEGIN; SET LOCAL statement_timeout = '" +
                    std::to_string(lockWaitSeconds + ledgerStatementSeconds) + "s'";
  if (lockWaitSeconds > 0) {
    sql += "; SET LOCAL lock_timeout = '" + std::to_string(lockWaitSeconds) + "s'";
  }
  return ledgerExecute(ledger, sql.c_str());
}

}  // namespace

LedgerTake takeLedgerAddress(LedgerConnection& ledger, const std::string& block,
                             bool ignore42Or57, unsigned lockWaitSeconds) {
  if (!beginReservation(ledger, lockWaitSeconds)) {
    return takeFailed(ledger, ledgerFailure(ledger, "the ledger cannot be reached"));
  }
  // NOWAIT where no wait was asked for: a lock_timeout of 0 would wait for ever.
  std::string sql =
      "SELECT b.first_address, b.last_address, b.next_address,"
      "  (SELECT max(version) FROM prog9346.schema_version) "
      "FROM prog9346.blocks b WHERE b.name = $1 FOR UPDATE OF b";
  if (lockWaitSeconds == 0) sql += " NOWAIT";
  LedgerRows rows = ledgerQuery(ledger, sql.c_str(), {block});
  if (!rows.ok) {
    if (ledger.sqlState == lockNotAvailable) {
      return takeFailed(ledger, LedgerOutcome{exitUnavailable,
                                              "the block " + block + " was held by another "
                                              "station for the whole wait (" +
                                                  std::to_string(lockWaitSeconds) + " s)"});
    }
    if (ledger.sqlState == undefinedTable) return schemaRefused(ledger);
    return takeFailed(ledger, ledgerFailure(ledger, "the block " + block + " cannot be read"));
  }
  if (rows.rows.empty()) {
    return takeFailed(ledger, LedgerOutcome{exitDataError, "the ledger has no block named " + block +
                                                               " (prog9346-ledger status lists them)"});
  }
  const std::vector<std::string>& row = rows.rows[0];
  if (rows.isNull[0][3] || std::stoi(row[3]) != ledgerSchemaVersion) return schemaRefused(ledger);
  LedgerTake take;
  take.last = addressOfNumber(std::stoull(row[1]));
  take.nodeId = addressOfNumber(std::stoull(row[2]));
  if (!nodeIdInBlock(take.nodeId, take.last)) {
    take.code = MessageCode::nodeIdPastBlock;
  } else if (!ignore42Or57 && holds42Or57(take.nodeId)) {
    take.code = MessageCode::nodeId42Or57;
  } else if (!isCardAddress(take.nodeId)) {
    take.code = MessageCode::nodeIdNotCardAddress;
  }
  if (take.code != MessageCode::none) {
    ledgerExecute(ledger, "ROLLBACK");
    return take;
  }
  // The same advance as 6B51.cfg's NodeID line gets.
  take.next = take.nodeId;
  advanceStationAddress(take.next, ignore42Or57);
  take.addressesLeft = addressesLeftAfter(take.nodeId, take.last, ignore42Or57);
  return take;
}

LedgerOutcome commitLedgerReservation(LedgerConnection& ledger, const std::string& block,
                                      const LedgerTake& take, const LedgerRunRow& run) {
  LedgerRows inserted = ledgerQuery(
      ledger,
      "WITH run AS (INSERT INTO prog9346.runs (run_id, block, station, host, reserved_at,"
      "                                        reserved_record)"
      "             VALUES ($1, $2, $3, $4, clock_timestamp(), $5::json) RETURNING run_id),"
      "     address AS (INSERT INTO prog9346.addresses (address, block, state, run_id, station)"
      "                 SELECT $6, $2, 'reserved', run_id, $3 FROM run RETURNING address) "
      "UPDATE prog9346.blocks SET next_address = $7 "
      "WHERE name = $2 AND EXISTS (SELECT FROM address)",
      {run.runId, block, run.station, run.host, run.record,
       std::to_string(addressNumber(take.nodeId)), std::to_string(addressNumber(take.next))});
  if (!inserted.ok) {
    LedgerOutcome outcome = ledgerFailure(ledger, "the reservation cannot be written");
    ledgerExecute(ledger, "ROLLBACK");
    return outcome;
  }
  if (!ledgerExecute(ledger, "COMMIT")) {
    return ledgerFailure(ledger, "the reservation cannot be committed");
  }
  return LedgerOutcome{};
}

LedgerOutcome recordLedgerResult(LedgerConnection& ledger, const std::string& block,
                                 const LedgerRunRow& run, int status, bool programmed) {
  // One statement: the run's row (inserted when the run reserved nothing) and its
  // address's state.
  LedgerRows written = ledgerQuery(
      ledger,
      "WITH run AS (INSERT INTO prog9346.runs (run_id, block, station, host, reserved_record,"
      "                                        result_at, status, result_record)"
      "             SELECT $1::text, $2::text, $3::text, $4::text, NULL, clock_timestamp(),"
      "                    $5::integer, $6::json"
      "             WHERE EXISTS (SELECT FROM prog9346.blocks WHERE name = $2)"
      "             ON CONFLICT (run_id) DO UPDATE SET result_at = clock_timestamp(),"
      "               status = $5::integer, result_record = $6::json RETURNING run_id) "
      "UPDATE prog9346.addresses SET state = $7, done_at = clock_timestamp() "
      "WHERE run_id = (SELECT run_id FROM run) AND state = 'reserved'",
      {run.runId, block, run.station, run.host, std::to_string(status), run.record,
       programmed ? "programmed" : "retired"});
  if (!written.ok) return ledgerFailure(ledger, "the result cannot be written");
  return LedgerOutcome{};
}

LedgerOutcome exportLedgerLog(LedgerConnection& ledger, std::string& lines) {
  lines.clear();
  LedgerRows rows = ledgerQuery(
      ledger,
      "SELECT record::text FROM ("
      "  SELECT reserved_at AS at, 0 AS kind, run_id, reserved_record AS record"
      "  FROM prog9346.runs WHERE reserved_record IS NOT NULL"
      "  UNION ALL"
      "  SELECT result_at, 1, run_id, result_record FROM prog9346.runs"
      "  WHERE result_record IS NOT NULL) AS records "
      "ORDER BY at, kind, run_id");
  if (!rows.ok) return ledgerFailure(ledger, "the runs cannot be read");
  for (const std::vector<std::string>& row : rows.rows) lines += row[0] + "\n";
  return LedgerOutcome{};
}
