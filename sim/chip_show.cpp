// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/chip_show.h"

#include "config/eeprom_fields.h"

// The view is the core's, from its one field table: it is for people reading the chip,
// not part of the test bench, which keeps its own independent decoding of the chip.
void printChipContents(FILE* out, const uint16_t* words) {
  char line[viewLineSize];
  for (int n = 0; n < viewLineCount; ++n) {
    formatViewLine(words, n, line, sizeof line);
    std::fputs(line, out);
  }
}
