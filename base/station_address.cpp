// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/station_address.h"

#include "base/format.h"
#include "base/hex_digit.h"

namespace {

// Converts station addresses between text and six bytes, tests and orders them, and steps one to
// its successor. Parsing judges only the text's form; the card and conflict-byte tests are
// separate calls. Prefix and counter meet at the same index, so together they cover the whole
// address. No state is kept between calls.
constexpr uint8_t groupAddressBit = 0x01;  // bit 0 of byte 0
constexpr int counterLastByte = stationAddressByteCount - 1;

bool isSeparator(char c) { return c == ':' || c == '-' || c == ' '; }

}  // namespace

bool parseStationAddress(const char* text, StationAddress& address) {
  char separator = '\0';  // none between the bytes: twelve digits in a row
  // Tested left to right, so a text shorter than two characters is not read past its terminating
  // zero.
  if (text[0] != '\0' && text[1] != '\0' && isSeparator(text[2])) separator = text[2];
  for (int i = 0; i < stationAddressByteCount; ++i) {
    if (i > 0 && separator != '\0' && *text++ != separator) return false;
    int high = hexDigitValue(text[0]);
    // The second digit is read only after a valid first one, so a text that ends early is not
    // overrun.
    int low = high < 0 ? -1 : hexDigitValue(text[1]);
    if (low < 0) return false;
    address.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    text += 2;
  }
  // Anything after the sixth byte, even a blank, fails the parse.
  return *text == '\0';
}

void formatConsoleAddress(const StationAddress& address, char* out, std::size_t size) {
  formatHexBytes(address.bytes, stationAddressByteCount, out, size);
}

void formatRecordAddress(const StationAddress& address, char* out, std::size_t size) {
  const uint8_t* b = address.bytes;
  formatText(out, size, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(b[0]),
             static_cast<unsigned>(b[1]), static_cast<unsigned>(b[2]),
             static_cast<unsigned>(b[3]), static_cast<unsigned>(b[4]),
             static_cast<unsigned>(b[5]));
}

bool holds42Or57(const StationAddress& address) {
  for (uint8_t b : address.bytes) {
    if (isNdisConflictByte(b)) return true;
  }
  return false;
}

bool isCardAddress(const StationAddress& address) {
  if ((address.bytes[0] & groupAddressBit) != 0) return false;
  for (uint8_t b : address.bytes) {
    if (b != 0) return true;
  }
  return false;
}

uint64_t stationAddressValue(const StationAddress& address) {
  uint64_t value = 0;
  for (uint8_t byte : address.bytes) value = value << 8 | byte;
  return value;
}

StationAddress stationAddressOfValue(uint64_t value) {
  StationAddress address;
  for (int i = stationAddressByteCount - 1; i >= 0; --i) {
    address.bytes[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return address;
}

uint32_t addressCounter(const StationAddress& address) {
  uint32_t value = 0;
  for (int i = stationAddressCounterFirstByte; i < stationAddressByteCount; ++i) {
    // Bytes 00 01 02 give 0x000102, or 258.
    value = value << 8 | address.bytes[i];
  }
  return value;
}

int compareAddressPrefix(const StationAddress& a, const StationAddress& b) {
  for (int i = 0; i < stationAddressCounterFirstByte; ++i) {
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
  }
  return 0;
}

int compareAddresses(const StationAddress& a, const StationAddress& b) {
  for (int i = 0; i < stationAddressByteCount; ++i) {
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
  }
  return 0;
}

bool advanceStationAddress(StationAddress& address, bool ignore42Or57) {
  bool wrapped = true;
  for (int i = counterLastByte; i >= stationAddressCounterFirstByte; --i) {
    address.bytes[i] = static_cast<uint8_t>(address.bytes[i] + 1);
    // A byte that did not roll over to zero ends the carry: 00 00 FF becomes 00 01 00.
    if (address.bytes[i] != 0) {
      wrapped = false;
      break;
    }
  }
  if (!ignore42Or57) {
    for (int i = stationAddressCounterFirstByte; i <= counterLastByte; ++i) {
      // Runs after the carry, so a byte the carry raised is caught too: 41 FF FF becomes 42 00 00,
      // then 43 00 00. One step is enough, as neither 43h nor 58h conflicts.
      if (isNdisConflictByte(address.bytes[i])) ++address.bytes[i];
    }
  }
  return wrapped;
}
