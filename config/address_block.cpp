// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/address_block.h"

namespace {

constexpr int counterFirstByte = 3;       // bytes 3-5 count, byte 5 lowest
constexpr uint32_t counterEnd = 0xFFFFFF;  // its advance would wrap
constexpr uint32_t byteValues = 256;
constexpr uint32_t cleanByteValues = byteValues - 2;  // without 42h and 57h

uint32_t counterOf(const uint8_t* nodeId) {
  uint32_t value = 0;
  for (int i = counterFirstByte; i < nodeIdByteCount; ++i) value = value << 8 | nodeId[i];
  return value;
}

// -1, 0 or 1 as the first three bytes of `a` are below, equal to or above those of `b`.
int comparePrefix(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < counterFirstByte; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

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

bool nodeIdInBlock(const uint8_t* nodeId, const uint8_t* lastNodeId) {
  int prefix = comparePrefix(nodeId, lastNodeId);
  if (prefix > 0) return false;
  if (prefix == 0 && counterOf(nodeId) > counterOf(lastNodeId)) return false;
  return counterOf(nodeId) != counterEnd;
}

uint32_t addressesLeftAfter(const uint8_t* nodeId, const uint8_t* lastNodeId,
                            bool ignore42Or57) {
  if (!nodeIdInBlock(nodeId, lastNodeId)) return 0;
  // The last counter value a card can get: LastNodeID's within the same first three
  // bytes, else the one before the wrap.
  uint32_t end = counterEnd - 1;
  if (comparePrefix(nodeId, lastNodeId) == 0 && counterOf(lastNodeId) < end) {
    end = counterOf(lastNodeId);
  }
  uint32_t from = counterOf(nodeId);
  if (ignore42Or57) return end - from;
  return cleanValuesUpTo(end) - cleanValuesUpTo(from);
}
