// SPDX-License-Identifier: GPL-2.0-or-later
// The value of one hexadecimal digit, the one rule for every reader of hexadecimal text.
#pragma once

// 0-15 for 0-9, A-F and a-f; -1 for any other character.
constexpr int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
