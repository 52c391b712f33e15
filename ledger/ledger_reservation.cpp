// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_reservation.h"

#include <chrono>
#include <string>

#include "base/exit_status.h"
#include "config/address_block.h"
#include "host/record_text.h"
#include "ledger/ledger_blocks.h"
#include "ledger/ledger_rules.h"

namespace {

constexpr const char* lockNotAvailable = "55P03";  // lock_timeout or NOWAIT
constexpr const char* undefinedTable = "42P01";    // no schema yet
constexpr const char* undefinedFunction = "42883"; // a schema older than the functions
constexpr const char* undefinedSchema = "3F000";   // no schema yet

using Clock = std::chrono::steady_clock;

// Whole seconds left until `deadline`, rounded up, at least 1: the bound of the next call.
unsigned secondsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 1000 ? 1u : static_cast<unsigned>((left + 999) / 1000);
}

LedgerTake failedTake(LedgerOutcome outcome) {
  LedgerTake take;
  take.outcome = std::move(outcome);
  return take;
}

// What the block's next address `next` gives this card: the refusal's message, or the
// address, the advance after it and the addresses left.
LedgerTake takeOf(uint64_t next, uint64_t last, bool ignore42Or57) {
  LedgerTake take;
  take.nodeId = stationAddressOfValue(next);
  take.last = stationAddressOfValue(last);
  if (!nodeIdInBlock(take.nodeId, take.last)) {
    take.code = MessageCode::nodeIdPastBlock;
  } else if (!ignore42Or57 && holds42Or57(take.nodeId)) {
    take.code = MessageCode::nodeId42Or57;
  } else if (!isCardAddress(take.nodeId)) {
    take.code = MessageCode::nodeIdNotCardAddress;
  }
  if (take.code != MessageCode::none) return take;
  // The same advance as 6B51.cfg's NodeID line gets.
  take.next = take.nodeId;
  advanceStationAddress(take.next, ignore42Or57);
  take.addressesLeft = addressesLeftAfter(take.nodeId, take.last, ignore42Or57);
  return take;
}

}  // namespace

LedgerTake reserveLedgerAddress(LedgerConnection& ledger, const std::string& block,
                                bool ignore42Or57, unsigned lockWaitSeconds,
                                const LedgerRunRow& run, const LedgerRecordOf& recordOf) {
  Clock::time_point start = Clock::now();
  Clock::time_point lockDeadline = start + std::chrono::seconds(lockWaitSeconds);
  Clock::time_point deadline = lockDeadline + std::chrono::seconds(ledgerCallSeconds);
  const char* sql =
      "SELECT reserved, next_address, last_address FROM prog9346.reserve($1, NULLIF($2, '')::bigint,"
      " $3::boolean, $4, $5, $6, $7, $8::integer, $9::integer)";
  bool expecting = false;  // the first call only reads the block's next address
  LedgerTake take;
  std::string record;
  int retries = 0;
  for (;;) {
    if (expecting && Clock::now() >= (lockWaitSeconds > 0 ? lockDeadline : deadline)) {
      return failedTake(LedgerOutcome{exitUnavailable, "the block " + block +
                                                           " was held by other stations for the "
                                                           "whole wait (" +
                                                           std::to_string(lockWaitSeconds) + " s)"});
    }
    auto lockLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(lockDeadline - Clock::now()).count();
    std::string lockMs = lockWaitSeconds == 0 ? "0" : std::to_string(lockLeft < 1 ? 1 : lockLeft);
    ledger.boundSeconds = secondsLeft(deadline);
    LedgerRows rows = ledgerQuery(
        ledger, sql,
        {block, expecting ? std::to_string(stationAddressValue(take.nodeId)) : std::string(),
         ignore42Or57 ? "true" : "false", run.runId, run.station, run.host, record, lockMs,
         std::to_string(ledgerSchemaVersion)});
    ledger.boundSeconds = ledgerStatementSeconds;
    if (!rows.ok) {
      if (ledgerFailureRetryable(ledger) && ++retries <= ledgerRetries) continue;
      if (ledger.sqlState == lockNotAvailable) {
        return failedTake(LedgerOutcome{exitUnavailable,
                                        "the block " + block + " was held by another station for "
                                        "the whole wait (" + std::to_string(lockWaitSeconds) +
                                            " s)"});
      }
      if (ledger.sqlState == undefinedTable || ledger.sqlState == undefinedFunction ||
          ledger.sqlState == undefinedSchema ||
          ledger.sqlState == ledgerIncompatibleState) {
        LedgerOutcome schema = checkLedgerSchema(ledger);
        if (schema.status != 0) return failedTake(schema);
      }
      return failedTake(ledgerFailure(ledger, expecting ? "the reservation cannot be made"
                                                        : "the block " + block + " cannot be read"));
    }
    const std::vector<std::string>& row = rows.rows[0];
    if (row[0] == "t") return take;
    if (rows.isNull[0][1]) {
      return failedTake(LedgerOutcome{exitDataError, "the ledger has no block named " + block +
                                                         " (prog9346-ledger status lists them)"});
    }
    take = takeOf(std::stoull(row[1]), std::stoull(row[2]), ignore42Or57);
    if (take.code != MessageCode::none) return take;
    record = recordOf(take);
    expecting = true;
  }
}

LedgerOutcome recordLedgerResult(LedgerConnection& ledger, const std::string& block,
                                 const LedgerRunRow& run, int status, bool programmed) {
  for (int retries = 0;; ++retries) {
    LedgerRows written = ledgerQuery(
        ledger,
        "SELECT prog9346.record_result($1, $2, $3, $4, $5::integer, $6, $7::boolean)",
        {run.runId, block, run.station, run.host, std::to_string(status), run.record,
         programmed ? "true" : "false"});
    if (written.ok) return LedgerOutcome{};
    if (!ledgerFailureRetryable(ledger) || retries >= ledgerRetries) {
      return ledgerFailure(ledger, "the result cannot be written");
    }
  }
}

namespace {

struct ExportTarget {
  std::FILE* out;
  bool written = true;
};

bool writeRecord(void* context, const char* const* values, int) {
  ExportTarget& target = *static_cast<ExportTarget*>(context);
  target.written = std::fputs(values[0], target.out) >= 0 && std::fputc('\n', target.out) != EOF;
  return target.written;
}

}  // namespace

LedgerOutcome exportLedgerLog(LedgerConnection& ledger, std::FILE* out) {
  ExportTarget target{out};
  bool streamed = ledgerStream(
      ledger,
      "SELECT record::text FROM ("
      "  SELECT reserved_at AS at, 0 AS kind, run_id, reserved_record AS record"
      "  FROM prog9346.runs WHERE reserved_record IS NOT NULL"
      "  UNION ALL"
      "  SELECT result_at, 1, run_id, result_record FROM prog9346.runs"
      "  WHERE result_record IS NOT NULL) AS records "
      "ORDER BY at, kind, run_id",
      writeRecord, &target);
  if (!target.written) return LedgerOutcome{exitIoError, "standard output cannot be written"};
  if (!streamed) return ledgerFailure(ledger, "the runs cannot be read");
  return LedgerOutcome{};
}
