// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_reconcile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "base/station_address.h"
#include "logs/log_record.h"
#include "host/record_text.h"

namespace {

// What the logs say of one run that had an address.
struct LoggedRun {
  std::string station;
  std::string host;
  std::string reservedLine;  // the records as the log holds them, without line ends
  std::string resultLine;
  int64_t reservedAtMs = 0;
  int64_t resultAtMs = 0;
  int64_t status = 0;
  uint64_t address = 0;
  bool retired = false;
};

// The state the logs give the run's address: programmed when its result says the card
// passed (status 0, or 255: programmed, 6B51.cfg's close failed) and nothing retired,
// retired after any other result, reserved without one.
const char* stateOf(const LoggedRun& run) {
  if (run.resultLine.empty()) return "reserved";
  if (!run.retired && (run.status == 0 || run.status == exitCloseFailed)) return "programmed";
  return "retired";
}

bool readLog(const char* path, std::map<std::string, LoggedRun>& runs, std::string& reason) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    reason = std::string("the run log ") + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  std::string line;
  LogRecord record;
  while (std::getline(file, line)) {
    if (parseLogLine(line, record) != LogLineKind::record) continue;
    if (!record.nodeId.known && !record.retiredNodeId.known) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LoggedRun& run = runs[record.run];
    run.station = record.station;
    run.host = record.host;
    run.address = record.nodeId.known ? record.nodeId.value : record.retiredNodeId.value;
    if (record.kind == LogRecordKind::reserved) {
      run.reservedLine = line;
      run.reservedAtMs = record.timeMs;
    } else {
      run.resultLine = line;
      run.resultAtMs = record.timeMs;
      run.status = record.status;
      run.retired = record.retiredNodeId.known;
    }
  }
  if (file.bad()) {
    reason = std::string("the run log ") + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string timeOrNull(const std::string& line, int64_t ms) {
  return line.empty() ? std::string() : std::to_string(ms);
}

}  // namespace

LedgerOutcome reconcileLedger(LedgerConnection& ledger, const std::vector<const char*>& paths,
                              std::vector<ReconcileLine>& added) {
  added.clear();
  std::map<std::string, LoggedRun> runs;
  for (const char* path : paths) {
    std::string reason;
    if (!readLog(path, runs, reason)) return LedgerOutcome{exitNoInput, reason};
  }
  if (!ledgerExecute(ledger, "BEGIN ISOLATION LEVEL READ COMMITTED")) {
    return ledgerFailure(ledger, "the ledger cannot be reconciled");
  }
  auto fail = [&ledger](const std::string& what) {
    LedgerOutcome outcome = ledgerFailure(ledger, what);
    ledgerExecute(ledger, "ROLLBACK");
    return outcome;
  };
  // The blocks' rows locked first, so that no station advances them meanwhile.
  if (!ledgerExecute(ledger, "SELECT FROM prog9346.blocks ORDER BY name FOR UPDATE")) {
    return fail("the blocks cannot be locked");
  }
  std::map<std::string, std::string> blockMoves;  // the last move of each block
  for (const auto& [runId, run] : runs) {
    std::string address = std::to_string(run.address);
    // The block that holds the address, moved past it, then the run and the address
    // where the ledger lacks them.
    LedgerRows moved = ledgerQuery(
        ledger,
        "WITH block AS (SELECT name, next_address FROM prog9346.blocks"
        "               WHERE first_address <= $1::bigint AND $1::bigint <= last_address),"
        "     moved AS (UPDATE prog9346.blocks b"
        "               SET next_address = prog9346.advanced($1::bigint, false)"
        "               FROM block WHERE b.name = block.name"
        "                 AND block.next_address <= $1::bigint"
        "               RETURNING b.name, b.next_address) "
        "SELECT block.name, moved.next_address FROM block LEFT JOIN moved USING (name)",
        {address});
    if (!moved.ok) return fail("the block of " + addressText(stationAddressOfValue(run.address)) +
                               " cannot be moved");
    if (moved.rows.empty()) continue;  // in no block of the ledger: not its address
    const std::string& block = moved.rows[0][0];
    if (!moved.isNull[0][1]) {
      blockMoves[block] = "block " + block + ": next address moved to " +
                          addressText(stationAddressOfValue(std::stoull(moved.rows[0][1])));
    }
    LedgerRows inserted = ledgerQuery(
        ledger,
        "WITH run AS (INSERT INTO prog9346.runs (run_id, block, station, host, reserved_at,"
        "                                        reserved_record, result_at, status, result_record)"
        "             SELECT $1, $2, $3, $4, to_timestamp(NULLIF($5, '')::bigint / 1000.0),"
        "                    NULLIF($6, '')::json, to_timestamp(NULLIF($7, '')::bigint / 1000.0),"
        "                    CASE WHEN $8 = '' THEN NULL ELSE $9::integer END, NULLIF($8, '')::json"
        "             WHERE NOT EXISTS (SELECT FROM prog9346.addresses WHERE address = $10::bigint)"
        "             ON CONFLICT (run_id) DO NOTHING RETURNING run_id) "
        "INSERT INTO prog9346.addresses (address, block, state, run_id, station, reserved_at,"
        "                                done_at)"
        "SELECT $10::bigint, $2, $11, $1, $3,"
        "       coalesce(to_timestamp(NULLIF($5, '')::bigint / 1000.0), now()),"
        "       to_timestamp(NULLIF($7, '')::bigint / 1000.0)"
        "FROM run RETURNING address",
        {runId, block, run.station, run.host, timeOrNull(run.reservedLine, run.reservedAtMs),
         run.reservedLine, timeOrNull(run.resultLine, run.resultAtMs), run.resultLine,
         std::to_string(run.status), address, stateOf(run)});
    if (!inserted.ok) return fail("the address " + addressText(stationAddressOfValue(run.address)) +
                                  " cannot be put back");
    if (inserted.rows.empty()) continue;  // the ledger has it
    added.push_back({"added " + addressText(stationAddressOfValue(run.address)) + " block " +
                     block + " run " + runId + " station " + run.station + " " + stateOf(run)});
  }
  if (!ledgerExecute(ledger, "COMMIT")) return ledgerFailure(ledger, "the ledger cannot be reconciled");
  for (const auto& [block, move] : blockMoves) added.push_back({move});
  return LedgerOutcome{};
}
