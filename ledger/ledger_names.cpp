// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/ledger_names.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence that starts at `at`, 0 when it is not one (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&text](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || lead == 0xC0 || lead == 0xC1) return 0;
  if (at + length > text.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

bool ledgerNameAcceptable(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "is empty";
    return false;
  }
  if (name.size() > ledgerNameMaxBytes) {
    why = "is longer than " + std::to_string(ledgerNameMaxBytes) + " bytes";
    return false;
  }
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = utf8Length(name, at);
    if (length == 0) {
      why = "is not UTF-8";
      return false;
    }
    if (isControl(static_cast<uint8_t>(name[at]))) {
      why = "holds a control character";
      return false;
    }
    at += length;
  }
  return true;
}

std::string shownLedgerName(const std::string& name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = utf8Length(name, at);
    uint8_t byte = static_cast<uint8_t>(name[at]);
    if (length == 0 || isControl(byte) || byte == '\\') {
      char escaped[8];
      if (byte == '\\') {
        shown += "\\\\";
      } else {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
      }
      ++at;
      continue;
    }
    shown.append(name, at, length);
    at += length;
  }
  return shown;
}
