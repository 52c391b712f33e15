// SPDX-License-Identifier: GPL-2.0-or-later
// The SHA-256 of the run log's records against its published test vectors.
#include "host/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

TEST(Sha256, GivesThePublishedDigests) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.message.size());
    EXPECT_EQ(sha256Hex(v.message.data(), v.message.size()), v.digest);
    // Fed in uneven pieces across the block boundaries, the digest is the same.
    Sha256 hash;
    for (std::size_t at = 0; at < v.message.size(); at += 7) {
      sha256Add(hash, v.message.data() + at, std::min<std::size_t>(7, v.message.size() - at));
    }
    EXPECT_EQ(sha256Hex(hash), v.digest);
  }
}

}  // namespace
