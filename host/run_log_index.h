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
// appended since, or built again from the whole log when it no longer matches. A hit in
// the index is read back from the log before it counts; an index that does not agree
// with the log is built again. A file of that name that is not such an index is never
// written: the log is then read whole, with a warning.
#pragma once

#include <cstdint>
#include <string>

#include "base/messages.h"
#include "base/station_address.h"

// The index's name beside the log.
std::string runLogIndexPath(const std::string& logPath);

// Where an address stands in the log.
struct LedgerRecord {
  bool found = false;
  bool retired = false;  // a `result` record retired it; otherwise a run reserved it
  std::string run;       // that record's run id
  std::string time;      // and its time, as the log writes it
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
LedgerLookup lookUpAddress(const std::string& logPath, const StationAddress& address,
                           LedgerRecord& record, std::string& problem, std::string& warning,
                           LedgerPosition* reached = nullptr);

// The look-up again, in the log open as `log` (readable: the run's append holds its
// lock), after an earlier look-up of the same address that found nothing and left the
// log at `since`: only the lines appended since are read while the log is that same
// file, at least as long, with the same bytes before that end; otherwise the whole
// look-up.
LedgerLookup lookUpAddressSince(int log, const std::string& logPath,
                                const StationAddress& address, const LedgerPosition& since,
                                LedgerRecord& record, std::string& problem);

// The run's check of its address from 6B51.cfg against the log at `logPath`, with its
// texts on standard error: 0 and `code` none when the log never gave it out;
// MessageCode::nodeIdInRunLog in `code` when it did (standard error names the earlier
// run and its time, then `outcome`); exitIoError when the log cannot be read. `reached`
// says where the log was read up to, for the look-up again at the append.
int checkAddressInRunLog(const std::string& logPath, const char* program,
                         const StationAddress& address, MessageCode& code,
                         LedgerPosition& reached,
                         const char* outcome = "nothing was written or programmed");

// The standard error line of an address found in the log: the earlier run that reserved
// or retired it and its time, then `outcome`, what this run did about it.
void sayAddressInRunLog(const std::string& logPath, const char* program,
                        const StationAddress& address, const LedgerRecord& record,
                        const char* outcome);
