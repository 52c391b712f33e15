// SPDX-License-Identifier: GPL-2.0-or-later
// What a programming run would make of 6B51.cfg before it touches a card (--check),
// found without a card and without writing: the file opened and locked, read with the
// same notices, the checks of the run, and the reservation planned but not written.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "base/messages.h"
#include "base/station_address.h"
#include "config/commands.h"
#include "config/eeprom_image.h"

struct FilePrediction {
  MessageCode code = MessageCode::none;  // the run's final message; none: it would program
  int64_t lineNumber = 0;                // the line that message names
  bool fileRead = false;                 // every command of the file was read
  EepromImage image = defaultImage;      // what the card would be programmed with
  StationAddress nodeIdAfter;            // the NodeID the file holds after the run
  CommandState commands;                 // what the reading found (workingImage: null)
  uint32_t addressesLeft = 0;            // with LastNodeID: the block's addresses after it
  int refusal = 0;  // --strict: the status that refuses the file before any message; 0: none
};

void predictRunFromFile(bool ignore42Or57, const RunSettings& settings, FilePrediction& check);
