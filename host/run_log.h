// SPDX-License-Identifier: GPL-2.0-or-later
// The run log of --log: JSON Lines, one object per line, appended by every station of a
// line to one file. A programming run writes a `reserved` record before its first EEPROM
// instruction and a `result` record at its end; a run that ends before it reserves an
// address writes the `result` alone. Each record is appended whole under an exclusive
// lock of the log's own and put on disk before the run goes on. The fields are in
// docs/log.md.
#pragma once

#include <time.h>

#include <string>

#include "app/request.h"
#include "app/run.h"
#include "app/run_record.h"
#include "host/run_log_index.h"

// The log of one run; the run tells it what happens as its observer.
struct RunLog final : RunObserver {
  std::string path;        // empty: no log file is kept (the records may go to a ledger)
  std::string program;     // "prog9346", "prog9346-sim"
  std::string host;
  std::string station;
  std::string runId;       // 32 hexadecimal digits, the same in both records of a run
  std::string configPath;  // 6B51.cfg with the folder it is read in
  std::string configSha256;  // of the file as the run read it; empty: not read
  timespec start{};
  std::string diagnostics;  // what the run said on standard error
  std::string ledgerServer;  // with --ledger: where it is, without a password
  std::string ledgerBlock;   // and the block the address comes from
  uint64_t leaseId = 0;      // with --lease: the lease the address comes from
  bool leaseOffline = false;  // and whether the run reached the ledger without it
  bool lookedUp = false;     // the address from 6B51.cfg was looked up in the log
  StationAddress lookedUpNodeId;
  LedgerPosition lookedUpTo;  // and where that look-up left the log
  // How long a look-up waits for the log's index that another run brings up to date.
  unsigned lockWaitSeconds = defaultIndexLockWaitSeconds;

  // The digest of the file as the run reads it.
  void fileOpened(SystemFile& file) override;
  // Appends the `reserved` record; 74 when it cannot be written. An address looked up
  // before is looked up again under the log's lock, in the same step as the append:
  // MessageCode::nodeIdInRunLog in `code` when another run logged it meanwhile.
  int programming(RunRecord& record, MessageCode& code) override;
  // The line among the warnings of the `result` record.
  void lineIgnored(int64_t lineNumber) override;
  // The run's address looked up in the log (host/run_log_guard): an address it gave out
  // before is not given again. MessageCode::nodeIdInRunLog in `code` when it was, with
  // `outcome`, what this run did about it, on standard error.
  int lookUp(const StationAddress& nodeId, MessageCode& code, const char* outcome);
};

// Sets the log up for the command line's run (nothing when it has neither --log nor
// --ledger, which keeps the same records; without --log no file is written): the run id,
// the host, the start time, and the copy of standard error. `settings.observer` is set
// to the log, so that the run tells it what happens; the run's record is the caller's
// (`settings.record`).
void startRunLog(RunLog& log, const Request& request, const char* program,
                 RunSettings& settings);

// A line of 6B51.cfg the run ignored, as the warnings of the run log and of --json name
// it.
std::string ignoredLineWarning(const char* program, int64_t lineNumber);
// The `reserved` record as the run log would write it now, with what `record` holds:
// one JSON object without its line end.
std::string reservedRecordText(const RunLog& log, const RunRecord& record);

// Appends the `result` record of a run that ended with `status`, with what `record`
// holds, and gives it as one JSON object without its line end (empty when no record is
// kept). A record that cannot be written is said on standard error; the status stays
// the run's.
std::string finishRunLog(RunLog& log, const RunRecord& record, int status);

// The digest of the file behind `file`, read whole from its start; empty when a read
// failed.
std::string fileSha256(SystemFile& file);
