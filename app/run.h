// SPDX-License-Identifier: GPL-2.0-or-later
// The programming run: one card from start to end.
#pragma once

#include <cstdint>

#include "app/config_lock.h"
#include "app/run_record.h"
#include "app/service_report.h"
#include "base/messages.h"
#include "config/commands.h"
#include "config/config_file.h"
#include "config/eeprom_image.h"
#include "hw/pci_discovery.h"
#include "hw/platform.h"

// What differs between the builds of the run.
struct RunSettings {
  int fileWindowSize = defaultConfigWindowSize;  // the configuration file's read window
  // How long another run may hold 6B51.cfg before this one gives up (0: no waiting).
  unsigned lockWaitSeconds = defaultLockWaitSeconds;
  const RunObserver* observer = nullptr;  // the run's record, when one is kept
  ServiceReport* serviceReport = nullptr;  // what a service function found, when asked
};

// Runs the utility on `platform` with the command-line arguments (argv[0] is the
// program's name) and returns the exit status of the run: 0 after a card was
// programmed (255 when closing its file failed), 0 after AutoLoad, or the number of the
// final message that ended the run.
// The configuration file is "6B51.cfg" in the current directory.
int runUtility(int argc, const char* const* argv, Platform& platform,
               const RunSettings& settings = RunSettings{});

// What the long options add to a programming run; the plain run above has none of it.
struct RunExtras {
  uint16_t vendorId = defaultVendorId;  // the search key when /U does not ask for one
  uint16_t deviceId = defaultDeviceId;
  // Called once the checks have decided that the card is to be programmed, before the
  // station address is reserved and before the first EEPROM instruction. A status other
  // than 0 ends the run with that status: nothing programmed, 6B51.cfg untouched.
  int (*beforeProgramming)(Platform& platform, uint16_t ioBase, const void* context) = nullptr;
  const void* context = nullptr;
  // A card's own address on the bench: the card is programmed from the file's settings
  // with this address, and the file's NodeID is neither used nor advanced (the file is
  // read under its lock, nothing is written to it).
  NodeIdSource nodeIdSource = NodeIdSource::file;
  uint8_t nodeId[nodeIdByteCount] = {};  // NodeIdSource::given
};

int runUtility(int argc, const char* const* argv, Platform& platform,
               const RunSettings& settings, const RunExtras& extras);

// What a programming run would make of 6B51.cfg before it touches a card, found without
// a card and without writing: the file opened and locked, read with the same notices,
// the checks of the run, and the reservation planned but not written.
struct FileCheck {
  MessageCode code = MessageCode::none;  // the run's final message; none: it would program
  int64_t lineNumber = 0;                // the line that message names
  bool fileRead = false;                 // every command of the file was read
  EepromImage image = defaultImage;      // what the card would be programmed with
  uint8_t nodeIdAfter[nodeIdByteCount] = {};  // the NodeID the file holds after the run
  CommandState commands;                 // what the reading found (workingImage: null)
  uint32_t addressesLeft = 0;            // with LastNodeID: the block's addresses after it
};

// The addresses of the block (LastNodeID) the advance still gives after the NodeID of
// `image`; 0 without LastNodeID.
uint32_t addressesLeft(const EepromImage& image, const CommandState& commands);

// With LastNodeID and fewer than fewAddressesLeft addresses left after this card's: one
// warning on standard error that says how many.
void warnAboutBlockEnd(const CommandState& commands, uint32_t left);

void checkConfigFile(bool ignore42Or57, const RunSettings& settings, FileCheck& check);
