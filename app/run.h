// SPDX-License-Identifier: GPL-2.0-or-later
// The programming run: one card from start to end.
#pragma once

#include <cstdint>

#include "app/config_lock.h"
#include "app/request.h"
#include "app/run_record.h"
#include "app/service_report.h"
#include "base/messages.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "hw/pci_discovery.h"
#include "hw/platform.h"

class AddressSource;

// What differs between the builds of the run.
struct RunSettings {
  int fileWindowSize = defaultConfigWindowSize;  // the configuration file's read window
  // How long another run may hold 6B51.cfg before this one gives up (0: no waiting).
  unsigned lockWaitSeconds = defaultLockWaitSeconds;
  bool strict = false;  // --strict: a 6B51.cfg with lines the run ignores is refused (65)
  // Where a programming run reports what happened, owned by the caller; null: the run
  // keeps it to itself.
  RunRecord* record = nullptr;
  RunObserver* observer = nullptr;         // told as the run goes, when a record is kept
  ServiceReport* serviceReport = nullptr;  // what a service function found, when asked
  // Called once the checks have decided that the card is to be programmed, before the
  // station address is reserved and before the first EEPROM instruction. A status other
  // than 0 ends the run with that status: nothing programmed, 6B51.cfg untouched.
  int (*beforeProgramming)(Platform& platform, uint16_t ioBase, const Request& request) = nullptr;
  // Where a programming run's address comes from (app/address_source.h); null: 6B51.cfg's
  // NodeID. An address of the command line or of the card takes the place of any source.
  AddressSource* addressSource = nullptr;
};

// Runs the utility on `platform` as `request` asks (its option, search IDs and source of
// the station address; the service actions are host/command_line's) and returns the
// exit status of the run: 0 after a card was programmed (255 when closing its file
// failed), 0 after AutoLoad, or the number of the final message that ended the run.
// The configuration file is "6B51.cfg" in the current directory. With an address of
// the command line or of the card, the card is programmed from the file's settings with
// that address, and the file's NodeID is neither used nor advanced (the file is read
// under its lock, nothing is written to it). With a source in `settings` the address is
// the source's, taken there; a source other than the file leaves the file's NodeID and
// LastNodeID unused and the file unwritten.
int runUtility(const Request& request, Platform& platform,
               const RunSettings& settings = RunSettings{});
