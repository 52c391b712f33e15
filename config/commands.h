// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration commands: the keyword lookup in the field table and the command
// loop that turns the configuration file into the working image.
#pragma once

#include <cstdint>

#include "base/messages.h"
#include "config/eeprom_fields.h"
#include "config/eeprom_image.h"
#include "config/reader.h"

// What the command loop works on.
struct CommandState {
  EepromImage* workingImage = nullptr;
  bool commandSeen[fieldCount] = {};  // set at a command's first keyword and "="
  bool ignore42Or57 = false;          // the /I option
  // The NodeID line's six values went into the image. A rejected line sets its
  // commandSeen flag but not this: the card must not get the default station address,
  // which the file would then give every following card too.
  bool nodeIdAccepted = false;
  // Where the accepted NodeID's first value stands in the file, and the line of its
  // values: the line the write-back must advance.
  int64_t nodeIdValueOffset = -1;
  int64_t nodeIdLine = 0;
  // The line of a NodeID whose values were rejected because they were joined by colons
  // (00:11:22:33:44:55, as --nodeid and the run log write an address); 0: none was.
  int64_t nodeIdColonLine = 0;
  // The LastNodeID line's six values, when they were accepted: the line stops at that
  // address.
  bool lastNodeIdGiven = false;
  StationAddress lastNodeId;
  // What a line station would trip over, for the check of a file: the line of each
  // command's keyword (0: not given), and the line of an FCE = USED that had no effect
  // because FUDUP = USED had not come before it (0: none).
  int64_t keywordLine[fieldCount] = {};
  int64_t fceWithoutFullDuplexLine = 0;
};

// Reads the file to its end and sets the commands' fields of the working image.
// Malformed lines are reported (rejectLine) and skipped. Returns MessageCode::none at
// the end of the file, or, at once, the final message that ends the run:
// duplicatedCommand, nodeId42Or57 or productId42Or57; the caller reports it with the
// reader's lineNumber.
MessageCode readCommands(ConfigReader& reader, CommandState& state);
