// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/address_sources.h"

namespace {

const AddressSourceRow addressSources[] = {
    // Before the ledger's row: a leased run names the ledger too.
    {"--lease", [](const Request& r) { return r.leaseFile != nullptr; }, makeLeaseAddressSource,
     "this program was built without the ledger (libpq)"},
    {"--ledger", [](const Request& r) { return r.ledger != nullptr; }, makeLedgerAddressSource,
     "this program was built without the ledger (libpq)"},
};

}  // namespace

const AddressSourceRow* chosenAddressSource(const Request& request) {
  for (const AddressSourceRow& row : addressSources) {
    if (row.chosen(request)) return &row;
  }
  return nullptr;
}
