// SPDX-License-Identifier: GPL-2.0-or-later
// The ledger's rows of the address sources in a program built without libpq: --ledger and
// --lease are refused before anything runs.
#include "host/address_sources.h"

std::unique_ptr<HostAddressSource> makeLedgerAddressSource() { return nullptr; }
std::unique_ptr<HostAddressSource> makeLeaseAddressSource() { return nullptr; }
