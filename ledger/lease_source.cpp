// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/lease_source.h"

#include <map>
#include <string>
#include <vector>

#include "app/reservation.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/system_io.h"
#include "config/address_block.h"
#include "config/eeprom_image.h"
#include "host/record_text.h"
#include "ledger/ledger_reservation.h"

namespace {

constexpr std::size_t logReadChunk = 1 << 16;

// The run log read whole through the system layer: empty when there is none yet; false
// with the reason when it cannot be read.
bool readRunLog(const std::string& path, std::string& bytes, std::string& reason) {
  bytes.clear();
  SystemFile file;
  if (systemOpenFileToRead(file, path.c_str()) != FileOpenResult::opened) return true;
  std::string chunk(logReadChunk, '\0');
  for (;;) {
    long got = systemReadFile(file, static_cast<int64_t>(bytes.size()), chunk.data(), chunk.size());
    if (got < 0) {
      reason = std::string("the run log ") + path + " cannot be read: " + systemErrorText();
      systemCloseFile(file);
      return false;
    }
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  systemCloseFile(file);
  return true;
}

// A leased run's two records as its log holds them.
struct LoggedRun {
  std::string block;
  std::string station;
  uint64_t leaseId = 0;
  StationAddress nodeId;
  std::string reserved;  // the record's line, without its line end
  std::string result;
  int status = 0;
  bool retired = false;
};

std::string stringField(const RecordJson& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void explainRefusal(const std::string& program, const LeaseFile& lease, MessageCode code,
                    const StationAddress& nodeId) {
  std::string address = addressText(nodeId);
  switch (code) {
    case MessageCode::nodeIdPastBlock:
      diagnosticPrintf("%s: the lease %llu of the ledger's block %s is used up: its next address "
                       "%s is past its last %s; nothing programmed\n", program.c_str(),
                       static_cast<unsigned long long>(lease.leaseId), lease.block.c_str(),
                       address.c_str(), addressText(lease.last).c_str());
      break;
    case MessageCode::nodeId42Or57:
      diagnosticPrintf("%s: the next address %s of the lease %llu holds 42 or 57 (hex): give /I "
                       "to program it\n", program.c_str(), address.c_str(),
                       static_cast<unsigned long long>(lease.leaseId));
      break;
    default:
      diagnosticPrintf("%s: the next address %s of the lease %llu is a group or zero address, "
                       "not a card's address\n", program.c_str(), address.c_str(),
                       static_cast<unsigned long long>(lease.leaseId));
      break;
  }
}

}  // namespace

LedgerOutcome sendUpOfflineRuns(LedgerConnection& ledger, const std::string& logBytes,
                                const std::string& host, unsigned& sent) {
  sent = 0;
  std::vector<std::string> order;
  std::map<std::string, LoggedRun> runs;
  std::size_t start = 0;
  while (start < logBytes.size()) {
    std::size_t end = logBytes.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line: its run never finished it
    std::string line = logBytes.substr(start, end - start);
    start = end + 1;
    RecordJson object = RecordJson::parse(line, nullptr, false);
    if (!object.is_object()) continue;
    auto ledgerField = object.find("ledger");
    if (ledgerField == object.end() || !ledgerField->is_object()) continue;
    auto lease = ledgerField->find("lease");
    if (lease == ledgerField->end() || !lease->is_number_unsigned()) continue;
    std::string run = stringField(object, "run");
    std::string kind = stringField(object, "record");
    if (run.empty() || stringField(object, "host") != host) continue;
    if (kind == "reserved") {
      StationAddress nodeId;
      if (!parseStationAddress(stringField(object, "nodeid").c_str(), nodeId)) continue;
      if (runs.count(run) == 0) order.push_back(run);
      LoggedRun& logged = runs[run];
      logged.block = stringField(*ledgerField, "block");
      logged.station = stringField(object, "station");
      logged.leaseId = lease->get<uint64_t>();
      logged.nodeId = nodeId;
      logged.reserved = line;
    } else if (kind == "result" && runs.count(run) != 0) {
      LoggedRun& logged = runs[run];
      auto status = object.find("status");
      logged.status = status != object.end() && status->is_number_integer() ? status->get<int>() : 0;
      auto retired = object.find("retired_nodeid");
      logged.retired = retired != object.end() && !retired->is_null();
      logged.result = line;
    }
  }
  for (const std::string& run : order) {
    const LoggedRun& logged = runs[run];
    bool newRow = false;
    LedgerOutcome outcome = recordLeasedReservation(
        ledger, logged.block,
        LeasedRun{run, logged.station, host, logged.reserved, logged.leaseId, logged.nodeId},
        &newRow);
    if (outcome.status != 0) return outcome;
    if (!logged.result.empty()) {
      bool programmed = !logged.retired && (logged.status == 0 || logged.status == exitCloseFailed);
      outcome = recordLedgerResult(ledger, logged.block,
                                   LedgerRunRow{run, logged.station, host, logged.result},
                                   logged.status, programmed);
      if (outcome.status != 0) return outcome;
    }
    if (newRow) ++sent;
  }
  return LedgerOutcome{};
}

LeasedLedger::~LeasedLedger() { closeLedger(connection_); }

int LeasedLedger::open(const Request& request, RunLog& log, RunRecord& record,
                       const RunSettings& settings) {
  program_ = request.program;
  block_ = request.block;
  leasePath_ = request.leaseFile;
  logPath_ = request.logPath != nullptr ? request.logPath : "";
  if (request.leaseSize != 0) leaseSize_ = request.leaseSize;
  lockWaitSeconds_ = settings.lockWaitSeconds;
  log_ = &log;
  record_ = &record;
  if (request.nodeIdSource == NodeIdSource::file) record.nodeIdSource = NodeIdSource::lease;
  if (!ledgerClientLoaded(connection_.reason)) {
    diagnosticPrintf("%s: the ledger cannot be reached: %s; nothing programmed\n",
                     program_.c_str(), connection_.reason.c_str());
    return exitUnavailable;
  }
  log.ledgerServer = conninfoWithoutPassword(request.ledger);
  if (!conninfoReadable(request.ledger)) {
    diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), unreadableConninfo);
    return exitUsage;
  }
  online_ = openLedger(connection_, request.ledger);
  if (!online_) {
    offlineReason_ = connection_.reason;
    closeLedger(connection_);
  }
  return 0;
}

void LeasedLedger::goOffline(const std::string& reason) {
  online_ = false;
  offlineReason_ = reason;
  closeLedger(connection_);
}

int LeasedLedger::prepareLease(OpenLease& lease, MessageCode& code) {
  LeaseHolder holder{log_->station, log_->host, lease.binding.path};
  // The runs made without the ledger first: a lease file that counts some, or one that
  // holds no lease (it may have been deleted with some counted).
  if (!lease.holdsLease || lease.lease.offlineRuns > 0) {
    std::string bytes;
    std::string reason;
    if (!readRunLog(logPath_, bytes, reason)) {
      diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), reason.c_str());
      return exitNoInput;
    }
    unsigned sent = 0;
    LedgerOutcome outcome = sendUpOfflineRuns(connection_, bytes, log_->host, sent);
    if (outcome.status != 0) {
      goOffline(outcome.reason);
      return 0;
    }
    if (lease.holdsLease) {
      LeaseFileOutcome cleared = clearOfflineRuns(lease);
      if (cleared.status != 0) {
        diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), cleared.reason.c_str());
        return cleared.status;
      }
    }
    if (sent > 0) {
      diagnosticPrintf("%s: %u run%s made without the ledger sent up to it from %s\n",
                       program_.c_str(), sent, sent == 1 ? "" : "s", logPath_.c_str());
    }
  }
  uint64_t kept = lease.holdsLease ? lease.lease.leaseId : 0;
  unsigned released = 0;
  bool inForce = false;
  LedgerOutcome settled = settleLeasesOfFile(connection_, holder, kept, released, &inForce);
  if (settled.status != 0) {
    goOffline(settled.reason);
    return 0;
  }
  uint32_t left = lease.holdsLease ? leaseAddressesLeft(lease.lease, false) : 0;
  bool renew = !lease.holdsLease || !inForce || lease.lease.block != block_ ||
               left * leaseRenewDivisor < leaseSize_;
  if (!renew) return 0;
  LedgerLease taken = takeLedgerLease(connection_, block_, holder, leaseSize_, lockWaitSeconds_,
                                      lease.holdsLease && inForce ? kept : 0);
  if (taken.outcome.status == exitDataError) {
    diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), taken.outcome.reason.c_str());
    return taken.outcome.status;
  }
  if (taken.outcome.status != 0) {
    goOffline(taken.outcome.reason);
  } else if (taken.code == MessageCode::none) {
    LeaseFileOutcome written =
        lease.holdsLease && taken.leaseId == kept
            ? extendLease(lease, taken.last)
            : writeNewLease(lease, taken.leaseId, block_, taken.first, taken.last);
    if (written.status != 0) {
      diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), written.reason.c_str());
      return written.status;
    }
    return 0;
  }
  // No new lease: the one in force goes on while it has addresses. A lease released
  // in the ledger gives none.
  if (lease.holdsLease && !inForce && taken.outcome.status == 0) {
    diagnosticPrintf("%s: the lease %llu was released in the ledger and the block %s has no "
                     "addresses left to lease; nothing programmed\n", program_.c_str(),
                     static_cast<unsigned long long>(kept), block_.c_str());
    code = MessageCode::nodeIdPastBlock;
    return 0;
  }
  if (!lease.holdsLease && taken.code == MessageCode::nodeIdPastBlock) {
    diagnosticPrintf("%s: the ledger's block %s has no addresses left to lease; nothing "
                     "programmed\n", program_.c_str(), block_.c_str());
    code = MessageCode::nodeIdPastBlock;
    return 0;
  }
  return 0;
}

int LeasedLedger::take(RunState& state, MessageCode& code) {
  if (state.commands.keywordLine[fieldNodeID] != 0 ||
      state.commands.keywordLine[fieldLastNodeID] != 0) {
    diagnosticPrintf("%s: note: the station address comes from the lease %s of the ledger's "
                     "block %s: the NodeID and LastNodeID lines of %s are neither used nor "
                     "advanced\n", program_.c_str(), leasePath_.c_str(), block_.c_str(),
                     configFileName);
  }
  OpenLease lease;
  LeaseFileOutcome opened = openLeaseFile(lease, leasePath_.c_str(), lockWaitSeconds_);
  if (opened.status != 0) {
    diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), opened.reason.c_str());
    return opened.status;
  }
  if (online_) {
    int status = prepareLease(lease, code);
    if (status != 0 || code != MessageCode::none) {
      closeLeaseFile(lease);
      return status;
    }
  }
  if (!lease.holdsLease) {
    closeLeaseFile(lease);
    diagnosticPrintf("%s: the ledger cannot be reached (%s) and the lease file %s holds no "
                     "lease yet; nothing programmed\n", program_.c_str(), offlineReason_.c_str(),
                     leasePath_.c_str());
    return exitUnavailable;
  }
  StationAddress nodeId;
  uint32_t left = 0;
  LeaseFileOutcome taken =
      takeLeaseAddress(lease, state.commands.ignore42Or57, !online_, nodeId, left, code);
  if (taken.status != 0 || code != MessageCode::none) {
    if (code != MessageCode::none) explainRefusal(program_, lease.lease, code, nodeId);
    if (taken.status != 0) {
      diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), taken.reason.c_str());
    }
    closeLeaseFile(lease);
    return taken.status;
  }
  log_->leaseId = lease.lease.leaseId;
  setNodeId(state.workingImage, nodeId);
  RunRecord& record = *state.record;
  record.nodeId = nodeId;
  record.nodeIdKnown = true;
  record.blockGiven = true;
  record.addressesLeft = left;
  if (online_) {
    log_->leaseOffline = false;
    LedgerOutcome recorded = recordLeasedReservation(
        connection_, block_,
        LeasedRun{log_->runId, log_->station, log_->host, reservedRecordText(*log_, record),
                  lease.lease.leaseId, nodeId});
    if (recorded.status == 0) {
      reserved_ = true;
    } else if (!connection_.sqlState.empty()) {
      // The server refused it: the address stays out of use in the lease file.
      closeLeaseFile(lease);
      diagnosticPrintf("%s: %s; nothing programmed\n", program_.c_str(), recorded.reason.c_str());
      return recorded.status;
    } else {
      goOffline(recorded.reason);
      countOfflineRun(lease);
    }
  }
  closeLeaseFile(lease);
  nodeId_ = nodeId;
  if (!online_) {
    log_->leaseOffline = true;
    diagnosticPrintf("%s: the ledger cannot be reached (%s): this card's address %s comes from "
                     "the lease %llu without it; %lu of the lease's addresses are left\n",
                     program_.c_str(), offlineReason_.c_str(), addressText(nodeId).c_str(),
                     static_cast<unsigned long long>(lease.lease.leaseId),
                     static_cast<unsigned long>(left));
  }
  return 0;
}

void LeasedLedger::unused(RunState& state) {
  state.record->nodeIdRetired = true;
  state.record->nextNodeIdWritten = false;
}

void LeasedLedger::cardFailed(RunState& state) { retireNodeId(state); }

void LeasedLedger::runEnded(const RunRecord& record, int status, const char* endRecord) {
  std::string resultRecord = endRecord != nullptr ? endRecord : "";
  if (!online_ || resultRecord.empty()) return;
  bool programmed = reserved_ && !record.nodeIdRetired &&
                    (status == 0 || status == exitCloseFailed);
  LedgerOutcome outcome = recordLedgerResult(
      connection_, block_, LedgerRunRow{log_->runId, log_->station, log_->host, resultRecord},
      status, programmed);
  if (outcome.status == 0 || !reserved_) return;
  // The log holds the result: counted in the lease file, the next contact sends it up.
  OpenLease lease;
  if (openLeaseFile(lease, leasePath_.c_str(), lockWaitSeconds_).status == 0 && lease.holdsLease) {
    countOfflineRun(lease);
  }
  closeLeaseFile(lease);
  diagnosticPrintf("%s: the result of this run is missing from the ledger: %s; the next run "
                   "that reaches it sends it up from the run log\n", program_.c_str(),
                   outcome.reason.c_str());
}

std::unique_ptr<HostAddressSource> makeLeaseAddressSource() {
  return std::make_unique<LeasedLedger>();
}
