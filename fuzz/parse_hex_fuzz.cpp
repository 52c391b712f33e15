// SPDX-License-Identifier: GPL-2.0-or-later
// parseHex against a second, separately written form of the rule: leading white space,
// an optional sign, an optional 0x prefix, hexadecimal digits forming a signed 32-bit
// number whose magnitude stops at 7FFFFFFFh, nothing left over; the low 16 bits, or -1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/parse_hex.h"

namespace {

constexpr uint32_t largestMagnitude = 0x7FFFFFFF;
constexpr int notANumber = -1;

const char* const whiteSpace = " \t\n\v\f\r";
const char* const hexDigits = "0123456789abcdef";

// 0-15, or -1 for anything that is not a hexadecimal digit.
int digitOf(char c) {
  if (c == '\0') return -1;
  char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  const char* found = std::strchr(hexDigits, lower);
  return found == nullptr ? -1 : static_cast<int>(found - hexDigits);
}

// Works on the length and indices: skips the leading zeros, then judges the magnitude
// by the count of significant digits before adding them up in 64 bits.
int referenceParseHex(const char* text) {
  std::size_t length = std::strlen(text);
  if (length == 0) return 0;

  std::size_t at = std::strspn(text, whiteSpace);
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at + 1 < length && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    at += 2;
  }

  std::size_t digitsStart = at;
  while (at < length && digitOf(text[at]) >= 0) ++at;
  if (at == digitsStart || at != length) return notANumber;

  std::size_t significant = digitsStart;
  while (significant < at && text[significant] == '0') ++significant;
  uint64_t magnitude = largestMagnitude;
  if (at - significant <= 8) {
    magnitude = 0;
    for (std::size_t k = significant; k < at; ++k) {
      magnitude = (magnitude << 4) | static_cast<uint64_t>(digitOf(text[k]));
    }
    if (magnitude > largestMagnitude) magnitude = largestMagnitude;
  }
  uint64_t bits = negative ? (~magnitude + 1) : magnitude;
  return static_cast<int>(bits & 0xFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<char> text(size + 1, '\0');
  if (size > 0) std::memcpy(text.data(), data, size);  // up to the first zero byte

  int expected = referenceParseHex(text.data());
  int actual = parseHex(text.data());
  if (actual != expected) std::abort();
  if (actual < -1 || actual > 0xFFFF) std::abort();
  return 0;
}
