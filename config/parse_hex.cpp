// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/parse_hex.h"

#include <cstdint>

#include "base/hex_digit.h"

namespace {

constexpr int64_t magnitudeLimit = 0x7FFFFFFF;  // a signed 32-bit number saturates here
constexpr int lowBitsMask = 0xFFFF;

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int parseHex(const char* text) {
  // Only a wholly empty string gives 0; a string of blanks finds no digit below and gives -1.
  if (text[0] == '\0') return 0;

  const char* p = text;
  while (isWhiteSpace(*p)) ++p;

  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;

  int64_t magnitude = 0;
  bool anyDigit = false;
  for (int digit = hexDigitValue(*p); digit >= 0; digit = hexDigitValue(*++p)) {
    anyDigit = true;
    magnitude = magnitude * 16 + digit;
    // Clamping after every digit keeps the next multiplication by 16 far inside 64 bits, however
    // long the string is.
    if (magnitude > magnitudeLimit) magnitude = magnitudeLimit;
  }
  if (!anyDigit || *p != '\0') return -1;

  int64_t value = negative ? -magnitude : magnitude;
  // The mask leaves 0 to FFFFh, so a parsed "-1" gives 65535 and never looks like the failure
  // result.
  return static_cast<int>(value & lowBitsMask);
}
