// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzzer's bytes read as a stream of small choices: a byte, a number below a bound,
// a run of bytes. Past the end every read gives 0 or nothing, so that every input,
// however short, makes one complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct FuzzInput {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // 0 to bound - 1 (bound at least 1).
  unsigned below(unsigned bound) { return byte() % bound; }
  // Up to `length` bytes as they stand.
  std::string bytes(std::size_t length) {
    std::size_t taken = length < size - at ? length : size - at;
    std::string text(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
    return text;
  }
  // Whatever is left.
  std::string rest() { return bytes(size - at); }
};

// A target's finding: what differs, on standard error, then the abort that makes the
// fuzzer keep the input.
[[noreturn]] inline void fuzzFailure(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}
