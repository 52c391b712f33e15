// SPDX-License-Identifier: GPL-2.0-or-later
// A PCI device named by its slot, as lspci names it: [[domain:]bus:]device.function,
// every field hexadecimal. Used to pick one card when several match the search.
#pragma once

#include <cstddef>

struct PciSlot {
  bool given;   // false: no slot named, any device may be taken
  int domain;   // 0-7FFFFFFFh
  int bus;      // 0-FFh
  int device;   // 0-1Fh
  int function; // 0-7
};

// Parses `text`; a missing domain or bus is 0. Each field is one or more hexadecimal
// digits (either letter case) within its range, nothing else. True with `slot` set and
// given; false with `slot` left alone.
bool parsePciSlot(const char* text, PciSlot& slot);

// The two name the same device (whether they were given is not looked at).
bool samePciSlot(const PciSlot& a, const PciSlot& b);

// The slot in the kernel's form, such as "0000:03:00.0" (lower-case digits).
constexpr std::size_t pciSlotTextSize = 20;
void formatPciSlot(const PciSlot& slot, char* text, std::size_t size);
