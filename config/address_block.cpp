// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/address_block.h"

namespace {

constexpr uint32_t counterEnd = stationAddressCounterEnd;
constexpr uint32_t byteValues = 256;
constexpr uint32_t cleanByteValues = byteValues - 2;  // without 42h and 57h

// The counter values 0 to `limit` whose three bytes hold no 42h or 57h.
uint32_t cleanValuesUpTo(uint32_t limit) {
  uint32_t count = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    uint32_t byte = limit >> shift & 0xFF;
    uint32_t below = byte;  // the byte values below this one that are allowed
    if (byte > ndisConflictByteA) --below;
    if (byte > ndisConflictByteB) --below;
    uint32_t rest = 1;
    for (int s = 0; s < shift; s += 8) rest *= cleanByteValues;
    count += below * rest;
    if (isNdisConflictByte(byte)) return count;
  }
  return count + 1;  // `limit` itself
}

}  // namespace

bool nodeIdInBlock(const StationAddress& nodeId, const StationAddress& lastNodeId) {
  int prefix = compareAddressPrefix(nodeId, lastNodeId);
  if (prefix > 0) return false;
  if (prefix == 0 && addressCounter(nodeId) > addressCounter(lastNodeId)) return false;
  return addressCounter(nodeId) != counterEnd;
}

AddressPlace placeOfAddress(const StationAddress& address, const StationAddress& nodeId,
                            const StationAddress* lastNodeId) {
  if (lastNodeId != nullptr && compareAddresses(address, *lastNodeId) > 0) {
    return AddressPlace::pastBlock;
  }
  if (compareAddressPrefix(address, nodeId) == 0 &&
      addressCounter(address) >= addressCounter(nodeId)) {
    return AddressPlace::handedOut;
  }
  return AddressPlace::notHandedOut;
}

uint32_t addressesLeftAfter(const StationAddress& nodeId, const StationAddress& lastNodeId,
                            bool ignore42Or57) {
  if (!nodeIdInBlock(nodeId, lastNodeId)) return 0;
  // The last counter value a card can get: LastNodeID's within the same first three
  // bytes, else the one before the wrap.
  uint32_t end = counterEnd - 1;
  if (compareAddressPrefix(nodeId, lastNodeId) == 0 && addressCounter(lastNodeId) < end) {
    end = addressCounter(lastNodeId);
  }
  uint32_t from = addressCounter(nodeId);
  if (ignore42Or57) return end - from;
  return cleanValuesUpTo(end) - cleanValuesUpTo(from);
}
