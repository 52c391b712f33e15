// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_host.h"

#include <time.h>

#include "app/reservation.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "config/address_block.h"
#include "ledger/ledger_names.h"
#include "ledger/ledger_reservation.h"
#include "host/record_text.h"

namespace {

// Why the ledger gave this card no address, beside the final message.
void explainRefusal(const char* program, const std::string& block, const LedgerTake& take,
                    MessageCode code) {
  std::string address = addressText(take.nodeId);
  switch (code) {
    case MessageCode::nodeIdPastBlock:
      // An address whose last three bytes are FF FF FF is never given: its advance would
      // wrap them, and the block ends there even when its last address is that one.
      if (addressCounter(take.nodeId) == stationAddressCounterEnd) {
        diagnosticPrintf("%s: the ledger's block %s is used up: its next address %s ends the "
                         "range of its first three bytes (the advance never wraps)\n", program,
                         block.c_str(), address.c_str());
      } else {
        diagnosticPrintf("%s: the ledger's block %s is used up: its next address %s is past its "
                         "last %s\n", program, block.c_str(), address.c_str(),
                         addressText(take.last).c_str());
      }
      break;
    case MessageCode::nodeId42Or57:
      diagnosticPrintf("%s: the next address %s of the ledger's block %s holds 42 or 57 (hex): "
                       "give /I to program it\n", program, address.c_str(), block.c_str());
      break;
    default:
      diagnosticPrintf("%s: the next address %s of the ledger's block %s is a group or zero "
                       "address, not a card's address\n", program, address.c_str(), block.c_str());
      break;
  }
}

// Sleeps once for whole seconds. A signal may end the sleep early and the rest is not slept, so
// finish() counts passes of its loop and not elapsed time.
void pause(unsigned seconds) {
  timespec interval{static_cast<time_t>(seconds), 0};
  nanosleep(&interval, nullptr);
}

}  // namespace

int PostgresLedger::open(const Request& request, RunLog& log, RunRecord& record,
                         const RunSettings& settings) {
  program_ = request.program;
  block_ = request.block;
  lockWaitSeconds_ = settings.lockWaitSeconds;
  log_ = &log;
  record_ = &record;
  // The run's records say where its address was to come from, also when the ledger is
  // never reached.
  if (request.nodeIdSource == NodeIdSource::file) record.nodeIdSource = NodeIdSource::ledger;
  // libpq is loaded here, by the first run that uses the ledger; without it the ledger
  // cannot be reached, whatever the connection string says.
  if (!ledgerClientLoaded(connection_.reason)) {
    diagnosticPrintf("%s: the ledger cannot be reached: %s; nothing programmed\n",
                     program_.c_str(), connection_.reason.c_str());
    return exitUnavailable;
  }
  // Names the database would refuse (or take badly) are refused here, as a bad command
  // line, before anything is sent.
  std::string why;
  const char* refusedOption = nullptr;
  if (!ledgerNameAcceptable(block_, why)) {
    refusedOption = "--block";
  } else if (!ledgerNameAcceptable(log.station, why)) {
    refusedOption = "--station";
  }
  if (refusedOption != nullptr) {
    diagnosticPrintf("%s: %s: the name %s; nothing programmed\n", program_.c_str(),
                     refusedOption, why.c_str());
    return exitUsage;
  }
  log.ledgerServer = conninfoWithoutPassword(request.ledger);
  if (!conninfoReadable(request.ledger)) {
    diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), unreadableConninfo);
    return exitUsage;
  }
  // The server ends a statement a little after the client would have given up on it.
  if (!openLedger(connection_, request.ledger, lockWaitSeconds_ + ledgerCallSeconds + 1)) {
    diagnosticPrintf("%s: the ledger cannot be reached: %s; nothing programmed\n",
                     program_.c_str(), connection_.reason.c_str());
    closeLedger(connection_);
    return exitUnavailable;
  }
  return 0;
}

int PostgresLedger::take(RunState& state, MessageCode& code) {
  // The file's NodeID and LastNodeID lines, when it has them, play no part: said once.
  if (state.commands.keywordLine[fieldNodeID] != 0 ||
      state.commands.keywordLine[fieldLastNodeID] != 0) {
    programDiagnostic("note: the station address comes from the ledger's block %s: "
                     "the NodeID and LastNodeID lines of %s are neither used nor advanced\n",
                     block_.c_str(), configFileName);
  }
  StationAddress nodeId;
  uint32_t left = 0;
  int status = reserve(state.commands.ignore42Or57, nodeId, left, code);
  if (status != 0 || code != MessageCode::none) return status;
  setNodeId(state.workingImage, nodeId);
  state.record->nodeId = nodeId;
  state.record->nodeIdKnown = true;
  state.record->blockGiven = true;
  state.record->addressesLeft = left;
  return 0;
}

void PostgresLedger::unused(RunState& state) {
  // Not programmed: the address is retired there with the run's result.
  state.record->nodeIdRetired = true;
  state.record->nextNodeIdWritten = false;
}

void PostgresLedger::cardFailed(RunState& state) { retireNodeId(state); }

int PostgresLedger::reserve(bool ignore42Or57, StationAddress& nodeId, uint32_t& addressesLeft,
                            MessageCode& code) {
  const char* program = program_.c_str();
  // The reservation carries the run log's record of it, made for the address the block
  // gives.
  RunRecord& record = *record_;
  LedgerRecordOf recordOf = [this, &record](const LedgerTake& take) {
    record.nodeId = take.nodeId;
    record.nodeIdKnown = true;
    record.blockGiven = true;
    record.addressesLeft = take.addressesLeft;
    return reservedRecordText(*log_, record);
  };
  LedgerRunRow run{log_->runId, log_->station, log_->host, ""};
  LedgerTake take = reserveLedgerAddress(connection_, block_, ignore42Or57, lockWaitSeconds_,
                                         run, recordOf);
  if (take.outcome.status != 0 || take.code != MessageCode::none) {
    record.nodeIdKnown = false;
    record.blockGiven = false;
  }
  if (take.outcome.status != 0) {
    diagnosticPrintf("%s: %s; nothing programmed\n", program, take.outcome.reason.c_str());
    return take.outcome.status;
  }
  if (take.code != MessageCode::none) {
    explainRefusal(program, block_, take, take.code);
    code = take.code;
    return 0;
  }
  reserved_ = true;
  nodeId_ = take.nodeId;
  if (take.addressesLeft < fewAddressesLeft) {
    diagnosticPrintf("%s: warning: %lu addresses are left in the ledger's block %s after this "
                     "card's\n", program, static_cast<unsigned long>(take.addressesLeft),
                     block_.c_str());
  }
  nodeId = take.nodeId;
  addressesLeft = take.addressesLeft;
  return 0;
}

void PostgresLedger::runEnded(const RunRecord& record, int status, const char* endRecord) {
  const RunLog& log = *log_;
  std::string resultRecord = endRecord != nullptr ? endRecord : "";
  if (connection_.handle == nullptr || resultRecord.empty()) return;
  // Programmed: the card passed its verification (a close of 6B51.cfg that failed after
  // it changes nothing on the card). Every other end after the reservation retires it.
  bool programmed = reserved_ && !record.nodeIdRetired &&
                    (status == 0 || status == exitCloseFailed);
  // The ledger retires the address of every run that reserved one and did not program
  // it: its record says so too, whatever the run knew of it.
  std::string stored = resultRecord;
  const std::string notRetired = "\"retired_nodeid\":null";
  std::size_t at = stored.find(notRetired);
  if (reserved_ && !programmed && at != std::string::npos) {
    stored.replace(at, notRetired.size(), "\"retired_nodeid\":\"" + addressText(nodeId_) + "\"");
  }
  LedgerRunRow run{log.runId, log.station, log.host, stored};
  // The result is bounded over all, reconnections included: a connection lost after the
  // reservation (no answer of the server's, only libpq's) is opened again while the
  // time lasts; the server's refusals are final.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  auto secondsLeft = [&start]() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long used = static_cast<long>(now.tv_sec - start.tv_sec);
    return used >= static_cast<long>(ledgerResultSeconds)
               ? 0u
               : static_cast<unsigned>(static_cast<long>(ledgerResultSeconds) - used);
  };
  connection_.boundSeconds = ledgerResultSeconds;
  LedgerOutcome outcome = recordLedgerResult(connection_, block_, run, status, programmed);
  while (outcome.status != 0 && connection_.sqlState.empty() && secondsLeft() > 1) {
    pause(1);
    unsigned left = secondsLeft();
    if (left == 0) break;
    if (reconnectLedger(connection_, left)) {
      connection_.boundSeconds = secondsLeft() > 0 ? secondsLeft() : 1;
      outcome = recordLedgerResult(connection_, block_, run, status, programmed);
    }
  }
  if (outcome.status == 0) return;
  std::string kept = reserved_ ? "; its address " + addressText(nodeId_) +
                                     " stays reserved there and is never given again"
                               : "";
  diagnosticPrintf("%s: the result of this run is missing from the ledger: %s%s\n",
                   program_.c_str(), outcome.reason.c_str(), kept.c_str());
}

std::unique_ptr<HostAddressSource> makeLedgerAddressSource() {
  return std::make_unique<PostgresLedger>();
}
