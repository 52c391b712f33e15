// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sha256.h"

#include <cstdint>

#include "base/hex_digit.h"

Sha256::Sha256() { sha256_init(&context); }

void sha256Add(Sha256& hash, const void* bytes, std::size_t count) {
  sha256_update(&hash.context, count, static_cast<const uint8_t*>(bytes));
}

std::string sha256Hex(Sha256& hash) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&hash.context, sizeof digest, digest);
  std::string hex;
  for (uint8_t byte : digest) {
    hex += hexDigitOf(byte >> 4u, false);
    hex += hexDigitOf(byte & 0x0Fu, false);
  }
  return hex;
}

std::string sha256Hex(const void* bytes, std::size_t count) {
  Sha256 hash;
  sha256Add(hash, bytes, count);
  return sha256Hex(hash);
}
