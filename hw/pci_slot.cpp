// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/pci_slot.h"

#include <cstring>

#include "base/format.h"
#include "base/hex_digit.h"

namespace {

constexpr long maxDomain = 0x7FFFFFFF;
constexpr long maxBus = 0xFF;
constexpr long maxDevice = 0x1F;
constexpr long maxFunction = 0x7;

// The field text[0, length) as a number no greater than `max`, or -1.
long parseField(const char* text, std::size_t length, long max) {
  // An empty field is refused, not read as 0, so ":00.0" and "03:00." both fail.
  if (length == 0) return -1;
  long value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    int digit = hexDigitValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
    // Tested after each digit: against a limit of 1Fh, "1f" gives 31, while "20" reaches 32 and is
    // refused. Leading zeros are harmless, so "0003" is 3.
    if (value > max) return -1;
  }
  return value;
}

}  // namespace

bool parsePciSlot(const char* text, PciSlot& slot) {
  // The fields split at the colons and at the one dot after the last colon.
  const char* lastColon = std::strrchr(text, ':');
  const char* deviceStart = lastColon != nullptr ? lastColon + 1 : text;
  const char* dot = std::strchr(deviceStart, '.');
  if (dot == nullptr) return false;

  long domain = 0;
  long bus = 0;
  if (lastColon != nullptr) {
    const char* firstColon = std::strchr(text, ':');
    const char* busStart = text;
    // Two different colons mean a domain is present; with a single one the text before it is the
    // bus and the domain stays 0. A third colon falls inside the bus field, where parseField
    // refuses it.
    if (firstColon != lastColon) {
      domain = parseField(text, static_cast<std::size_t>(firstColon - text), maxDomain);
      busStart = firstColon + 1;
    }
    bus = parseField(busStart, static_cast<std::size_t>(lastColon - busStart), maxBus);
  }
  long device = parseField(deviceStart, static_cast<std::size_t>(dot - deviceStart), maxDevice);
  // The function field runs to the end of the text, so a second dot or trailing characters make it
  // fail.
  long function = parseField(dot + 1, std::strlen(dot + 1), maxFunction);
  if (domain < 0 || bus < 0 || device < 0 || function < 0) return false;

  slot = PciSlot{true, static_cast<int>(domain), static_cast<int>(bus),
                 static_cast<int>(device), static_cast<int>(function)};
  return true;
}

bool samePciSlot(const PciSlot& a, const PciSlot& b) {
  return a.domain == b.domain && a.bus == b.bus && a.device == b.device &&
         a.function == b.function;
}

// The widths are minimums: a domain above FFFFh prints more digits. The longest valid slot,
// 7fffffff:ff:1f.7, takes 16 characters and the terminator, within pciSlotTextSize.
void formatPciSlot(const PciSlot& slot, char* text, std::size_t size) {
  formatText(text, size, "%04x:%02x:%02x.%x", static_cast<unsigned>(slot.domain),
             static_cast<unsigned>(slot.bus), static_cast<unsigned>(slot.device),
             static_cast<unsigned>(slot.function));
}
