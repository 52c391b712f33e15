// SPDX-License-Identifier: GPL-2.0-or-later
// The fields of a run-log record as the log fuzz targets' reference counts read them:
// straight from nlohmann's tree, written apart from logs/ so that the two readings can
// be compared.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace plain_log {

using Json = nlohmann::json;

// The string at `key`, or "" when it is missing or not a string.
inline std::string textOf(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The address at `key` as "00:11:22:33:44:55", either case, into its 48-bit value.
inline bool addressOf(const Json& object, const char* key, uint64_t& value) {
  std::string text = textOf(object, key);
  if (text.size() != 17) return false;
  value = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    char c = text[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
      continue;
    }
    int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace plain_log
