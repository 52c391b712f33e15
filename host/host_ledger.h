// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger a host program takes its station addresses from with --ledger and --block
// (ledger/, on PostgreSQL), as the host driver sees it: opened before the run, which
// reserves its address there through `RunSettings::ledger`, and told the run's result
// after it. A program built without the ledger has none, and refuses --ledger.
#pragma once

#include <string>

#include "app/request.h"
#include "app/run.h"
#include "host/run_log.h"

class HostLedger {
 public:
  virtual ~HostLedger() = default;
  // Connects to the ledger of `request` and sets `settings.ledger`; the run's records
  // there carry `log`'s run id, station and host, and are made from `record`, which the
  // run fills. 0, or the status (69: the ledger cannot be reached; 64: a connection
  // string libpq cannot read) with the reason said on standard error: the run does not
  // start, nothing is programmed.
  virtual int open(const Request& request, RunLog& log, RunRecord& record,
                   RunSettings& settings) = 0;
  // Records the result of the run that ended with `status`: `resultRecord` is the run
  // log's `result` record. What cannot be written is said on standard error.
  virtual void finish(const RunLog& log, const RunRecord& record, int status,
                      const std::string& resultRecord) = 0;
};
