// SPDX-License-Identifier: GPL-2.0-or-later
// The station's lease as a host program's address source (--lease FILE with --ledger
// CONNINFO --block NAME and --log FILE): the card's address comes from the lease that
// the lease file holds (ledger/lease_file), taken from the block when the file holds
// none or runs low and the server answers (ledger/ledger_leases).
//
// Online (the server answered within the connect timeout), the run first sends up the
// records of the runs made without the ledger from the run log (each once, by its run
// id), settles the file's leases (those no file holds any more are released), renews
// the lease if it runs low, then takes its address from the lease and records its
// reservation and result in the ledger as a ledger run does. Offline, it takes the
// lease's next address, records in its log only, and says so once on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "host/address_sources.h"
#include "ledger/lease_file.h"
#include "ledger/ledger_connection.h"
#include "ledger/ledger_leases.h"

class LeasedLedger final : public HostAddressSource {
 public:
  LeasedLedger() = default;
  LeasedLedger(const LeasedLedger&) = delete;
  LeasedLedger& operator=(const LeasedLedger&) = delete;
  ~LeasedLedger() override;

  // Connects to the ledger, within its connect timeout; a server that does not answer
  // leaves the run offline. 64 for a connection string libpq cannot read, 69 when libpq
  // cannot be loaded.
  int open(const Request& request, RunLog& log, RunRecord& record,
           const RunSettings& settings) override;
  NodeIdSource origin() const override { return NodeIdSource::lease; }
  // Opens and locks the lease file, brings it and the ledger into step when online,
  // takes the lease's next address (on disk before the card gets it) and, online, its
  // reservation in the ledger. The file is closed again before the card is programmed.
  int take(RunState& state, MessageCode& code) override;
  void unused(RunState& state) override;
  void cardFailed(RunState& state) override;
  // Online: the run's result in the ledger. Offline: its log holds it.
  void runEnded(const RunRecord& record, int status, const char* endRecord) override;

 private:
  int prepareLease(OpenLease& lease, MessageCode& code);
  void goOffline(const std::string& reason);

  LedgerConnection connection_;
  RunLog* log_ = nullptr;
  RunRecord* record_ = nullptr;
  std::string program_;
  std::string block_;
  std::string leasePath_;
  std::string logPath_;
  unsigned leaseSize_ = defaultLeaseSize;
  unsigned lockWaitSeconds_ = 0;
  bool online_ = false;
  std::string offlineReason_;  // why the ledger was not reached
  bool reserved_ = false;      // the run's reservation is in the ledger
  StationAddress nodeId_;
};

// The records of the runs of `logBytes` (a run log) that took their address from a
// lease without the ledger, sent up to it: each reservation once by its run id, then
// its result when the log has one. `sent` counts the runs. 0, or the failure (69).
LedgerOutcome sendUpOfflineRuns(LedgerConnection& ledger, const std::string& logBytes,
                                const std::string& host, unsigned& sent);
