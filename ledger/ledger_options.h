// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of prog9346-ledger: --ledger CONNINFO, then one command and its
// arguments (GNU long options, anywhere on the line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/station_address.h"

enum class LedgerCommand { none, init, addBlock, status, exportLog, grant, reconcile, release };

struct LedgerOptions {
  bool help = false;
  bool version = false;
  const char* conninfo = nullptr;  // --ledger
  bool json = false;               // --json, for status
  LedgerCommand command = LedgerCommand::none;
  const char* blockName = nullptr;  // add-block NAME FIRST LAST
  StationAddress first;
  StationAddress last;
  const char* role = nullptr;       // grant ROLE station|supervisor
  bool supervisor = false;
  std::vector<const char*> logs;    // reconcile LOG...
  const char* station = nullptr;  // release STATION
  uint64_t leaseId = 0;           // release --lease ID
};

// False with the reason in `error` (one line, no program name) for a line that names
// no command, an unknown one, the wrong number of arguments, an address that does not
// read as 00:11:22:33:44:55, a grant of a right other than station or supervisor,
// --json with a command other than status, or no --ledger.
bool parseLedgerOptions(int argc, const char* const* argv, LedgerOptions& options,
                        std::string& error);

extern const char* const ledgerUsage;
extern const char* const ledgerTryHelp;
