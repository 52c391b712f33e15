// SPDX-License-Identifier: GPL-2.0-or-later
// A card's station address (the NodeID): six bytes, byte 0 first, with its two text
// forms, its parse from the command line, the checks a card's address must pass and the
// advance that gives the next card the next address.
//
// The advance counts in bytes 3-5 (byte 5 lowest) and never carries into bytes 0-2: the
// first three bytes name the maker's range, the last three are the counter.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int stationAddressByteCount = 6;
constexpr int stationAddressCounterFirstByte = 3;  // bytes 3-5 count, byte 5 lowest
constexpr uint32_t stationAddressCounterEnd = 0xFFFFFF;  // its advance would wrap

// Room for either text form with its terminating zero: " XX" per byte.
constexpr std::size_t stationAddressTextSize = 3 * stationAddressByteCount + 1;

// Bytes that a station address or product identifier must not hold unless /I allows
// them: they conflict with the card's NDIS driver.
constexpr uint8_t ndisConflictByteA = 0x42;
constexpr uint8_t ndisConflictByteB = 0x57;

constexpr bool isNdisConflictByte(unsigned value) {
  return value == ndisConflictByteA || value == ndisConflictByteB;
}

struct StationAddress {
  uint8_t bytes[stationAddressByteCount] = {};

  friend bool operator==(const StationAddress&, const StationAddress&) = default;
};

// "00:11:22:33:44:55", "00-11-22-33-44-55", "00 11 22 33 44 55" (one separator, the same
// five times) or "001122334455", either letter case, as a label or a tool prints them.
// False for any other text (`address` is then undefined).
bool parseStationAddress(const char* text, StationAddress& address);

// " 00 11 22 33 44 55": a blank and two upper-case hexadecimal digits per byte, the form
// of the console and of 6B51.cfg's NodeID line (at most size - 1 characters).
void formatConsoleAddress(const StationAddress& address, char* out, std::size_t size);

// "00:11:22:33:44:55", the form of the run log and of --json (at most size - 1
// characters).
void formatRecordAddress(const StationAddress& address, char* out, std::size_t size);

// Whether any byte is 42h or 57h.
bool holds42Or57(const StationAddress& address);

// An address a card may carry: not a group address (the broadcast address is one) and
// not all zeros.
bool isCardAddress(const StationAddress& address);

// The address as a 48-bit number, byte 0 highest, and back (the bits above 48 ignored).
uint64_t stationAddressValue(const StationAddress& address);
StationAddress stationAddressOfValue(uint64_t value);

// The 24-bit counter of bytes 3-5.
uint32_t addressCounter(const StationAddress& address);

// -1, 0 or 1 as the first three bytes of `a` are below, equal to or above those of `b`.
int compareAddressPrefix(const StationAddress& a, const StationAddress& b);

// -1, 0 or 1 as `a` is below, equal to or above `b` as 48-bit numbers, byte 0 highest.
int compareAddresses(const StationAddress& a, const StationAddress& b);

// Adds one to the counter (no carry into byte 2); then, unless ignore42Or57, turns a
// 42h into 43h and a 57h into 58h in bytes 3, 4 and 5. Returns true when the counter
// wrapped from FF FF FF to 00 00 00.
bool advanceStationAddress(StationAddress& address, bool ignore42Or57);
