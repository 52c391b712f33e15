// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256, for the checksums of the run log: the configuration as read and the card's 64
// words. Nettle's (nettle-dev), linked in statically: no shared library more for the
// loader at a run's start, and the static prog9346-sim keeps it.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <string>

struct Sha256 {
  sha256_ctx context;
  Sha256();
};

void sha256Add(Sha256& hash, const void* bytes, std::size_t count);

// The digest as 64 lower-case hexadecimal digits; `hash` is used up.
std::string sha256Hex(Sha256& hash);

// The digest of `count` bytes in one call.
std::string sha256Hex(const void* bytes, std::size_t count);
