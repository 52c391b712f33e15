// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' sample line: one 6B51.cfg as a production line writes it, and the card
// image it programs for a given station address, shared by the tests of the line's runs
// instead of copies of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_runner.h"

// The first card gets 00 11 22 33 44 55.
inline const std::string sampleLineConfig =
    "; line configuration\r\n"
    "NodeID = 00 11 22 33 44 55\r\n"
    "Medium = 10BASE2\r\n"
    "ProductID = 01 02 03 04 05 06 07 08\r\n";

// The sample's image on a card with the station address 00 11 22 33 <high> <low>.
inline simrun::Chip sampleLineChip(unsigned high, unsigned low) {
  std::vector<uint16_t> image(17, 0);
  image[0] = 0x00C0;  // 10BASE2
  image[1] = 0x1100;
  image[2] = 0x3322;
  image[3] = static_cast<uint16_t>(high | low << 8);
  image[4] = 0x0201;
  image[5] = 0x0403;
  image[6] = 0x0605;
  image[7] = 0x0807;
  return simrun::programmed(image);
}
