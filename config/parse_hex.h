// Conversion of a whole string as a hexadecimal number.
#pragma once

// The string's value as a hexadecimal number, cut to its low 16 bits (0-FFFFh), or -1
// when anything is left over or nothing but a sign or prefix was found. An empty string
// gives 0.
int parseHex(const char* text);
