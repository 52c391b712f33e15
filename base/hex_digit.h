// SPDX-License-Identifier: GPL-2.0-or-later
// One hexadecimal digit: its value, the one rule for every reader of hexadecimal text,
// and the digit of a value, the one for every writer.
#pragma once

// 0-15 for 0-9, A-F and a-f; -1 for any other character.
constexpr int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The digit of `value` (0-15): A-F in upper case, a-f with `upper` false.
constexpr char hexDigitOf(unsigned value, bool upper = true) {
  return static_cast<char>(value < 10 ? '0' + value : (upper ? 'A' : 'a') + value - 10);
}
