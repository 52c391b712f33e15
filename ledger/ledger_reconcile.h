// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger put back in step with the stations' run logs after it lost transactions it
// had acknowledged: a restore from a dump, a failover to a standby that lagged. Every
// address a log shows reserved, programmed or retired within one of the ledger's blocks
// and the ledger lacks is inserted with its run (the log's records) and its state, and
// each block's next address is moved past every address of it a log holds. Nothing the
// ledger holds is changed: a second reconcile of the same logs adds nothing.
#pragma once

#include <string>
#include <vector>

#include "ledger/ledger_connection.h"
#include "ledger/ledger_schema.h"

// One address put back, or one block moved.
struct ReconcileLine {
  std::string text;  // one line as prog9346-ledger prints it, without its line end
};

// Reads the logs at `paths` and puts back what the ledger lacks, in one transaction;
// `added` gets a line for each address and each block's next address. 66-like refusals
// come as 65: a log that cannot be read (named with the system's reason); 69 when the
// server cannot do it.
LedgerOutcome reconcileLedger(LedgerConnection& ledger, const std::vector<const char*>& paths,
                              std::vector<ReconcileLine>& added);
