// SPDX-License-Identifier: GPL-2.0-or-later
// The address sources of the host programs beside 6B51.cfg, chosen from the command line
// by one table: a row names the option that chooses its source and the function that
// makes it. The host driver opens the source before the run, which takes its address
// there through `RunSettings::addressSource` (app/address_source.h), and tells it the
// run's end. A source that was not built into the program (the ledger without libpq) is
// refused with the row's reason.
#pragma once

#include <memory>

#include "app/address_source.h"
#include "app/request.h"
#include "app/run.h"
#include "host/run_log.h"

class HostAddressSource : public AddressSource {
 public:
  virtual ~HostAddressSource() = default;
  // Makes the source ready for the run of `request`; its records there carry `log`'s
  // run id, station and host, and are made from `record`, which the run fills. 0, or
  // the status with the reason said on standard error: the run does not start, nothing
  // is programmed.
  virtual int open(const Request& request, RunLog& log, RunRecord& record,
                   const RunSettings& settings) = 0;
};

struct AddressSourceRow {
  const char* option;                  // the long option that chooses it
  bool (*chosen)(const Request&);      // whether the request chose it
  // The source; null where the program was built without it.
  std::unique_ptr<HostAddressSource> (*make)();
  const char* missing;                 // then: what the program lacks
};

// The row the request chose; null: the address comes from 6B51.cfg.
const AddressSourceRow* chosenAddressSource(const Request& request);

// The PostgreSQL ledger (--ledger CONNINFO --block NAME), from ledger/ where libpq is
// found; null in a program built without it (host/ledger_not_built.cpp).
std::unique_ptr<HostAddressSource> makeLedgerAddressSource();
// The station's lease of a block of that ledger (--lease FILE), from ledger/ as well.
std::unique_ptr<HostAddressSource> makeLeaseAddressSource();
