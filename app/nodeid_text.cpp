// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/nodeid_text.h"

#include "base/hex_digit.h"

namespace {

bool isSeparator(char c) { return c == ':' || c == '-' || c == ' '; }

}  // namespace

bool parseNodeIdText(const char* text, uint8_t* nodeId) {
  char separator = '\0';  // none between the bytes: twelve digits in a row
  // The first two tests keep text[2] from being read past the end of a shorter text.
  if (text[0] != '\0' && text[1] != '\0' && isSeparator(text[2])) separator = text[2];
  for (int i = 0; i < nodeIdByteCount; ++i) {
    if (i > 0 && separator != '\0' && *text++ != separator) return false;
    int high = hexDigitValue(text[0]);
    int low = high < 0 ? -1 : hexDigitValue(text[1]);
    if (low < 0) return false;
    // The digits '1' and 'A' give 1 << 4 | 10, or 0x1A. A later failure leaves the bytes already
    // stored in `nodeId`.
    nodeId[i] = static_cast<uint8_t>(high << 4 | low);
    text += 2;
  }
  return *text == '\0';
}
