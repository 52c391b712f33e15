// SPDX-License-Identifier: GPL-2.0-or-later
// The programming step of a run: the card image onto the EEPROM addresses it lives at,
// and back.
#pragma once

#include <cstdint>

#include "config/eeprom_image.h"
#include "hw/platform.h"

// Writes the 17 image words to their EEPROM addresses (0-11 and 59-63), in ascending
// address order, each by EWEN, ERASE, WRITE and EWDS. The other addresses are not sent.
void writeImageToEeprom(const EepromImage& image, Platform& platform, uint16_t ioBase);

// Reads every EEPROM address, 0 to 63, and stores the words that belong to the image
// into it. True when every address was read; false when a READ failed, after which the
// later addresses were not read and their image words keep what they held.
// `chipWords`, where given, receives the 64 words as read (those not reached keep what
// they held).
bool readImageFromEeprom(EepromImage& image, Platform& platform, uint16_t ioBase,
                         uint16_t* chipWords = nullptr);
