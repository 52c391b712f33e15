// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger on PostgreSQL as a host program's ledger (--ledger CONNINFO --block NAME):
// the connection opened before the run, the card's address reserved in one call of the
// ledger, committed before the first EEPROM instruction, the run's result recorded
// after it, again after a lost connection while the result's time lasts.
#pragma once

#include <string>

#include "app/address_ledger.h"
#include "ledger/ledger_connection.h"
#include "posix/host_ledger.h"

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
