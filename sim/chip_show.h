// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's contents for --show: the 64 words in hexadecimal, 8 per line, and the
// fields the card loads from them.
#pragma once

#include <cstdint>
#include <cstdio>

void printChipContents(FILE* out, const uint16_t* words);
