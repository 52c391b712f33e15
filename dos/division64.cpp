// SPDX-License-Identifier: GPL-2.0-or-later
// 64-bit division for the compiler's calls (__udivdi3, __umoddi3, __divdi3, __moddi3,
// and __udivmoddi4, __divmoddi4 where it wants both results). libgcc's 32-bit versions are protected-mode
// code and do not run here, so these are compiled with the rest of the DOS build.
// Dividing by zero gives all ones and leaves the dividend as the remainder.
#include <cstdint>

namespace {

// Quotient and remainder by shift and subtract; a dividend and divisor that both fit in
// 32 bits take the processor's divide.
uint64_t divideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t& remainder) {
  if (divisor == 0) {
    remainder = dividend;
    return UINT64_MAX;
  }
  if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
    uint32_t n = static_cast<uint32_t>(dividend);
    uint32_t d = static_cast<uint32_t>(divisor);
    remainder = n % d;
    return n / d;
  }
  uint64_t quotient = 0;
  uint64_t rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  remainder = rest;
  return quotient;
}

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

int64_t withSign(uint64_t value, bool negative) {
  return static_cast<int64_t>(negative ? uint64_t{0} - value : value);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
  uint64_t remainder = 0;
  return divideUnsigned(dividend, divisor, remainder);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
  uint64_t remainder = 0;
  divideUnsigned(dividend, divisor, remainder);
  return remainder;
}

// Truncating division, as C++ defines it: the quotient's sign is the product of the
// signs, the remainder's that of the dividend.
int64_t __divdi3(int64_t dividend, int64_t divisor) {
  uint64_t remainder = 0;
  uint64_t quotient = divideUnsigned(magnitude(dividend), magnitude(divisor), remainder);
  return withSign(quotient, (dividend < 0) != (divisor < 0));
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
  uint64_t remainder = 0;
  divideUnsigned(magnitude(dividend), magnitude(divisor), remainder);
  return withSign(remainder, dividend < 0);
}

// Quotient and remainder in one call, where the compiler needs both.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  uint64_t rest = 0;
  uint64_t quotient = divideUnsigned(dividend, divisor, rest);
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

int64_t __divmoddi4(int64_t dividend, int64_t divisor, int64_t* remainder) {
  uint64_t rest = 0;
  uint64_t quotient = divideUnsigned(magnitude(dividend), magnitude(divisor), rest);
  if (remainder != nullptr) *remainder = withSign(rest, dividend < 0);
  return withSign(quotient, (dividend < 0) != (divisor < 0));
}

}  // extern "C"
