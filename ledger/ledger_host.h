// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger on PostgreSQL as a host program's ledger (--ledger CONNINFO --block NAME):
// the connection opened before the run, the card's address reserved in one transaction
// and committed before the first EEPROM instruction, the run's result recorded after
// it, again after a lost connection where the server answers within the run.
#pragma once

#include <string>

#include "app/address_ledger.h"
#include "ledger/ledger_connection.h"
#include "host/host_ledger.h"

// How long the end of a run keeps trying to reach the server again for its result.
constexpr unsigned ledgerResultRetrySeconds = 10;

class PostgresLedger final : public HostLedger {
 public:
  PostgresLedger() = default;
  PostgresLedger(const PostgresLedger&) = delete;
  PostgresLedger& operator=(const PostgresLedger&) = delete;
  ~PostgresLedger() override { closeLedger(connection_); }

  int open(const Request& request, RunLog& log, RunRecord& record,
           RunSettings& settings) override;
  void finish(const RunLog& log, const RunRecord& record, int status,
              const std::string& resultRecord) override;

 private:
  static int reserve(void* context, bool ignore42Or57, StationAddress& nodeId,
                     uint32_t& addressesLeft, MessageCode& code);

  LedgerConnection connection_;
  AddressLedger hook_;
  RunLog* log_ = nullptr;
  RunRecord* record_ = nullptr;
  std::string program_;
  std::string block_;
  unsigned lockWaitSeconds_ = 0;
  bool reserved_ = false;  // the run's address is committed in the ledger
  StationAddress nodeId_;
};
