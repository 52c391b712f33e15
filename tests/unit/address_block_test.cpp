// SPDX-License-Identifier: GPL-2.0-or-later
// The line's address block: the addresses a block has left, and where an address stands
// against the file's range.
#include "config/address_block.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One row of the count test. The number left excludes the row's own address, so the last address
// of a block is still in the block with 0 left, while one past it is outside, also with 0.
struct LeftCase {
  const char* name;
  StationAddress nodeId;
  StationAddress last;
  // When false, addresses with 42h or 57h in the bytes the rows vary are left out of the count:
  // the 4096 block gives 4095 - 256 - 30 = 3809, against 4095 when true.
  bool ignore42Or57;
  bool inBlock;
  uint32_t left;
};

TEST(AddressBlock, CountsTheAddressesTheAdvanceStillGives) {
  // The last three bytes count and the first three never carry: from FF FF FC with a last address
  // under 11 23, only FF FF FD and FF FF FE are left.
  const LeftCase cases[] = {
      {"the last address", {0, 0x11, 0x22, 0x33, 0x4F, 0xFF}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 0},
      {"one before it", {0, 0x11, 0x22, 0x33, 0x4F, 0xFE}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 1},
      {"one past it", {0, 0x11, 0x22, 0x33, 0x50, 0x00}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, false, 0},
      // 4,096 addresses from 33 40 00 to 33 4F FF: after this card's 4,095, less the 256
      // of 33 42 xx and the 42h and 57h last bytes of the 15 other rows.
      {"a block of 4096", {0, 0x11, 0x22, 0x33, 0x40, 0x00}, {0, 0x11, 0x22, 0x33, 0x4F, 0xFF},
       false, true, 4095 - 256 - 15 * 2},
      {"the same block with /I", {0, 0x11, 0x22, 0x33, 0x40, 0x00},
       {0, 0x11, 0x22, 0x33, 0x4F, 0xFF}, true, true, 4095},
      {"steps over 41 to 43", {0, 0x11, 0x22, 0x00, 0x00, 0x41}, {0, 0x11, 0x22, 0x00, 0x00, 0x43},
       false, true, 1},
      {"a later first half ends at the wrap", {0, 0x11, 0x22, 0xFF, 0xFF, 0xFC},
       {0, 0x11, 0x23, 0, 0, 0}, false, true, 2},
      {"FF FF FF would wrap", {0, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, {0, 0x11, 0x23, 0, 0, 0}, false,
       false, 0},
      {"a block of 2^20 with /I", {0, 0x11, 0x22, 0x30, 0, 0}, {0, 0x11, 0x22, 0x3F, 0xFF, 0xFF},
       true, true, (1u << 20) - 1},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked apart from the count, because 0 left does not tell the last address from one outside
    // the block.
    EXPECT_EQ(nodeIdInBlock(c.nodeId, c.last), c.inBlock);
    EXPECT_EQ(addressesLeftAfter(c.nodeId, c.last, c.ignore42Or57), c.left);
  }
}

// Where an address given from elsewhere stands against what the file still hands out.
TEST(AddressBlock, PlacesAnAddressAgainstTheFilesRange) {
  const StationAddress nodeId{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const StationAddress last{0x00, 0x11, 0x22, 0x33, 0x4F, 0xFF};
  struct PlaceCase {
    const char* name;
    StationAddress address;
    // False passes a null last address, so the range then ends where the last three bytes wrap.
    bool withLast;
    AddressPlace place;
  };
  // All six bytes decide the order: 11 21 FF FF FF lies below the NodeID although its last three
  // bytes exceed 4F FF. Without a last address there is no block end to be past, so 11 23 00 00 00
  // changes from pastBlock to notHandedOut.
  const PlaceCase cases[] = {
      {"the NodeID itself", nodeId, true, AddressPlace::handedOut},
      {"the LastNodeID itself", last, true, AddressPlace::handedOut},
      {"one below the NodeID", {0x00, 0x11, 0x22, 0x33, 0x44, 0x54}, true,
       AddressPlace::notHandedOut},
      {"one past LastNodeID", {0x00, 0x11, 0x22, 0x33, 0x50, 0x00}, true, AddressPlace::pastBlock},
      {"higher first three bytes", {0x00, 0x11, 0x23, 0x00, 0x00, 0x00}, true,
       AddressPlace::pastBlock},
      {"lower first three bytes, higher counter", {0x00, 0x11, 0x21, 0xFF, 0xFF, 0xFF}, true,
       AddressPlace::notHandedOut},
      {"no LastNodeID: up to the wrap", {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, false,
       AddressPlace::handedOut},
      {"no LastNodeID: other first three bytes", {0x00, 0x11, 0x23, 0x00, 0x00, 0x00}, false,
       AddressPlace::notHandedOut},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeOfAddress(c.address, nodeId, c.withLast ? &last : nullptr), c.place);
  }
}

}  // namespace
