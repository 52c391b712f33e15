// SPDX-License-Identifier: GPL-2.0-or-later
// The run log's look-up as a guard around any address source (--log): an address the
// log gave out before (message 19) goes to no card. The file's NodeID is looked up once
// the checks chose it, before anything is written; the address of a source that gives
// it only when it is taken (the ledger) is looked up once taken, and kept out of use by
// its source when the log gave it out. The run log's append looks it up again under the
// log's lock (RunLog::programming).
#pragma once

#include "app/address_source.h"
#include "host/run_log.h"

class RunLogGuard final : public AddressSource {
 public:
  RunLogGuard(AddressSource& source, RunLog& log) : source_(source), log_(log) {}
  NodeIdSource origin() const override { return source_.origin(); }
  int chosen(RunState& state, MessageCode& code) override;
  int take(RunState& state, MessageCode& code) override;
  void unused(RunState& state) override { source_.unused(state); }
  void cardVerified(RunState& state) override { source_.cardVerified(state); }
  void cardFailed(RunState& state) override { source_.cardFailed(state); }
  void runEnded(const RunRecord& record, int status, const char* endRecord) override {
    source_.runEnded(record, status, endRecord);
  }

 private:
  AddressSource& source_;
  RunLog& log_;
};
