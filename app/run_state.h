// SPDX-License-Identifier: GPL-2.0-or-later
// What one programming run works on from its start to its end: the working image, the
// open and locked 6B51.cfg with its reader, what the commands found and the planned
// write-back of the next address.
#pragma once

#include <cstdint>

#include "app/run_record.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "config/write_back.h"

// The configuration file closes (and its lock goes) when the run's state does.
struct RunState {
  EepromImage workingImage = defaultImage;
  EepromImage readBackImage{};
  uint16_t ioBase = 0;
  ConfigFile configFile;
  ConfigReader reader;
  CommandState commands;
  NodeIdWriteBack writeBack;
  bool ownNodeId = false;  // the address comes from the command line or the card
  // The address comes from a source other than the file (the ledger, a lease), after the
  // file's checks: the file is read under a shared lock, closed once read.
  bool sourceNodeId = false;
  bool writesNothing = false;  // --check: the file is read (read-only if need be), never written
  StationAddress fileNodeId;  // the file's NodeID, when commands.nodeIdAccepted
  RunRecord ownRecord;      // where the record goes when the caller keeps none
  RunRecord* record = &ownRecord;
  RunObserver* observer = nullptr;
  bool strict = false;               // --strict: a file with lines it ignores is refused
  int64_t ignoredLineCount = 0;      // the lines the reader rejected
  int64_t lastNodeIdInSectionLine = 0;  // the first LastNodeID after a "[", never read
};

// The reader over the state's file, its rejected lines printed and told
// (app/file_notices), and the commands into the state's working image.
void prepareRunState(RunState& state, bool ignore42Or57);
