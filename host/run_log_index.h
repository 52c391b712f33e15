// SPDX-License-Identifier: GPL-2.0-or-later
// The run log as a second ledger of the station addresses. Every address sent to a card
// has a `reserved` record (bench runs included), and every address retired with a failed
// card a `result` record with `retired_nodeid`; a run whose address comes from 6B51.cfg
// looks it up there before it writes anything, so that an old copy of the file put back,
// a copy on a second station or a program that rewrote the file in place cannot give an
// address to a second card. It looks it up once more under the log's own lock as it
// appends its `reserved` record, in the same step: stations that each lock their own
// copy of the file cannot both pass in the moment before either record is in the log. A `result` record's `nodeid` does not count: a run refused
// before its reservation names its address there but gave it to no card.
//
// The log stays the record. Beside it, in FILE.index, an index of the addresses that
// count, with where each record stands, is kept so that a log of a million runs is not
// read whole for every card: it holds the log's identity (device, inode, its first bytes
// and the bytes before the covered end) and a checksum, and is extended by the lines
// appended since. A hit in the index is read back from the log before it counts. The
// index is also the ledger's memory across the logs at that name: when the log no longer
// matches (rotated by a copy and a cut or by a rename, replaced, rewritten), the entries
// of the log it described are kept as those of an earlier log, which count as they are,
// and the new log is indexed after them. An index torn or of no known form is built
// again from the current log alone, and standard error says that the earlier logs' are
// lost. A file of that name that is not such an index is never written: the log is then
// read whole, with a warning.
#pragma once

#include <cstdint>
#include <string>

#include "app/config_lock.h"
#include "base/messages.h"
#include "base/station_address.h"
#include "base/system_io.h"

// How long a look-up waits for the index that another run brings up to date, unless the
// run says (--lock-wait).
constexpr unsigned defaultIndexLockWaitSeconds = defaultLockWaitSeconds;

// The index's name beside the log.
std::string runLogIndexPath(const std::string& logPath);

// Where an address stands in the log.
struct LedgerRecord {
  bool found = false;
  bool retired = false;  // a `result` record retired it; otherwise a run reserved it
  std::string run;       // that record's run id; empty for a record of an earlier log
  std::string time;      // and its time, as the log writes it
  // Found in an earlier log at this name, one that the index saw before the current
  // one: how many logs before it (1: the one just before), and where its record stood.
  unsigned logsBefore = 0;
  uint64_t offset = 0;
};

enum class LedgerLookup {
  looked,  // the log was read (or does not exist yet): `record` says what it found
  failed,  // the log cannot be read: `problem` says why
};

// Where a look-up left the log: the file it read, the end of the last whole line it
// read, and the bytes just before that end.
struct LedgerPosition {
  bool known = false;  // false: the log did not exist, or was not read to the end
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t covered = 0;
  std::string tail;
};

// Looks `address` up in the log at `logPath`, keeping its index up to date. `warning`
// is set when the index could not be used (the log was read whole); `reached`, when
// given, says where the log was read up to.
// The index is locked while it is brought up to date; a run waits up to
// `lockWaitSeconds` for another that builds it, then reads it as that run left it.
LedgerLookup lookUpAddress(const std::string& logPath, const StationAddress& address,
                           LedgerRecord& record, std::string& problem, std::string& warning,
                           LedgerPosition* reached = nullptr,
                           unsigned lockWaitSeconds = defaultIndexLockWaitSeconds);

// The look-up again, in the log open as `log` (readable: the run's append holds its
// lock), after an earlier look-up of the same address that found nothing and left the
// log at `since`: only the lines appended since are read while the log is that same
// file, at least as long, with the same bytes before that end; otherwise the whole
// look-up.
LedgerLookup lookUpAddressSince(SystemFile& log, const std::string& logPath,
                                const StationAddress& address, const LedgerPosition& since,
                                LedgerRecord& record, std::string& problem,
                                unsigned lockWaitSeconds = defaultIndexLockWaitSeconds);

// After a record was appended to the log open as `log` (under the log's lock): the index
// brought up to the log's end, so that the record's address is remembered even when the
// log is rotated before the next look-up. `warning` says when the index could not be
// written.
void indexAppendedRecord(SystemFile& log, const std::string& logPath, unsigned lockWaitSeconds,
                         std::string& warning);

// The run's check of its address from 6B51.cfg against the log at `logPath`, with its
// texts on standard error: 0 and `code` none when the log never gave it out;
// MessageCode::nodeIdInRunLog in `code` when it did (standard error names the earlier
// run and its time, or the earlier log, then `outcome`); exitIoError when the log or its
// index cannot be read. `reached` says where the log was read up to, for the look-up
// again at the append.
int checkAddressInRunLog(const std::string& logPath, const char* program,
                         const StationAddress& address, MessageCode& code,
                         LedgerPosition& reached, unsigned lockWaitSeconds,
                         const char* outcome = "nothing was written or programmed");

// The standard error line of an address found in the log: the earlier run that reserved
// or retired it and its time, then `outcome`, what this run did about it.
void sayAddressInRunLog(const std::string& logPath, const char* program,
                        const StationAddress& address, const LedgerRecord& record,
                        const char* outcome);
