// SPDX-License-Identifier: GPL-2.0-or-later
// A station address written on the command line (--nodeid): six bytes of two
// hexadecimal digits, as a label or a tool prints them.
#pragma once

#include <cstdint>

#include "config/eeprom_image.h"

// "00:11:22:33:44:55", "00-11-22-33-44-55", "00 11 22 33 44 55" (one separator, the same
// five times) or "001122334455", either letter case, into `nodeId`. False for any other
// text.
bool parseNodeIdText(const char* text, uint8_t* nodeId);
