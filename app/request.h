// SPDX-License-Identifier: GPL-2.0-or-later
// What a program was asked to do, made once from its arguments by its main and handed
// on: the service function, the utility's DOS-style option, the search IDs, the slot,
// the files and the run log. The Linux and simulator builds fill it from their long
// options (host/request_parser); the DOS build from its first argument alone.
#pragma once

#include <cstdint>

#include "app/run_option.h"
#include "app/run_record.h"
#include "config/eeprom_image.h"
#include "hw/pci_discovery.h"
#include "hw/pci_slot.h"

enum class ServiceAction { programmingRun, read, show, verify, restore, check };

struct Request {
  const char* program = "";         // the program's name, for its messages
  bool help = false;
  bool version = false;
  ServiceAction action = ServiceAction::programmingRun;
  const char* file = nullptr;        // of --read, --verify and --restore
  const char* backupFile = nullptr;  // --backup: null when not given
  uint16_t vendorId = defaultVendorId;  // --id, or the default search key
  uint16_t deviceId = defaultDeviceId;
  PciSlot slot{};                    // --slot; given: search only there
  int lockWaitSeconds = -1;          // --lock-wait; -1: not given, the run's setting holds
  const char* utilityArgument = nullptr;  // the first argument that is no long option
  RunOption option = RunOption::none;     // what utilityArgument names: /A, /I, /U, other
  NodeIdSource nodeIdSource = NodeIdSource::file;  // --nodeid, --keep-nodeid
  StationAddress nodeId;                           // --nodeid
  const char* logPath = nullptr;  // --log: the run log a programming run appends to
  const char* station = nullptr;  // --station: the station's name in it (default: the host's)
  const char* ledger = nullptr;   // --ledger: the ledger's connection string or URI
  const char* block = nullptr;    // --block: the ledger's block the address comes from
  const char* leaseFile = nullptr;  // --lease: the station's lease of the block's addresses
  unsigned leaseSize = 0;           // --lease-size; 0: not given, the default holds
  bool json = false;              // --json: one JSON object on standard output instead
  bool strict = false;            // --strict: refuse a 6B51.cfg with any line it ignores
  uint32_t givenOptions = 0;      // bit n: row n of the option table was given
};

// The most addresses one lease may take from a block (--lease-size).
constexpr unsigned maxLeaseSize = 100000;

// A programming run with the utility's one argument (null: none), as the DOS build and
// the utility's own command line give it.
inline Request utilityRequest(const char* utilityArgument) {
  Request request;
  request.utilityArgument = utilityArgument;
  request.option = matchOption(utilityArgument);
  return request;
}
