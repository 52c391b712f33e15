// SPDX-License-Identifier: GPL-2.0-or-later
// What a programming run tells its record (--log) as it goes: the card, the addresses,
// how it ended. The run fills the RunRecord its caller owns and hands it on (see
// RunSettings), and tells an observer at two points; what is written, where and how is
// the observer's business (the host programs' run log).
#pragma once

#include <cstdint>

#include "base/messages.h"
#include "base/system_io.h"
#include "config/eeprom_image.h"
#include "hw/pci_slot.h"

// Where the card's station address comes from.
enum class NodeIdSource {
  file,   // the file's NodeID, reserved by advancing it
  given,  // --nodeid: an address of the command line
  card,   // --keep-nodeid: the address the card holds now
  ledger, // --ledger and --block: the next address of a block of the ledger
  lease,  // --lease: the next address of the station's lease of a block of the ledger
};

struct RunRecord {
  bool cardFound = false;       // the search found the card and the probe passed
  PciSlot slot{};               // where it sits
  uint16_t vendorId = 0;        // the IDs it was searched under
  uint16_t deviceId = 0;
  NodeIdSource nodeIdSource = NodeIdSource::file;
  bool nodeIdKnown = false;     // the address this card is programmed (or was to be) with
  StationAddress nodeId;
  bool nextNodeIdWritten = false;  // the file now holds this address for the next card
  StationAddress nextNodeId;
  bool nodeIdRetired = false;   // the failed card may carry nodeId: it is not given back
  // The `reserved` record may be in the log although it could not be written whole:
  // the reserved address is retired, never given back.
  bool reservationLogged = false;
  bool blockGiven = false;      // the file has a LastNodeID
  uint32_t addressesLeft = 0;   // then: the block's addresses after this card's
  bool chipWordsKnown = false;  // the 64 words read back after programming
  uint16_t chipWords[eepromWordCount] = {};
  MessageCode code = MessageCode::none;  // the final message, none after a success
  int64_t lineNumber = 0;                // the line it names
};

class RunObserver {
 public:
  // 6B51.cfg is open and locked, nothing read or written yet: the file as the run reads
  // it.
  virtual void fileOpened(SystemFile& file) = 0;
  // The address is reserved and on disk (or, for an address of the command line or the
  // card, about to be programmed), before the first EEPROM instruction; `record` holds
  // what the run knows so far. 0 lets the run go on; any other status ends it there,
  // nothing programmed and the reservation given back, unless the observer set the
  // record's `reservationLogged`: then the address stays retired. `code` set to a final
  // message (the address was given out elsewhere meanwhile) ends the run with it, nothing
  // programmed and the reservation given back.
  virtual int programming(RunRecord& record, MessageCode& code) = 0;
  // The reader ignored line `lineNumber` of 6B51.cfg (its notice is on the console); an
  // observer that keeps the run's warnings puts it among them.
  virtual void lineIgnored(int64_t) {}

 protected:
  ~RunObserver() = default;
};
