// SPDX-License-Identifier: GPL-2.0-or-later
// The line's address block: the station addresses from the file's NodeID up to its
// LastNodeID. The advance counts in the last three bytes and never carries into the
// first three, so a block ends at its LastNodeID or where those bytes would wrap.
#pragma once

#include <cstdint>

#include "base/station_address.h"

// Whether a card may still be given `nodeId`: it is not past `lastNodeId` (as 48-bit
// numbers, byte 0 highest) and its advance would not wrap the last three bytes from
// FF FF FF to 00 00 00.
bool nodeIdInBlock(const StationAddress& nodeId, const StationAddress& lastNodeId);

// How many addresses the advance still gives after `nodeId` before it passes
// `lastNodeId` or would wrap: those up to the block's end whose last three bytes hold no
// 42h or 57h (unless ignore42Or57), as the advance steps over them. 0 for an address
// not in the block.
uint32_t addressesLeftAfter(const StationAddress& nodeId, const StationAddress& lastNodeId,
                            bool ignore42Or57);

// Where an address given from elsewhere (the command line, the card, a card file) stands
// against the addresses the file will still hand out.
enum class AddressPlace {
  notHandedOut,  // below the file's NodeID, or with other first three bytes: an earlier
                 // card's address, say
  handedOut,     // the file's first three bytes, its counter at or above NodeID's and, with
                 // LastNodeID, not past it: a later run of the file gives it to a card
  pastBlock,     // past LastNodeID: it belongs to no block of the file
};

// `nodeId` is the file's NodeID; `lastNodeId` its LastNodeID, null when it has none.
AddressPlace placeOfAddress(const StationAddress& address, const StationAddress& nodeId,
                            const StationAddress* lastNodeId);

// Below this many addresses left, a run warns that the block is ending.
constexpr uint32_t fewAddressesLeft = 100;
