// SPDX-License-Identifier: GPL-2.0-or-later
// Conversion of a whole string as a hexadecimal number.
#pragma once

// The string's value as a hexadecimal number, cut to its low 16 bits (0-FFFFh), or -1
// when anything is left over or nothing but a sign or prefix was found. An empty string
// gives 0.
//
// Leading white space (space, tab, LF, VT, FF, CR), then an optional sign, then an
// optional 0x or 0X, then hexadecimal digits. The magnitude saturates at 7FFFFFFFh and
// a minus sign negates it in 32-bit two's complement, so "-1" gives FFFFh and
// "-80000000" gives 0001h.
int parseHex(const char* text);
