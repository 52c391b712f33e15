// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger on PostgreSQL as a host program's address source (--ledger CONNINFO --block
// NAME): the connection opened before the run, the card's address reserved in one call
// of the ledger and committed before the first EEPROM instruction, the run's result
// recorded at its end, again after a lost connection while the result's time lasts.
// The ledger never gives an address back: one taken for a card that was not programmed
// is retired there with the run's result.
#pragma once

#include <string>

#include "host/address_sources.h"
#include "ledger/ledger_connection.h"

class PostgresLedger final : public HostAddressSource {
 public:
  PostgresLedger() = default;
  PostgresLedger(const PostgresLedger&) = delete;
  PostgresLedger& operator=(const PostgresLedger&) = delete;
  ~PostgresLedger() override { closeLedger(connection_); }

  int open(const Request& request, RunLog& log, RunRecord& record,
           const RunSettings& settings) override;
  NodeIdSource origin() const override { return NodeIdSource::ledger; }
  // The block's next address reserved and committed, with the run log's `reserved`
  // record; 0 with it in the working image, `code` set where the block gives none.
  int take(RunState& state, MessageCode& code) override;
  void unused(RunState& state) override;
  void cardFailed(RunState& state) override;
  // Records the result of the run that ended with `status`: `endRecord` is the run
  // log's `result` record. What cannot be written is said on standard error.
  void runEnded(const RunRecord& record, int status, const char* endRecord) override;

 private:
  int reserve(bool ignore42Or57, StationAddress& nodeId, uint32_t& addressesLeft,
              MessageCode& code);

  LedgerConnection connection_;
  RunLog* log_ = nullptr;
  RunRecord* record_ = nullptr;
  std::string program_;
  std::string block_;
  unsigned lockWaitSeconds_ = 0;
  bool reserved_ = false;  // the run's address is committed in the ledger
  StationAddress nodeId_;
};
