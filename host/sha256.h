// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 (FIPS 180-4), for the checksums of the run log: the configuration as read and
// the card's 64 words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
  uint32_t state[8];
  uint8_t block[64];
  std::size_t blockLength = 0;
  uint64_t totalLength = 0;
  Sha256();
};

void sha256Add(Sha256& hash, const void* bytes, std::size_t count);

// The digest as 64 lower-case hexadecimal digits; `hash` is used up.
std::string sha256Hex(Sha256& hash);

// The digest of `count` bytes in one call.
std::string sha256Hex(const void* bytes, std::size_t count);
