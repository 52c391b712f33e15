// SPDX-License-Identifier: GPL-2.0-or-later
#include "hw/pci_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Slots in lspci's form [[domain:]bus:]device.function, hexadecimal fields within
// lspci's ranges, and their kernel form.
TEST(PciSlot, ParsesLspciSlotsAndFormatsTheKernelsName) {
  struct Row {
    const char* text;
    bool valid;
    // Null in the refused rows, which leave the loop before any text is compared. In the others
    // the domain is padded to four digits and grows past that, so "1:2:3.4" becomes "0001:02:03.4"
    // and domain 10000 keeps its five.
    const char* formatted;
  } rows[] = {
      {"3.0", true, "0000:00:03.0"},
      {"00:1f.7", true, "0000:00:1f.7"},
      {"03:00.0", true, "0000:03:00.0"},
      {"0000:03:00.0", true, "0000:03:00.0"},
      {"1:2:3.4", true, "0001:02:03.4"},
      {"FF:1F.7", true, "0000:ff:1f.7"},
      {"7fffffff:ff:1f.7", true, "7fffffff:ff:1f.7"},
      {"10000:0:0.0", true, "10000:00:00.0"},
      {"0000000000001:0:0.0", true, "0001:00:00.0"},
      {"80000000:0:0.0", false, nullptr},   // domain past 7FFFFFFFh
      {"100:00.0", false, nullptr},         // bus past FFh
      {"00:20.0", false, nullptr},          // device past 1Fh
      {"00:1f.8", false, nullptr},          // function past 7
      {"", false, nullptr},
      {"03:00", false, nullptr},            // no function
      {"03:00.", false, nullptr},
      {"03:.0", false, nullptr},
      {":00.0", false, nullptr},
      {"0::00.0", false, nullptr},
      {"0:0:0:0.0", false, nullptr},
      {"00.0.0", false, nullptr},
      {"0x3.0", false, nullptr},
      {" 3.0", false, nullptr},
      {"+3.0", false, nullptr},
      {"3.0 ", false, nullptr},
      {"g.0", false, nullptr},
      {"*:*.*", false, nullptr},
  };
  for (const Row& row : rows) {
    // These start values are outside what a good slot holds, so a parser that stored a domain
    // before it met a bad field, as in "0:0:0:0.0", would be seen below.
    PciSlot slot{false, -1, -1, -1, -1};
    EXPECT_EQ(parsePciSlot(row.text, slot), row.valid) << '"' << row.text << '"';
    if (!row.valid) {
      EXPECT_FALSE(slot.given) << row.text;   // left alone
      EXPECT_EQ(slot.domain, -1) << row.text;
      continue;
    }
    EXPECT_TRUE(slot.given);
    char text[pciSlotTextSize];
    // The text goes through a buffer of pciSlotTextSize, which has to hold the longest row,
    // "7fffffff:ff:1f.7", with its closing null.
    formatPciSlot(slot, text, sizeof text);
    EXPECT_STREQ(text, row.formatted) << row.text;
  }
}

}  // namespace
