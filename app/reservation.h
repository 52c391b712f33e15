// SPDX-License-Identifier: GPL-2.0-or-later
// The file part of a programming run and its reservation of the station address:
// 6B51.cfg opened and locked, read, the checks of the run, the write-back of the next
// address planned and applied before the card gets this one, and undone where no EEPROM
// instruction was sent. --check makes the same prediction without writing.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "app/run_record.h"
#include "base/messages.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "config/reader.h"
#include "config/write_back.h"

// Everything one run works on, alive from its start to its end. The configuration file
// closes (and its lock goes) when the run's state does.
struct RunState {
  EepromImage workingImage = defaultImage;
  EepromImage readBackImage{};
  uint16_t ioBase = 0;
  ConfigFile configFile;
  ConfigReader reader;
  CommandState commands;
  NodeIdWriteBack writeBack;
  bool ownNodeId = false;  // the address comes from the command line or the card
  RunRecord ownRecord;      // where the record goes when no observer keeps one
  RunRecord* record = &ownRecord;
  const RunObserver* observer = nullptr;
};

// The reader over the state's file, its rejected lines printed, and the commands into
// the state's working image.
void prepareRunState(RunState& state, bool ignore42Or57);

// The file part of a run, up to the decision to program: open and lock, read the
// commands, then the checks of the NodeID (6), of the defaults (10), of the address
// (16) and of the address block (18). With `ownNodeId` (not null) the card gets that
// address instead of the file's: the file needs no NodeID, the address must be free of
// 42h and 57h unless /I (13), and no block applies. `fileRead` tells whether the
// reading went to the end of the file.
MessageCode readAndCheckFile(RunState& state, const RunSettings& settings, bool& fileRead,
                             const uint8_t* ownNodeId = nullptr);

// The address the plan writes into the line that gave this card its address; further
// lines whose keyword begins with NodeID advance the address again for their own.
void nextNodeIdOf(const RunState& state, uint8_t* nodeId);

// Writes the next address into the file and puts it on disk before the card gets this
// one, so that no later run offers it again, whatever happens to this one.
MessageCode reserveNodeId(RunState& state);

// No EEPROM instruction was sent (the run could not be recorded): the reserved address
// goes back to the file for the next card.
// When the give-back fails, standard error says what the file's NodeID line holds now.
void giveBackNodeId(RunState& state);

// The run could not be recorded, yet its `reserved` record may stand in the run log: a
// reader of the log takes the address as given, so it stays taken (6B51.cfg keeps the
// advance), named on standard error. Nothing was programmed.
void retireLoggedNodeId(RunState& state);

// The card failed after its programming began: any of its words, the NodeID among
// them, may be in its EEPROM, so its address stays taken (6B51.cfg keeps the advance)
// and goes with the card.
void retireNodeId(RunState& state);

// The line a final message names: the NodeID command's for the two NodeID checks that
// come after the reading, the reader's for every other.
int64_t lineOfMessage(const RunState& state, MessageCode code);

// The addresses of the block (LastNodeID) the advance still gives after the NodeID of
// `image`; 0 without LastNodeID.
uint32_t addressesLeft(const EepromImage& image, const CommandState& commands);

// What a programming run would make of 6B51.cfg before it touches a card, found without
// a card and without writing: the file opened and locked, read with the same notices,
// the checks of the run, and the reservation planned but not written.
struct FilePrediction {
  MessageCode code = MessageCode::none;  // the run's final message; none: it would program
  int64_t lineNumber = 0;                // the line that message names
  bool fileRead = false;                 // every command of the file was read
  EepromImage image = defaultImage;      // what the card would be programmed with
  uint8_t nodeIdAfter[nodeIdByteCount] = {};  // the NodeID the file holds after the run
  CommandState commands;                 // what the reading found (workingImage: null)
  uint32_t addressesLeft = 0;            // with LastNodeID: the block's addresses after it
};

void predictRunFromFile(bool ignore42Or57, const RunSettings& settings, FilePrediction& check);
